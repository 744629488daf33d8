#pragma once
// One PipeWire playback stream fed by a source on the sound thread: what
// the backend's image plays and the pull streams are both made of;
// internal to the sound layer. Every method wants the loop's lock held.
#include <cstdint>
#include <deque>
#include <memory>
#include <string>

#include "PipeWireLoop.h"
#include "platform/sound/Stream.h"

namespace platform::sound::detail {

struct TPwStreamOptions {
  uint32_t SampleRate = 48000;
  uint16_t Channels = 2;
  // Frames kept queued ahead of what is heard.
  uint32_t QueuedFrames = 9600;
  uint32_t LevelWord = 0xFFFFFFFFu;  // the process's level (see Sound.h)
};

class TPwStream {
 public:
  // Opens the stream paused; throws TSoundError naming why it cannot be.
  TPwStream(TPipeWire& Pw, const TPwStreamOptions& Options, TStreamSource& Source);
  // Closes it at once: the source is not called again.
  ~TPwStream();
  TPwStream(const TPwStream&) = delete;
  TPwStream& operator=(const TPwStream&) = delete;

  // Starts or resumes; whatever the queue lacks is rendered at once, so the
  // next cycle of the server plays it.
  void Start();
  void Pause();
  bool Active() const { return active_; }
  // Drops what is queued; the source's next frames are the next heard.
  void Flush();
  // Fills the queue from the source now rather than at the next request.
  void Fill();
  // Frames heard since the stream opened.
  uint64_t PlayedFrames();
  bool Ended() const { return drained_; }
  // A new sound after the source's end: the stream plays on.
  void Rearm();
  const std::string& Failure() const { return failure_; }
  void SetLevel(uint32_t Word);
  // The level the server plays it at, as a word; false before it is known.
  bool ReadLevel(uint32_t& Word) const;
  uint64_t Underflows() const { return underflows_; }
  uint32_t SampleRate() const { return options_.SampleRate; }
  // Frames queued since the stream opened and not dropped: where the next
  // frame the source renders lies in PlayedFrames' count.
  uint64_t QueuedEnd() const { return consumed_ + queuedFrames_; }
  // The connection the stream was opened on.
  pw_core* Core() const { return core_; }
  // Called with the lock held once the stream fails or has drained.
  void SetOnEvent(void (*Callback)(void*), void* Data) {
    onEvent_ = Callback;
    onEventData_ = Data;
  }
  // The connection went away: the stream fails with Why.
  void Lost(const std::string& Why) { Fail(Why); }

 private:
  void Fail(const std::string& Why);
  pw_time Sync();
  void Release();
  static void OnState(void* Self, pw_stream_state Old, pw_stream_state State, const char* Error);
  static void OnParamChanged(void* Self, uint32_t Id, const spa_pod* Param);
  static void OnControlInfo(void* Self, uint32_t Id, const pw_stream_control* Control);
  static void OnProcess(void* Self);
  static void OnTimer(void* Self, uint64_t Expirations);

  TPipeWire& pw_;
  TPwStreamOptions options_;
  TStreamSource& source_;
  uint32_t frameBytes_;
  pw_core* core_ = nullptr;
  pw_stream* stream_ = nullptr;
  spa_hook listener_{};
  pw_stream_events events_{};
  spa_source* timer_ = nullptr;
  pw_stream_state state_ = PW_STREAM_STATE_CONNECTING;
  bool active_ = false;
  bool sourceEnded_ = false;
  bool drained_ = false;
  bool everStreamed_ = false;
  uint32_t buffers_ = 0;          // the stream's buffers
  std::deque<uint32_t> inQueue_;  // frames of each buffer queued, oldest first
  uint64_t queuedFrames_ = 0;     // their sum
  uint64_t consumed_ = 0;         // frames the server has taken
  uint64_t played_ = 0;           // the most heard so far
  uint32_t lastRequest_ = 0;      // frames the server last asked for
  uint64_t endFrame_ = 0;         // the source's end, in the count of what was taken
  int64_t countSinceNs_ = 0;      // the last request that took some of ours; 0: none yet
  uint64_t countConsumed_ = 0;    // what had been taken then
  uint64_t underflows_ = 0;
  int64_t lastWatchNs_ = 0;    // when the watch last ran
  int64_t lastProcessNs_ = 0;  // monotonic time of the server's last request
  bool levelKnown_ = false;
  float level_[2] = {1, 1};  // as the server last said
  std::string failure_;
  void (*onEvent_)(void*) = nullptr;
  void* onEventData_ = nullptr;
};

// The pull stream of Stream.h on the connection, at the level word.
std::unique_ptr<TSoundStream> MakePipeWireStream(TPipeWire& Pw, const TStreamFormat& Format,
                                                 TStreamSource& Source, uint32_t LevelWord);

// The properties every stream of ours carries (name, icon, role, latency).
pw_properties* MakePwStreamProperties(uint32_t SampleRate);

}  // namespace platform::sound::detail
