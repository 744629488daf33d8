#pragma once
// Whether a text is a valid note name. ParseNote answers 0 both for a bad
// name and for a good one whose pitch lies outside 20..20000 Hz (notes
// 115..121); this tells the two apart for messages and exit codes.
#include <cstdint>
#include <string>

namespace tonegen::cli {

// Octave is the current octave the name starts from, 0..9.
bool IsValidNoteName(const std::string& Name, int32_t Octave);

}  // namespace tonegen::cli
