// The tool's command line, parsed as a function: the input is the words
// after the program name, separated by NUL bytes.
#include <cmath>
#include <sstream>

#include "CliError.h"
#include "FuzzSupport.h"
#include "Settings.h"
#include "ToolArguments.h"

using namespace fuzzsupport;
using namespace tonegen::cli;

namespace {

std::vector<std::string> Words(const std::string& Input) {
  std::vector<std::string> Out;
  size_t Start = 0;
  for (;;) {
    const size_t End = Input.find('\0', Start);
    Out.push_back(Input.substr(Start, End - Start));
    if (End == std::string::npos) return Out;
    Start = End + 1;
  }
}

void CheckSettings(const ToneSettings& S) {
  for (const auto& P : S.Partials)
    if (const auto* Partial = std::get_if<PartialSetting>(&P)) {
      FUZZ_CHECK(Partial->Slot < tonegen::kAMSlots);
      FUZZ_CHECK(std::isfinite(Partial->Frequency) && Partial->Frequency >= 0);
    } else {
      FUZZ_CHECK(std::get<PartialNoteSetting>(P).Slot < tonegen::kAMSlots);
    }
  // Applying reads the stored form when one is named: only without it.
  if (S.FormPath) return;
  for (const tonegen::Synthesis Synth : {tonegen::Synthesis::Clean, tonegen::Synthesis::Classic}) {
    tonegen::TToneGen Tone;
    std::ostringstream Warnings;
    try {
      ApplySettings(S, Tone, Warnings, Synth);
    } catch (const CliError& E) {
      FUZZ_CHECK(E.Code() == kExitUsage);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  UseSilentSound();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  ToolArguments Parsed;
  try {
    Parsed = ParseToolArguments(Words(Bytes(Data, Size)));
  } catch (const CliError& E) {
    // One line naming what was wrong, and the usage exit code.
    const std::string Message = E.what();
    FUZZ_CHECK(E.Code() == kExitUsage);
    FUZZ_CHECK(!Message.empty());
    return 0;
  }
  if (Parsed.Help) return 0;
  // An empty output name passes here; the command refuses it (exit 2).
  if (const auto* Render = std::get_if<RenderArguments>(&Parsed.Details)) {
    CheckSettings(Render->Settings);
  } else if (const auto* Play = std::get_if<PlayArguments>(&Parsed.Details)) {
    if (Play->Seconds) FUZZ_CHECK(std::isfinite(*Play->Seconds) && *Play->Seconds > 0);
    CheckSettings(Play->Settings);
  } else if (const auto* Note = std::get_if<NoteArguments>(&Parsed.Details)) {
    FUZZ_CHECK(Note->Octave >= 0 && Note->Octave <= 9);
  } else if (const auto* Form = std::get_if<FormArguments>(&Parsed.Details)) {
    CheckSettings(Form->Settings);
  }
  return 0;
}
