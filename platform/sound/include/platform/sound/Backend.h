#pragma once
// The seam between the process-wide sound calls and what carries them out.
#include <cstdint>
#include <memory>
#include <string>

// This folder's own, as the installed headers need.
#include "Stream.h"

namespace platform::sound {

// One way of producing sound. The process-wide calls of Sound.h forward to
// exactly one backend at a time; every method may be called from any
// thread, one call at a time.
class TSoundBackend {
 public:
  virtual ~TSoundBackend() = default;
  // Same contract as platform::sound::PlaySound (a null Sound stops).
  virtual bool PlaySound(const void* Sound, uint32_t Flags) = 0;
  virtual bool GetVolume(uint32_t& Word) = 0;
  virtual bool SetVolume(uint32_t Word) = 0;
  virtual bool HasSeparateLR() = 0;
  // Same contract as platform::sound::GetPlayedFrames; a backend that
  // cannot tell keeps this default.
  virtual bool GetPlayedFrames(uint64_t& Frames) {
    (void)Frames;
    return false;
  }
  // Same contract as platform::sound::Underflows; a backend that cannot run
  // dry counts nothing.
  virtual uint64_t Underflows() { return 0; }
  // Same contract as platform::sound::OpenStream; a backend without a
  // server of its own keeps this default, a silent stream paced in real time.
  virtual std::unique_ptr<TSoundStream> OpenStream(const TStreamFormat& Format,
                                                   TStreamSource& Source);
  // Same contract as platform::sound::Problem; a backend that always
  // plays (or never means to) has none.
  virtual std::string Problem() { return {}; }
};

// Makes Backend the process's backend and returns the one it replaces
// (null while the default was in use). The caller keeps ownership and
// must reinstall the previous one before Backend goes. Null brings back
// the choice by TONEGEN_SOUND at the next call.
TSoundBackend* InstallBackend(TSoundBackend* Backend);

// The backend that TONEGEN_SOUND (auto, pipewire, pulse or null; auto by
// default) chooses.
// Lives until the process ends.
TSoundBackend& DefaultBackend();

}  // namespace platform::sound
