#pragma once
// The process's sound output: WAV images played from memory, its level.
#include <cstdint>
#include <string>

// The process's sound output. TONEGEN_SOUND=auto (the default) plays
// natively through a PipeWire server when one with a sound output answers
// at the first sound (builds with ONDAVEX_WITH_PIPEWIRE), else as pulse:
// through the PulseAudio server (or PipeWire's). pipewire and pulse force
// either. Without a reachable server a sound plays nothing, says so once on
// stderr and tries again at the next play. TONEGEN_SOUND=null never plays. The level word is the program's own
// level in the server (what the desktop's mixer shows for it), never the
// system's master volume. Backend.h has the seam for tests.
namespace platform::sound {

// Flags of PlaySound, with the values the component's flag table uses.
inline constexpr uint32_t SND_SYNC = 0;
inline constexpr uint32_t SND_ASYNC = 1;
inline constexpr uint32_t SND_MEMORY = 4;
inline constexpr uint32_t SND_LOOP = 8;

// Plays a WAV image held in memory (Flags must include SND_MEMORY), once
// synchronously, once asynchronously or looping. A null Sound stops the
// process's sound; when that call returns the old image is never read
// again. One sound at a time per process. False when the image is not a
// playable PCM WAV image or the sound cannot start.
bool PlaySound(const void* Sound, uint32_t Flags);

// The process's output level word: low word left, high word right,
// 0..0xFFFF each. Applied to every sound played and at once to the one
// playing; while a sound plays the read reflects a change made in the
// mixer. Sounds are always played in stereo, so left and right are
// separate.
bool GetVolume(uint32_t& Word);
bool SetVolume(uint32_t Word);
// True when left and right levels are separate.
bool HasSeparateLR();

// Frames of the sound started last that the server has played (every
// repetition of a loop counted; 0 before it starts). False when no sound
// plays through a server: nothing started, the null backend, no server.
bool GetPlayedFrames(uint64_t& Frames);

// Name under which mixers list the program's sound; by default the
// program's short invocation name. Takes effect at the next connection to
// the sound server.
void SetApplicationName(const std::string& Name);
// Icon under which mixers show the program's sound (a name from the icon
// theme, as in the program's desktop entry); none by default. Takes effect
// at the next connection to the sound server.
void SetApplicationIconName(const std::string& Name);

// How often the sound server ran out of data for a sound that was still
// being fed (an audible gap), counted over the whole process. A one-shot
// running out at its end does not count; the null backend counts nothing.
uint64_t Underflows();

// Why the sound started last cannot be heard: no sound server reachable
// at the play, or the server lost while it plays (each with the reason).
// Empty while it plays, after a stop, and for a backend that plays no
// sound by choice (null). Programs poll it to tell their users at once.
std::string Problem();

}  // namespace platform::sound
