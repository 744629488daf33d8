// The sound servers' client libraries are loaded when the first sound is
// asked for: commands that play nothing map none of them (nor the codec
// libraries they bring), and a play loads its backend's and plays. Read from the dynamic
// loader's own account of the files it maps (LD_DEBUG=files).
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "TempDir.h"

namespace {

// What the loader said while the tool ran Args with TONEGEN_SOUND=Sound,
// and its exit status.
std::pair<std::string, int> LoaderAccount(const std::string& Args,
                                          const std::string& Sound = "pulse") {
  const std::string command = "TONEGEN_SOUND=" + Sound + " LD_DEBUG=files " +
                              std::string(ONDAVEX_TONEGEN) + " " + Args + " 2>&1 >/dev/null";
  std::string text;
  FILE* p = ::popen(command.c_str(), "r");
  if (!p) return {"", -1};
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) text.append(buffer, n);
  const int status = ::pclose(p);
  return {text, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

bool Loaded(const std::string& Account, const char* Library) {
  return Account.find(std::string("file=") + Library) != std::string::npos;
}

TEST(LibraryLoad, CommandsThatPlayNothingLoadNoSoundLibrary) {
  testsupport::TempDir tmp;
  const std::string out = (tmp.path() / "tone.wav").string();
  // The choice by the server is made at the first sound, not before.
  for (const char* sound : {"pulse", "auto", "pipewire"}) {
    for (const std::string& args :
         {std::string("--version"), std::string("--help"), "render --duration 100 -o " + out}) {
      const auto [account, status] = LoaderAccount(args, sound);
      EXPECT_EQ(status, 0) << args;
      EXPECT_NE(account.find("file=libc.so.6"), std::string::npos) << "no account: " << account;
      EXPECT_EQ(account.find("libpulse"), std::string::npos) << sound << " " << args
                                                             << " loaded it:\n" << account;
      EXPECT_EQ(account.find("libpipewire"), std::string::npos) << sound << " " << args
                                                                << " loaded it:\n" << account;
    }
  }
}

// Which client library a play loads is which backend plays it: pulse
// through the PulseAudio protocol, pipewire natively, auto natively only
// where a PipeWire server answers.
TEST(LibraryLoad, APlayLoadsTheLibraryOfTheBackendChosenAndPlays) {
  if (!std::getenv("PULSE_SERVER"))
    GTEST_SKIP() << "no private sound server: run under tools/test-env.sh";
  const char* server = std::getenv("ONDAVEX_SOUND_SERVER");
  const bool pipewire = server && std::string(server) == "pipewire";
  struct TCase {
    const char* Sound;
    bool Pulse, PipeWire;  // loaded
  };
  std::vector<TCase> cases = {{"pulse", true, false}};
#if ONDAVEX_WITH_PIPEWIRE
  if (pipewire) {
    cases.push_back({"pipewire", false, true});
    cases.push_back({"auto", false, true});
  } else {
    cases.push_back({"auto", true, true});  // asked PipeWire first
  }
#endif
  for (const TCase& c : cases) {
    const auto [account, status] = LoaderAccount("play --duration 100", c.Sound);
    EXPECT_EQ(status, 0) << c.Sound << ":\n" << account;
    EXPECT_EQ(Loaded(account, "libpulse.so.0"), c.Pulse) << c.Sound;
    EXPECT_EQ(Loaded(account, "libpipewire-0.3.so.0"), c.PipeWire) << c.Sound;
  }
}

}  // namespace
