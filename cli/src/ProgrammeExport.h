#pragma once
// A programme written as WAV instead of played: one file with every step
// after the other, or one file per step. Each step is exactly what the
// runner plays: its image repeated to the step's length, cut at a frame.
#include <atomic>
#include <string>

#include <tonegen/Programme.h>

namespace tonegen::cli {

// Set by a stop signal; the export ends at once, leaves no file behind and
// throws Interrupted.
struct Interrupted {
  int Signal;
};

// Writes the whole programme as one WAV file ("-" for standard output).
// Refuses (CliError, exit 2) before writing anything when the steps differ
// in format or the file would pass the WAV format's 4 GiB limit; a failed
// write is CliError exit 1 and leaves no file.
void ExportProgramme(const Programme& Prog, const std::string& Path,
                     const std::atomic<int>& StopSignal);

// Writes one WAV file per step into Folder (made when missing):
// 01-9918Hz.wav, 02-9740Hz.wav, ... Checks every step's size first; on a
// failed write the files this call made are removed.
void ExportProgrammeSteps(const Programme& Prog, const std::string& Folder,
                          const std::atomic<int>& StopSignal);

}  // namespace tonegen::cli
