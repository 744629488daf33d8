// Stop is synchronous: once a stop (or a new sound) has returned, the image
// it replaced may be freed or rewritten. Built with AddressSanitizer and
// with ThreadSanitizer, and run against the private test server, so a late
// read of a freed image shows as a use-after-free or a data race.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "WaveImages.h"
#include "platform/sound/Sound.h"
#include "tonegen/ToneGen.h"

namespace {

using namespace platform::sound;
constexpr uint32_t kLoop = SND_ASYNC | SND_LOOP | SND_MEMORY;

class StopSync : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("PULSE_SERVER"))
      GTEST_SKIP() << "no private sound server: run under tools/test-env.sh";
  }
  void TearDown() override { PlaySound(nullptr, SND_SYNC); }

  // A few milliseconds, so that stops land at every point of the feeding.
  void Pause() { std::this_thread::sleep_for(std::chrono::microseconds(FRandom() % 8000)); }
  std::mt19937 FRandom{12345};
};

// A heap copy of a short looping image; freed by the caller.
uint8_t* HeapImage(double Hz, uint32_t Frames) {
  const auto image = testsupport::MakeCosine(Hz, 48000, Frames, 0.3);
  auto* p = static_cast<uint8_t*>(std::malloc(image.size()));
  std::memcpy(p, image.data(), image.size());
  return p;
}

TEST_F(StopSync, FreeingRightAfterStopOrReplacement) {
  for (int i = 0; i < 150; ++i) {
    // Short images wrap often, so the feeder is inside them most of the time.
    uint8_t* a = HeapImage(1000, 48 + (i % 7) * 48);
    ASSERT_TRUE(PlaySound(a, kLoop));
    Pause();
    uint8_t* b = HeapImage(2000, 96);
    ASSERT_TRUE(PlaySound(b, kLoop));  // replaces a
    std::memset(a, 0xAA, 44);          // rewritten, then gone
    std::free(a);
    Pause();
    SetVolume(i % 2 ? 0x7FFF7FFFu : 0xFFFFFFFFu);
    ASSERT_TRUE(PlaySound(nullptr, SND_SYNC));
    std::free(b);
  }
}

TEST_F(StopSync, ComponentRebuildsAndDestroysWhileLooping) {
  for (int i = 0; i < 60; ++i) {
    auto tg = std::make_unique<tonegen::TToneGen>();
    tg->SetDuration(10);
    tg->SetLoop(platform::LTrue);
    tg->Play();
    if (i == 0) {
      ASSERT_NE(tg->GetDataBuffer(), nullptr) << "the synthesis builds no image";
    }
    Pause();
    tg->SetFrequency(static_cast<int16_t>(200 + 10 * i));  // the next play rebuilds
    tg->PlayADSR();
    Pause();
    tg->SetStereo(platform::LTrue);
    tg->Prepare();  // rebuilds while the old image loops
    tg->Play();
    Pause();
    tg.reset();  // destroyed while looping
  }
}

}  // namespace
