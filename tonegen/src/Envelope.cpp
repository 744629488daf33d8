// The attack/hold/decay/sustain/release envelope, applied in place to a
// freshly built wave in one pass over its frames.
#include <cstdint>

#include "SynthTone.h"
#include "platform/Conversions.h"
#include "platform/LittleEndian.h"
#include "tonegen/ToneGen.h"

namespace tonegen {
namespace {
using detail::Ext;
using platform::TruncToInt32;

// Reads a frame's first sample and writes a value to every sample of it.
template <bool Is16, bool Stereo>
struct FrameIo {
  static constexpr int32_t kBytes = (Is16 ? 2 : 1) * (Stereo ? 2 : 1);
  static int32_t Read(const uint8_t* f) {
    if constexpr (Is16) {
      return static_cast<int16_t>(platform::LoadLE16(f));
    } else {
      return f[0] - 128;
    }
  }
  static void Write(uint8_t* f, int32_t v) {
    if constexpr (Is16) {
      platform::StoreLE16(f, static_cast<uint16_t>(v));
      if constexpr (Stereo) {
        f[2] = f[0];
        f[3] = f[1];
      }
    } else {
      f[0] = static_cast<uint8_t>(v + 128);
      if constexpr (Stereo) f[1] = f[0];
    }
  }
};

// Phase lengths in percent and the sustain level.
struct Phases {
  int32_t a, h, d, q, r, sustain;
};

// Walks the phases over the N whole frames. Each phase that runs covers
// its count plus one frame (k = 0..c), so every ramp reaches its end value.
template <bool Is16, bool Stereo>
void Shape(uint8_t* Data, int32_t DataSize, const Phases& ph) {
  using Io = FrameIo<Is16, Stereo>;
  const int64_t frameBytes = Io::kBytes;
  const int64_t frames = DataSize / frameBytes;
  auto count = [&](int32_t p) { return int64_t{p} * DataSize / (frameBytes * 100); };

  // Applies Gain(k, x) to frames Pos..Pos+c that lie inside the data.
  int64_t pos = 0;
  auto run = [&](int64_t c, auto gain) {
    const int64_t end = pos + c < frames - 1 ? pos + c : frames - 1;
    for (int64_t f = pos; f <= end; ++f) {
      uint8_t* p = Data + f * frameBytes;
      Io::Write(p, gain(f - pos, Io::Read(p)));
    }
    pos += c + 1;
  };

  // Factors: computed in extended precision, kept as doubles.
  const double level = static_cast<double>(static_cast<Ext>(ph.sustain) / 100.0L);

  if (const int64_t c = count(ph.a); c > 0) {
    const double u = static_cast<double>(1.0L / c);
    run(c, [u](int64_t k, int32_t x) { return TruncToInt32(static_cast<Ext>(k * x) * u); });
  }
  if (const int64_t c = count(ph.h); c > 0) pos += c + 1;  // unchanged
  if (const int64_t c = count(ph.d); c > 0) {
    const double u = static_cast<double>(static_cast<Ext>(100 - ph.sustain) / c / 100.0L);
    run(c, [u](int64_t k, int32_t x) {
      return x - TruncToInt32(static_cast<Ext>(k * x) * u);
    });
  }
  if (ph.q > 0) {
    const int64_t c = ph.r > 0 ? count(ph.q) : frames - pos;
    run(c, [level](int64_t, int32_t x) { return TruncToInt32(static_cast<Ext>(x) * level); });
  }
  if (const int64_t c = frames - pos; ph.r > 0 && c > 0) {
    const double u = static_cast<double>(static_cast<Ext>(level) / c);
    run(c, [u, c](int64_t k, int32_t x) {
      return TruncToInt32(static_cast<Ext>((c - k) * x) * u);
    });
  }
}

}  // namespace

void TToneGen::ApplyEnvelope(uint8_t* Data, int32_t DataSize, LongBool Stereo) {
  Phases ph{FAttack, FHold, FDecay, 0, FRelease, FSustain};
  const int32_t t = ph.a + ph.h + ph.d + ph.r;
  if (t > 100) {
    // Scaled to share 100; the release takes what the truncations leave.
    ph.a = ph.a * 100 / t;
    ph.h = ph.h * 100 / t;
    ph.d = ph.d * 100 / t;
    ph.r = 100 - ph.a - ph.h - ph.d;
  }
  ph.q = 100 - ph.a - ph.h - ph.d - ph.r;

  if (Data && DataSize > 0) {
    const bool is16 = FResolution == tg16Bit;
    if (is16 && Stereo)
      Shape<true, true>(Data, DataSize, ph);
    else if (is16)
      Shape<true, false>(Data, DataSize, ph);
    else if (Stereo)
      Shape<false, true>(Data, DataSize, ph);
    else
      Shape<false, false>(Data, DataSize, ph);
  }

  FEnvelopeStale = LFalse;
  FWaveStale = LFalse;
  FPlainStale = LTrue;
}

}  // namespace tonegen
