#pragma once
// A sound backend that plays nothing and installs itself as the process's
// backend for its lifetime; tests override what they watch.
#include <cstdint>

#include "platform/sound/Backend.h"

namespace testsupport {

class InstalledBackend : public platform::sound::TSoundBackend {
 public:
  InstalledBackend() { FPrevious = platform::sound::InstallBackend(this); }
  ~InstalledBackend() override { platform::sound::InstallBackend(FPrevious); }
  InstalledBackend(const InstalledBackend&) = delete;
  InstalledBackend& operator=(const InstalledBackend&) = delete;
  bool PlaySound(const void*, uint32_t) override { return true; }
  bool GetVolume(uint32_t& Word) override {
    Word = 0xFFFFFFFFu;
    return true;
  }
  bool SetVolume(uint32_t) override { return true; }
  bool HasSeparateLR() override { return true; }

 private:
  platform::sound::TSoundBackend* FPrevious = nullptr;
};

}  // namespace testsupport
