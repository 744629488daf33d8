#pragma once
// Stored forms of a tone generator: loaded from a file (text or binary,
// told apart by the signature) and stored as text or binary.
#include <cstdint>
#include <string>
#include <vector>

#include <tonegen/ToneGen.h>

namespace tonegen::cli {

// Applies the stored settings in Path to Tone. Throws CliError (exit 2)
// naming Option and the file when it cannot be read or is no stored form.
void LoadForm(const std::string& Option, const std::string& Path, TToneGen& Tone);

std::vector<uint8_t> StoreForm(TToneGen& Tone, bool Binary);

}  // namespace tonegen::cli
