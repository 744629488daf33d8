// The engine's kernels as plain loops for the vectorizer. Included once
// per instruction set, inside that file's anonymous namespace, after
// Kernels.h, Math.h and Noise.h: nothing here may be shared between the builds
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

void rampImpl(double* __restrict out, int n, double a, double b, double d, Kernels::Ramp op) {
  switch (op) {
    case Kernels::Ramp::Set:
      for (int i = 0; i < n; ++i) out[i] = a + b * (d + static_cast<double>(i));
      break;
    case Kernels::Ramp::Min:
      for (int i = 0; i < n; ++i) {
        const double v = a + b * (d + static_cast<double>(i));
        out[i] = v < out[i] ? v : out[i];
      }
      break;
    case Kernels::Ramp::Times:
      for (int i = 0; i < n; ++i) out[i] *= a + b * (d + static_cast<double>(i));
      break;
  }
}

template <bool First>
void mixTo(const double* __restrict a, const double* __restrict b, const double* __restrict g,
           double left, double right, std::size_t n, uint32_t channels, double* __restrict mix) {
  if (channels == 1) {
    for (std::size_t k = 0; k < n; ++k) put<First>(mix, k, a[k] * g[k] * left);
    return;
  }
  for (std::size_t k = 0; k < n; ++k) {
    put<First>(mix, 2 * k, a[k] * g[k] * left);
    put<First>(mix, 2 * k + 1, b[k] * g[k] * right);
  }
}

void mixImpl(const double* a, const double* b, const double* g, double left, double right,
             std::size_t n, uint32_t channels, bool first, double* mix) {
  if (first)
    mixTo<true>(a, b, g, left, right, n, channels, mix);
  else
    mixTo<false>(a, b, g, left, right, n, channels, mix);
}

void writeS16Impl(const double* __restrict x, std::size_t n, bool dither, uint32_t key,
                  uint32_t sample, uint8_t* __restrict out) {
  constexpr std::size_t kStep = 256;
  for (std::size_t from = 0; from < n; from += kStep) {
    const std::size_t m = n - from < kStep ? n - from : kStep;
    double d[kStep];
    if (dither)
      for (std::size_t i = 0; i < m; ++i)
        d[i] = Dither::at(key, sample + static_cast<uint32_t>(from + i));
    else
      for (std::size_t i = 0; i < m; ++i) d[i] = 0.0;
    int32_t w[kStep];
    for (std::size_t i = 0; i < m; ++i) {
      double v = x[from + i] * 32767.0 + d[i];
      v = v < -32768.0 ? -32768.0 : v;
      v = v > 32767.0 ? 32767.0 : v;
      // Half away from zero: truncate |v| + 1/2.
      w[i] = static_cast<int32_t>(v + __builtin_copysign(0.5, v));
    }
    int16_t q[kStep];
    for (std::size_t i = 0; i < m; ++i) q[i] = static_cast<int16_t>(w[i]);
    if constexpr (std::endian::native == std::endian::little) {
      __builtin_memcpy(out + 2 * from, q, 2 * m);
    } else {
      for (std::size_t i = 0; i < m; ++i) {
        const uint16_t u = static_cast<uint16_t>(q[i]);
        out[2 * (from + i)] = static_cast<uint8_t>(u & 0xFF);
        out[2 * (from + i) + 1] = static_cast<uint8_t>(u >> 8);
      }
    }
  }
}
