// The engine's kernels as plain loops for the vectorizer. Included once
// per instruction set, inside that file's anonymous namespace, after
// Kernels.h and Math.h: nothing here may be shared between the builds
// (no templates or inline functions of other headers but the always-inlined
// sine), so no build's code can stand in for another's.

// Adds v to out[i] (or sets it, for the first tone of a period).
template <bool First>
inline void put(double* out, std::size_t i, double v) {
  if constexpr (First)
    out[i] = v;
  else
    out[i] += v;
}

// Twin: b gets the same values as a (both channels of a tone alike); a
// template parameter so each case stays a plain loop for the vectorizer.
template <bool First, bool Twin>
void addSineTo(double* __restrict a, double* __restrict b, const SineSteps& k, double ampSin,
               double ampCos) {
  constexpr std::size_t L = kLanes;
  const auto store = [&](std::size_t i, double v) {
    put<First>(a, i, v);
    if constexpr (Twin) put<First>(b, i, v);
  };
  // sin(p + j w) = sin p cos jw + cos p sin jw for the first two frames of
  // every lane.
  double s0[L], s1[L];
  for (std::size_t l = 0; l < L; ++l) {
    s0[l] = ampSin * k.cos[l] + ampCos * k.sin[l];
    s1[l] = ampSin * k.cos[L + l] + ampCos * k.sin[L + l];
  }
  const double c = k.twiceCos;
  for (std::size_t l = 0; l < L; ++l) {
    store(l, s0[l]);
    store(L + l, s1[l]);
  }
  for (std::size_t m = 2; m < kPeriod / L; ++m)
    for (std::size_t l = 0; l < L; ++l) {
      const double v = c * s1[l] - s0[l];
      s0[l] = s1[l];
      s1[l] = v;
      store(m * L + l, v);
    }
}

void addSineImpl(double* a, double* b, const SineSteps& k, double ampSin, double ampCos,
                 bool first) {
  if (first && b)
    addSineTo<true, true>(a, b, k, ampSin, ampCos);
  else if (first)
    addSineTo<true, false>(a, b, k, ampSin, ampCos);
  else if (b)
    addSineTo<false, true>(a, b, k, ampSin, ampCos);
  else
    addSineTo<false, false>(a, b, k, ampSin, ampCos);
}

void addTableImpl(double* __restrict a, double* __restrict b, TableLevel level, uint64_t phase,
                  uint64_t step, double amp, bool first) {
  // Where each frame falls, then the points around it: two loops the
  // vectorizer takes (the second with gathers).
  int32_t index[kPeriod];
  double v[kPeriod];
  for (std::size_t j = 0; j < kPeriod; ++j) {
    index[j] = levelIndex(level, phase + j * step);
    v[j] = levelFraction(level, phase + j * step);
  }
  const float* t = level.points;
  for (std::size_t j = 0; j < kPeriod; ++j) {
    const int32_t i = index[j];
    v[j] = amp * lagrange(v[j], t[i - 1], t[i], t[i + 1], t[i + 2]);
  }
  for (double* out : {a, b}) {
    if (!out) continue;
    if (first)
      for (std::size_t j = 0; j < kPeriod; ++j) out[j] = v[j];
    else
      for (std::size_t j = 0; j < kPeriod; ++j) out[j] += v[j];
  }
}

template <bool First>
void addAtTo(double* __restrict a, const uint64_t* __restrict phase, std::size_t n,
             const TableLevel* level, double amp) {
  if (!level) {
    for (std::size_t j = 0; j < n; ++j) put<First>(a, j, amp * math::sinPhase(phase[j]));
    return;
  }
  const TableLevel l = *level;
  const float* t = l.points;
  for (std::size_t j = 0; j < n; ++j) {
    const int32_t i = levelIndex(l, phase[j]);
    put<First>(a, j, amp * lagrange(levelFraction(l, phase[j]), t[i - 1], t[i], t[i + 1], t[i + 2]));
  }
}

void addAtImpl(double* a, const uint64_t* phase, std::size_t n, const TableLevel* level, double amp,
               bool first) {
  if (first)
    addAtTo<true>(a, phase, n, level, amp);
  else
    addAtTo<false>(a, phase, n, level, amp);
}

void rampImpl(float* __restrict out, int n, float a, float b, int d, Kernels::Ramp op) {
  switch (op) {
    case Kernels::Ramp::Set:
      for (int i = 0; i < n; ++i) out[i] = a + b * static_cast<float>(d + i);
      break;
    case Kernels::Ramp::Min:
      for (int i = 0; i < n; ++i) {
        const float v = a + b * static_cast<float>(d + i);
        out[i] = v < out[i] ? v : out[i];
      }
      break;
    case Kernels::Ramp::Times:
      for (int i = 0; i < n; ++i) out[i] *= a + b * static_cast<float>(d + i);
      break;
  }
}

template <bool First>
inline void putF(float* out, std::size_t i, float v) {
  if constexpr (First)
    out[i] = v;
  else
    out[i] += v;
}

template <bool First>
void mixTo(const float* __restrict a, const float* __restrict b, const float* __restrict g,
           float left, float right, std::size_t n, uint32_t channels, float* __restrict mix) {
  if (channels == 1) {
    if (g)
      for (std::size_t k = 0; k < n; ++k) putF<First>(mix, k, a[k] * (g[k] * left));
    else
      for (std::size_t k = 0; k < n; ++k) putF<First>(mix, k, a[k] * left);
    return;
  }
  if (g) {
    for (std::size_t k = 0; k < n; ++k) {
      putF<First>(mix, 2 * k, a[k] * (g[k] * left));
      putF<First>(mix, 2 * k + 1, b[k] * (g[k] * right));
    }
  } else {
    for (std::size_t k = 0; k < n; ++k) {
      putF<First>(mix, 2 * k, a[k] * left);
      putF<First>(mix, 2 * k + 1, b[k] * right);
    }
  }
}

void mixImpl(const float* a, const float* b, const float* g, float left, float right,
             std::size_t n, uint32_t channels, bool first, float* mix) {
  if (first)
    mixTo<true>(a, b, g, left, right, n, channels, mix);
  else
    mixTo<false>(a, b, g, left, right, n, channels, mix);
}

// One sample as a word: to the nearest, halves to even, as every build's
// conversion does (the voice's bounds keep v within 32 bits), clipped.
inline void putS16(uint8_t* out, float v) {
  const int32_t w = __builtin_irintf(v);
  const int16_t q = static_cast<int16_t>(w < -32768 ? -32768 : w > 32767 ? 32767 : w);
  if constexpr (std::endian::native == std::endian::little) {
    __builtin_memcpy(out, &q, 2);
  } else {
    const uint16_t u = static_cast<uint16_t>(q);
    out[0] = static_cast<uint8_t>(u & 0xFF);
    out[1] = static_cast<uint8_t>(u >> 8);
  }
}

template <bool Dithered>
void mixS16To(const float* __restrict a, const float* __restrict b, const float* __restrict g,
              float left, float right, std::size_t n, uint32_t channels, const float* __restrict dither,
              uint8_t* __restrict out) {
  if (channels == 1) {
    for (std::size_t k = 0; k < n; ++k) {
      float v = a[k] * (g[k] * left);
      if constexpr (Dithered) v += dither[k];
      putS16(out + 2 * k, v);
    }
    return;
  }
  for (std::size_t k = 0; k < n; ++k) {
    float l = a[k] * (g[k] * left), r = b[k] * (g[k] * right);
    if constexpr (Dithered) {
      l += dither[2 * k];
      r += dither[2 * k + 1];
    }
    putS16(out + 4 * k, l);
    putS16(out + 4 * k + 2, r);
  }
}

void mixS16Impl(const float* a, const float* b, const float* g, float left, float right,
                std::size_t n, uint32_t channels, const float* dither, uint8_t* out) {
  if (dither)
    mixS16To<true>(a, b, g, left, right, n, channels, dither, out);
  else
    mixS16To<false>(a, b, g, left, right, n, channels, nullptr, out);
}

template <bool Dithered>
void writeS16To(const float* __restrict x, std::size_t n, const float* __restrict dither,
                uint8_t* __restrict out) {
  std::size_t i = 0;
#if defined(__AVX2__)
  // Sixteen samples at a time with the vector unit's own rounding and
  // saturating narrowing: the values of the loop below.
  for (; i + 16 <= n; i += 16) {
    __m256 a = _mm256_loadu_ps(x + i), b = _mm256_loadu_ps(x + i + 8);
    if constexpr (Dithered) {
      a = _mm256_add_ps(a, _mm256_loadu_ps(dither + i));
      b = _mm256_add_ps(b, _mm256_loadu_ps(dither + i + 8));
    }
    const __m256i words =
        _mm256_permute4x64_epi64(_mm256_packs_epi32(_mm256_cvtps_epi32(a), _mm256_cvtps_epi32(b)), 0xD8);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 2 * i), words);
  }
#endif
  for (; i < n; ++i) {
    float v = x[i];
    if constexpr (Dithered) v += dither[i];
    putS16(out + 2 * i, v);
  }
}

void writeS16Impl(const float* x, std::size_t n, const float* dither, uint8_t* out) {
  if (dither)
    writeS16To<true>(x, n, dither, out);
  else
    writeS16To<false>(x, n, nullptr, out);
}
