// The process-wide sound calls: they forward to the backend chosen by
// TONEGEN_SOUND (or by the server found), or to the one a test installed.
#include "platform/sound/Sound.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <string>

#include "Backends.h"
#include "platform/sound/WaveImage.h"

namespace platform::sound {
namespace {

std::mutex gMutex;
TSoundBackend* gInstalled = nullptr;
std::string gAppName;
std::string gAppIconName;

TSoundBackend& Current() {
  std::lock_guard<std::mutex> lock(gMutex);
  return gInstalled ? *gInstalled : DefaultBackend();
}

}  // namespace

TSoundBackend& DefaultBackend() {
  // Never destroyed: a component destroyed during static destruction still
  // stops its sound through it.
  static TSoundBackend* backend = [] {
    const char* choice = std::getenv("TONEGEN_SOUND");
    const std::string name = choice ? choice : "";
    if (name == "null") return detail::MakeNullBackend().release();
#if ONDAVEX_WITH_PULSE
#if ONDAVEX_WITH_PIPEWIRE
    if (name == "pipewire") {
      std::string why;
      return detail::MakePipeWireBackend(true, why).release();
    }
    if (name == "pulse") return detail::MakePulseBackend().release();
    if (!name.empty() && name != "auto")
      std::fprintf(stderr,
                   "%s: TONEGEN_SOUND=%s is not auto, pipewire, pulse or null; using auto\n",
                   program_invocation_short_name, choice);
    // PipeWire natively where its server answers: a session manager that
    // dies is noticed at once, a stop is heard a period sooner.
    return detail::MakeChoosingBackend().release();
#else
    if (!name.empty() && name != "pulse" && name != "auto")
      std::fprintf(
          stderr,
          "%s: TONEGEN_SOUND=%s is not pulse or null (built without PipeWire); using pulse\n",
          program_invocation_short_name, choice);
    return detail::MakePulseBackend().release();
#endif
#else
    // Built without the sound server's client library: silence is all
    // there is, which only someone who asked for a backend needs to hear.
    if (!name.empty())
      std::fprintf(stderr, "%s: TONEGEN_SOUND=%s: built without PulseAudio; playing no sound\n",
                   program_invocation_short_name, choice);
    return detail::MakeNullBackend().release();
#endif
  }();
  return *backend;
}

std::unique_ptr<TSoundStream> TSoundBackend::OpenStream(const TStreamFormat& Format,
                                                        TStreamSource& Source) {
  return detail::MakeSilentStream(Format, Source);
}

TSoundBackend* InstallBackend(TSoundBackend* Backend) {
  std::lock_guard<std::mutex> lock(gMutex);
  TSoundBackend* previous = gInstalled;
  gInstalled = Backend;
  return previous;
}

bool PlaySound(const void* Sound, uint32_t Flags) {
  return Current().PlaySound(Sound, Flags);
}
bool GetVolume(uint32_t& Word) { return Current().GetVolume(Word); }
bool SetVolume(uint32_t Word) { return Current().SetVolume(Word); }
bool HasSeparateLR() { return Current().HasSeparateLR(); }
bool GetPlayedFrames(uint64_t& Frames) { return Current().GetPlayedFrames(Frames); }
uint64_t Underflows() { return Current().Underflows(); }
std::unique_ptr<TSoundStream> OpenStream(const TStreamFormat& Format, TStreamSource& Source) {
  if (Format.SampleRate < kMinSampleRate || Format.SampleRate > kMaxSampleRate ||
      (Format.Channels != 1 && Format.Channels != 2))
    throw std::invalid_argument("OpenStream: " + std::to_string(Format.SampleRate) + " Hz, " +
                                std::to_string(Format.Channels) + " channels is not a stream format");
  if (Format.Queued < kMinStreamQueued || Format.Queued > kMaxStreamQueued)
    throw std::invalid_argument("OpenStream: " + std::to_string(Format.Queued.count()) +
                                " us queued is not within " +
                                std::to_string(kMinStreamQueued.count()) + ".." +
                                std::to_string(kMaxStreamQueued.count()) + " us");
  return Current().OpenStream(Format, Source);
}
std::string Problem() { return Current().Problem(); }

void SetApplicationName(const std::string& Name) {
  std::lock_guard<std::mutex> lock(gMutex);
  gAppName = Name;
}

void SetApplicationIconName(const std::string& Name) {
  std::lock_guard<std::mutex> lock(gMutex);
  gAppIconName = Name;
}

namespace detail {
std::string ApplicationName() {
  std::lock_guard<std::mutex> lock(gMutex);
  return gAppName.empty() ? std::string(program_invocation_short_name) : gAppName;
}
std::string ApplicationIconName() {
  std::lock_guard<std::mutex> lock(gMutex);
  return gAppIconName;
}
}  // namespace detail

}  // namespace platform::sound
