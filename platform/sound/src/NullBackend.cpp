// The silent backend: for machines without sound and for TONEGEN_SOUND=null.
#include <atomic>

#include "Backends.h"
#include "platform/sound/Sound.h"
#include "platform/sound/WaveImage.h"

namespace platform::sound::detail {
namespace {

class TNullBackend final : public TSoundBackend {
 public:
  bool PlaySound(const void* Sound, uint32_t Flags) override {
    if (!Sound) return true;
    TWaveFormat format;
    return (Flags & SND_MEMORY) != 0 && ParseWaveImage(Sound, format);
  }
  bool GetVolume(uint32_t& Word) override {
    Word = level_.load();
    return true;
  }
  bool SetVolume(uint32_t Word) override {
    level_.store(Word);
    return true;
  }
  bool HasSeparateLR() override { return true; }

 private:
  std::atomic<uint32_t> level_{0xFFFFFFFFu};
};

}  // namespace

std::unique_ptr<TSoundBackend> MakeNullBackend() {
  return std::make_unique<TNullBackend>();
}

}  // namespace platform::sound::detail
