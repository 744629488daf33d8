// tonegen note: FREQUENCY OCTAVE as ParseNote gives them; the exit code
// tells a valid name (0, even above 20000 Hz) from an invalid one (1).
#include "CliFixture.h"

namespace clitest {
namespace {

struct NoteCase {
  Args Words;
  const char* Prints;
  int Exit;
};
void PrintTo(const NoteCase& C, std::ostream* Os) { *Os << Joined(C.Words); }

class Note : public CliTest, public ::testing::WithParamInterface<NoteCase> {};

TEST_P(Note, PrintsFrequencyAndOctave) {
  Args A{"note"};
  A.insert(A.end(), GetParam().Words.begin(), GetParam().Words.end());
  const Result R = Tool(A);
  EXPECT_EQ(R.Out, std::string(GetParam().Prints) + "\n");
  EXPECT_EQ(R.Exit, GetParam().Exit);
  EXPECT_EQ(R.Err, "");
}

INSTANTIATE_TEST_SUITE_P(
    Cli, Note,
    ::testing::Values(NoteCase{{"A"}, "440 4", 0},              //
                      NoteCase{{" c# "}, "554 4", 0},           //
                      NoteCase{{"<A"}, "220 3", 0},             //
                      NoteCase{{"A-"}, "415 3", 0},             //
                      NoteCase{{"O1A-"}, "52 0", 0},            //
                      NoteCase{{"N$30"}, "440 4", 0},           //
                      NoteCase{{"C", "--octave", "2"}, "131 2", 0},
                      // Valid names above 20000 Hz: 0, but the octave comes back.
                      NoteCase{{"O9E"}, "0 9", 0},              //
                      NoteCase{{"N121"}, "0 4", 0},             //
                      NoteCase{{">>>>>G#"}, "0 9", 0},          //
                      // Invalid names: 0 and the octave unchanged.
                      NoteCase{{"N122"}, "0 4", 1},             //
                      NoteCase{{"H"}, "0 4", 1},                //
                      NoteCase{{"E#"}, "0 4", 1},               //
                      NoteCase{{"O3<A"}, "0 4", 1},             //
                      NoteCase{{""}, "0 4", 1},                 //
                      NoteCase{{"A-", "--octave", "0"}, "0 0", 1}));

}  // namespace
}  // namespace clitest
