// Sound through a PulseAudio server. One playback stream at a time, opened
// as signed 16-bit stereo at the image's rate and fed from the caller's
// image by the threaded main loop; every call that touches libpulse holds
// the main loop's lock, so once Stop has the lock and has taken the
// stream's callbacks away, the image is never read again.
//
// A stopped stream is kept, corked, for the next sound of its rate and
// kind: opening one takes the server a period or two (PipeWire links it
// first), reusing one takes nothing. What it had queued plays on for a
// few milliseconds after the stop, so a sound that follows at once (a
// programme's next step) takes over from it without a gap.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "Backends.h"
#include "Buffering.h"
#include "PulseLoop.h"
#include "platform/sound/Sound.h"
#include "platform/sound/WaveImage.h"

namespace platform::sound::detail {
namespace {

// A connection gets as long as any other operation.
constexpr pa_usec_t kConnectTimeout = kOperationTimeout;
// A synchronous play waits this long beyond the image's own length.
constexpr pa_usec_t kDrainSlack = 3 * PA_USEC_PER_SEC;
constexpr size_t kFrameBytes = 4;  // S16LE stereo

pa_cvolume ToCVolume(uint32_t Word) {
  pa_cvolume v;
  pa_cvolume_init(&v);
  v.channels = 2;
  // Server volumes are cubic; the linear level word maps through it.
  v.values[0] = pa_sw_volume_from_linear((Word & 0xFFFFu) / 65535.0);
  v.values[1] = pa_sw_volume_from_linear((Word >> 16) / 65535.0);
  return v;
}

// What mixers show for the program's connection and sound. A generated
// tone is a test sound to the server's policy modules: unlike "event" it is
// not filed under the desktop's alert-sound level, and unlike "music" or
// "video" it is neither corked nor ducked by a call, which would silence or
// quieten a timed programme mid-step.
constexpr const char* kMediaRole = "test";


class TPulseBackend;

// One image being played; owned by the backend, read by the main loop.
struct TPlayback {
  TPulseBackend* Owner = nullptr;
  TWaveFormat Format;
  bool Loop = false;
  uint32_t Position = 0;  // next frame to write
  bool AllWritten = false;
  bool Finished = false;  // played to its end, or the stream went away
  bool Failed = false;
  bool Stopped = false;  // stopped before the server had opened it; plays nothing
  uint32_t ConnectLevel = 0;  // level word the stream was opened with
  pa_stream* Stream = nullptr;
  pa_operation* Drain = nullptr;
  // Bytes the stream had taken before this sound, once the server has said
  // (a kept stream's clock runs on from its earlier sounds).
  int64_t BaseBytes = 0;
  int64_t WrittenAtReuse = 0;  // bytes written between the flush and the count
  TStallWatch Stall;
  // The name and icon mixers show for the stream, as it was opened.
  std::string Name;
  std::string IconName;
  // The next write goes where the server reads (a kept stream's new sound
  // over what is left of the old one's queue), not after what it holds.
  bool AtReadIndex = false;
};

class TPulseBackend final : public TSoundBackend {
 public:
  TPulseBackend() = default;
  ~TPulseBackend() override {
    if (!loop_) return;
    {
      TLoopLock lock(loop_);
      StopLocked();
      DisconnectLocked();
      pa_mainloop_api* api = pa_threaded_mainloop_get_api(loop_);
      if (keptTimer_) api->time_free(keptTimer_);
      if (stallTimer_) api->time_free(stallTimer_);
    }
    pa_threaded_mainloop_stop(loop_);
    pa_threaded_mainloop_free(loop_);
  }

  bool PlaySound(const void* Sound, uint32_t Flags) override;
  bool GetVolume(uint32_t& Word) override;
  bool SetVolume(uint32_t Word) override;
  bool HasSeparateLR() override { return true; }
  bool GetPlayedFrames(uint64_t& Frames) override;
  uint64_t Underflows() override { return underflows_.load(); }
  std::unique_ptr<TSoundStream> OpenStream(const TStreamFormat& Format,
                                           TStreamSource& Source) override;
  std::string Problem() override {
    std::lock_guard<std::mutex> guard(problemMutex_);
    return problem_;
  }

 private:
  // Loads the client library and starts the sound thread; false, with
  // the reason in Why, when either cannot be done.
  bool StartLoop(std::string& Why);
  bool ConnectLocked();
  void DisconnectLocked();
  void StopLocked();
  TPlayback* ReuseStoppedLocked(const TWaveFormat& Format, bool Loop);
  TPlayback* TakeKeptLocked(const TWaveFormat& Format, bool Loop);
  void CloseKeptLocked();
  void CloseStreamLocked(TPlayback* Playback);
  void ArmKeptTimerLocked(pa_usec_t After);
  void ArmStallTimerLocked();
  TPlayback* OpenLocked(const TWaveFormat& Format, bool Loop);
  void ReleaseStoppedLocked(TPlayback* Playback);
  void ApplyLevelLocked(TPlayback& Playback, uint32_t Word, bool Wait);
  bool Unreachable(const char* Why);
  void Signal() { pa_threaded_mainloop_signal(loop_, 0); }
  void SetProblem(std::string Why) {
    std::lock_guard<std::mutex> guard(problemMutex_);
    problem_ = std::move(Why);
  }
  // Why the server would not take the stream, or dropped it.
  void StreamFailed(pa_stream* Stream);

  template <class F>
  bool WaitLocked(F Done, pa_usec_t Timeout) {
    return detail::WaitLocked(loop_, Done, Timeout);
  }

  static void OnContextState(pa_context* Context, void* Self);
  static void OnStreamState(pa_stream* Stream, void* Playback);
  static void OnWrite(pa_stream* Stream, size_t Bytes, void* Playback);
  static void OnDrained(pa_stream* Stream, int Success, void* Playback);
  static void OnUnderflow(pa_stream* Stream, void* Playback);
  static void OnOperationDone(pa_context*, int, void* Self);
  static void OnKeptTimer(pa_mainloop_api*, pa_time_event*, const timeval*, void* Self);
  static void OnStallTimer(pa_mainloop_api*, pa_time_event*, const timeval*, void* Self);

  std::mutex startMutex_;
  std::atomic<pa_threaded_mainloop*> loop_{nullptr};  // set once, by StartLoop
  pa_context* context_ = nullptr;
  TPlayback* current_ = nullptr;
  // The last stream stopped, ready for the next sound of its rate and kind;
  // its timer corks it after kStopGrace, then closes it after kKeepIdle.
  TPlayback* kept_ = nullptr;
  bool keptCorked_ = false;
  bool keptExtended_ = false;  // its grace made kBuildGrace by a second stop
  pa_time_event* keptTimer_ = nullptr;
  pa_time_event* stallTimer_ = nullptr;  // while a sound plays
  pa_operation* stallQuery_ = nullptr;   // its last check's question
  // Streams stopped while the server was still opening them; each is
  // closed once the server has opened it, unless a new sound takes it over.
  std::vector<TPlayback*> stopped_;
  std::atomic<uint32_t> level_{0xFFFFFFFFu};
  detail::TStreamLevels streamLevels_;  // the level streams open at, and those open
  std::atomic<uint64_t> underflows_{0};
  std::string unreachable_;  // why the last connection failed
  bool quiet_ = false;       // a stream says it itself
  std::mutex problemMutex_;
  std::string problem_;  // what keeps the last sound from being heard
};

bool TPulseBackend::StartLoop(std::string& Why) {
  std::lock_guard<std::mutex> guard(startMutex_);
  if (loop_) return true;
  if (!LoadPulse(Why)) return false;
  Why = "cannot start the sound thread";
  pa_threaded_mainloop* loop = pa_threaded_mainloop_new();
  if (!loop) return false;
  pa_threaded_mainloop_set_name(loop, "sound");
  if (pa_threaded_mainloop_start(loop) < 0) {
    pa_threaded_mainloop_free(loop);
    return false;
  }
  loop_ = loop;
  return true;
}

bool TPulseBackend::Unreachable(const char* Why) {
  unreachable_ = Why;
  SetProblem(std::string("no sound server reachable (") + Why + ")");
  static std::atomic<bool> said{false};
  if (!quiet_ && !said.exchange(true))
    std::fprintf(stderr, "%s: no sound server reachable (%s); playing no sound\n",
                 program_invocation_short_name, Why);
  return false;
}

bool TPulseBackend::ConnectLocked() {
  if (context_ && pa_context_get_state(context_) == PA_CONTEXT_READY) return true;
  DisconnectLocked();  // a failed or half-open connection is started afresh

  const std::string name = ApplicationName();
  pa_proplist* props = MakeProperties();
  context_ = pa_context_new_with_proplist(pa_threaded_mainloop_get_api(loop_),
                                          name.c_str(), props);
  pa_proplist_free(props);
  if (!context_) return Unreachable("cannot create a context");
  pa_context_set_state_callback(context_, OnContextState, this);
  if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
    const char* why = pa_strerror(pa_context_errno(context_));
    DisconnectLocked();
    return Unreachable(why);
  }
  WaitLocked(
      [this] { return !PA_CONTEXT_IS_GOOD(pa_context_get_state(context_)) ||
                      pa_context_get_state(context_) == PA_CONTEXT_READY; },
      kConnectTimeout);
  if (pa_context_get_state(context_) != PA_CONTEXT_READY) {
    const pa_context_state_t state = pa_context_get_state(context_);
    const char* why = PA_CONTEXT_IS_GOOD(state) ? "timed out"
                                                : pa_strerror(pa_context_errno(context_));
    DisconnectLocked();
    return Unreachable(why);
  }
  return true;
}

void TPulseBackend::DisconnectLocked() {
  CloseKeptLocked();
  if (stallQuery_) {
    pa_operation_cancel(stallQuery_);
    pa_operation_unref(stallQuery_);
    stallQuery_ = nullptr;
  }
  if (!context_) return;
  pa_context_set_state_callback(context_, nullptr, nullptr);
  pa_context_disconnect(context_);
  pa_context_unref(context_);
  context_ = nullptr;
}

void TPulseBackend::StopLocked() {
  TPlayback* pb = current_;
  if (!pb) return;
  current_ = nullptr;
  if (pb->Drain) {
    pa_operation_cancel(pb->Drain);
    pa_operation_unref(pb->Drain);
    pb->Drain = nullptr;
  }
  pa_stream* s = pb->Stream;
  // From here on the image is no longer read: nothing writes, and pb
  // forgets it.
  pa_stream_set_write_callback(s, nullptr, nullptr);
  pa_stream_set_underflow_callback(s, nullptr, nullptr);
  pb->Format = {};
  switch (pa_stream_get_state(s)) {
    case PA_STREAM_READY:
      // Kept for the next sound; what it has queued plays out the grace.
      CloseKeptLocked();
      kept_ = pb;
      keptCorked_ = false;
      keptExtended_ = false;
      if (pb->Finished) {  // a one-shot that has played: nothing left to hear
        pa_operation* op = pa_stream_cork(s, 1, nullptr, nullptr);
        if (op) pa_operation_unref(op);
        keptCorked_ = true;
      }
      ArmKeptTimerLocked(keptCorked_ ? kKeepIdle : kStopGrace);
      Signal();
      return;
    case PA_STREAM_CREATING:
      // Cannot be disconnected before the server has answered: it is
      // closed as soon as it is (OnStreamState), unless the next sound
      // takes it over first.
      pb->Stopped = true;
      stopped_.push_back(pb);
      Signal();
      return;
    default:
      CloseStreamLocked(pb);
      break;
  }
  Signal();  // a synchronous play waiting for this sound wakes up
}

// Leaves the server's list at once; the callbacks go with it.
void TPulseBackend::CloseStreamLocked(TPlayback* Playback) {
  pa_stream* s = Playback->Stream;
  pa_stream_set_state_callback(s, nullptr, nullptr);
  pa_stream_set_write_callback(s, nullptr, nullptr);
  pa_stream_set_underflow_callback(s, nullptr, nullptr);
  if (pa_stream_get_state(s) == PA_STREAM_READY) pa_stream_disconnect(s);
  pa_stream_unref(s);
  delete Playback;
}

void TPulseBackend::CloseKeptLocked() {
  if (!kept_) return;
  CloseStreamLocked(kept_);
  kept_ = nullptr;
  ArmKeptTimerLocked(0);
}

// Zero stops the timer.
void TPulseBackend::ArmKeptTimerLocked(pa_usec_t After) {
  pa_mainloop_api* api = pa_threaded_mainloop_get_api(loop_);
  if (!After) {
    if (keptTimer_) api->time_restart(keptTimer_, nullptr);
    return;
  }
  timeval when;
  pa_timeval_add(pa_gettimeofday(&when), After);
  if (keptTimer_)
    api->time_restart(keptTimer_, &when);
  else
    keptTimer_ = api->time_new(api, &when, OnKeptTimer, this);
}

void TPulseBackend::OnKeptTimer(pa_mainloop_api* Api, pa_time_event* Event, const timeval*,
                                void* Self) {
  auto* self = static_cast<TPulseBackend*>(Self);
  Api->time_restart(Event, nullptr);
  if (!self->kept_) return;
  if (self->keptCorked_) {
    self->CloseKeptLocked();
    return;
  }
  // Corked first, so the server never finds it playing an empty queue (an
  // underflow); dropping the queue then makes it take back what it had
  // mixed ahead, which a cork alone lets play out.
  pa_operation* op = pa_stream_cork(self->kept_->Stream, 1, nullptr, nullptr);
  if (op) pa_operation_unref(op);
  op = pa_stream_flush(self->kept_->Stream, nullptr, nullptr);
  if (op) pa_operation_unref(op);
  self->keptCorked_ = true;
  self->ArmKeptTimerLocked(kKeepIdle);
}

void TPulseBackend::ArmStallTimerLocked() {
  pa_mainloop_api* api = pa_threaded_mainloop_get_api(loop_);
  timeval when;
  pa_timeval_add(pa_gettimeofday(&when), kStallCheck);
  if (stallTimer_)
    api->time_restart(stallTimer_, &when);
  else
    stallTimer_ = api->time_new(api, &when, OnStallTimer, this);
}

// Asks where the server is in the sound playing; the answer counts a check
// in which it has not moved although it has more to play.
void TPulseBackend::OnStallTimer(pa_mainloop_api* Api, pa_time_event* Event, const timeval*,
                                 void* Self) {
  auto* self = static_cast<TPulseBackend*>(Self);
  Api->time_restart(Event, nullptr);
  TPlayback* pb = self->current_;
  if (!pb || pb->Finished) return;
  self->ArmStallTimerLocked();
  if (pa_stream_get_state(pb->Stream) == PA_STREAM_CREATING) {
    // PipeWire opens a stream once its session manager has linked it; it
    // gets as long as any operation.
    if (++pb->Stall.StillChecks < static_cast<int>(kOperationTimeout / kStallCheck)) return;
    self->SetProblem("the sound server did not open the stream within " +
                     std::to_string(kOperationTimeout / PA_USEC_PER_SEC) +
                     " s (no session manager running?)");
    pb->Failed = pb->Finished = true;
    self->Signal();
    return;
  }
  if (pa_stream_get_state(pb->Stream) != PA_STREAM_READY) return;
  if (self->stallQuery_) {
    if (pa_operation_get_state(self->stallQuery_) == PA_OPERATION_RUNNING) {
      if (!pb->Stall.Unanswered()) return;
      self->SetProblem("the sound server stopped answering (is it stopped or frozen?)");
      pb->Failed = pb->Finished = true;
      self->Signal();
      return;
    }
    pa_operation_unref(self->stallQuery_);
  }
  self->stallQuery_ = pa_stream_update_timing_info(
      pb->Stream,
      [](pa_stream* Stream, int Success, void* Self) {
        auto* self = static_cast<TPulseBackend*>(Self);
        TPlayback* p = self->current_;
        const pa_timing_info* t = Success ? pa_stream_get_timing_info(Stream) : nullptr;
        if (!p || p->Stream != Stream || p->Finished || !t) return;
        if (!p->Stall.Stalled(*t)) return;
        self->SetProblem(
            "the sound server stopped playing the sound (has its session manager stopped?)");
        p->Failed = p->Finished = true;
        self->Signal();
      },
      self);
}

// The kept stream when it suits the sound: uncorked if it had been, and the
// sound written over what is left of its queue, so the server plays the new
// sound where the old one was.
TPlayback* TPulseBackend::TakeKeptLocked(const TWaveFormat& Format, bool Loop) {
  TPlayback* pb = kept_;
  if (!pb) return nullptr;
  if (pb->Loop != Loop || pa_stream_get_sample_spec(pb->Stream)->rate != Format.SampleRate ||
      pa_stream_get_state(pb->Stream) != PA_STREAM_READY || pb->Name != ApplicationName() ||
      pb->IconName != ApplicationIconName()) {
    CloseKeptLocked();
    return nullptr;
  }
  kept_ = nullptr;
  ArmKeptTimerLocked(0);
  pb->Format = Format;
  pb->Position = 0;
  pb->AllWritten = pb->Finished = pb->Failed = false;
  pb->Stall.Reset();
  // The program's level first: a mixer may have changed the kept stream's.
  pb->ConnectLevel = level_.load();
  ApplyLevelLocked(*pb, pb->ConnectLevel, false);
  pa_stream* s = pb->Stream;
  pa_operation* op = nullptr;
  // Uncorked before the sound is written: the server holds an empty stream
  // until its start is there, and the sound begins with the first block
  // that arrives instead of after the whole first write.
  if (keptCorked_) {
    op = pa_stream_cork(s, 0, nullptr, nullptr);
    if (op) pa_operation_unref(op);
  }
  pa_stream_set_write_callback(s, OnWrite, pb);
  pa_stream_set_underflow_callback(s, OnUnderflow, pb);
  // A queue's length of the new sound, written from where the server reads
  // in one go: it replaces all that is left of the old one's queue (never
  // more than its length) without a moment of an empty queue between, in
  // which the sink would mix silence (a drop, then a write, leaves one).
  // The server's next request counts it, so the queue does not grow.
  const size_t first = pa_stream_get_buffer_attr(s)->tlength;
  if (!Loop && size_t{Format.Frames} * kFrameBytes < first) {
    // A one-shot too short to cover what may be left: that goes first.
    op = pa_stream_flush(s, nullptr, nullptr);
    if (op) pa_operation_unref(op);
  } else {
    pb->AtReadIndex = true;
  }
  OnWrite(s, first, pb);
  pb->WrittenAtReuse = static_cast<int64_t>(first);
  pb->BaseBytes = -1;
  // Answered after the flush and the first write: the write index then
  // less what was written is where this sound begins. The answer may come
  // after the sound has stopped; it finds it by its stream.
  op = pa_stream_update_timing_info(
      s,
      [](pa_stream* Stream, int Success, void* Self) {
        TPlayback* p = static_cast<TPulseBackend*>(Self)->current_;
        if (!p || p->Stream != Stream || p->BaseBytes >= 0) return;
        const pa_timing_info* t = Success ? pa_stream_get_timing_info(Stream) : nullptr;
        p->BaseBytes = t ? t->write_index - p->WrittenAtReuse : 0;
      },
      this);
  if (op) pa_operation_unref(op);
  return pb;
}

bool TPulseBackend::PlaySound(const void* Sound, uint32_t Flags) {
  SetProblem({});  // this call decides afresh
  if (!Sound && !loop_) return true;  // nothing was ever played
  if (std::string why; !StartLoop(why)) {
    TWaveFormat format;
    Unreachable(why.c_str());
    return Sound == nullptr || ((Flags & SND_MEMORY) && ParseWaveImage(Sound, format));
  }
  TLoopLock lock(loop_);
  if (!Sound && !current_ && kept_ && !keptCorked_ && !keptExtended_) {
    // A stop with the last sound already stopped, its queue still playing
    // the grace: the component stops so before it builds a new image, which
    // a play then follows. The grace covers the build.
    keptExtended_ = true;
    ArmKeptTimerLocked(kBuildGrace);
    return true;
  }
  StopLocked();
  if (!Sound) return true;

  TWaveFormat format;
  if (!(Flags & SND_MEMORY) || !ParseWaveImage(Sound, format)) return false;
  if (format.Frames == 0) return true;  // nothing to hear
  const bool loop = (Flags & SND_LOOP) != 0;
  TPlayback* pb = TakeKeptLocked(format, loop);
  if (!pb) pb = ReuseStoppedLocked(format, loop);
  if (!pb) {
    // The server opens streams one after another, and a stopped one that
    // no sound took over is still being opened there: the next is asked
    // for once the server is done with it. Quick plays and stops then
    // cannot pile up streams nobody hears, which would hold up the server
    // and every new client of it.
    if (!stopped_.empty()) WaitLocked([this] { return stopped_.empty(); }, kOperationTimeout);
    if (!ConnectLocked()) return true;  // no server: silent, as the null backend
    pb = OpenLocked(format, loop);
    if (!pb) return false;
  }
  StopLocked();  // a sound another thread started while this one waited gives way
  current_ = pb;
  ArmStallTimerLocked();

  // A looping play is always asynchronous.
  if (Flags & (SND_ASYNC | SND_LOOP)) return true;

  const pa_usec_t length = format.Frames * PA_USEC_PER_SEC / format.SampleRate;
  WaitLocked([this, pb] { return current_ != pb || pb->Finished; }, length + kDrainSlack);
  if (current_ != pb) return false;  // stopped from elsewhere meanwhile
  const bool played = pb->Finished && !pb->Failed;
  StopLocked();
  return played;
}

// A stream the server is still opening, stopped before it played anything,
// takes the new sound when it has the same rate and kind (a loop queues
// more): nothing of the old sound was written to it.
TPlayback* TPulseBackend::ReuseStoppedLocked(const TWaveFormat& Format, bool Loop) {
  for (auto it = stopped_.begin(); it != stopped_.end(); ++it) {
    TPlayback* pb = *it;
    if (pb->Loop != Loop || pa_stream_get_sample_spec(pb->Stream)->rate != Format.SampleRate ||
        pa_stream_get_state(pb->Stream) != PA_STREAM_CREATING)
      continue;
    stopped_.erase(it);
    Signal();
    pb->Stopped = false;
    pb->Stall.StillChecks = 0;
    pb->Format = Format;
    pb->ConnectLevel = level_.load();  // applied when the stream is ready
    pa_stream_set_write_callback(pb->Stream, OnWrite, pb);
    pa_stream_set_underflow_callback(pb->Stream, OnUnderflow, pb);
    return pb;
  }
  return nullptr;
}

void TPulseBackend::ReleaseStoppedLocked(TPlayback* Playback) {
  stopped_.erase(std::find(stopped_.begin(), stopped_.end(), Playback));
  pa_stream_set_state_callback(Playback->Stream, nullptr, nullptr);
  pa_stream_unref(Playback->Stream);
  delete Playback;
  Signal();
}

// A new stream for the sound on the ready context; nullptr, with the
// problem said, when the server refuses it.
TPlayback* TPulseBackend::OpenLocked(const TWaveFormat& Format, bool Loop) {
  auto* pb = new TPlayback;
  pb->Owner = this;
  pb->Format = Format;
  pb->Loop = Loop;
  pb->ConnectLevel = level_.load();
  pb->Name = ApplicationName();
  pb->IconName = ApplicationIconName();

  const pa_sample_spec sampleSpec{PA_SAMPLE_S16LE, Format.SampleRate, 2};
  pa_channel_map map;
  pa_channel_map_init_stereo(&map);
  pa_proplist* props = MakeProperties();
  pb->Stream = pa_stream_new_with_proplist(context_, ApplicationName().c_str(), &sampleSpec,
                                           &map, props);
  pa_proplist_free(props);
  if (!pb->Stream) {
    SetProblem(std::string("the sound server refused the sound (") +
               pa_strerror(pa_context_errno(context_)) + ")");
    delete pb;
    return nullptr;
  }
  pa_stream_set_state_callback(pb->Stream, OnStreamState, pb);
  pa_stream_set_write_callback(pb->Stream, OnWrite, pb);
  pa_stream_set_underflow_callback(pb->Stream, OnUnderflow, pb);

  pa_buffer_attr attr;
  attr.maxlength = static_cast<uint32_t>(-1);
  attr.tlength = static_cast<uint32_t>(
      pa_usec_to_bytes(pb->Loop ? kLoopQueued : kQueued, &sampleSpec));
  attr.prebuf = static_cast<uint32_t>(pa_usec_to_bytes(kStart, &sampleSpec));
  attr.minreq = static_cast<uint32_t>(
      pa_usec_to_bytes(pb->Loop ? kLoopRequestSize : kRequestSize, &sampleSpec));
  attr.fragsize = static_cast<uint32_t>(-1);
  const pa_cvolume volume = ToCVolume(pb->ConnectLevel);
  if (pa_stream_connect_playback(pb->Stream, nullptr, &attr, PA_STREAM_NOFLAGS,
                                 &volume, nullptr) < 0) {
    StreamFailed(pb->Stream);
    pa_stream_set_state_callback(pb->Stream, nullptr, nullptr);
    pa_stream_set_write_callback(pb->Stream, nullptr, nullptr);
    pa_stream_set_underflow_callback(pb->Stream, nullptr, nullptr);
    pa_stream_unref(pb->Stream);
    delete pb;
    return nullptr;
  }
  return pb;
}

// A stream has no silent fallback: without a server the caller is told why.
std::unique_ptr<TSoundStream> TPulseBackend::OpenStream(const TStreamFormat& Format,
                                                        TStreamSource& Source) {
  if (std::string why; !StartLoop(why)) throw TSoundError(why);
  TLoopLock lock(loop_);
  CloseKeptLocked();  // one sound at a time: the mixer lists this one alone
  quiet_ = true;
  const bool connected = ConnectLocked();
  quiet_ = false;
  if (!connected) throw TSoundError("no sound server reachable (" + unreachable_ + ")");
  // The process's own level, as every sound of it plays at; not what the
  // server may have restored for a stream of this name.
  streamLevels_.Volume = ToCVolume(level_.load());
  return MakePulseStream(loop_, context_, Format, Source, streamLevels_);
}

void TPulseBackend::ApplyLevelLocked(TPlayback& Playback, uint32_t Word, bool Wait) {
  if (!context_ || pa_stream_get_state(Playback.Stream) != PA_STREAM_READY) return;
  const pa_cvolume volume = ToCVolume(Word);
  pa_operation* op = pa_context_set_sink_input_volume(
      context_, pa_stream_get_index(Playback.Stream), &volume, OnOperationDone, this);
  if (!op) return;
  Playback.ConnectLevel = Word;
  if (Wait)
    WaitLocked([op] { return pa_operation_get_state(op) != PA_OPERATION_RUNNING; },
               kOperationTimeout);
  pa_operation_unref(op);
}

// While a stream plays, its level is read back from the server, so a change
// made in the desktop's mixer shows; otherwise the kept level is what the
// next stream will open with.
bool TPulseBackend::GetVolume(uint32_t& Word) {
  const uint32_t kept = level_.load();
  Word = kept;
  if (!loop_) return true;
  TLoopLock lock(loop_);
  if (!current_ || !context_ || pa_stream_get_state(current_->Stream) != PA_STREAM_READY)
    return true;
  struct TRead {
    TPulseBackend* Self;
    bool Done = false;
    bool Found = false;
    pa_cvolume Volume{};
  } read{this};
  pa_operation* op = pa_context_get_sink_input_info(
      context_, pa_stream_get_index(current_->Stream),
      [](pa_context*, const pa_sink_input_info* Info, int Eol, void* r) {
        auto* self = static_cast<TRead*>(r);
        if (Info && !Eol) {
          self->Volume = Info->volume;
          self->Found = true;
          return;
        }
        self->Done = true;
        self->Self->Signal();
      },
      &read);
  if (!op) return true;
  WaitLocked([&read] { return read.Done; }, kOperationTimeout);
  if (!read.Done) pa_operation_cancel(op);
  pa_operation_unref(op);
  if (!read.Found || read.Volume.channels == 0) return true;
  const pa_cvolume ours = ToCVolume(kept);
  if (pa_cvolume_equal(&ours, &read.Volume)) return true;  // exact, no rounding
  const auto level = [](pa_volume_t v) {
    return static_cast<uint32_t>(std::lround(std::min(1.0, pa_sw_volume_to_linear(v)) * 65535));
  };
  const unsigned right = read.Volume.channels > 1 ? 1 : 0;
  Word = level(read.Volume.values[0]) | (level(read.Volume.values[right]) << 16);
  return true;
}

bool TPulseBackend::SetVolume(uint32_t Word) {
  level_.store(Word);
  if (!loop_) return true;
  TLoopLock lock(loop_);
  // A stream still being created takes the level when it becomes ready.
  if (current_) ApplyLevelLocked(*current_, Word, true);
  // Open streams play on at the new level. A level set on the sound thread
  // comes from a component a stream's source builds (a programme's classic
  // step), whose levels are in its samples: it is not the process's.
  if (!pa_threaded_mainloop_in_thread(loop_)) {
    streamLevels_.Volume = ToCVolume(Word);
    for (detail::TLevelledStream* Stream : streamLevels_.Open)
      Stream->ApplyLevelLocked(streamLevels_.Volume);
  }
  return true;
}

// The stream's playback time is the server's read index less what is still
// in the sink, so it counts what has been heard; asked afresh each time.
bool TPulseBackend::GetPlayedFrames(uint64_t& Frames) {
  Frames = 0;
  if (!loop_) return false;
  TLoopLock lock(loop_);
  TPlayback* pb = current_;
  if (!pb || !context_) return false;
  pa_stream* stream = pb->Stream;
  if (pa_stream_get_state(stream) == PA_STREAM_CREATING) return true;
  if (pa_stream_get_state(stream) != PA_STREAM_READY) return false;
  struct TUpdate {
    TPulseBackend* Self;
    bool Done = false;
  } update{this};
  pa_operation* op = pa_stream_update_timing_info(
      stream,
      [](pa_stream*, int, void* u) {
        auto* self = static_cast<TUpdate*>(u);
        self->Done = true;
        self->Self->Signal();
      },
      &update);
  if (!op) return false;
  // The lock is let go while waiting: another thread may stop the sound.
  WaitLocked([&] { return update.Done || current_ != pb; }, kOperationTimeout);
  if (!update.Done) pa_operation_cancel(op);
  pa_operation_unref(op);
  if (current_ != pb) return false;
  pa_usec_t played = 0;
  if (pb->BaseBytes < 0 || pa_stream_get_time(stream, &played) < 0) return true;
  const pa_usec_t before =
      pa_bytes_to_usec(static_cast<uint64_t>(pb->BaseBytes), pa_stream_get_sample_spec(stream));
  Frames = played > before ? (played - before) * pb->Format.SampleRate / PA_USEC_PER_SEC : 0;
  return true;
}

void TPulseBackend::OnContextState(pa_context*, void* Self) {
  static_cast<TPulseBackend*>(Self)->Signal();
}

void TPulseBackend::OnOperationDone(pa_context*, int, void* Self) {
  static_cast<TPulseBackend*>(Self)->Signal();
}

void TPulseBackend::OnStreamState(pa_stream* Stream, void* Playback) {
  auto* pb = static_cast<TPlayback*>(Playback);
  if (pb->Stopped) {
    const pa_stream_state_t state = pa_stream_get_state(Stream);
    if (state == PA_STREAM_READY)
      pa_stream_disconnect(Stream);
    else if (!PA_STREAM_IS_GOOD(state))
      pb->Owner->ReleaseStoppedLocked(pb);  // deletes pb
    return;
  }
  if (pb == pb->Owner->kept_) {  // stopped: nothing to report
    if (!PA_STREAM_IS_GOOD(pa_stream_get_state(Stream))) pb->Owner->CloseKeptLocked();
    return;
  }
  switch (pa_stream_get_state(Stream)) {
    case PA_STREAM_READY:
      // Set again even when unchanged since the connect: some servers
      // ignore the connect volume, and a session manager may have given
      // the new stream a level saved from an earlier one. The program's own
      // level wins; a change made in the mixer while it plays still shows.
      // Sent before the first write, so no sound plays at another level.
      pb->Owner->ApplyLevelLocked(*pb, pb->Owner->level_.load(), false);
      break;
    case PA_STREAM_FAILED:
      pb->Owner->StreamFailed(Stream);
      pb->Failed = true;
      pb->Finished = true;
      break;
    case PA_STREAM_TERMINATED:
      pb->Finished = true;
      break;
    default:
      break;
  }
  pb->Owner->Signal();
}

void TPulseBackend::StreamFailed(pa_stream* Stream) {
  pa_context* context = pa_stream_get_context(Stream);
  const char* why = pa_strerror(pa_context_errno(context));
  SetProblem(PA_CONTEXT_IS_GOOD(pa_context_get_state(context))
                 ? std::string("the sound server refused the sound (") + why + ")"
                 : std::string("the sound server went away (") + why + ")");
}

void TPulseBackend::OnWrite(pa_stream* Stream, size_t Bytes, void* Playback) {
  auto* pb = static_cast<TPlayback*>(Playback);
  const TWaveFormat& f = pb->Format;
  while (Bytes >= kFrameBytes && !pb->AllWritten) {
    void* buffer = nullptr;
    size_t size = Bytes;
    if (pa_stream_begin_write(Stream, &buffer, &size) < 0 || !buffer) return;
    const auto room = static_cast<uint32_t>(std::min(size, Bytes) / kFrameBytes);
    auto* out = static_cast<int16_t*>(buffer);
    uint32_t done = 0;
    while (done < room) {
      if (pb->Position == f.Frames) {
        if (!pb->Loop) break;
        pb->Position = 0;  // the first frame follows the last: no gap at the seam
      }
      const uint32_t n = std::min(room - done, f.Frames - pb->Position);
      ReadStereoS16(f, pb->Position, n, out + size_t{done} * 2);
      done += n;
      pb->Position += n;
    }
    if (done == 0) {
      pa_stream_cancel_write(Stream);
    } else if (pa_stream_write(Stream, buffer, size_t{done} * kFrameBytes, nullptr, 0,
                               pb->AtReadIndex ? PA_SEEK_RELATIVE_ON_READ : PA_SEEK_RELATIVE) < 0) {
      return;
    }
    if (done) pb->AtReadIndex = false;
    Bytes -= std::min(Bytes, size_t{done} * kFrameBytes);
    if (!pb->Loop && pb->Position == f.Frames) {
      pb->AllWritten = true;
      pb->Drain = pa_stream_drain(Stream, OnDrained, pb);
    }
  }
}

// Only while the image is still being fed: a one-shot that has written its
// end runs dry on purpose.
void TPulseBackend::OnUnderflow(pa_stream*, void* Playback) {
  auto* pb = static_cast<TPlayback*>(Playback);
  if (!pb->AllWritten) pb->Owner->underflows_.fetch_add(1);
}

void TPulseBackend::OnDrained(pa_stream* Stream, int, void* Playback) {
  auto* pb = static_cast<TPlayback*>(Playback);
  if (pb->Drain) {
    pa_operation_unref(pb->Drain);
    pb->Drain = nullptr;
  }
  pb->Finished = true;
  // A one-shot that has played leaves the mixer's list at once.
  if (pa_stream_get_state(Stream) == PA_STREAM_READY) pa_stream_disconnect(Stream);
  pb->Owner->Signal();
}

}  // namespace

pa_proplist* MakeProperties() {
  pa_proplist* props = pa_proplist_new();
  pa_proplist_sets(props, PA_PROP_APPLICATION_NAME, ApplicationName().c_str());
  const std::string icon = ApplicationIconName();
  if (!icon.empty()) pa_proplist_sets(props, PA_PROP_APPLICATION_ICON_NAME, icon.c_str());
  pa_proplist_sets(props, PA_PROP_MEDIA_ROLE, kMediaRole);
  return props;
}

std::unique_ptr<TSoundBackend> MakePulseBackend() {
  return std::make_unique<TPulseBackend>();
}

}  // namespace platform::sound::detail
