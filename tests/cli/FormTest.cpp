// tonegen form: the stored form round-trips through render --form.
#include "CliFixture.h"

namespace clitest {
namespace {

// Checks that settings saved by the form command and loaded again give byte for byte the same
// image as the same settings given directly. These shared settings feed both routes, and the tests
// go on to cover overriding a loaded form and writing one to standard output.
const Args kSettings{"--frequency", "330",    "--duration", "120",      "--waveform", "sawtooth",
                     "--stereo",    "--attack", "25",       "--hertz",  "--partial",  "3:40:990:square",
                     "--partial-note", "5:>E"};

class FormRoundTrip : public CliTest, public ::testing::WithParamInterface<bool> {};

TEST_P(FormRoundTrip, RenderFromFormEqualsDirectOptions) {
  const bool Binary = GetParam();
  Args A{"form"};
  A.insert(A.end(), kSettings.begin(), kSettings.end());
  if (Binary) A.push_back("--binary");
  A.insert(A.end(), {"-o", File("tone.frm")});
  const Result R = Tool(A);
  ASSERT_EQ(R.Exit, 0) << R.Err;
  const std::string Form = ReadFile(File("tone.frm"));
  // The two encodings are told apart by how the file starts, which shows that --binary took
  // effect.
  EXPECT_EQ(Form.rfind(Binary ? "TPF0" : "object ", 0), 0u);

  Args Direct = kSettings;
  // --envelope is not among the shared settings, so every render here has to add it.
  Direct.push_back("--envelope");
  const std::string Expected = RenderWithTool(Direct, "direct.wav");
  // Two empty results would compare equal and prove nothing.
  ASSERT_FALSE(Expected.empty());
  // Comparing inside EXPECT_TRUE keeps raw image bytes out of the failure output.
  EXPECT_TRUE(RenderWithTool({"--form", File("tone.frm"), "--envelope"}, "form.wav") == Expected);
  // The same form through standard input.
  const Result Piped = Tool({"render", "--synthesis", "classic", "--form", "-", "--envelope", "-o", "-"}, File("tone.frm"));
  ASSERT_EQ(Piped.Exit, 0) << Piped.Err;
  EXPECT_TRUE(Piped.Out == Expected);
}

INSTANTIATE_TEST_SUITE_P(Cli, FormRoundTrip, ::testing::Values(false, true),
                         [](const auto& Info) { return Info.param ? "Binary" : "Text"; });

TEST_F(CliTest, OptionsOverrideTheForm) {
  ASSERT_EQ(Tool({"form", "--frequency", "880", "--duration", "50", "-o", File("f.frm")}).Exit, 0);
  // Equality needs 220 from the option and 50 from the form; 880 must be gone.
  EXPECT_TRUE(RenderWithTool({"--form", File("f.frm"), "--frequency", "220"}, "a.wav") ==
              RenderWithTool({"--frequency", "220", "--duration", "50"}, "b.wav"));
}

TEST_F(CliTest, FormToStandardOutputEqualsFile) {
  ASSERT_EQ(Tool({"form", "--duration", "3000", "-o", File("f.frm")}).Exit, 0);
  const Result R = Tool({"form", "--duration", "3000", "-o", "-"});
  ASSERT_EQ(R.Exit, 0) << R.Err;
  EXPECT_EQ(R.Out, ReadFile(File("f.frm")));
  EXPECT_NE(R.Out.find("Duration = 3000"), std::string::npos) << R.Out;
}

}  // namespace
}  // namespace clitest
