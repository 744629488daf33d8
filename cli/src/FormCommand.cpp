// tonegen form: the stored form of a component with the given settings.
#include <iostream>

#include <tonegen/ToneGen.h>

#include "CliError.h"
#include "Commands.h"
#include "FormIO.h"
#include "Output.h"
#include "Settings.h"

namespace tonegen::cli {

int RunForm(const Words& Args) {
  ArgParser P("tonegen form", "[settings] [--binary] -o FILE",
              "Writes the stored form of a tone generator with these settings, as text\n"
              "(default) or binary. 'tonegen render --form FILE' reads either.");
  P.Add({"output", 'o', "FILE", "the file to write; - writes to standard output", false, ""});
  P.Add({"binary", 0, "", "write the binary form instead of text", false, ""});
  AddSettingOptions(P);
  const ParsedArgs A = P.Parse(Args);
  if (P.PrintHelpIfAsked(A)) return kExitOk;
  const std::string* Out = A.Last("output");
  if (!Out) throw UsageError("form needs -o FILE (see 'tonegen form --help')");
  const bool Binary = A.Has("binary");
  CheckOutputPath("-o", *Out, Binary);

  TToneGen Tone;
  ApplySettings(A, Tone, std::cerr);
  if (Tone.Name().empty()) Tone.SetName("ToneGen1");
  const std::vector<uint8_t> Bytes = StoreForm(Tone, Binary);
  WriteOutput(*Out, Bytes.data(), Bytes.size());
  return kExitOk;
}

}  // namespace tonegen::cli
