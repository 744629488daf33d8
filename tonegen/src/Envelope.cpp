// Placeholder: the envelope lands with its own change.
#include "tonegen/ToneGen.h"

namespace tonegen {
void TToneGen::ApplyEnvelope(uint8_t*, int32_t, LongBool) {
  FEnvelopeStale = LFalse;
  FWaveStale = LFalse;
  FPlainStale = LTrue;
}
}  // namespace tonegen
