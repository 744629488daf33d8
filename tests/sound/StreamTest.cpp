// The streaming source through the private test server (tools/test-env.sh):
// what the source renders is what the monitor records, with no gap; pause,
// flush and the end are heard when they should be.
#include <gtest/gtest.h>

#include <pulse/volume.h>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>

#include "MonitorRecorder.h"
#include "platform/sound/Sound.h"
#include "platform/sound/Stream.h"

namespace {

using namespace std::chrono_literals;
using namespace platform::sound;
using soundtest::Channel;
using soundtest::kMonitorRate;
using soundtest::ListedVolume;
using soundtest::MaxStep;
using soundtest::MonitorRecorder;
using soundtest::PeakFrequency;
using soundtest::Rms;

using soundtest::kMs;
using soundtest::kSilence;
constexpr double kAmplitude = 0.5 * 32767;

// A sine on an exact phase at the monitor's rate; its frequency can be
// switched between renders, and it ends after Limit frames when set.
class SineSource final : public TStreamSource {
 public:
  std::size_t Render(int16_t* Out, std::size_t Frames) override {
    std::size_t n = Frames;
    if (limit_ > 0) n = std::min<std::size_t>(Frames, limit_ - std::min(limit_, done_));
    for (std::size_t i = 0; i < n; ++i) {
      const double v = kAmplitude * std::sin(2 * M_PI * phase_);
      phase_ += hz_.load() / kMonitorRate;
      phase_ -= std::floor(phase_);
      Out[2 * i] = Out[2 * i + 1] = static_cast<int16_t>(std::lround(v));
    }
    done_ += n;
    return n;
  }
  std::atomic<double> hz_{1000};
  uint64_t limit_ = 0;

 private:
  double phase_ = 0;
  uint64_t done_ = 0;
};

class Stream : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(std::getenv("PULSE_SERVER"), nullptr) << "run under tools/test-env.sh";
    recorder = std::make_unique<MonitorRecorder>();
    ASSERT_EQ(recorder->Error(), "");
    ASSERT_TRUE(SetVolume(0xFFFFFFFFu));
    ASSERT_TRUE(recorder->WaitForQuiet(50 * kMs, kSilence, 3s)) << "the sink is not quiet";
  }
  // Opens and starts a stream of source, returns the frame where it is heard.
  size_t Begin() {
    const size_t from = recorder->Frames();
    stream = OpenStream({kMonitorRate, 2}, source);
    stream->Start();
    const long start = recorder->WaitForSound(from, kSilence, 3s);
    EXPECT_GE(start, 0) << "no sound arrived";
    return start < 0 ? from : static_cast<size_t>(start);
  }
  std::vector<int16_t> Take(size_t From, size_t Count) {
    EXPECT_TRUE(recorder->WaitForFrames(From + Count, 5s));
    return recorder->Samples(From, From + Count);
  }

  std::unique_ptr<MonitorRecorder> recorder;
  SineSource source;
  std::unique_ptr<TSoundStream> stream;
};

TEST_F(Stream, PlaysWhatTheSourceRendersWithoutAGap) {
  const size_t start = Begin();
  const auto left = Channel(Take(start + 50 * kMs, 2 * kMonitorRate), 0);
  EXPECT_NEAR(PeakFrequency(left, kMonitorRate, 1000, 5), 1000, 0.5);
  EXPECT_NEAR(Rms(left), kAmplitude / std::sqrt(2), 0.02 * kAmplitude);
  // A gap or a repeated block would jump far beyond a sine's own step.
  EXPECT_LE(MaxStep(left), kAmplitude * 2 * M_PI * 1000 / kMonitorRate * 1.05 + 2);
  // The heard position follows the recording, not what was queued.
  const uint64_t heard = stream->PlayedFrames();
  const size_t recorded = recorder->Frames() - start;
  EXPECT_NEAR(static_cast<double>(heard), static_cast<double>(recorded), 60.0 * kMs);
}

TEST_F(Stream, ALevelSetWhilePlayingReachesTheStream) {
  const size_t start = Begin();
  ASSERT_TRUE(recorder->WaitForFrames(start + 100 * kMs, 3s));
  ASSERT_TRUE(SetVolume(0x3FFF7FFFu));  // left 50 %, right 25 %
  // The server reports the new level on the stream at once...
  const auto [left, right] = ListedVolume(program_invocation_short_name);
  EXPECT_EQ(left, static_cast<long>(pa_sw_volume_from_linear(0x7FFF / 65535.0)));
  EXPECT_EQ(right, static_cast<long>(pa_sw_volume_from_linear(0x3FFF / 65535.0)));
  // ...and it is heard, the queued sound included.
  const std::vector<int16_t> heard = Take(recorder->Frames() + 50 * kMs, 200 * kMs);
  const double full = kAmplitude / std::sqrt(2);
  EXPECT_NEAR(Rms(Channel(heard, 0)) / full, 0.5, 0.02);
  EXPECT_NEAR(Rms(Channel(heard, 1)) / full, 0.25, 0.02);
}

TEST_F(Stream, PauseSilencesWithin50MsAndResumeContinues) {
  const size_t start = Begin();
  ASSERT_TRUE(recorder->WaitForFrames(start + 200 * kMs, 3s));
  const size_t atPause = recorder->Frames();
  stream->Pause();
  ASSERT_TRUE(recorder->WaitForFrames(atPause + 300 * kMs, 3s));
  const long last = recorder->LastSound(start, kSilence);
  ASSERT_GE(last, 0);
  EXPECT_LE(last - static_cast<long>(atPause), static_cast<long>(50 * kMs));
  const uint64_t heldAt = stream->PlayedFrames();
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(stream->PlayedFrames(), heldAt) << "the position moved while paused";

  const size_t from = recorder->Frames();
  stream->Start();
  const long again = recorder->WaitForSound(from, kSilence, 3s);
  ASSERT_GE(again, 0);
  EXPECT_LE(again - static_cast<long>(from), static_cast<long>(50 * kMs));
}

TEST_F(Stream, FlushDropsTheQueueAndPlaysTheNewSoundWithin50Ms) {
  const size_t start = Begin();
  ASSERT_TRUE(recorder->WaitForFrames(start + 200 * kMs, 3s));
  const size_t atFlush = recorder->Frames();
  stream->Flush([this] { source.hz_ = 3000; });
  const auto after = Channel(Take(atFlush + 50 * kMs, 200 * kMs), 0);
  EXPECT_NEAR(PeakFrequency(after, kMonitorRate, 3000, 50), 3000, 1);
  EXPECT_NEAR(Rms(after), kAmplitude / std::sqrt(2), 0.05 * kAmplitude)
      << "the new sound should sound on, not stop";
}

TEST_F(Stream, EndsAfterTheSourcesLastFrame) {
  source.limit_ = 300 * kMs;
  const size_t from = recorder->Frames();
  const size_t start = Begin();
  EXPECT_TRUE(stream->WaitEnded(3s));
  ASSERT_TRUE(recorder->WaitForFrames(start + 500 * kMs, 3s));
  const long last = recorder->LastSound(from, kSilence);
  // The sink may swallow a few milliseconds as it wakes (as for a one-shot).
  EXPECT_NEAR(static_cast<double>(last - static_cast<long>(start)), 300.0 * kMs, 10.0 * kMs);
}

TEST(StreamWithoutServer, SaysSoAndOpensNothing) {
  // In a fresh process: a connection made by an earlier test would be reused.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        ::setenv("PULSE_SERVER", "unix:/nonexistent/ondavex-no-server", 1);
        ::setenv("PIPEWIRE_RUNTIME_DIR", "/nonexistent/ondavex-no-server", 1);
        SineSource source;
        try {
          OpenStream({kMonitorRate, 2}, source);
        } catch (const TSoundError& e) {
          std::fprintf(stderr, "%s\n", e.what());
          std::_Exit(3);
        }
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(3), "no sound server reachable");
}

}  // namespace
