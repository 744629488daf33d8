// A playback stream the server pulls from: every write request is answered
// by the source rendering straight into the server's buffer, on the main
// loop's thread with its lock held.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "Backends.h"
#include "Buffering.h"
#include "PulseLoop.h"

namespace platform::sound::detail {
namespace {

constexpr pa_usec_t kOpenTimeout = kOperationTimeout;

class TPulseStream final : public TSoundStream, public TLevelledStream {
 public:
  TPulseStream(pa_threaded_mainloop* Loop, pa_context* Context, const TStreamFormat& Format,
               TStreamSource& Source, TStreamLevels& Levels)
      : loop_(Loop), context_(pa_context_ref(Context)), source_(Source), levels_(Levels) {
    spec_ = {PA_SAMPLE_S16LE, Format.SampleRate, static_cast<uint8_t>(Format.Channels)};
    frameBytes_ = pa_frame_size(&spec_);
    pa_channel_map map;
    pa_channel_map_init_auto(&map, spec_.channels, PA_CHANNEL_MAP_DEFAULT);
    pa_proplist* props = MakeProperties();
    stream_ = pa_stream_new_with_proplist(context_, ApplicationName().c_str(), &spec_, &map, props);
    pa_proplist_free(props);
    if (!stream_) {
      const std::string why = pa_strerror(pa_context_errno(context_));
      pa_context_unref(context_);
      throw TSoundError("cannot make a sound stream: " + why);
    }
    pa_stream_set_state_callback(stream_, OnState, this);
    pa_stream_set_write_callback(stream_, OnWrite, this);

    pa_buffer_attr attr;
    attr.maxlength = static_cast<uint32_t>(-1);
    const auto queued = static_cast<pa_usec_t>(Format.Queued.count());
    attr.tlength = static_cast<uint32_t>(pa_usec_to_bytes(queued, &spec_));
    attr.prebuf =
        static_cast<uint32_t>(pa_usec_to_bytes(std::min(kStreamStart, queued / 2), &spec_));
    attr.minreq =
        static_cast<uint32_t>(pa_usec_to_bytes(std::min(kStreamRequestSize, queued / 4), &spec_));
    attr.fragsize = static_cast<uint32_t>(-1);
    const auto flags = static_cast<pa_stream_flags_t>(
        PA_STREAM_START_CORKED | PA_STREAM_INTERPOLATE_TIMING | PA_STREAM_AUTO_TIMING_UPDATE);
    // Listed before it connects: a level set while it connects is taken
    // from the list once it is ready.
    levels_.Open.push_back(this);
    const pa_cvolume Volume = ForStream(levels_.Volume);
    if (pa_stream_connect_playback(stream_, nullptr, &attr, flags, &Volume, nullptr) < 0) {
      const std::string why = Reason();
      Release();
      throw TSoundError("the sound server refused a stream" + why);
    }
    if (!WaitLocked(
            loop_, [this] { return pa_stream_get_state(stream_) != PA_STREAM_CREATING; },
            kOpenTimeout)) {
      Release();
      // PipeWire answers once its session manager has linked the stream.
      throw TSoundError("the sound server did not open a stream within " +
                        std::to_string(kOpenTimeout / PA_USEC_PER_SEC) +
                        " s (no session manager running?)");
    }
    if (pa_stream_get_state(stream_) != PA_STREAM_READY) {
      const std::string why = Reason();
      Release();
      throw TSoundError("the sound server refused a stream" + why);
    }
    ArmStallTimer();
    // Some servers take no volume at connect, and the level may have
    // changed meanwhile: it is set again once ready.
    ApplyLevelLocked(levels_.Volume);
  }

  void ApplyLevelLocked(const pa_cvolume& Level) override {
    if (!Usable()) return;
    const pa_cvolume Volume = ForStream(Level);
    Await(pa_context_set_sink_input_volume(context_, pa_stream_get_index(stream_), &Volume,
                                           OnContextDone, this));
  }

  ~TPulseStream() override {
    TLoopLock lock(loop_);
    Release();
  }

  void Start() override { Cork(false); }
  void Pause() override { Cork(true); }

  // The drop is sent before Then runs and before any later write, and the
  // server applies them in that order: nothing Then's place renders is lost.
  void Flush(const std::function<void()>& Then) override {
    TLoopLock lock(loop_);
    if (!Usable()) {
      if (Then) Then();
      return;
    }
    if (drain_) {  // the source may have more after all (a step back from the end)
      pa_operation_cancel(drain_);
      pa_operation_unref(drain_);
      drain_ = nullptr;
    }
    sourceEnded_ = false;
    drained_ = false;
    timingFresh_ = false;
    pa_operation* op = pa_stream_flush(stream_, OnDone, this);
    if (Then) Then();
    Await(op);
  }

  uint64_t PlayedFrames() override {
    TLoopLock lock(loop_);
    if (!stream_) return 0;
    pa_usec_t heard = 0;
    // Asked afresh after a drop or a cork; between those the clock runs on
    // from the last answer (the stall watch asks every kStallCheck), so a
    // caller that looks often costs no round trip each time.
    if (Usable() && (!timingFresh_ || pa_stream_get_time(stream_, &heard) < 0)) {
      Await(pa_stream_update_timing_info(stream_, OnDone, this));
      timingFresh_ = pa_stream_get_time(stream_, &heard) == 0;
    }
    // The clock may step back a little after a flush; what was heard stays heard.
    // The silence the stream began with is not the source's.
    const uint64_t frames =
        std::max<uint64_t>(heard * spec_.rate / PA_USEC_PER_SEC, leadFrames_) - leadFrames_;
    if (frames > played_) played_ = frames;
    return played_;
  }

  bool WaitEnded(std::chrono::microseconds Timeout) override {
    TLoopLock lock(loop_);
    WaitLocked(
        loop_, [this] { return drained_ || woken_ || !failure_.empty(); },
        static_cast<pa_usec_t>(Timeout.count()));
    woken_ = false;
    return drained_;
  }

  void Wake() override {
    TLoopLock lock(loop_);
    woken_ = true;
    pa_threaded_mainloop_signal(loop_, 0);
  }

  std::string Failure() override {
    TLoopLock lock(loop_);
    return failure_;
  }

 private:
  // Asks for the sink's configured latency, the silence the stream begins
  // with (see kMaxStreamLead); the answer writes the first request. On the
  // loop's thread, as every write.
  void AskLead() {
    if (leadQuery_) return;
    leadQuery_ = pa_context_get_sink_info_by_index(context_, pa_stream_get_device_index(stream_),
                                                   OnSinkInfo, this);
    if (!leadQuery_) OnSinkInfo(context_, nullptr, -1, this);
  }

  static void OnSinkInfo(pa_context*, const pa_sink_info* Info, int Eol, void* Self) {
    auto* self = static_cast<TPulseStream*>(Self);
    if (Info && !Eol) {
      self->leadLeft_ =
          pa_usec_to_bytes(std::min(Info->configured_latency, kMaxStreamLead), &self->spec_) /
          self->frameBytes_;
      self->leadFrames_ = self->leadLeft_;
      return;
    }
    if (self->leadQuery_) {
      pa_operation_unref(self->leadQuery_);
      self->leadQuery_ = nullptr;
    }
    self->leadKnown_ = true;
    if (self->Usable()) OnWrite(self->stream_, pa_stream_writable_size(self->stream_), self);
  }

  bool Usable() const { return stream_ && pa_stream_get_state(stream_) == PA_STREAM_READY; }

  // The level on as many channels as the stream has.
  pa_cvolume ForStream(pa_cvolume Level) const {
    if (Level.channels != spec_.channels) pa_cvolume_set(&Level, spec_.channels, pa_cvolume_max(&Level));
    return Level;
  }

  void Cork(bool Paused) {
    TLoopLock lock(loop_);
    if (!Usable()) return;
    timingFresh_ = false;
    Await(pa_stream_cork(stream_, Paused ? 1 : 0, OnDone, this));
  }

  // Waits for an operation with the lock held; gives up on a frozen server
  // after kOperationTimeout, or once the stall watch has found it stopped.
  void Await(pa_operation* Op) {
    if (!Op) return;
    WaitLocked(
        loop_,
        [this, Op] {
          return pa_operation_get_state(Op) != PA_OPERATION_RUNNING || !failure_.empty();
        },
        kOperationTimeout);
    if (pa_operation_get_state(Op) == PA_OPERATION_RUNNING) pa_operation_cancel(Op);
    pa_operation_unref(Op);
  }

  // From here on nothing calls back: the source is never read again.
  void Release() {
    std::erase(levels_.Open, static_cast<TLevelledStream*>(this));
    if (stallTimer_) {
      pa_threaded_mainloop_get_api(loop_)->time_free(stallTimer_);
      stallTimer_ = nullptr;
    }
    if (stallQuery_) {
      pa_operation_cancel(stallQuery_);
      pa_operation_unref(stallQuery_);
      stallQuery_ = nullptr;
    }
    if (leadQuery_) {
      pa_operation_cancel(leadQuery_);
      pa_operation_unref(leadQuery_);
      leadQuery_ = nullptr;
    }
    if (stream_) {
      pa_stream_set_state_callback(stream_, nullptr, nullptr);
      pa_stream_set_write_callback(stream_, nullptr, nullptr);
      if (drain_) {
        pa_operation_cancel(drain_);
        pa_operation_unref(drain_);
        drain_ = nullptr;
      }
      if (pa_stream_get_state(stream_) == PA_STREAM_READY) pa_stream_disconnect(stream_);
      pa_stream_unref(stream_);
      stream_ = nullptr;
    }
    if (context_) {
      pa_context_unref(context_);
      context_ = nullptr;
    }
    pa_threaded_mainloop_signal(loop_, 0);
  }

  static void OnContextDone(pa_context*, int, void* Self) {
    pa_threaded_mainloop_signal(static_cast<TPulseStream*>(Self)->loop_, 0);
  }
  static void OnDone(pa_stream*, int, void* Self) {
    pa_threaded_mainloop_signal(static_cast<TPulseStream*>(Self)->loop_, 0);
  }

  // ": why" from the connection's last error, or nothing when it gave none.
  std::string Reason() const {
    const int error = pa_context_errno(context_);
    return error == PA_OK ? std::string() : std::string(": ") + pa_strerror(error);
  }

  static void OnState(pa_stream* Stream, void* Self) {
    auto* self = static_cast<TPulseStream*>(Self);
    const pa_stream_state_t state = pa_stream_get_state(Stream);
    if ((state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED) && self->failure_.empty())
      self->failure_ = PA_CONTEXT_IS_GOOD(pa_context_get_state(self->context_))
                           ? "the sound server closed the stream" + self->Reason()
                           : "the sound server went away" + self->Reason();
    pa_threaded_mainloop_signal(self->loop_, 0);
  }

  // While the stream plays, the server's place in it is asked for now and
  // then; a server that has stopped taking it although it has more (PipeWire
  // with its session manager gone leaves streams unlinked) is a failure,
  // which a merely busy server never makes for this long.
  void ArmStallTimer() {
    pa_mainloop_api* api = pa_threaded_mainloop_get_api(loop_);
    timeval when;
    pa_timeval_add(pa_gettimeofday(&when), kStallCheck);
    if (stallTimer_)
      api->time_restart(stallTimer_, &when);
    else
      stallTimer_ = api->time_new(api, &when, OnStallTimer, this);
  }

  static void OnStallTimer(pa_mainloop_api*, pa_time_event*, const timeval*, void* Self) {
    auto* self = static_cast<TPulseStream*>(Self);
    if (!self->Usable() || !self->failure_.empty()) return;
    self->ArmStallTimer();
    if (pa_stream_is_corked(self->stream_) == 1 || self->drained_) {
      self->stall_.Reset();
      return;
    }
    if (self->stallQuery_) {
      if (pa_operation_get_state(self->stallQuery_) == PA_OPERATION_RUNNING) {
        if (self->stall_.Unanswered()) {
          self->failure_ = "the sound server stopped answering (is it stopped or frozen?)";
          pa_threaded_mainloop_signal(self->loop_, 0);
        }
        return;
      }
      pa_operation_unref(self->stallQuery_);
    }
    self->stallQuery_ = pa_stream_update_timing_info(self->stream_, OnStallTiming, self);
  }

  static void OnStallTiming(pa_stream* Stream, int Success, void* Self) {
    auto* self = static_cast<TPulseStream*>(Self);
    const pa_timing_info* t = Success ? pa_stream_get_timing_info(Stream) : nullptr;
    if (!t || !self->failure_.empty() || pa_stream_is_corked(Stream) == 1) return;
    if (!self->stall_.Stalled(*t)) return;
    self->failure_ =
        "the sound server stopped playing the stream (has its session manager stopped?)";
    pa_threaded_mainloop_signal(self->loop_, 0);
  }

  static void OnWrite(pa_stream* Stream, size_t Bytes, void* Self) {
    auto* self = static_cast<TPulseStream*>(Self);
    if (!self->leadKnown_) return self->AskLead();
    while (Bytes >= self->frameBytes_ && !self->sourceEnded_) {
      void* buffer = nullptr;
      size_t size = Bytes;
      if (pa_stream_begin_write(Stream, &buffer, &size) < 0 || !buffer) return;
      const size_t asked = std::min(size, Bytes) / self->frameBytes_;
      size_t got = 0;
      bool ended = false;
      if (self->leadLeft_ > 0) {
        got = std::min(asked, self->leadLeft_);
        std::memset(buffer, 0, got * self->frameBytes_);
        self->leadLeft_ -= got;
      } else {
        got = self->source_.Render(static_cast<int16_t*>(buffer), asked);
        ended = got < asked;
      }
      if (got == 0)
        pa_stream_cancel_write(Stream);
      else if (pa_stream_write(Stream, buffer, got * self->frameBytes_, nullptr, 0,
                               PA_SEEK_RELATIVE) < 0)
        return;
      Bytes -= std::min(Bytes, got * self->frameBytes_);
      if (ended) {
        // The end: what is queued plays out, then WaitEnded returns.
        self->sourceEnded_ = true;
        self->drain_ = pa_stream_drain(Stream, OnDrained, self);
      }
    }
  }

  static void OnDrained(pa_stream*, int, void* Self) {
    auto* self = static_cast<TPulseStream*>(Self);
    if (self->drain_) {
      pa_operation_unref(self->drain_);
      self->drain_ = nullptr;
    }
    self->drained_ = true;
    pa_threaded_mainloop_signal(self->loop_, 0);
  }

  pa_threaded_mainloop* loop_;
  pa_context* context_;
  TStreamSource& source_;
  TStreamLevels& levels_;
  pa_sample_spec spec_{};
  size_t frameBytes_ = 0;
  pa_stream* stream_ = nullptr;
  pa_operation* drain_ = nullptr;
  bool sourceEnded_ = false;
  bool drained_ = false;
  bool woken_ = false;
  bool leadKnown_ = false;
  bool timingFresh_ = false;  // the server's clock read since the last drop or cork
  pa_operation* leadQuery_ = nullptr;
  size_t leadFrames_ = 0;  // silence written before the source's first frame
  size_t leadLeft_ = 0;    // of it, still to write
  uint64_t played_ = 0;
  std::string failure_;
  pa_time_event* stallTimer_ = nullptr;
  pa_operation* stallQuery_ = nullptr;  // the last check's question
  TStallWatch stall_;
};

}  // namespace

std::unique_ptr<TSoundStream> MakePulseStream(pa_threaded_mainloop* Loop, pa_context* Context,
                                              const TStreamFormat& Format, TStreamSource& Source,
                                              TStreamLevels& Levels) {
  return std::make_unique<TPulseStream>(Loop, Context, Format, Source, Levels);
}

}  // namespace platform::sound::detail
