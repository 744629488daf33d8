// The kernels with SSE2, which every x86-64 processor has.
// Empty on other targets: the portable kernels serve them.
#if defined(__x86_64__)
#include <emmintrin.h>

#include "SynthKernelsImpl.h"

namespace {

struct Sse2 {
  using Vec = __m128i;
  static constexpr int32_t Lanes = 8;
  static Vec Load(const int16_t* p) { return _mm_loadu_si128(reinterpret_cast<const Vec*>(p)); }
  static void Store(int16_t* p, Vec v) { _mm_storeu_si128(reinterpret_cast<Vec*>(p), v); }
  static Vec AddSat(Vec a, Vec b) { return _mm_adds_epi16(a, b); }
  static Vec Add(Vec a, Vec b) { return _mm_add_epi16(a, b); }
  static Vec Clamp8(Vec a) {
    return _mm_min_epi16(_mm_max_epi16(a, _mm_set1_epi16(-128)), _mm_set1_epi16(127));
  }
  static Vec And(Vec a, Vec b) { return _mm_and_si128(a, b); }
  static Vec Mask(int32_t r) { return Load(kMaskBits + 32 - r); }
  // The noise generator's 16-bit steps (see NoiseLanes).
  static Vec Splat(int16_t x) { return _mm_set1_epi16(x); }
  static Vec MulLo(Vec a, Vec b) { return _mm_mullo_epi16(a, b); }
  static Vec MulHiU(Vec a, Vec b) { return _mm_mulhi_epu16(a, b); }
  // x + 1 where a < b (unsigned): the signed compare with the sign bits flipped.
  static Vec IncWhereBelow(Vec x, Vec a, Vec b) {
    const Vec flip = _mm_set1_epi16(-32768);
    return _mm_sub_epi16(x, _mm_cmplt_epi16(_mm_xor_si128(a, flip), _mm_xor_si128(b, flip)));
  }
  static Vec Opaque(Vec v) {
    __asm__("" : "+x"(v));
    return v;
  }
  static void StoreTwice16(uint8_t* out, Vec v) {
    _mm_storeu_si128(reinterpret_cast<Vec*>(out), _mm_unpacklo_epi16(v, v));
    _mm_storeu_si128(reinterpret_cast<Vec*>(out + 16), _mm_unpackhi_epi16(v, v));
  }
  static Vec Bytes(Vec v) {
    const Vec b = _mm_add_epi16(v, _mm_set1_epi16(128));
    return _mm_packus_epi16(b, b);
  }
  static void StoreBytes(uint8_t* out, Vec v) {
    _mm_storel_epi64(reinterpret_cast<Vec*>(out), Bytes(v));
  }
  static void StoreBytesTwice(uint8_t* out, Vec v) {
    const Vec b = Bytes(v);
    _mm_storeu_si128(reinterpret_cast<Vec*>(out), _mm_unpacklo_epi8(b, b));
  }
  static constexpr int32_t ShapeFloats = 8;  // the envelope's floats per step
  static constexpr int32_t ShapeDoubles = 4;  // the envelope's doubles per step
  static constexpr bool kCheapFma = false;
  // Toward zero through 32-bit integers (the values lie within 2^15).
  template <class D>
  static void TruncDoubles(const D& v, D& t) {
    typedef int32_t I4 __attribute__((vector_size(16)));
    t = __builtin_convertvector(__builtin_convertvector(v, I4), D);
  }
  template <class L>
  static bool AllZero(const L& m) {
    return (m[0] | m[1] | m[2] | m[3]) == 0;
  }
  // Without FMA in hardware: the library's exact one, lane by lane.
  template <class D>
  static void FmaError(const D& a, const D& b, const D& p, D& e) {
    e = D{std::fma(a[0], b[0], -p[0]), std::fma(a[1], b[1], -p[1]),
             std::fma(a[2], b[2], -p[2]), std::fma(a[3], b[3], -p[3])};
  }
  // Whether two vectors agree everywhere.
  template <class I>
  static bool Same(const I& a, const I& b) {
    return SameBits(a, b);
  }
  template <class I>
  static void Widen(const int16_t* p, I& out) {
    WidenPlain(p, out);
  }
};

}  // namespace

namespace tonegen::detail {
const MixKernels& Sse2Kernels() { return KernelsOf<Sse2>(); }
}  // namespace tonegen::detail

#endif  // __x86_64__
