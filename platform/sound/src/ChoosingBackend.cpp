// The backend chosen at the first sound: native PipeWire when its server
// answers, else PulseAudio; until then no sound library is loaded.
#include <atomic>
#include <mutex>

#include "Backends.h"

namespace platform::sound::detail {
namespace {

class TChoosingBackend final : public TSoundBackend {
 public:
  bool PlaySound(const void* Sound, uint32_t Flags) override {
    if (!Sound && !chosen_.load()) return true;  // nothing ever played
    return Choose().PlaySound(Sound, Flags);
  }
  bool GetVolume(uint32_t& Word) override {
    if (TSoundBackend* b = chosen_.load()) return b->GetVolume(Word);
    std::lock_guard<std::mutex> guard(mutex_);
    if (TSoundBackend* b = chosen_.load()) return b->GetVolume(Word);
    Word = level_;
    return true;
  }
  // Before the choice the level is kept under the mutex the choice takes,
  // so a level set while the backend is being made reaches it.
  bool SetVolume(uint32_t Word) override {
    if (TSoundBackend* b = chosen_.load()) return b->SetVolume(Word);
    std::lock_guard<std::mutex> guard(mutex_);
    if (TSoundBackend* b = chosen_.load()) return b->SetVolume(Word);
    level_ = Word;
    levelSet_ = true;
    return true;
  }
  bool HasSeparateLR() override { return true; }
  bool GetPlayedFrames(uint64_t& Frames) override {
    if (TSoundBackend* b = chosen_.load()) return b->GetPlayedFrames(Frames);
    Frames = 0;
    return false;
  }
  uint64_t Underflows() override {
    TSoundBackend* b = chosen_.load();
    return b ? b->Underflows() : 0;
  }
  std::unique_ptr<TSoundStream> OpenStream(const TStreamFormat& Format,
                                           TStreamSource& Source) override {
    return Choose().OpenStream(Format, Source);
  }
  std::string Problem() override {
    TSoundBackend* b = chosen_.load();
    return b ? b->Problem() : std::string();
  }

 private:
  TSoundBackend& Choose() {
    if (TSoundBackend* b = chosen_.load()) return *b;
    std::lock_guard<std::mutex> guard(mutex_);
    if (!chosen_.load()) {
      std::string why;
      std::unique_ptr<TSoundBackend> backend = MakePipeWireBackend(false, why);
      if (!backend) backend = MakePulseBackend();
      if (levelSet_) backend->SetVolume(level_);
      chosen_.store(backend.release());  // lives as long as the process
    }
    return *chosen_.load();
  }

  std::mutex mutex_;
  std::atomic<TSoundBackend*> chosen_{nullptr};
  uint32_t level_ = 0xFFFFFFFFu;
  bool levelSet_ = false;
};

}  // namespace

std::unique_ptr<TSoundBackend> MakeChoosingBackend() {
  return std::make_unique<TChoosingBackend>();
}

}  // namespace platform::sound::detail
