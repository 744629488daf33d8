#pragma once
// Where the tool's outputs go: a file, device or FIFO, or standard output
// for "-".
#include <cstddef>
#include <cstdint>
#include <string>

namespace tonegen::cli {

// Refuses, before any work is done, an output that cannot be a file: a
// folder, or a path whose folder does not exist. Binary data to a
// terminal is refused too. Throws CliError (exit 2).
void CheckOutputPath(const std::string& Option, const std::string& Path, bool Binary);

// Writes Data to standard output ("-") or to Path by the rules of
// platform::ReplaceFileContents: a plain file is replaced in one step, so a
// failure leaves no partial file behind; devices, FIFOs and links are
// written, never replaced. Throws CliError (exit 1) with the system's
// reason on failure.
void WriteOutput(const std::string& Path, const uint8_t* Data, std::size_t Size);

}  // namespace tonegen::cli
