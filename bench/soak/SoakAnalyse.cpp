// Judges a recording of the sink's monitor (raw s16le, 2 channels,
// 48000 Hz, as parec writes it) for the soak benchmarks.
//
//   soak_analyse loop FILE HZ   one tone of HZ looped: gaps and disturbances
//   soak_analyse steps FILE     a programme of tones: one line per step
//   soak_analyse selftest       both detectors on recordings made here,
//                               with gaps put in on purpose
//
// Words used in the output:
//   silence       a frame whose two samples are both within +-kSilence.
//   sound         everything from the first frame that is not silence to
//                 the last; silence before and after it is not judged.
//   gap (loop)    a stretch of the sound where the tone is not itself: a
//                 run of at least kMinSilentRun frames of silence, or a
//                 frame that differs by more than
//                 kJump from the frame one period earlier (a discontinuity:
//                 lost, repeated or shifted sound). Wrong frames closer than
//                 one period join into one gap; its length runs from its
//                 first wrong frame to its last, so a silence of S ms
//                 measures S to S + 1 period. Gaps over kLongGapMs are
//                 counted apart from shorter disturbances.
//   gap (steps)   a run of at least kMinSilentRun frames of silence inside
//                 the sound. A step is the sound between such runs at one
//                 frequency (frequencies within kSameStep are one step).
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int kRate = 48000;
constexpr int kSilence = 64;
constexpr int kJump = 64;
constexpr double kLongGapMs = 5.0;
constexpr size_t kMinSilentRun = 5;   // a tone's own zero crossings are shorter
constexpr double kSameStep = 0.005;   // relative; programme neighbours differ by ~2 %
constexpr int kCrossing = 4 * kSilence;  // hysteresis for counting periods

struct TFrame {
  int16_t Left, Right;
};

struct TRecording {
  const TFrame* Frames = nullptr;
  size_t Count = 0;
};

bool Silent(const TFrame& f) { return std::abs(f.Left) <= kSilence && std::abs(f.Right) <= kSilence; }

double Ms(size_t Frames) { return 1000.0 * static_cast<double>(Frames) / kRate; }

// First and one past the last frame of sound; {0, 0} when all is silence.
std::pair<size_t, size_t> SoundSpan(const TRecording& r) {
  size_t first = 0;
  while (first < r.Count && Silent(r.Frames[first])) ++first;
  if (first == r.Count) return {0, 0};
  size_t end = r.Count;
  while (Silent(r.Frames[end - 1])) --end;
  return {first, end};
}

// --- One looped tone --------------------------------------------------------

struct TLoopResult {
  double SoundSeconds = 0;
  int LongGaps = 0;      // over kLongGapMs
  int ShortGaps = 0;     // kLongGapMs or less
  double LongestMs = 0;
  std::vector<std::pair<double, double>> Where;  // (start s, length ms), first few
};

TLoopResult AnalyseLoop(const TRecording& r, int Hz) {
  TLoopResult out;
  const size_t period = static_cast<size_t>(kRate / Hz);
  const auto [first, end] = SoundSpan(r);
  out.SoundSeconds = static_cast<double>(end - first) / kRate;
  const auto departs = [&](size_t n) {
    if (n < first + period) return false;
    const TFrame& a = r.Frames[n];
    const TFrame& b = r.Frames[n - period];
    return std::abs(a.Left - b.Left) > kJump || std::abs(a.Right - b.Right) > kJump;
  };
  const auto note = [&](size_t from, size_t last) {
    const double ms = Ms(last - from + 1);
    (ms > kLongGapMs ? out.LongGaps : out.ShortGaps)++;
    out.LongestMs = std::max(out.LongestMs, ms);
    if (out.Where.size() < 10) out.Where.emplace_back(static_cast<double>(from) / kRate, ms);
  };
  bool open = false;
  size_t gapFrom = 0, gapLast = 0;
  const auto wrong = [&](size_t from, size_t last) {
    if (open && from - gapLast <= period) {
      gapLast = last;
      return;
    }
    if (open) note(gapFrom, gapLast);
    open = true;
    gapFrom = from;
    gapLast = last;
  };
  for (size_t n = first; n < end;) {
    size_t run = n;
    while (run < end && Silent(r.Frames[run])) ++run;
    if (run - n >= kMinSilentRun) {
      wrong(n, run - 1);
      n = run;
      continue;
    }
    if (departs(n)) wrong(n, n);
    ++n;
  }
  if (open) note(gapFrom, gapLast);
  return out;
}

void PrintLoop(const TLoopResult& r) {
  std::printf("sound: %.3f s\n", r.SoundSeconds);
  std::printf("gaps over %.0f ms: %d\n", kLongGapMs, r.LongGaps);
  std::printf("shorter disturbances: %d\n", r.ShortGaps);
  for (const auto& [at, ms] : r.Where) std::printf("  at %.3f s: %.2f ms\n", at, ms);
}

// --- A programme of steps ---------------------------------------------------

// Periods of the left channel between two upward crossings.
struct TPeriods {
  size_t Count = 0;        // whole periods between FirstUp and LastUp
  size_t FirstUp = 0, LastUp = 0;
};

TPeriods CountPeriods(const TRecording& r, size_t From, size_t End) {
  TPeriods p;
  bool low = false, any = false;
  for (size_t n = From; n < End; ++n) {
    const int v = r.Frames[n].Left;
    if (v < -kCrossing) low = true;
    if (low && v > kCrossing) {
      low = false;
      if (any) {
        ++p.Count;
      } else {
        any = true;
        p.FirstUp = n;
      }
      p.LastUp = n;
    }
  }
  return p;
}

struct TStep {
  size_t First = 0, End = 0;    // frames of its sound
  size_t Periods = 0, PeriodFrames = 0;
  size_t LongestGap = 0;        // frames of silence inside it
  double Hz() const { return PeriodFrames ? kRate * static_cast<double>(Periods) / PeriodFrames : 0; }
};

std::vector<TStep> AnalyseSteps(const TRecording& r) {
  const auto [first, end] = SoundSpan(r);
  // Sounding pieces between runs of silence.
  struct TPiece {
    size_t First, End, GapBefore;
  };
  std::vector<TPiece> pieces;
  size_t start = first, gap = 0, n = first;
  while (n < end) {
    if (!Silent(r.Frames[n])) {
      ++n;
      continue;
    }
    size_t run = n;
    while (run < end && Silent(r.Frames[run])) ++run;
    if (run - n >= kMinSilentRun) {
      pieces.push_back({start, n, gap});
      start = run;
      gap = run - n;
    }
    n = run;
  }
  if (end > first) pieces.push_back({start, end, gap});

  std::vector<TStep> steps;
  for (const TPiece& piece : pieces) {
    const TPeriods p = CountPeriods(r, piece.First, piece.End);
    const double hz = p.Count ? kRate * static_cast<double>(p.Count) / (p.LastUp - p.FirstUp) : 0;
    const bool join = !steps.empty() &&
                      (p.Count < 3 || std::abs(hz - steps.back().Hz()) <= kSameStep * hz);
    if (!join) steps.push_back({piece.First, piece.First, 0, 0, 0});
    TStep& s = steps.back();
    if (join) s.LongestGap = std::max(s.LongestGap, piece.GapBefore);
    s.End = piece.End;
    s.Periods += p.Count;
    s.PeriodFrames += p.Count ? p.LastUp - p.FirstUp : 0;
  }
  return steps;
}

void PrintSteps(const std::vector<TStep>& steps) {
  for (size_t i = 0; i < steps.size(); ++i) {
    const TStep& s = steps[i];
    std::printf("step %2zu: %9.2f Hz, %9.3f s, longest gap %.2f ms", i + 1, s.Hz(),
                static_cast<double>(s.End - s.First) / kRate, Ms(s.LongestGap));
    if (i + 1 < steps.size()) std::printf(", then %.2f ms of silence", Ms(steps[i + 1].First - s.End));
    std::printf("\n");
  }
}

// --- Recordings made here ---------------------------------------------------

// Appends Seconds of a sine at Hz (its phase carried in Phase) at 0.5 of
// full scale, then Silence frames of silence.
void AddTone(std::vector<TFrame>& out, double Hz, double Seconds, double& Phase,
             size_t Silence = 0) {
  const auto n = static_cast<size_t>(Seconds * kRate);
  for (size_t i = 0; i < n; ++i) {
    const auto v = static_cast<int16_t>(std::lround(16384 * std::sin(Phase)));
    out.push_back({v, v});
    Phase += 2 * M_PI * Hz / kRate;
  }
  out.insert(out.end(), Silence, TFrame{0, 0});
}

int SelfTest() {
  int failures = 0;
  const auto expect = [&failures](bool ok, const char* what) {
    std::printf("%s: %s\n", ok ? "ok" : "FAILED", what);
    failures += ok ? 0 : 1;
  };
  {
    // Loop: clean, then a 10 ms silence (tone resumes in phase), a 2 ms
    // silence, and 30 frames lost without silence.
    std::vector<TFrame> rec(4800, TFrame{0, 0});  // leading silence is not judged
    double phase = 0;
    AddTone(rec, 1000, 1.0, phase, 480);
    phase += 2 * M_PI * 1000 * 480 / kRate;
    AddTone(rec, 1000, 1.0, phase, 96);
    AddTone(rec, 1000, 1.0, phase);
    phase += 2 * M_PI * 1000 * 30 / kRate;
    AddTone(rec, 1000, 1.0, phase, 4800);
    const TLoopResult r = AnalyseLoop({rec.data(), rec.size()}, 1000);
    PrintLoop(r);
    expect(r.LongGaps == 1, "a 10 ms silence is one gap over 5 ms");
    expect(r.ShortGaps == 2, "a 2 ms silence and a 30-frame jump are two shorter ones");
    expect(r.LongestMs >= 10 && r.LongestMs <= 11.1, "the long gap measures 10 to 11 ms");
  }
  {
    std::vector<TFrame> clean;
    double phase = 0;
    AddTone(clean, 1000, 3.0, phase);
    const TLoopResult r = AnalyseLoop({clean.data(), clean.size()}, 1000);
    expect(r.LongGaps == 0 && r.ShortGaps == 0, "a clean loop has no gap");
  }
  {
    // Steps: 155 Hz for 2 s with a 7 ms gap inside, 3 ms of silence, then
    // 152 Hz for 1.5 s, then 9918 Hz straight after 1 ms of silence.
    std::vector<TFrame> rec(960, TFrame{0, 0});
    double phase = 0;
    AddTone(rec, 155, 1.0, phase, 336);
    AddTone(rec, 155, 1.0, phase, 144);
    phase = 0;
    AddTone(rec, 152, 1.5, phase, 48);
    phase = 0;
    AddTone(rec, 9918, 0.5, phase, 960);
    const auto steps = AnalyseSteps({rec.data(), rec.size()});
    PrintSteps(steps);
    expect(steps.size() == 3, "three steps");
    if (steps.size() == 3) {
      expect(std::abs(steps[0].Hz() - 155) < 0.05 && std::abs(steps[1].Hz() - 152) < 0.05 &&
                 std::abs(steps[2].Hz() - 9918) < 0.5,
             "each heard at its frequency");
      const double first = static_cast<double>(steps[0].End - steps[0].First) / kRate;
      expect(std::abs(first - 2.007) < 0.001, "the first step lasts 2 s and its gap");
      expect(std::abs(Ms(steps[0].LongestGap) - 7) < 0.1 && steps[1].LongestGap == 0,
             "the gap inside the first step is found, none in the second");
    }
  }
  std::printf(failures ? "selftest FAILED\n" : "selftest passed\n");
  return failures ? 1 : 0;
}

// Maps a recording; exits on failure.
TRecording Map(const char* Path) {
  const int fd = ::open(Path, O_RDONLY);
  struct stat st {};
  if (fd < 0 || ::fstat(fd, &st) < 0) {
    std::fprintf(stderr, "soak_analyse: cannot read '%s': %s\n", Path, std::strerror(errno));
    std::exit(1);
  }
  TRecording r;
  r.Count = static_cast<size_t>(st.st_size) / sizeof(TFrame);
  if (r.Count) {
    void* p = ::mmap(nullptr, r.Count * sizeof(TFrame), PROT_READ, MAP_PRIVATE, fd, 0);
    if (p == MAP_FAILED) {
      std::fprintf(stderr, "soak_analyse: cannot map '%s': %s\n", Path, std::strerror(errno));
      std::exit(1);
    }
    r.Frames = static_cast<const TFrame*>(p);
  }
  ::close(fd);
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "selftest" && argc == 2) return SelfTest();
  if (mode == "loop" && argc == 4) {
    const int hz = std::atoi(argv[3]);
    if (hz <= 0 || kRate % hz != 0) {
      std::fprintf(stderr, "soak_analyse: %s Hz has no whole period at %d Hz\n", argv[3], kRate);
      return 2;
    }
    PrintLoop(AnalyseLoop(Map(argv[2]), hz));
    return 0;
  }
  if (mode == "steps" && argc == 3) {
    PrintSteps(AnalyseSteps(Map(argv[2])));
    return 0;
  }
  std::fprintf(stderr, "usage: soak_analyse loop FILE HZ | steps FILE | selftest\n");
  return 2;
}
