#pragma once
// Parsing of option values. Each parser names the option in its error
// message, so the user sees which word was wrong and why.
#include <cstdint>
#include <string>

#include <tonegen/ToneGen.h>

namespace tonegen::cli {

// A whole decimal number with an optional sign. Numbers too large for
// 64 bits saturate: they are only ever clamped to a smaller range.
int64_t ParseWhole(const std::string& Option, const std::string& Text);
// A finite decimal number ("2.5", "1e3").
double ParseReal(const std::string& Option, const std::string& Text);
// sine|square|triangle|sawtooth|noise or the ordinal 0..4.
TTGWave ParseWave(const std::string& Option, const std::string& Text);

}  // namespace tonegen::cli
