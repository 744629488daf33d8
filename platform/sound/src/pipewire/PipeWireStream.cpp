// A PipeWire playback stream: the source renders into the stream's buffers
// on the sound thread (the thread loop, its lock held), a queue's worth
// ahead; pull streams of Stream.h wrap it.
#include "PipeWireStream.h"

#include <spa/param/audio/format-utils.h>
#include <spa/param/props.h>
#include <spa/pod/builder.h>
#include <time.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "../Backends.h"

namespace platform::sound::detail {
namespace {

using namespace std::chrono_literals;

// The graph's period we ask for while a stream plays: a play or a stop is
// heard at the server's next period, so a short one makes both prompt. A
// server with a fixed period keeps its own.
constexpr uint32_t kLatencyFrames48k = 256;
// Buffers the stream may hold; the queue is counted in frames, not in these.
constexpr int kBuffers = 8;
// Frames per buffer before the server has said how many it wants.
constexpr uint32_t kFirstChunk48k = 1024;
// How often a stream checks that the server still plays it.
constexpr std::chrono::milliseconds kWatchPeriod{40};
// A stream that played and the server has not asked for more in this long
// is reported: no longer linked (its session manager gone) or a frozen
// server. A move to another sink relinks it sooner, and the server's own
// thread runs at a real-time priority, so a busy machine does not hold it.
constexpr std::chrono::milliseconds kUnlinkedGrace{100};
// A new stream the session manager has not linked by then is reported.
constexpr std::chrono::milliseconds kLinkTimeout{2000};
// What mixers file the sound under (see the pulse backend's role).
constexpr const char* kMediaRole = "test";

int64_t NowNs() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return int64_t{t.tv_sec} * 1000000000 + t.tv_nsec;
}

uint32_t Scaled(uint32_t Frames48k, uint32_t Rate) {
  return std::max<uint32_t>(1, static_cast<uint32_t>(uint64_t{Frames48k} * Rate / 48000));
}

uint32_t LevelOf(float Linear) {
  return static_cast<uint32_t>(std::lround(std::clamp(Linear, 0.0f, 1.0f) * 65535));
}

}  // namespace

pw_properties* MakePwStreamProperties(uint32_t SampleRate) {
  pw_properties* props = pw_properties_new(PW_KEY_MEDIA_TYPE, "Audio", PW_KEY_MEDIA_CATEGORY,
                                           "Playback", PW_KEY_MEDIA_ROLE, kMediaRole, nullptr);
  const std::string name = ApplicationName();
  pw_properties_set(props, PW_KEY_APP_NAME, name.c_str());
  pw_properties_set(props, PW_KEY_NODE_NAME, name.c_str());
  pw_properties_set(props, PW_KEY_MEDIA_NAME, name.c_str());
  const std::string icon = ApplicationIconName();
  if (!icon.empty()) pw_properties_set(props, PW_KEY_APP_ICON_NAME, icon.c_str());
  const std::string latency =
      std::to_string(Scaled(kLatencyFrames48k, SampleRate)) + "/" + std::to_string(SampleRate);
  pw_properties_set(props, PW_KEY_NODE_LATENCY, latency.c_str());
  return props;
}

TPwStream::TPwStream(TPipeWire& Pw, const TPwStreamOptions& Options, TStreamSource& Source)
    : pw_(Pw), options_(Options), source_(Source), frameBytes_(2u * Options.Channels) {
  core_ = pw_.CoreLocked();
  if (!core_) throw TSoundError("no sound server reachable (" + pw_.LostLocked() + ")");
  stream_ =
      pw_stream_new(core_, ApplicationName().c_str(), MakePwStreamProperties(options_.SampleRate));
  if (!stream_) throw TSoundError("cannot make a sound stream");
  events_.version = PW_VERSION_STREAM_EVENTS;
  events_.state_changed = OnState;
  events_.param_changed = OnParamChanged;
  events_.control_info = OnControlInfo;
  events_.process = OnProcess;
  events_.add_buffer = [](void* Self, pw_buffer*) { ++static_cast<TPwStream*>(Self)->buffers_; };
  events_.remove_buffer = [](void* Self, pw_buffer*) {
    auto* self = static_cast<TPwStream*>(Self);
    self->buffers_ = self->buffers_ ? self->buffers_ - 1 : 0;
    self->inQueue_.clear();  // new buffers come; the old ones' sound is gone
    self->queuedFrames_ = 0;
  };
  pw_stream_add_listener(stream_, &listener_, &events_, this);

  uint8_t buffer[1024];
  spa_pod_builder b = SPA_POD_BUILDER_INIT(buffer, sizeof buffer);
  spa_audio_info_raw info{};
  info.format = SPA_AUDIO_FORMAT_S16_LE;
  info.rate = options_.SampleRate;
  info.channels = options_.Channels;
  if (options_.Channels == 2) {
    info.position[0] = SPA_AUDIO_CHANNEL_FL;
    info.position[1] = SPA_AUDIO_CHANNEL_FR;
  } else {
    info.position[0] = SPA_AUDIO_CHANNEL_MONO;
  }
  const spa_pod* params[] = {spa_format_audio_raw_build(&b, SPA_PARAM_EnumFormat, &info)};
  const auto flags = static_cast<pw_stream_flags>(
      PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS | PW_STREAM_FLAG_INACTIVE);
  pw_.Streams.push_back(this);
  if (pw_stream_connect(stream_, PW_DIRECTION_OUTPUT, PW_ID_ANY, flags, params, 1) < 0) {
    Release();
    throw TSoundError("the sound server refused a stream");
  }
  if (!PwWaitLocked(
          pw_.Loop(), [this] { return state_ != PW_STREAM_STATE_CONNECTING || !failure_.empty(); },
          kPwOperationTimeout)) {
    Release();
    throw TSoundError("the sound server did not open a stream within " +
                      std::to_string(kPwOperationTimeout.count() / 1000) + " s");
  }
  if (!failure_.empty()) {
    const std::string why = failure_;
    Release();
    throw TSoundError(why);
  }
  SetLevel(options_.LevelWord);
  timer_ = pw_loop_add_timer(pw_thread_loop_get_loop(pw_.Loop()), OnTimer, this);
  const auto period = std::chrono::duration_cast<std::chrono::nanoseconds>(kWatchPeriod);
  timespec every{0, static_cast<long>(period.count())};
  pw_loop_update_timer(pw_thread_loop_get_loop(pw_.Loop()), timer_, &every, &every, false);
}

TPwStream::~TPwStream() { Release(); }

void TPwStream::Release() {
  std::erase(pw_.Streams, this);
  if (timer_) {
    pw_loop_destroy_source(pw_thread_loop_get_loop(pw_.Loop()), timer_);
    timer_ = nullptr;
  }
  if (stream_) {
    spa_hook_remove(&listener_);
    pw_stream_destroy(stream_);  // disconnects; nothing calls back after
    stream_ = nullptr;
  }
  pw_.ReleaseLostLocked();
  pw_thread_loop_signal(pw_.Loop(), false);
}

void TPwStream::Fail(const std::string& Why) {
  if (!failure_.empty()) return;
  failure_ = Why;
  if (onEvent_) onEvent_(onEventData_);
  pw_thread_loop_signal(pw_.Loop(), false);
}

void TPwStream::Start() {
  if (!stream_ || !failure_.empty()) return;
  if (!active_) {
    active_ = true;
    countSinceNs_ = 0;
    lastProcessNs_ = NowNs();  // the watch counts from here
    Fill();
    pw_stream_set_active(stream_, true);
  }
}

void TPwStream::Pause() {
  if (!stream_ || !active_) return;
  active_ = false;
  pw_stream_set_active(stream_, false);
}

void TPwStream::Flush() {
  if (!stream_) return;
  Sync();
  inQueue_.clear();  // what the server had not taken is dropped
  queuedFrames_ = 0;
  countSinceNs_ = 0;
  pw_stream_flush(stream_, false);
  sourceEnded_ = false;
  drained_ = false;
}

void TPwStream::Rearm() {
  sourceEnded_ = false;
  drained_ = false;
}

void TPwStream::Fill() {
  if (!stream_ || !failure_.empty()) return;
  Sync();
  while (true) {
    pw_buffer* b = pw_stream_dequeue_buffer(stream_);
    if (!b) break;
    spa_data& d = b->buffer->datas[0];
    const uint32_t room = d.data ? d.maxsize / frameBytes_ : 0;
    if (b->requested) lastRequest_ = static_cast<uint32_t>(b->requested);
    uint32_t frames = b->requested ? static_cast<uint32_t>(b->requested)
                                   : Scaled(kFirstChunk48k, options_.SampleRate);
    frames = std::min(frames, room);
    auto* out = static_cast<int16_t*>(d.data);
    const size_t got = frames && !sourceEnded_ ? source_.Render(out, frames) : 0;
    if (got < frames) {
      // The source's end, then silence: the stream has ended once the
      // server has played up to there (the stream's own drain would say
      // so a period early, before the last of it is heard).
      std::fill(out + got * options_.Channels, out + size_t{frames} * options_.Channels,
                int16_t{0});
      if (!sourceEnded_) {
        sourceEnded_ = true;
        endFrame_ = consumed_ + queuedFrames_ + got;
      }
    }
    d.chunk->offset = 0;
    d.chunk->stride = static_cast<int32_t>(frameBytes_);
    d.chunk->size = frames * frameBytes_;
    b->size = frames;
    pw_stream_queue_buffer(stream_, b);
    inQueue_.push_back(frames);
    queuedFrames_ += frames;
    // At least two periods queued, so the server never finds it empty.
    if (frames == 0 ||
        queuedFrames_ >= std::max<uint64_t>(options_.QueuedFrames, 2 * uint64_t{frames}))
      break;
  }
}

// The buffers the server has taken since the last look: it takes them in
// the order they were queued, and those it holds are not free.
pw_time TPwStream::Sync() {
  pw_time t{};
  if (!stream_ || pw_stream_get_time_n(stream_, &t, sizeof t) < 0) return t;
  const size_t held = buffers_ > t.avail_buffers ? buffers_ - t.avail_buffers : 0;
  while (inQueue_.size() > held) {
    consumed_ += inQueue_.front();
    queuedFrames_ -= inQueue_.front();
    inQueue_.pop_front();
  }
  return t;
}

uint64_t TPwStream::PlayedFrames() {
  if (!stream_) return played_;
  const pw_time t = Sync();
  // What the server has taken, less what the graph holds before the sink.
  int64_t heard = static_cast<int64_t>(consumed_) - static_cast<int64_t>(t.buffered);
  if (t.rate.denom && t.delay > 0)
    heard -= t.delay * static_cast<int64_t>(options_.SampleRate) * t.rate.num / t.rate.denom;
  if (heard > 0 && static_cast<uint64_t>(heard) > played_) played_ = static_cast<uint64_t>(heard);
  return played_;
}

void TPwStream::SetLevel(uint32_t Word) {
  if (!stream_) return;
  options_.LevelWord = Word;
  // The server's channel volumes are linear factors, the level word's own scale.
  float values[2] = {(Word & 0xFFFFu) / 65535.0f, (Word >> 16) / 65535.0f};
  if (options_.Channels == 1) values[0] = std::max(values[0], values[1]);
  pw_stream_set_control(stream_, SPA_PROP_channelVolumes, options_.Channels, values, 0);
  level_[0] = values[0];
  level_[1] = options_.Channels == 1 ? values[0] : values[1];
}

bool TPwStream::ReadLevel(uint32_t& Word) const {
  if (!levelKnown_) return false;
  Word = LevelOf(level_[0]) | (LevelOf(level_[1]) << 16);
  return true;
}

void TPwStream::OnState(void* Self, pw_stream_state, pw_stream_state State, const char* Error) {
  auto* self = static_cast<TPwStream*>(Self);
  self->state_ = State;
  // Set again once the server has the stream, and at each link: a level
  // set before is not kept, and a session manager may restore one saved
  // from an earlier stream. The program's own level wins.
  if (State == PW_STREAM_STATE_PAUSED || State == PW_STREAM_STATE_STREAMING)
    self->SetLevel(self->options_.LevelWord);
  if (State == PW_STREAM_STATE_STREAMING) {
    self->everStreamed_ = true;
    self->lastProcessNs_ = NowNs();
  }
  if (State == PW_STREAM_STATE_ERROR)
    self->Fail(std::string("the sound server closed the stream") + (Error ? ": " : "") +
               (Error ? Error : ""));
  else if (State == PW_STREAM_STATE_UNCONNECTED)
    self->Fail("the sound server went away");
  pw_thread_loop_signal(self->pw_.Loop(), false);
}

void TPwStream::OnParamChanged(void* Self, uint32_t Id, const spa_pod* Param) {
  auto* self = static_cast<TPwStream*>(Self);
  if (Id != SPA_PARAM_Format || !Param) return;
  uint8_t buffer[1024];
  spa_pod_builder b = SPA_POD_BUILDER_INIT(buffer, sizeof buffer);
  const int stride = static_cast<int>(self->frameBytes_);
  const spa_pod* params[] = {static_cast<const spa_pod*>(spa_pod_builder_add_object(
      &b, SPA_TYPE_OBJECT_ParamBuffers, SPA_PARAM_Buffers, SPA_PARAM_BUFFERS_buffers,
      SPA_POD_CHOICE_RANGE_Int(kBuffers, 1, kBuffers), SPA_PARAM_BUFFERS_blocks, SPA_POD_Int(1),
      SPA_PARAM_BUFFERS_size, SPA_POD_CHOICE_RANGE_Int(8192 * stride, 1024 * stride, INT32_MAX),
      SPA_PARAM_BUFFERS_stride, SPA_POD_Int(stride)))};
  pw_stream_update_params(self->stream_, params, 1);
}

void TPwStream::OnControlInfo(void* Self, uint32_t Id, const pw_stream_control* Control) {
  auto* self = static_cast<TPwStream*>(Self);
  if (Id != SPA_PROP_channelVolumes || !Control || Control->n_values == 0) return;
  self->level_[0] = Control->values[0];
  self->level_[1] = Control->values[Control->n_values > 1 ? 1 : 0];
  self->levelKnown_ = true;
}

void TPwStream::OnProcess(void* Self) {
  auto* self = static_cast<TPwStream*>(Self);
  const int64_t now = NowNs();
  self->lastProcessNs_ = now;
  if (!self->active_) return;
  self->Sync();
  // Time gone by against what the server took of ours: much more time
  // than sound, beyond what was queued, means it found nothing (a gap).
  if (self->countSinceNs_ && !self->sourceEnded_) {
    const int64_t due = (now - self->countSinceNs_) * self->options_.SampleRate / 1000000000;
    const auto taken = static_cast<int64_t>(self->consumed_ - self->countConsumed_);
    if (due - taken > 3 * static_cast<int64_t>(std::max<uint32_t>(self->lastRequest_, 256)))
      ++self->underflows_;
  }
  if (self->consumed_ > 0) {
    self->countSinceNs_ = now;
    self->countConsumed_ = self->consumed_;
  }
  if (self->sourceEnded_ && !self->drained_ && self->PlayedFrames() >= self->endFrame_) {
    self->drained_ = true;
    if (self->onEvent_) self->onEvent_(self->onEventData_);
    pw_thread_loop_signal(self->pw_.Loop(), false);
  }
  self->Fill();
}

void TPwStream::OnTimer(void* Self, uint64_t) {
  auto* self = static_cast<TPwStream*>(Self);
  const int64_t now = NowNs();
  const auto sinceWatch = std::chrono::nanoseconds(now - self->lastWatchNs_);
  self->lastWatchNs_ = now;
  if (!self->active_ || !self->failure_.empty() || self->drained_) return;
  // Late itself, the sound thread was busy (a source building a long
  // sound): the server's requests wait behind it and are not judged.
  if (sinceWatch > 3 * kWatchPeriod) {
    self->lastProcessNs_ = now;
    return;
  }
  const auto quiet = std::chrono::nanoseconds(now - self->lastProcessNs_);
  // The server's requests are what tells: its state says paused after a
  // flush that goes on playing.
  if (!self->everStreamed_) {
    if (quiet > kLinkTimeout)
      self->Fail("the sound server did not link the stream within " +
                 std::to_string(kLinkTimeout.count() / 1000) + " s (no session manager running?)");
  } else if (quiet > kUnlinkedGrace) {
    self->Fail(
        "the sound server stopped playing the stream (has it or its session manager stopped?)");
  }
}

namespace {

// Stream.h's stream: each call takes the loop's lock and forwards.
class TPipeWireSoundStream final : public TSoundStream {
 public:
  TPipeWireSoundStream(TPipeWire& Pw, const TStreamFormat& Format, TStreamSource& Source,
                       uint32_t LevelWord)
      : pw_(Pw) {
    TPwStreamOptions options;
    options.SampleRate = Format.SampleRate;
    options.Channels = Format.Channels;
    options.QueuedFrames = static_cast<uint32_t>(
        std::max<int64_t>(1, Format.Queued.count() * Format.SampleRate / 1000000));
    options.LevelWord = LevelWord;
    TPwLock lock(pw_.Loop());
    stream_ = std::make_unique<TPwStream>(pw_, options, Source);
  }
  ~TPipeWireSoundStream() override {
    TPwLock lock(pw_.Loop());
    stream_.reset();
  }
  void Start() override {
    TPwLock lock(pw_.Loop());
    stream_->Start();
  }
  void Pause() override {
    TPwLock lock(pw_.Loop());
    stream_->Pause();
  }
  void Flush(const std::function<void()>& Then) override {
    TPwLock lock(pw_.Loop());
    stream_->Flush();
    if (Then) Then();
    if (stream_->Active()) stream_->Fill();
  }
  uint64_t PlayedFrames() override {
    TPwLock lock(pw_.Loop());
    return stream_->PlayedFrames();
  }
  bool WaitEnded(std::chrono::microseconds Timeout) override {
    TPwLock lock(pw_.Loop());
    PwWaitLocked(
        pw_.Loop(), [this] { return stream_->Ended() || woken_ || !stream_->Failure().empty(); },
        Timeout);
    woken_ = false;
    return stream_->Ended();
  }
  void Wake() override {
    TPwLock lock(pw_.Loop());
    woken_ = true;
    pw_thread_loop_signal(pw_.Loop(), false);
  }
  std::string Failure() override {
    TPwLock lock(pw_.Loop());
    return stream_->Failure();
  }

 private:
  TPipeWire& pw_;
  std::unique_ptr<TPwStream> stream_;
  bool woken_ = false;
};

}  // namespace

std::unique_ptr<TSoundStream> MakePipeWireStream(TPipeWire& Pw, const TStreamFormat& Format,
                                                 TStreamSource& Source, uint32_t LevelWord) {
  return std::make_unique<TPipeWireSoundStream>(Pw, Format, Source, LevelWord);
}

}  // namespace platform::sound::detail
