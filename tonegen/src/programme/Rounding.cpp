// A programme's mix rounded to words, here or on helper threads.
#include "programme/Rounding.h"

#include <algorithm>

#include "common/Cpu.h"

constexpr std::size_t kRoundingLanes = 2;
#include "programme/RoundingKernel.h"

namespace tonegen::detail {
namespace {

// Helpers beside the thread that mixes and the one that writes: enough for
// the vectors' rounding to keep up with a plain tone's mix, and no more
// threads than four cores.
constexpr unsigned kMostHelpers = 2;

void OneAtATime(const double* Mix, int16_t* Out, uint64_t First, std::size_t Samples,
                bool Dithered) {
  for (std::size_t i = 0; i < Samples; ++i) Out[i] = rounding::Word(Mix[i], First + i, Dithered);
}

// The plain build: two at a time, what every 64-bit processor's vectors hold.
void RoundInOrderPlain(const double* Mix, int16_t* Out, uint64_t First, std::size_t Samples,
                       bool Dithered) {
  rounding::RoundInOrder(Mix, Out, First, Samples, Dithered);
}

RoundingBuild Highest() {
#if defined(__x86_64__)
  if (cpu::Runs(cpu::Level::Avx512)) return RoundInOrderAvx512;
  if (cpu::Runs(cpu::Level::Avx2)) return RoundInOrderAvx2;
#endif
  return RoundInOrderPlain;
}

}  // namespace

void RoundMix(const MixRun& Run) {
  if (!Run.Swap) {
    static const RoundingBuild Build = Highest();
    return Build(Run.Mix, Run.Out, Run.First, Run.Samples, Run.Dithered);
  }
  // Each word into the other ear's place, its dither still its own.
  for (std::size_t i = 0; i < Run.Samples; ++i)
    Run.Out[i ^ 1] = rounding::Word(Run.Mix[i], Run.First + i, Run.Dithered);
}

std::vector<std::pair<std::string, RoundingBuild>> RoundingBuilds() {
  std::vector<std::pair<std::string, RoundingBuild>> Builds{{"one at a time", OneAtATime},
                                                            {"plain", RoundInOrderPlain}};
#if defined(__x86_64__)
  if (cpu::Runs(cpu::Level::Avx2)) Builds.emplace_back("AVX2", RoundInOrderAvx2);
  if (cpu::Runs(cpu::Level::Avx512)) Builds.emplace_back("AVX-512", RoundInOrderAvx512);
#endif
  return Builds;
}

RoundingCrew::RoundingCrew() {
  const unsigned Cores = std::thread::hardware_concurrency();
  const unsigned Helpers = Cores > 1 ? std::min(Cores - 1, kMostHelpers) : 0;
  for (unsigned i = 0; i < Helpers; ++i) FThreads.emplace_back([this] { Work(); });
}

RoundingCrew::~RoundingCrew() {
  {
    std::lock_guard Lock(FMutex);
    FLeaving = true;
  }
  FGiven.notify_all();
  for (std::thread& T : FThreads) T.join();
}

void RoundingCrew::Give(const MixRun& Run) {
  {
    std::lock_guard Lock(FMutex);
    FRuns.push_back(Run);
  }
  FGiven.notify_one();
}

void RoundingCrew::Wait() {
  std::unique_lock Lock(FMutex);
  FDone.wait(Lock, [&] { return FRuns.empty() && FBusy == 0; });
}

void RoundingCrew::Work() {
  std::unique_lock Lock(FMutex);
  for (;;) {
    FGiven.wait(Lock, [&] { return FLeaving || !FRuns.empty(); });
    if (FRuns.empty()) return;  // leaving, nothing left
    const MixRun Run = FRuns.front();
    FRuns.pop_front();
    ++FBusy;
    Lock.unlock();
    RoundMix(Run);
    Lock.lock();
    --FBusy;
    if (FRuns.empty() && FBusy == 0) FDone.notify_all();
  }
}

}  // namespace tonegen::detail
