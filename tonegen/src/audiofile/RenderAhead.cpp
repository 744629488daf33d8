// A source rendered ahead on a thread of its own, so that its rendering
// overlaps what the writer does with the blocks before (quantising,
// encoding, the system's writes).
#include "audiofile/RenderAhead.h"

#include <algorithm>

namespace tonegen::audiofile {

RenderAhead::RenderAhead(const AudioSource& Source, std::size_t FrameBytes, uint64_t Frames)
    : FSource(Source), FFrameBytes(FrameBytes), FFrames(Frames) {
  for (Chunk& C : FChunks) C.Data.resize(kBlockFrames * kChunkBlocks * FFrameBytes);
  FThread = std::thread([this] { Work(); });
}

RenderAhead::~RenderAhead() {
  {
    std::lock_guard Lock(FMutex);
    FCancelled.store(true, std::memory_order_relaxed);
  }
  FFreed.notify_all();
  FThread.join();
}

void RenderAhead::Work() {
  uint64_t Rendered = 0;
  for (std::size_t Next = 0; Rendered < FFrames; Next = (Next + 1) % kChunks) {
    Chunk& C = FChunks[Next];
    {
      std::unique_lock Lock(FMutex);
      FFreed.wait(Lock, [&] { return FCancelled.load(std::memory_order_relaxed) || !C.Full; });
      if (FCancelled.load(std::memory_order_relaxed)) return;
    }
    // The blocks the writer would have asked for, in the same sizes, so
    // a source gives the same frames with or without the thread; a source
    // that allows it in one piece.
    const std::size_t Step = FSource.AnyBlockSize ? kBlockFrames * kChunkBlocks : kBlockFrames;
    std::size_t Frames = 0;
    std::exception_ptr Error;
    for (std::size_t b = 0; b < kChunkBlocks && Rendered < FFrames; b += Step / kBlockFrames) {
      const auto Count = static_cast<std::size_t>(std::min<uint64_t>(Step, FFrames - Rendered));
      try {
        FSource.Render(C.Data.data() + Frames * FFrameBytes, Count);
      } catch (...) {
        Error = std::current_exception();
        break;
      }
      Frames += Count;
      Rendered += Count;
      if (FCancelled.load(std::memory_order_relaxed)) break;
    }
    {
      std::lock_guard Lock(FMutex);
      C.Frames = Frames;
      C.Error = Error;
      C.Full = true;
    }
    FFilled.notify_one();
    if (Error) return;
  }
}

RenderAhead::Block RenderAhead::Next() {
  Chunk* C = &FChunks[FReading];
  if (FHolding && FTaken == C->Frames) {
    if (C->Error) std::rethrow_exception(C->Error);
    // This chunk is used up: back to the thread, and on to the next.
    {
      std::lock_guard Lock(FMutex);
      C->Full = false;
    }
    FFreed.notify_one();
    FHolding = false;
    FReading = (FReading + 1) % kChunks;
    C = &FChunks[FReading];
  }
  if (!FHolding) {
    std::unique_lock Lock(FMutex);
    FFilled.wait(Lock, [&] { return C->Full; });
    FHolding = true;
    FTaken = 0;
  }
  if (FTaken == C->Frames && C->Error) std::rethrow_exception(C->Error);
  const std::size_t Count = std::min(kBlockFrames, C->Frames - FTaken);
  Block B{C->Data.data() + FTaken * FFrameBytes, Count};
  FTaken += Count;
  return B;
}

}  // namespace tonegen::audiofile
