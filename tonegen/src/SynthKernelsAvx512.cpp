// The kernels with AVX-512 (F, BW, VL, DQ) and FMA: 32 samples per
// vector. This file alone is compiled for them; they are picked only where
// the processor has all of them. Empty on other targets.
#if defined(__x86_64__)
#pragma GCC target("avx512f,avx512bw,avx512vl,avx512dq,avx2,fma")
#include <immintrin.h>

#include "SynthKernelsImpl.h"

namespace {

struct Avx512 {
  using Vec = __m512i;
  static constexpr int32_t Lanes = 32;
  static Vec Load(const int16_t* p) { return _mm512_loadu_si512(p); }
  static void Store(int16_t* p, Vec v) { _mm512_storeu_si512(p, v); }
  static Vec AddSat(Vec a, Vec b) { return _mm512_adds_epi16(a, b); }
  static Vec Add(Vec a, Vec b) { return _mm512_add_epi16(a, b); }
  static Vec Clamp8(Vec a) {
    return _mm512_min_epi16(_mm512_max_epi16(a, _mm512_set1_epi16(-128)), _mm512_set1_epi16(127));
  }
  static Vec And(Vec a, Vec b) { return _mm512_and_si512(a, b); }
  static Vec Mask(int32_t r) { return Load(kMaskBits + 32 - r); }
  // The noise generator's 16-bit steps (see NoiseLanes).
  static Vec Splat(int16_t x) { return _mm512_set1_epi16(x); }
  static Vec MulLo(Vec a, Vec b) { return _mm512_mullo_epi16(a, b); }
  static Vec MulHiU(Vec a, Vec b) { return _mm512_mulhi_epu16(a, b); }
  static Vec IncWhereBelow(Vec x, Vec a, Vec b) {
    return _mm512_mask_sub_epi16(x, _mm512_cmplt_epu16_mask(a, b), x, _mm512_set1_epi16(-1));
  }
  static Vec Opaque(Vec v) {
    __asm__("" : "+v"(v));
    return v;
  }
  static void StoreTwice16(uint8_t* out, Vec v) {
    // Unpacking works within 128-bit quarters; the two-source permute puts
    // the quarters' 64-bit halves back in frame order.
    const Vec lo = _mm512_unpacklo_epi16(v, v), hi = _mm512_unpackhi_epi16(v, v);
    const Vec first = _mm512_set_epi64(11, 10, 3, 2, 9, 8, 1, 0);
    const Vec second = _mm512_set_epi64(15, 14, 7, 6, 13, 12, 5, 4);
    _mm512_storeu_si512(out, _mm512_permutex2var_epi64(lo, first, hi));
    _mm512_storeu_si512(out + 64, _mm512_permutex2var_epi64(lo, second, hi));
  }
  // Every lane holds b - 128 with b a byte.
  static Vec Biased(Vec v) { return _mm512_add_epi16(v, _mm512_set1_epi16(128)); }
  static void StoreBytes(uint8_t* out, Vec v) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm512_cvtepi16_epi8(Biased(v)));
  }
  static void StoreBytesTwice(uint8_t* out, Vec v) {
    const Vec b = Biased(v);
    _mm512_storeu_si512(out, _mm512_or_si512(b, _mm512_slli_epi16(b, 8)));
  }
  static constexpr bool kCheapFma = true;
  template <class I, class D>
  static void ToDoubles(const I& i, D& d) {
    d = reinterpret_cast<D>(_mm256_cvtepi32_pd(reinterpret_cast<__m128i>(i)));
  }
  template <class D>
  static void TruncDoubles(const D& v, D& t) {
    t = reinterpret_cast<D>(
        _mm256_round_pd(reinterpret_cast<__m256d>(v), _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC));
  }
  template <class L>
  static bool AllZero(const L& m) {
    const __m256i v = reinterpret_cast<__m256i>(m);
    return _mm256_testz_si256(v, v);
  }
  template <class D>
  static void FmaError(const D& a, const D& b, const D& p, D& e) {
    e = reinterpret_cast<D>(_mm256_fmsub_pd(reinterpret_cast<__m256d>(a),
                                            reinterpret_cast<__m256d>(b),
                                            reinterpret_cast<__m256d>(p)));
  }
};

}  // namespace

namespace tonegen::detail {
const MixKernels& Avx512Kernels() { return KernelsOf<Avx512>(); }
}  // namespace tonegen::detail

#endif  // __x86_64__
