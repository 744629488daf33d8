// tonegen render: the component's WAV image to a file or standard output.
#include <iostream>

#include <tonegen/ToneGen.h>

#include "CliError.h"
#include "Commands.h"
#include "Output.h"
#include "Progress.h"
#include "Settings.h"

namespace tonegen::cli {

int RunRender(const Words& Args) {
  ArgParser P("tonegen render", "[settings] [--envelope] -o FILE.wav",
              "Builds the tone's WAV image and writes it to FILE (- for standard output).");
  P.Add({"output", 'o', "FILE", "the WAV file to write; - writes to standard output", false, ""});
  P.Add({"envelope", 0, "", "shape the tone with its attack/hold/decay/sustain/release", false, ""});
  AddSettingOptions(P);
  const ParsedArgs A = P.Parse(Args);
  if (P.PrintHelpIfAsked(A)) return kExitOk;
  const std::string* Out = A.Last("output");
  if (!Out) throw UsageError("render needs -o FILE (see 'tonegen render --help')");
  CheckOutputPath("-o", *Out, true);

  TToneGen Tone;
  ApplySettings(A, Tone, std::cerr);
  {
    ElapsedSpinner Spinner("rendering");
    if (A.Has("envelope"))
      Tone.PrepareADSR();
    else
      Tone.Prepare();
  }
  const uint8_t* Image = Tone.GetDataBuffer();
  if (!Image) throw CliError(kExitFailure, "could not build the tone (not enough memory)");

  // The same bytes ExportFile writes, with the system's reason on failure.
  WriteOutput(*Out, Image, static_cast<std::size_t>(Tone.BufferSize()));
  return kExitOk;
}

}  // namespace tonegen::cli
