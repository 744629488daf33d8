// The live status line fits the terminal: the bar goes first, then the
// totals, and [paused] is always seen.
#include <gtest/gtest.h>

#include "ProgrammeView.h"

namespace tonegen::cli {
namespace {

using std::chrono::seconds;

struct WidthCase {
  int Width;
  bool Paused;
  const char* Line;
};

// All cases show the same moment and differ in width and pause, so each line shows what is given
// up next as room shrinks.
TEST(StatusLine, FitsTheWidthAndKeepsPaused) {
  const Programme Prog = ParseProgramme("2479.5 3m square\n440 1m\n", "p.txt");
  ProgrammeProgress P;
  P.Step = 0;
  P.StepCount = 2;
  // Half of step 1 has passed, so half of the bar is filled. The 150 seconds left are its other 90
  // and the 60 of step 2.
  P.StepElapsed = seconds(90);
  P.StepLength = seconds(180);
  P.ProgrammeLeft = seconds(150);
  const WidthCase Cases[] = {
      {81, false,
       "Step 1/2  2479.5 Hz square  [#############-------------]  1:30 left, 2:30 in all"},
      {81, true,
       "Step 1/2  2479.5 Hz square  [########--------]  1:30 left, 2:30 in all  [paused]"},
      {61, false, "Step 1/2  2479.5 Hz square  1:30 left, 2:30 in all"},
      {40, true, "Step 1/2  2479.5 Hz square  [paused]"},
      {40, false, "Step 1/2  2479.5 Hz square  1:30 left"},
      {20, true, "Step 1/2 [paused]"},
      {9, true, "[paused]"},
  };
  for (const WidthCase& C : Cases) {
    SCOPED_TRACE(std::to_string(C.Width) + (C.Paused ? " paused" : ""));
    P.Paused = C.Paused;
    const std::string Line = StatusLine(Prog, P, C.Width);
    EXPECT_EQ(Line, C.Line);
    // One column stays free: at width 81 the line has 80 characters, and "[paused]" takes its 10
    // from the bar, which shrinks from 26 cells to 16.
    EXPECT_LT(Line.size(), static_cast<std::size_t>(std::max(C.Width, 2)));
  }
}

}  // namespace
}  // namespace tonegen::cli
