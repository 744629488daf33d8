#pragma once
namespace tonegen { class TToneGen; }

namespace ondavex {
// Applies ToneGen1's settings stored with the program (a text form kept
// in the resources) through the stored-form reader.
void LoadToneGen1Settings(tonegen::TToneGen& ToneGen1);
}  // namespace ondavex
