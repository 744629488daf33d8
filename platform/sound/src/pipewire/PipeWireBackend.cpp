// Sound through a PipeWire server, natively. The component's images play
// through one stream of the image's rate, fed on the sound thread from the
// caller's image; every call holds the thread loop's lock, so once a stop
// has it and has let go of the image, the image is never read again.
//
// A stopped stream is kept, paused, for the next sound of its rate: opening
// one takes the server a link and a period or two, reusing one takes
// nothing. What it had queued plays on for a few milliseconds after the
// stop, so a sound that follows at once (a programme's next step) takes
// over from it without a gap.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "../Backends.h"
#include "../Buffering.h"
#include "PipeWireStream.h"
#include "platform/sound/Sound.h"
#include "platform/sound/WaveImage.h"

namespace platform::sound::detail {
namespace {

using namespace std::chrono_literals;

// What a stop's grace may need beyond itself: the server's periods
// queued ahead (two of the longest, 2048 frames at 48 kHz).
constexpr pa_usec_t kGraceAhead = 45 * PA_USEC_PER_MSEC;
// A synchronous play waits this long beyond the image's own length.
constexpr std::chrono::seconds kDrainSlack{3};

std::chrono::nanoseconds FromUsec(pa_usec_t Us) { return std::chrono::microseconds(Us); }

// The image playing, read by the stream on the sound thread. It is read a
// stop's grace ahead of what the stream takes, so once stopped the grace
// plays on from that copy: a stop reads nothing of the image, which its
// owner may free once the stop returns (or, carelessly, just before).
class TImageSource final : public TStreamSource {
 public:
  TWaveFormat Format;
  bool Loop = false;
  // False: what was read ahead, then silence, while a stop's grace plays out.
  bool Playing = false;
  uint32_t Position = 0;
  std::size_t AheadFrames = 0;  // how far ahead the image is read

  // A new image: nothing read ahead of the old one is played.
  void Restart() {
    ahead_.clear();
    aheadRead_ = 0;
  }

  std::size_t Render(int16_t* Out, std::size_t Frames) override {
    if (Playing) ReadAhead(Frames + AheadFrames);
    const std::size_t fromAhead = std::min(Frames * 2, ahead_.size() - aheadRead_);
    std::copy_n(ahead_.begin() + static_cast<std::ptrdiff_t>(aheadRead_), fromAhead, Out);
    aheadRead_ += fromAhead;
    if (Playing) return fromAhead / 2;  // fewer only at a one-shot's end
    std::fill(Out + fromAhead, Out + Frames * 2, int16_t{0});
    return Frames;
  }

 private:
  std::vector<int16_t> ahead_;  // stereo frames read from the image, not yet played
  std::size_t aheadRead_ = 0;

  void ReadAhead(std::size_t Frames) {
    if (aheadRead_ > 0) {  // what was played goes
      ahead_.erase(ahead_.begin(), ahead_.begin() + static_cast<std::ptrdiff_t>(aheadRead_));
      aheadRead_ = 0;
    }
    std::size_t have = ahead_.size() / 2;
    if (have >= Frames) return;
    ahead_.resize(Frames * 2);
    while (have < Frames) {
      if (Position == Format.Frames) {
        if (!Loop) break;
        Position = 0;  // the first frame follows the last: no gap at the seam
      }
      const auto n =
          static_cast<uint32_t>(std::min<std::size_t>(Frames - have, Format.Frames - Position));
      ReadStereoS16(Format, Position, n, ahead_.data() + have * 2);
      have += n;
      Position += n;
    }
    ahead_.resize(have * 2);
  }
};

class TPipeWireBackend final : public TSoundBackend {
 public:
  ~TPipeWireBackend() override {
    if (!pw_.Loop()) return;
    TPwLock lock(pw_.Loop());
    CloseLocked();
    if (timer_) pw_loop_destroy_source(pw_thread_loop_get_loop(pw_.Loop()), timer_);
  }

  // Whether a PipeWire server with a sound sink answers; the backend is
  // then ready to play. Why says what stood in the way.
  bool Reachable(std::string& Why) {
    if (!pw_.Start(Why)) return false;
    TPwLock lock(pw_.Loop());
    if (!pw_.ConnectLocked(Why)) return false;
    if (!pw_.HasAudioSinkLocked()) {
      Why = "the PipeWire server has no sound output";
      return false;
    }
    return true;
  }

  bool PlaySound(const void* Sound, uint32_t Flags) override;
  bool GetVolume(uint32_t& Word) override;
  bool SetVolume(uint32_t Word) override;
  bool HasSeparateLR() override { return true; }
  bool GetPlayedFrames(uint64_t& Frames) override;
  uint64_t Underflows() override {
    if (!pw_.Loop()) return 0;
    TPwLock lock(pw_.Loop());
    return underflows_ + (stream_ ? stream_->Underflows() : 0);
  }
  std::unique_ptr<TSoundStream> OpenStream(const TStreamFormat& Format,
                                           TStreamSource& Source) override;
  std::string Problem() override {
    std::lock_guard<std::mutex> guard(problemMutex_);
    return problem_;
  }

 private:
  void SetProblem(std::string Why) {
    std::lock_guard<std::mutex> guard(problemMutex_);
    problem_ = std::move(Why);
  }
  bool Unreachable(const std::string& Why);
  void StopLocked();
  void CloseLocked();
  void ArmTimerLocked(std::chrono::nanoseconds After);
  static void OnStreamEvent(void* Self);
  static void OnTimer(void* Self, uint64_t Expirations);

  TPipeWire pw_;
  TImageSource source_;
  std::unique_ptr<TPwStream> stream_;
  std::string streamName_, streamIcon_;  // as the stream was opened
  bool current_ = false;   // a sound plays (or has played to its end, not yet stopped)
  bool finished_ = false;  // it has played to its end, or failed
  bool failed_ = false;
  uint64_t startFrame_ = 0;   // where it begins in the stream's count
  uint64_t soundSerial_ = 0;  // counts sounds, so a waiting play sees its own end
  // After a stop: the grace the old queue plays (then the stream pauses),
  // or, paused, the idle time after which it closes.
  enum class TKept { None, Grace, BuildGrace, Idle } kept_ = TKept::None;
  spa_source* timer_ = nullptr;
  std::atomic<uint32_t> level_{0xFFFFFFFFu};
  uint64_t underflows_ = 0;  // of streams closed
  std::mutex problemMutex_;
  std::string problem_;
};

bool TPipeWireBackend::Unreachable(const std::string& Why) {
  SetProblem("no sound server reachable (" + Why + ")");
  static std::atomic<bool> said{false};
  if (!said.exchange(true))
    std::fprintf(stderr, "%s: no sound server reachable (%s); playing no sound\n",
                 program_invocation_short_name, Why.c_str());
  return false;
}

void TPipeWireBackend::ArmTimerLocked(std::chrono::nanoseconds After) {
  pw_loop* loop = pw_thread_loop_get_loop(pw_.Loop());
  if (!timer_) timer_ = pw_loop_add_timer(loop, OnTimer, this);
  timespec when{static_cast<time_t>(After.count() / 1000000000),
                static_cast<long>(After.count() % 1000000000)};
  timespec never{0, 0};
  pw_loop_update_timer(loop, timer_, After.count() ? &when : &never, nullptr, false);
}

void TPipeWireBackend::OnTimer(void* Self, uint64_t) {
  auto* self = static_cast<TPipeWireBackend*>(Self);
  if (!self->stream_) return;
  switch (self->kept_) {
    case TKept::Grace:
    case TKept::BuildGrace:
      self->stream_->Pause();
      self->stream_->Flush();
      self->kept_ = TKept::Idle;
      self->ArmTimerLocked(FromUsec(kKeepIdle));
      break;
    case TKept::Idle:
      self->CloseLocked();
      break;
    case TKept::None:
      break;
  }
}

// The stream failed or drained; the sound playing learns it.
void TPipeWireBackend::OnStreamEvent(void* Self) {
  auto* self = static_cast<TPipeWireBackend*>(Self);
  if (!self->stream_) return;
  if (!self->stream_->Failure().empty()) {
    if (self->current_) {
      self->SetProblem(self->stream_->Failure());
      self->failed_ = self->finished_ = true;
    }
  } else if (self->stream_->Ended() && self->current_) {
    self->finished_ = true;
  }
  pw_thread_loop_signal(self->pw_.Loop(), false);
}

void TPipeWireBackend::CloseLocked() {
  source_.Playing = false;
  current_ = false;
  kept_ = TKept::None;
  if (timer_) ArmTimerLocked(0ns);
  if (stream_) underflows_ += stream_->Underflows();
  stream_.reset();
  pw_thread_loop_signal(pw_.Loop(), false);
}

void TPipeWireBackend::StopLocked() {
  if (!current_) return;
  current_ = false;
  ++soundSerial_;
  // From here on the image is not read: the grace plays what was read
  // ahead of it, then silence.
  source_.Playing = false;
  source_.Format = {};
  if (!stream_) return;
  if (finished_ || !stream_->Failure().empty()) {
    if (!stream_->Failure().empty()) {
      CloseLocked();
    } else {  // a one-shot that has played: nothing left to hear
      stream_->Pause();
      kept_ = TKept::Idle;
      ArmTimerLocked(FromUsec(kKeepIdle));
    }
  } else {
    kept_ = TKept::Grace;
    ArmTimerLocked(FromUsec(kStopGrace));
  }
  pw_thread_loop_signal(pw_.Loop(), false);
}

bool TPipeWireBackend::PlaySound(const void* Sound, uint32_t Flags) {
  SetProblem({});                          // this call decides afresh
  if (!Sound && !pw_.Loop()) return true;  // nothing was ever played
  TWaveFormat format;
  if (std::string why; !pw_.Start(why)) {
    Unreachable(why);
    return Sound == nullptr || ((Flags & SND_MEMORY) && ParseWaveImage(Sound, format));
  }
  TPwLock lock(pw_.Loop());
  if (!Sound) {
    if (!current_ && kept_ == TKept::Grace) {
      // A stop with the last sound already stopped, its queue still playing
      // the grace: the component stops so before it builds a new image,
      // which a play then follows. The grace covers the build.
      kept_ = TKept::BuildGrace;
      ArmTimerLocked(FromUsec(kBuildGrace));
    }
    StopLocked();
    return true;
  }
  StopLocked();
  if (!(Flags & SND_MEMORY) || !ParseWaveImage(Sound, format)) return false;
  if (format.Frames == 0) return true;  // nothing to hear
  const bool loop = (Flags & SND_LOOP) != 0;

  if (stream_ && (stream_->SampleRate() != format.SampleRate || !stream_->Failure().empty() ||
                  streamName_ != ApplicationName() || streamIcon_ != ApplicationIconName()))
    CloseLocked();
  if (!stream_) {
    if (std::string why; !pw_.ConnectLocked(why)) {
      Unreachable(why);
      return true;  // no server: silent, as the null backend
    }
    TPwStreamOptions options;
    options.SampleRate = format.SampleRate;
    options.Channels = 2;
    options.QueuedFrames = static_cast<uint32_t>(kQueued * format.SampleRate / PA_USEC_PER_SEC);
    options.LevelWord = level_.load();
    try {
      stream_ = std::make_unique<TPwStream>(pw_, options, source_);
    } catch (const TSoundError& e) {
      SetProblem(std::string("the sound server refused the sound (") + e.what() + ")");
      return false;
    }
    stream_->SetOnEvent(OnStreamEvent, this);
    streamName_ = ApplicationName();
    streamIcon_ = ApplicationIconName();
  } else {
    // The program's level first: a mixer may have changed the kept stream's.
    if (uint32_t heard = 0; !stream_->ReadLevel(heard) || heard != level_.load())
      stream_->SetLevel(level_.load());
  }
  kept_ = TKept::None;
  ArmTimerLocked(0ns);
  // A stream still playing (a stop's grace) keeps what it has queued, at
  // most two of the server's periods of the old sound: the new one follows
  // it without a gap, which dropping the queue would leave (the server
  // starts a flushed stream a period or two late). A paused one is flushed.
  if (!stream_->Active()) stream_->Flush();
  source_.Restart();
  source_.AheadFrames = static_cast<std::size_t>((kBuildGrace + kGraceAhead) *
                                                 uint64_t{format.SampleRate} / PA_USEC_PER_SEC);
  source_.Format = format;
  source_.Loop = loop;
  source_.Position = 0;
  source_.Playing = true;
  current_ = true;
  finished_ = failed_ = false;
  startFrame_ = stream_->QueuedEnd();
  const uint64_t serial = ++soundSerial_;
  if (stream_->Active())
    stream_->Fill();
  else
    stream_->Start();

  // A looping play is always asynchronous.
  if (Flags & (SND_ASYNC | SND_LOOP)) return true;
  const auto length =
      std::chrono::microseconds(uint64_t{format.Frames} * 1000000 / format.SampleRate);
  PwWaitLocked(
      pw_.Loop(), [&] { return soundSerial_ != serial || finished_; }, length + kDrainSlack);
  if (soundSerial_ != serial) return false;  // stopped from elsewhere meanwhile
  const bool played = finished_ && !failed_;
  StopLocked();
  return played;
}

std::unique_ptr<TSoundStream> TPipeWireBackend::OpenStream(const TStreamFormat& Format,
                                                           TStreamSource& Source) {
  if (std::string why; !pw_.Start(why)) throw TSoundError(why);
  {
    TPwLock lock(pw_.Loop());
    CloseLocked();  // one sound at a time: the mixer lists this one alone
    if (std::string why; !pw_.ConnectLocked(why))
      throw TSoundError("no sound server reachable (" + why + ")");
  }
  // Not under the lock: the loop's lock nests, and a wait lets go of one level only.
  return MakePipeWireStream(pw_, Format, Source, level_.load());
}

// While a sound plays its level is the server's, so a change made in the
// desktop's mixer shows; otherwise the kept level is what the next opens with.
bool TPipeWireBackend::GetVolume(uint32_t& Word) {
  Word = level_.load();
  if (!pw_.Loop()) return true;
  TPwLock lock(pw_.Loop());
  uint32_t heard = 0;
  if (current_ && stream_ && stream_->ReadLevel(heard)) Word = heard;
  return true;
}

bool TPipeWireBackend::SetVolume(uint32_t Word) {
  level_.store(Word);
  if (!pw_.Loop()) return true;
  TPwLock lock(pw_.Loop());
  if (stream_) stream_->SetLevel(Word);
  // Open streams play on at the new level. A level set on the sound thread
  // comes from a component a stream's source builds (a programme's classic
  // step), whose levels are in its samples: it is not the process's.
  if (!pw_thread_loop_in_thread(pw_.Loop()))
    for (TPwStream* s : pw_.Streams)
      if (s != stream_.get()) s->SetLevel(Word);
  return true;
}

bool TPipeWireBackend::GetPlayedFrames(uint64_t& Frames) {
  Frames = 0;
  if (!pw_.Loop()) return false;
  TPwLock lock(pw_.Loop());
  if (!current_ || !stream_ || !stream_->Failure().empty()) return false;
  const uint64_t heard = stream_->PlayedFrames();
  Frames = heard > startFrame_ ? heard - startFrame_ : 0;
  return true;
}

}  // namespace

std::unique_ptr<TSoundBackend> MakePipeWireBackend(bool Forced, std::string& Why) {
  auto backend = std::make_unique<TPipeWireBackend>();
  // Forced, it connects at the first sound, as the pulse backend does.
  if (!Forced && !backend->Reachable(Why)) return nullptr;
  return backend;
}

}  // namespace platform::sound::detail
