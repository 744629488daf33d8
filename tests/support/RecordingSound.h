#pragma once
// A sound backend for unit tests: plays nothing, records every call with
// its flags and level word, and installs itself for its lifetime.
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/sound/Backend.h"
#include "platform/sound/Sound.h"
#include "platform/sound/WaveImage.h"

namespace testsupport {

class RecordingSound final : public platform::sound::TSoundBackend {
 public:
  enum class Kind { Play, Stop, GetVolume, SetVolume };
  struct Call {
    Kind What;
    const void* Sound = nullptr;  // Play: the image
    uint32_t Flags = 0;           // Play and Stop: the flags passed
    uint32_t Word = 0;            // GetVolume: word handed out; SetVolume: word taken
    // Stop: whether the image playing until then was still the bytes it
    // was when it started (false would mean it was freed or rebuilt first).
    bool ImageIntact = true;
  };

  RecordingSound() { previous_ = platform::sound::InstallBackend(this); }
  ~RecordingSound() override { platform::sound::InstallBackend(previous_); }
  RecordingSound(const RecordingSound&) = delete;
  RecordingSound& operator=(const RecordingSound&) = delete;

  // The level word the "server" holds; GetVolume reads it, SetVolume sets it.
  uint32_t Level = 0xFFFFFFFFu;
  // Simulates a failing volume read: GetVolume returns false, Word untouched.
  bool FailVolumeRead = false;
  bool SeparateLR = true;

  std::vector<Call> Calls;

  bool PlaySound(const void* Sound, uint32_t Flags) override {
    Call c{Sound ? Kind::Play : Kind::Stop, Sound, Flags};
    // Any call ends the current sound, as the real layer does.
    c.ImageIntact = CurrentIntact();
    playing_.clear();
    playingAt_ = nullptr;
    // A synchronous one-shot is over when the call returns.
    const bool keepsPlaying =
        (Flags & (platform::sound::SND_ASYNC | platform::sound::SND_LOOP)) != 0;
    if (Sound && keepsPlaying) {
      platform::sound::TWaveFormat f;
      if (platform::sound::ParseWaveImage(Sound, f)) {
        const auto* p = static_cast<const uint8_t*>(Sound);
        const size_t size = static_cast<size_t>(f.Data - p) + size_t{f.Frames} * f.BlockAlign;
        playing_.assign(p, p + size);
        playingAt_ = p;
      }
    }
    Calls.push_back(c);
    return true;
  }
  bool GetVolume(uint32_t& Word) override {
    if (FailVolumeRead) {
      Calls.push_back({Kind::GetVolume, nullptr, 0, 0});
      return false;
    }
    Word = Level;
    Calls.push_back({Kind::GetVolume, nullptr, 0, Word});
    return true;
  }
  bool SetVolume(uint32_t Word) override {
    Level = Word;
    Calls.push_back({Kind::SetVolume, nullptr, 0, Word});
    return true;
  }
  bool HasSeparateLR() override { return SeparateLR; }

  // Calls of one kind, in order.
  std::vector<Call> Of(Kind What) const {
    std::vector<Call> out;
    for (const Call& c : Calls)
      if (c.What == What) out.push_back(c);
    return out;
  }
  // The flags of every Play, in order.
  std::vector<uint32_t> PlayFlags() const {
    std::vector<uint32_t> out;
    for (const Call& c : Of(Kind::Play)) out.push_back(c.Flags);
    return out;
  }
  std::vector<uint32_t> SetWords() const {
    std::vector<uint32_t> out;
    for (const Call& c : Of(Kind::SetVolume)) out.push_back(c.Word);
    return out;
  }
  void Clear() { Calls.clear(); }

 private:
  bool CurrentIntact() const {
    return !playingAt_ || std::memcmp(playingAt_, playing_.data(), playing_.size()) == 0;
  }

  platform::sound::TSoundBackend* previous_ = nullptr;
  const uint8_t* playingAt_ = nullptr;
  std::vector<uint8_t> playing_;
};

}  // namespace testsupport
