#pragma once
// One tone of the mix: its levels, period and per-sample values, computed
// with the component's numeric rules (doubles stored, extended precision
// between stores, every conversion truncating).
#include <cstdint>

namespace tonegen::detail {

using Ext = long double;  // x87 extended: 64-bit mantissa

// Format of one build.
struct SynthFormat {
  bool Is16 = true;         // 16-bit signed samples, else 8-bit unsigned
  bool Stereo = false;
  int32_t Rate100 = 960;    // hundreds of samples per second (960 or 441)
  int32_t DataSize = 0;     // bytes of PCM data the header declares
  int32_t FrameBytes = 2;   // bytes per frame
  int32_t Frames = 0;       // frames written: every frame starting inside the data
  double Silence = 0.0;     // 0.0 at 16 bits, 128.0 at 8 bits
};

// Working values of an audible tone after its set-up.
struct ToneShape {
  uint8_t Wave = 0;  // 0 sine, 1 square, 2 triangle, 3 sawtooth, 4+ noise
  double S = 0, L = 0, P = 0, A = 0, D = 0;
  int32_t N = 0;     // length of the first period
  int32_t H = 0;     // half period
};

// Sets up a tone of share a percent and f hertz. False when the tone adds
// nothing: no share, no frequency, or a triangle too fast for a half period.
bool ShapeTone(int32_t a, int32_t f, uint8_t Wave, const SynthFormat& Fmt,
               ToneShape& Out);

// Writes Trunc(v) for the indexes 0..Count-1 within a period of a periodic
// tone (not noise): each period repeats these values from index 0.
void FillPeriodValues(const ToneShape& Tone, const SynthFormat& Fmt,
                      int32_t* Values, int32_t Count);

// Trunc(a * u) where the product is first rounded to a 64-bit mantissa
// (to nearest, ties to even), as the extended type of x86-64 does it.
// Integer arithmetic throughout, so every target gives the same result
// whatever its long double is. |a| < 2^63, u finite, |a * u| < 2^62.
int64_t TruncExtendedProduct(int64_t a, double u);

// End of period k (k >= 1): Trunc(k * P) in extended precision.
int64_t PeriodEnd(double P, int32_t k);

// Trunc(v) of a noise sample for the draw r.
int32_t NoiseValue(const ToneShape& Tone, const SynthFormat& Fmt, uint32_t r);

// The bound of the noise draws, Trunc(S + 1.0).
uint32_t NoiseBound(const ToneShape& Tone);

// The generator's seed after Steps draws from Seed.
uint32_t SeedAfter(uint32_t Seed, uint64_t Steps);

}  // namespace tonegen::detail
