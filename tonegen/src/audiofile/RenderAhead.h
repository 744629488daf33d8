#pragma once
// A source's blocks rendered ahead on a thread of their own, a few chunks
// at a time, while the caller writes the blocks before them.
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include "audiofile/Encoders.h"

namespace tonegen::audiofile {

class RenderAhead {
 public:
  // Blocks of one hand-over between the threads, and the chunks in flight:
  // few hand-overs, and the thread a chunk or more ahead.
  static constexpr std::size_t kChunkBlocks = 16;
  static constexpr std::size_t kChunks = 3;

  // Renders Frames frames of FrameBytes each from Source, block after
  // block of kBlockFrames (the last shorter), as the writer asks for them.
  RenderAhead(const AudioSource& Source, std::size_t FrameBytes, uint64_t Frames);
  // Stops the thread after the block it renders.
  ~RenderAhead();
  RenderAhead(const RenderAhead&) = delete;
  RenderAhead& operator=(const RenderAhead&) = delete;

  struct Block {
    const uint8_t* Data;
    std::size_t Frames;
  };
  // The next block, waiting for it; what the source threw for it is thrown
  // here. Asked no more often than there are blocks.
  Block Next();

 private:
  struct Chunk {
    std::vector<uint8_t> Data;
    std::size_t Frames = 0;
    std::exception_ptr Error;
    bool Full = false;  // rendered and not yet given back
  };
  void Work();

  const AudioSource& FSource;
  std::size_t FFrameBytes;
  uint64_t FFrames;
  std::array<Chunk, kChunks> FChunks;
  std::mutex FMutex;
  std::condition_variable FFilled, FFreed;
  std::atomic<bool> FCancelled{false};
  // The reader's place: the chunk it reads, whether it holds it, and the
  // frames of it taken.
  std::size_t FReading = 0;
  bool FHolding = false;
  std::size_t FTaken = 0;
  std::thread FThread;  // last: started once everything else is set up
};

}  // namespace tonegen::audiofile
