#pragma once
// How much sound the server keeps queued for us, how much it asks for at a
// time and when it starts: the buffering of every kind of play, in one place.
#include <pulse/timeval.h>

namespace platform::sound::detail {

// Images (the component's plays). The server keeps up to kQueued of the
// stream queued, so a busy machine that delays the feeding thread leaves no
// gap; the sink's own latency is not tied to it (no latency adjustment),
// and a stop drops the queue with the stream. Playback starts once kStart
// is there, i.e. at the first write.
inline constexpr pa_usec_t kQueued = 200 * PA_USEC_PER_MSEC;
inline constexpr pa_usec_t kRequestSize = 10 * PA_USEC_PER_MSEC;
inline constexpr pa_usec_t kStart = 5 * PA_USEC_PER_MSEC;
// A loop never ends, so it may queue far more: the feeding thread then
// wakes about once a second instead of a hundred times, which is most of
// what looping costs, and a busy machine has seconds to spare. A stop
// still silences at once (the queue goes with the stream). The latency the
// server asks of the sink for us is the queue less two requests, 200 ms,
// as for a one-shot.
inline constexpr pa_usec_t kLoopQueued = 2 * PA_USEC_PER_SEC;
inline constexpr pa_usec_t kLoopRequestSize = 900 * PA_USEC_PER_MSEC;
// After a stop the queue plays on this long before the stream is corked:
// the next step of a programme (stop, then the component's stop before its
// build, within a millisecond) comes within it and follows the old sound
// seamlessly; a stop alone is still silent within 10 ms.
inline constexpr pa_usec_t kStopGrace = 3 * PA_USEC_PER_MSEC;
// What a stop of the stopped sound makes the grace, from then: long enough
// for the component to build a 3 s image with no short cycle (12 ms).
inline constexpr pa_usec_t kBuildGrace = 25 * PA_USEC_PER_MSEC;
// A kept stream no sound has taken over by then is closed, so mixers do
// not list the program for long after it has gone quiet.
inline constexpr pa_usec_t kKeepIdle = 3 * PA_USEC_PER_SEC;

// Streams (a source pulled by the server). The queue (TStreamFormat::Queued)
// keeps a busy machine that delays the sound thread from leaving a gap. Its
// length does not delay a pause (the server corks at once), a flush (the
// queue is dropped) or a close. The server asks for more once a request's
// worth is free: a quarter of the queue, so it is topped up before it runs
// low, and at most kStreamRequestSize: the default 200 ms queue is topped
// up 20 times a second, not 100 (most of what a loop costs), a 400 ms one
// 10 times. Playback starts at kStreamStart, or half a short queue.
inline constexpr pa_usec_t kStreamRequestSize = 100 * PA_USEC_PER_MSEC;
inline constexpr pa_usec_t kStreamStart = 10 * PA_USEC_PER_MSEC;
// A server that mixes ahead takes back what it has mixed when a stream
// starts, so the new sound comes at once; its monitor has passed the old
// mix on already and drops the new sound's first milliseconds instead
// (PulseAudio: up to the sink's latency), so a recording of it starts
// mid-wave, a click. A stream begins with as much silence as the sink's
// configured latency, at most kMaxStreamLead: what is taken back is
// silence, and in the monitor the sound begins no later than it would
// have. PipeWire mixes nothing ahead and reports no latency: no silence.
inline constexpr pa_usec_t kMaxStreamLead = 25 * PA_USEC_PER_MSEC;

}  // namespace platform::sound::detail
