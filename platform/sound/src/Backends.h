#pragma once
// The built-in backends; internal to the sound layer.
#include <memory>
#include <string>

#include "platform/sound/Backend.h"

namespace platform::sound::detail {

// Plays nothing, checks images and keeps the level; every call succeeds
// for a valid image and returns at once.
std::unique_ptr<TSoundBackend> MakeNullBackend();

// Plays through the PulseAudio server; without a reachable server it acts
// like the null backend (saying so once) and tries again at the next play.
std::unique_ptr<TSoundBackend> MakePulseBackend();

// Plays natively through a PipeWire server. Null, with why, when no server
// with a sound output answers; Forced, it asks nothing now and, without a
// server, plays nothing (saying so) until one answers. Not to be called
// under the sound calls' own lock (it asks for the application's name).
std::unique_ptr<TSoundBackend> MakePipeWireBackend(bool Forced, std::string& Why);

// Chooses at the first sound: PipeWire natively when its server answers
// with a sound output, else PulseAudio. Until then it keeps the level and
// loads no sound library.
std::unique_ptr<TSoundBackend> MakeChoosingBackend();

// A stream that plays nothing, pulling from the source in real time.
std::unique_ptr<TSoundStream> MakeSilentStream(const TStreamFormat& Format, TStreamSource& Source);

// The name mixers show for the program's sound.
std::string ApplicationName();
// The icon name mixers show for it; empty for none.
std::string ApplicationIconName();

}  // namespace platform::sound::detail
