#pragma once
// A programme's one rounding: its mix, in 16-bit units, to words, with a
// dither that depends on the sample's number alone; for long blocks on
// helper threads while the mix goes on, with the same words.
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace tonegen::detail {

// Samples of the mix, interleaved stereo, from sample number First on.
struct MixRun {
  const double* Mix = nullptr;
  int16_t* Out = nullptr;  // the words, left and right swapped where Swap says
  uint64_t First = 0;      // 2 * the first frame's place in the playing
  std::size_t Samples = 0;
  bool Dithered = true;  // a classic image alone keeps its rounded samples
  bool Swap = false;
};

// Rounds Run's samples into its words, with the highest build of the
// rounding the processor runs.
void RoundMix(const MixRun& Run);

// A build of the rounding: Samples words from Mix, in order, the first
// sample numbered First.
using RoundingBuild = void (*)(const double* Mix, int16_t* Out, uint64_t First, std::size_t Samples,
                               bool Dithered);
// The builds this processor runs, by name, one sample at a time first.
std::vector<std::pair<std::string, RoundingBuild>> RoundingBuilds();
#if defined(__x86_64__)
void RoundInOrderAvx2(const double* Mix, int16_t* Out, uint64_t First, std::size_t Samples,
                      bool Dithered);
void RoundInOrderAvx512(const double* Mix, int16_t* Out, uint64_t First, std::size_t Samples,
                        bool Dithered);
#endif

// Helper threads that round runs in the order given; Wait returns once all
// given are done. Made with no threads where the machine has one core.
class RoundingCrew {
 public:
  RoundingCrew();
  ~RoundingCrew();
  RoundingCrew(const RoundingCrew&) = delete;
  RoundingCrew& operator=(const RoundingCrew&) = delete;

  bool Helps() const { return !FThreads.empty(); }
  void Give(const MixRun& Run);
  void Wait();

 private:
  void Work();

  std::mutex FMutex;
  std::condition_variable FGiven, FDone;
  std::deque<MixRun> FRuns;
  std::size_t FBusy = 0;  // runs taken and not yet done
  bool FLeaving = false;
  std::vector<std::thread> FThreads;
};

}  // namespace tonegen::detail
