// The silent stream: pulls from its source in real time and plays nothing,
// so a programme through the null backend takes as long as it sounds.
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "Backends.h"

namespace platform::sound::detail {
namespace {

// Frames are pulled in blocks of this many milliseconds; nothing is queued,
// so a pause, flush or stop takes effect within one block.
constexpr uint32_t kBlockMilliseconds = 10;

class TSilentStream final : public TSoundStream {
 public:
  TSilentStream(const TStreamFormat& Format, TStreamSource& Source)
      : format_(Format),
        source_(Source),
        block_(Format.SampleRate * kBlockMilliseconds / 1000),
        buffer_(static_cast<std::size_t>(block_) * Format.Channels) {
    thread_ = std::thread([this] { Pull(); });
  }
  ~TSilentStream() override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      closing_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }

  void Start() override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      running_ = true;
    }
    changed_.notify_all();
  }
  void Pause() override {
    std::lock_guard<std::mutex> lock(mutex_);
    running_ = false;
  }
  void Flush(const std::function<void()>& Then) override {  // nothing is ever queued
    if (Then) Then();
  }
  uint64_t PlayedFrames() override {
    std::lock_guard<std::mutex> lock(mutex_);
    return played_;
  }
  bool WaitEnded(std::chrono::microseconds Timeout) override {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait_for(lock, Timeout, [this] { return ended_ || woken_; });
    woken_ = false;
    return ended_;
  }
  void Wake() override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      woken_ = true;
    }
    changed_.notify_all();
  }
  std::string Failure() override { return {}; }

 private:
  using Clock = std::chrono::steady_clock;

  // Each block is due when the frames before it would have been heard, so
  // the pace does not drift with the time rendering takes.
  void Pull() {
    std::unique_lock<std::mutex> lock(mutex_);
    Clock::time_point due{};
    uint64_t sinceStart = 0;  // frames pulled since the last Start
    bool wasRunning = false;
    while (!closing_) {
      if (!running_ || ended_) {
        wasRunning = false;
        changed_.wait(lock, [this] { return closing_ || (running_ && !ended_); });
        continue;
      }
      if (!wasRunning) {
        wasRunning = true;
        due = Clock::now();
        sinceStart = 0;
      }
      const Clock::time_point next =
          due + std::chrono::microseconds(sinceStart * 1000000 / format_.SampleRate);
      if (changed_.wait_until(lock, next, [this] { return closing_ || !running_; })) continue;
      lock.unlock();
      const std::size_t got = source_.Render(buffer_.data(), block_);
      lock.lock();
      played_ += got;
      sinceStart += got;
      if (got < block_) {
        ended_ = true;
        changed_.notify_all();
      }
    }
  }

  const TStreamFormat format_;
  TStreamSource& source_;
  const uint32_t block_;
  std::vector<int16_t> buffer_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool running_ = false;
  bool closing_ = false;
  bool ended_ = false;
  bool woken_ = false;
  uint64_t played_ = 0;
  std::thread thread_;
};

}  // namespace

std::unique_ptr<TSoundStream> MakeSilentStream(const TStreamFormat& Format, TStreamSource& Source) {
  return std::make_unique<TSilentStream>(Format, Source);
}

}  // namespace platform::sound::detail
