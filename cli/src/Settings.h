#pragma once
// The tone settings every subcommand that makes a tone shares, and their
// application to a component through its public setters.
#include <iosfwd>

#include <tonegen/ToneGen.h>

#include "ArgParser.h"

namespace tonegen::cli {

void AddSettingOptions(ArgParser& Parser);

// Applies --form first, then the options in a fixed order in which every
// setting comes after those it depends on: the base tone, duration,
// waveform, envelope, format, levels, --hertz/--multiplier, and last the
// partials in the order given (a partial note is a ratio of the base
// frequency unless --hertz). Out-of-range values are clamped by the
// setters and reported on Warnings; malformed ones throw CliError.
void ApplySettings(const ParsedArgs& Args, TToneGen& Tone, std::ostream& Warnings);

}  // namespace tonegen::cli
