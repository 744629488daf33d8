// Free Pascal's Classes unit reads what we store and stores what we read,
// in both forms. The peer prints every value in the format of Dump().
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "FormFixtures.h"
#include "RecordingSound.h"
#include "TempDir.h"
#include "platform/StoredForm.h"

using namespace formtest;
using namespace platform;

namespace {

struct PeerResult {
  int Status = -1;
  std::string Out;
};

PeerResult RunPeer(const std::string& Args, const testsupport::TempDir& Dir) {
  PeerResult R;
#ifdef FORMS_FPC_PEER
  const std::string OutFile = Dir.file("peer.out");
  const std::string Cmd = std::string("'") + FORMS_FPC_PEER + "' " + Args + " >'" + OutFile + "' 2>&1";
  const int Raw = std::system(Cmd.c_str());
  R.Status = WIFEXITED(Raw) ? WEXITSTATUS(Raw) : -1;
  std::ifstream In(OutFile);
  std::stringstream S;
  S << In.rdbuf();
  R.Out = S.str();
#else
  (void)Args;
  (void)Dir;
#endif
  return R;
}

class FpcInterop : public ::testing::TestWithParam<bool /* text form */> {
 protected:
  void SetUp() override {
#ifndef FORMS_FPC_PEER
    // A missing peer is a failure: a skip would pass unnoticed.
    GTEST_FAIL() << "no Free Pascal peer: fpc was not found when the build was configured"
                    " (install fpc, then configure again)";
#endif
  }
  testsupport::RecordingSound Sound;
  testsupport::TempDir Dir;
};

// Fill values the peer can hold too: its designer position is two words.
void FillForPeer(TToneGen& T) {
  FillNonDefault(T);
  T.SetDesignTop(9);
}

TEST_P(FpcInterop, PeerReadsOurForm) {
  TToneGen T;
  FillForPeer(T);
  const std::string Name = Dir.file("ours.frm");
  {
    TFileStream F(Name, fmCreate);
    if (GetParam())
      WriteComponentText(F, T);
    else
      WriteComponent(F, T);
  }
  const PeerResult R = RunPeer("read '" + Name + "'", Dir);
  ASSERT_EQ(R.Status, 0) << R.Out;
  EXPECT_EQ(R.Out, Dump(T));
}

TEST_P(FpcInterop, WeReadThePeersForm) {
  const std::string Name = Dir.file("peer.frm");
  const PeerResult R = RunPeer("write '" + Name + "' " + (GetParam() ? "text" : "bin"), Dir);
  ASSERT_EQ(R.Status, 0) << R.Out;
  TMemoryStream Form;
  Form.LoadFromFile(Name);
  TToneGen T;
  ReadComponentAuto(Form, T);
  EXPECT_EQ(Dump(T), R.Out);
  // The binary form we store is the peer's byte for byte (the text
  // layout differs in blanks and where the brace goes).
  if (!GetParam()) {
    TMemoryStream Again;
    WriteComponent(Again, T);
    EXPECT_EQ(Again.DataString(), Form.DataString());
  }
}

INSTANTIATE_TEST_SUITE_P(Forms, FpcInterop, ::testing::Values(false, true),
                         [](const auto& I) { return I.param ? "Text" : "Binary"; });

}  // namespace
