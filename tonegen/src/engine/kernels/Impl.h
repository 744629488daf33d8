// The engine's kernels as plain loops for the vectorizer. Included once
// per instruction set, inside that file's anonymous namespace, after
// Kernels.h and Math.h: nothing here may be shared between the builds
// (no templates or inline functions of other headers but the always-inlined
// sine), so no build's code can stand in for another's.

// Adds v to out[i] (or sets it, for the first tone of a period or voice).
template <bool First, class T>
inline void Put(T* out, std::size_t i, T v) {
  if constexpr (First)
    out[i] = v;
  else
    out[i] += v;
}

// BothChannels: b gets the same values as a (both channels of a tone alike); a
// template parameter so each case stays a plain loop for the vectorizer.
template <bool First, bool BothChannels>
void AddSineTo(double* __restrict a, double* __restrict b, const SineSteps& k, double ampSin,
               double ampCos) {
  constexpr std::size_t L = kLanes;
  const auto store = [&](std::size_t i, double v) {
    Put<First>(a, i, v);
    if constexpr (BothChannels) Put<First>(b, i, v);
  };
  // sin(p + j w) = sin p cos jw + cos p sin jw for the first two frames of
  // every lane.
  double s0[L], s1[L];
  for (std::size_t l = 0; l < L; ++l) {
    s0[l] = ampSin * k.Cos[l] + ampCos * k.Sin[l];
    s1[l] = ampSin * k.Cos[L + l] + ampCos * k.Sin[L + l];
  }
  const double c = k.TwiceCos;
  for (std::size_t l = 0; l < L; ++l) {
    store(l, s0[l]);
    store(L + l, s1[l]);
  }
#if defined(__AVX2__)
  // Sixteen lanes at a time, so that their recurrences stay in registers:
  // the values of the loop below.
  const __m256d vc = _mm256_set1_pd(c);
  const auto put4 = [&](std::size_t i, __m256d v) {
    for (double* o : {a, b}) {
      if (o == b && !BothChannels) continue;
      _mm256_storeu_pd(o + i, First ? v : _mm256_add_pd(_mm256_loadu_pd(o + i), v));
    }
  };
  for (std::size_t g = 0; g < L; g += 16) {
    __m256d p[4], q[4];
    for (int j = 0; j < 4; ++j) {
      p[j] = _mm256_loadu_pd(s0 + g + 4 * j);
      q[j] = _mm256_loadu_pd(s1 + g + 4 * j);
    }
    for (std::size_t m = 2; m < kPeriod / L; ++m)
      for (int j = 0; j < 4; ++j) {
        const __m256d v = _mm256_sub_pd(_mm256_mul_pd(vc, q[j]), p[j]);
        p[j] = q[j];
        q[j] = v;
        put4(m * L + g + 4 * j, v);
      }
  }
#else
  for (std::size_t m = 2; m < kPeriod / L; ++m)
    for (std::size_t l = 0; l < L; ++l) {
      const double v = c * s1[l] - s0[l];
      s0[l] = s1[l];
      s1[l] = v;
      store(m * L + l, v);
    }
#endif
}

void AddSineImpl(double* a, double* b, const SineSteps& k, double ampSin, double ampCos,
                 Into into) {
  const bool first = into == Into::Silence;
  if (first && b)
    AddSineTo<true, true>(a, b, k, ampSin, ampCos);
  else if (first)
    AddSineTo<true, false>(a, b, k, ampSin, ampCos);
  else if (b)
    AddSineTo<false, true>(a, b, k, ampSin, ampCos);
  else
    AddSineTo<false, false>(a, b, k, ampSin, ampCos);
}

// Four lanes of a glide: element-wise IEEE operations on every target, as
// the pink sections' vectors below.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"
typedef double GlideVector __attribute__((vector_size(32)));
__attribute__((always_inline)) inline GlideVector LoadGlide(const double* p) {
  GlideVector v;
  __builtin_memcpy(&v, p, sizeof v);
  return v;
}
__attribute__((always_inline)) inline void StoreGlide(double* p, GlideVector v) {
  __builtin_memcpy(p, &v, sizeof v);
}

// The phase at frame j of a stretch whose step rises by `rise` a frame.
inline uint64_t GlidePhase(uint64_t phase, uint64_t step, uint64_t rise, uint64_t j) {
  return phase + j * step + rise * (j * (j - 1) / 2);
}

// Frame m L + l of a glide is lane l's u[m] times q[m]: u[m] the lane's
// first frame turned m times by its first round's rotation (a fixed
// rotation, by the recurrence), q[m] = r^(m (m - 1) / 2), r the rotation of
// L^2 rises, the same for every lane. The first round and its rotations are
// exact, or handed on by the stretch before (corrected by the difference of
// the steps, a turn of a small angle); q runs as four chains, each moved on
// by its own rotation, so no one chain of products holds up the lanes.
template <bool First, bool BothChannels>
void AddGlideTo(double* __restrict a, double* __restrict b, std::size_t n, uint64_t phase,
                uint64_t step, uint64_t rise, double amp, GlideLanes* lanes) {
  constexpr std::size_t L = kGlideLanes;
  const auto store = [&](std::size_t i, double v) {
    Put<First>(a, i, v);
    if constexpr (BothChannels) Put<First>(b, i, v);
  };
  if (n < 2 * L) {
    for (std::size_t j = 0; j < n; ++j)
      store(j, amp * math::SinPhase(GlidePhase(phase, step, rise, j)));
    if (lanes) lanes->Valid = false;
    return;
  }
  constexpr uint64_t kQuarter = uint64_t{1} << 62;
  constexpr std::size_t C = 4;  // chains of q
  constexpr std::size_t M = kPeriod / L;
  const std::size_t R = n / L;  // whole rounds
  // y: each lane's first frame (times amp); t: its rotation; q[m] for the
  // rounds from 2 on, and r^R.
  double yr[L], yi[L], tr[L], ti[L];
  double qr[M + C + 1], qi[M + C + 1], byMr = 1, byMi = 0;
  bool exact = !lanes || !lanes->Valid || lanes->Rounds != R;
  if (!exact) {
    // The angles between what was handed on and this stretch's, from the
    // differences of the steps and of the rises: dS l + dR l (l - 1) / 2 at
    // the lanes' first frames, dS L + dR (l L + L (L - 1) / 2) in their
    // rotations, dR L^2 m (m - 1) / 2 in q[m] and dR L^2 R in r^R.
    constexpr double kRadians = math::kTwoPi * 0x1p-64;
    const double dS = kRadians * static_cast<double>(static_cast<int64_t>(step - lanes->Step));
    const double dR = kRadians * static_cast<double>(static_cast<int64_t>(rise - lanes->Rise));
    const double aS = dS < 0 ? -dS : dS, aR = dR < 0 ? -dR : dR;
    // Small enough for cos x = 1 - x^2 / 2 and sin x = x - x^3 / 6 to the
    // last bit.
    exact = !(aS * L + aR * (L * L * (M + 1) * M / 2) < 1e-4);
    const auto turn = [](double& re, double& im, double x) {
      const double x2 = x * x, c = 1.0 - x2 * 0.5, s = x - x * x2 * (1.0 / 6.0);
      const double nr = re * c - im * s, ni = re * s + im * c;
      re = nr;
      im = ni;
    };
    // (Turns by no angle are skipped: the same inputs always take the same
    // way, so every build still gives the same bytes.)
    const bool moved = dS != 0 || dR != 0;
    for (std::size_t l = 0; l < L; ++l) {
      const double x = static_cast<double>(l), tri = static_cast<double>(l * (l - 1) / 2);
      yr[l] = lanes->Re[l];
      yi[l] = lanes->Im[l];
      tr[l] = lanes->TurnRe[l];
      ti[l] = lanes->TurnIm[l];
      if (!moved) continue;
      turn(yr[l], yi[l], x * dS + tri * dR);
      turn(tr[l], ti[l],
           static_cast<double>(L) * dS +
               (x * static_cast<double>(L) + static_cast<double>(L * (L - 1) / 2)) * dR);
    }
    const double dQ = dR * static_cast<double>(L * L);
    for (std::size_t m = 2; m <= M + 1; ++m) {
      qr[m] = lanes->QRe[m];
      qi[m] = lanes->QIm[m];
      if (dR != 0) turn(qr[m], qi[m], dQ * static_cast<double>(m * (m - 1) / 2));
    }
    byMr = lanes->ByMRe;
    byMi = lanes->ByMIm;
    if (dR != 0) turn(byMr, byMi, dQ * static_cast<double>(R));
  }
  if (exact) {
    // q[2 .. 5], the chains' first rotations q[m + 4] / q[m] = r^(4 m + 6),
    // r^16 that moves those on, r^R, and the lanes' first frames and
    // rotations: the sines of all, then their cosines.
    constexpr std::size_t kQ = 0, kTurns = C, kBy16 = 2 * C, kByM = 2 * C + 1;
    constexpr std::size_t kSeeds = 2 * C + 4;  // padded to whole vectors
    constexpr std::size_t kAll = kSeeds + 2 * L;
    uint64_t at[2 * kAll];
    double v[2 * kAll];
    const auto put = [&](std::size_t i, uint64_t p) {
      at[i] = p;
      at[kAll + i] = p + kQuarter;
    };
    const uint64_t r = rise * (L * L);
    for (uint64_t k = 0; k < C; ++k) {
      const uint64_t m = 2 + k;
      put(kQ + k, r * (m * (m - 1) / 2));
      put(kTurns + k, r * (4 * m + 6));
    }
    put(kBy16, r * 16);
    put(kByM, r * R);
    put(kByM + 1, 0);
    put(kByM + 2, 0);
    for (std::size_t l = 0; l < L; ++l) {
      const uint64_t p0 = GlidePhase(phase, step, rise, l),
                     p1 = GlidePhase(phase, step, rise, L + l);
      put(kSeeds + l, p0);
      put(kSeeds + L + l, p1 - p0);
    }
    for (std::size_t i = 0; i < 2 * kAll; ++i) v[i] = math::SinPhase(at[i]);
    const double* cosine = v + kAll;
    for (std::size_t l = 0; l < L; ++l) {
      yr[l] = amp * cosine[kSeeds + l];
      yi[l] = amp * v[kSeeds + l];
      tr[l] = cosine[kSeeds + L + l];
      ti[l] = v[kSeeds + L + l];
    }
    byMr = cosine[kByM];
    byMi = v[kByM];
    double cr[C], ci[C], wr[C], wi[C];
    for (std::size_t k = 0; k < C; ++k) {
      cr[k] = cosine[kQ + k];
      ci[k] = v[kQ + k];
      wr[k] = cosine[kTurns + k];
      wi[k] = v[kTurns + k];
    }
    const double sr = cosine[kBy16], si = v[kBy16];
    for (std::size_t m = 2; m <= M + 1; m += C)
      for (std::size_t k = 0; k < C; ++k) {
        qr[m + k] = cr[k];
        qi[m + k] = ci[k];
        const double nr = cr[k] * wr[k] - ci[k] * wi[k], ni = cr[k] * wi[k] + ci[k] * wr[k];
        const double mr = wr[k] * sr - wi[k] * si, mi = wr[k] * si + wi[k] * sr;
        cr[k] = nr;
        ci[k] = ni;
        wr[k] = mr;
        wi[k] = mi;
      }
  }
  double pr[L], pi[L], ur[L], ui[L], c[L];
  for (std::size_t l = 0; l < L; ++l) {
    pr[l] = yr[l];
    pi[l] = yi[l];
    ur[l] = yr[l] * tr[l] - yi[l] * ti[l];
    ui[l] = yr[l] * ti[l] + yi[l] * tr[l];
    c[l] = 2.0 * tr[l];
    store(l, pi[l]);
    store(L + l, ui[l]);
  }
  // The rounds in vectors of four lanes, as many lanes at a time as the
  // build's registers hold (the same operations on each lane either way).
#if defined(__AVX512F__)
  constexpr std::size_t V = 4;
#elif defined(__AVX2__)
  constexpr std::size_t V = 2;
#else
  constexpr std::size_t V = 1;
#endif
  static_assert(L % (4 * V) == 0);
  const std::size_t m = n / L;  // the rounds done below end before m
  for (std::size_t g = 0; g < L; g += 4 * V) {
    GlideVector vpr[V], vpi[V], vur[V], vui[V], vc[V];
    for (std::size_t j = 0; j < V; ++j) {
      vpr[j] = LoadGlide(pr + g + 4 * j);
      vpi[j] = LoadGlide(pi + g + 4 * j);
      vur[j] = LoadGlide(ur + g + 4 * j);
      vui[j] = LoadGlide(ui + g + 4 * j);
      vc[j] = LoadGlide(c + g + 4 * j);
    }
    for (std::size_t k = 2; k < m; ++k) {
      const GlideVector wr = {qr[k], qr[k], qr[k], qr[k]}, wi = {qi[k], qi[k], qi[k], qi[k]};
      for (std::size_t j = 0; j < V; ++j) {
        const GlideVector nr = vc[j] * vur[j] - vpr[j];
        const GlideVector ni = vc[j] * vui[j] - vpi[j];
        vpr[j] = vur[j];
        vpi[j] = vui[j];
        vur[j] = nr;
        vui[j] = ni;
        const GlideVector y = ni * wr + nr * wi;
        double* to = a + k * L + g + 4 * j;
        StoreGlide(to, First ? y : LoadGlide(to) + y);
        if constexpr (BothChannels) {
          to = b + k * L + g + 4 * j;
          StoreGlide(to, First ? y : LoadGlide(to) + y);
        }
      }
    }
    for (std::size_t j = 0; j < V; ++j) {
      StoreGlide(pr + g + 4 * j, vpr[j]);
      StoreGlide(pi + g + 4 * j, vpi[j]);
      StoreGlide(ur + g + 4 * j, vur[j]);
      StoreGlide(ui + g + 4 * j, vui[j]);
    }
  }
  // The round after: the rest of this stretch, or the first round of the
  // next, handed on with each lane's rotation then, t r^R.
  const bool handOn = lanes && n % L == 0;
  if (handOn) {
    const double wr = qr[m], wi = qi[m], sr = byMr, si = byMi;
    for (std::size_t l = 0; l < L; ++l) {
      const double nr = c[l] * ur[l] - pr[l];
      const double ni = c[l] * ui[l] - pi[l];
      lanes->Re[l] = nr * wr - ni * wi;
      lanes->Im[l] = ni * wr + nr * wi;
      lanes->TurnRe[l] = tr[l] * sr - ti[l] * si;
      lanes->TurnIm[l] = tr[l] * si + ti[l] * sr;
    }
  }
  for (std::size_t l = 0; m * L + l < n; ++l) {
    const double nr = c[l] * ur[l] - pr[l];
    const double ni = c[l] * ui[l] - pi[l];
    store(m * L + l, ni * qr[m] + nr * qi[m]);
  }
  if (handOn)
    for (std::size_t k = 2; k <= M + 1; ++k) {
      lanes->QRe[k] = qr[k];
      lanes->QIm[k] = qi[k];
    }
  if (lanes) {
    lanes->ByMRe = byMr;
    lanes->ByMIm = byMi;
    lanes->Valid = handOn;
    lanes->Rounds = R;
    lanes->Step = step + n * rise;
    lanes->Rise = rise;
  }
}

void AddGlideImpl(double* a, double* b, std::size_t n, uint64_t phase, uint64_t step, uint64_t rise,
                  double amp, Into into, GlideLanes* lanes) {
  const bool first = into == Into::Silence;
  if (first && b)
    AddGlideTo<true, true>(a, b, n, phase, step, rise, amp, lanes);
  else if (first)
    AddGlideTo<true, false>(a, b, n, phase, step, rise, amp, lanes);
  else if (b)
    AddGlideTo<false, true>(a, b, n, phase, step, rise, amp, lanes);
  else
    AddGlideTo<false, false>(a, b, n, phase, step, rise, amp, lanes);
}
#pragma GCC diagnostic pop

// x[j] = amp times the level's points around index[j] interpolated at the
// fraction x[j], for j < n.
void Interpolate(const float* __restrict t, const int32_t* __restrict index, double* __restrict x,
                 std::size_t n, double amp) {
  std::size_t j = 0;
#if defined(__AVX2__)
  // Four frames at a time: each one's four points in one load, turned into
  // a vector per point; then Lagrange() lane by lane.
  const __m256d one = _mm256_set1_pd(1.0), two = _mm256_set1_pd(2.0), half = _mm256_set1_pd(0.5);
  const __m256d sixth = _mm256_set1_pd(1.0 / 6.0), vamp = _mm256_set1_pd(amp);
  const __m256d negative = _mm256_set1_pd(-0.0);
  for (; j + 4 <= n; j += 4) {
    __m128 r0 = _mm_loadu_ps(t + index[j] - 1), r1 = _mm_loadu_ps(t + index[j + 1] - 1);
    __m128 r2 = _mm_loadu_ps(t + index[j + 2] - 1), r3 = _mm_loadu_ps(t + index[j + 3] - 1);
    _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
    const __m256d ym = _mm256_cvtps_pd(r0), y0 = _mm256_cvtps_pd(r1);
    const __m256d y1 = _mm256_cvtps_pd(r2), y2 = _mm256_cvtps_pd(r3);
    const __m256d f = _mm256_loadu_pd(x + j);
    const __m256d xm1 = _mm256_sub_pd(f, one), xm2 = _mm256_sub_pd(f, two),
                  xp1 = _mm256_add_pd(f, one);
    const __m256d p01 = _mm256_mul_pd(f, xm1), q12 = _mm256_mul_pd(xp1, xm2);
    const __m256d cm = _mm256_mul_pd(_mm256_xor_pd(_mm256_mul_pd(p01, xm2), negative), sixth);
    const __m256d c0 = _mm256_mul_pd(_mm256_mul_pd(q12, xm1), half);
    const __m256d c1 = _mm256_mul_pd(_mm256_xor_pd(_mm256_mul_pd(q12, f), negative), half);
    const __m256d c2 = _mm256_mul_pd(_mm256_mul_pd(p01, xp1), sixth);
    const __m256d sum =
        _mm256_add_pd(_mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(cm, ym), _mm256_mul_pd(c0, y0)),
                                    _mm256_mul_pd(c1, y1)),
                      _mm256_mul_pd(c2, y2));
    _mm256_storeu_pd(x + j, _mm256_mul_pd(vamp, sum));
  }
#endif
  for (; j < n; ++j) {
    const int32_t i = index[j];
    x[j] = amp * Lagrange(x[j], t[i - 1], t[i], t[i + 1], t[i + 2]);
  }
}

void AddTableImpl(double* __restrict a, double* __restrict b, TableLevel level, uint64_t phase,
                  uint64_t step, double amp, Into into) {
  const bool first = into == Into::Silence;
  // Where each frame falls, then the points around it.
  int32_t index[kPeriod];
  double v[kPeriod];
  // phase + j step, by additions (the same, modulo 2^64).
  uint64_t at = phase;
  for (std::size_t j = 0; j < kPeriod; ++j) {
    index[j] = LevelIndex(level, at);
    v[j] = LevelFraction(level, at);
    at += step;
  }
  Interpolate(level.Points, index, v, kPeriod, amp);
  for (double* out : {a, b}) {
    if (!out) continue;
    if (first)
      for (std::size_t j = 0; j < kPeriod; ++j) out[j] = v[j];
    else
      for (std::size_t j = 0; j < kPeriod; ++j) out[j] += v[j];
  }
}

void WavesAtImpl(double* __restrict a, const uint64_t* __restrict phase, std::size_t n,
                 const TableLevel* level, double amp) {
  if (!level) {
    for (std::size_t j = 0; j < n; ++j) a[j] = amp * math::SinPhase(phase[j]);
    return;
  }
  const TableLevel l = *level;
  int32_t index[kPeriod];
  for (std::size_t done = 0; done < n; done += kPeriod) {
    const std::size_t m = n - done < kPeriod ? n - done : kPeriod;
    for (std::size_t j = 0; j < m; ++j) {
      index[j] = LevelIndex(l, phase[done + j]);
      a[done + j] = LevelFraction(l, phase[done + j]);
    }
    Interpolate(l.Points, index, a + done, m, amp);
  }
}

// One term over n frames: out[i] = v[i], out[i] = min(out[i], v[i]) or
// out[i] *= v[i].
void ApplyTerm(float* __restrict out, std::size_t n, const GainTerm& t) {
  const float a = t.A, b = t.B;
  const int32_t d = t.D;
  const int32_t count = static_cast<int32_t>(n);
  switch (t.Op) {
    case GainOp::Set:
      for (int32_t i = 0; i < count; ++i) out[i] = a + b * static_cast<float>(d + i);
      break;
    case GainOp::Min:
      for (int32_t i = 0; i < count; ++i) {
        const float v = a + b * static_cast<float>(d + i);
        out[i] = v < out[i] ? v : out[i];
      }
      break;
    case GainOp::Times:
      for (int32_t i = 0; i < count; ++i) out[i] *= a + b * static_cast<float>(d + i);
      break;
  }
}

void GainsImpl(const GainTerm* terms, int count, std::size_t n, float* g) {
  for (int t = 0; t < count; ++t) ApplyTerm(g, n, terms[t]);
}

template <bool First>
void MixTo(const float* __restrict a, const float* __restrict b, const float* __restrict g,
           float left, float right, std::size_t n, uint32_t channels, float* __restrict mix) {
  if (channels == 1) {
    if (g)
      for (std::size_t k = 0; k < n; ++k) Put<First>(mix, k, a[k] * (g[k] * left));
    else
      for (std::size_t k = 0; k < n; ++k) Put<First>(mix, k, a[k] * left);
    return;
  }
  if (g) {
    for (std::size_t k = 0; k < n; ++k) {
      Put<First>(mix, 2 * k, a[k] * (g[k] * left));
      Put<First>(mix, 2 * k + 1, b[k] * (g[k] * right));
    }
  } else {
    for (std::size_t k = 0; k < n; ++k) {
      Put<First>(mix, 2 * k, a[k] * left);
      Put<First>(mix, 2 * k + 1, b[k] * right);
    }
  }
}

void MixImpl(const float* a, const float* b, const float* g, float left, float right, std::size_t n,
             uint32_t channels, Into into, float* mix) {
  if (into == Into::Silence)
    MixTo<true>(a, b, g, left, right, n, channels, mix);
  else
    MixTo<false>(a, b, g, left, right, n, channels, mix);
}

// One sample as a word: to the nearest, halves to even, as every build's
// conversion does (the voice's bounds keep v within 32 bits), clipped.
inline void PutS16(uint8_t* out, float v) {
#if defined(__clang__)
  // clang has no irintf: rint (to nearest, halves to even), then a
  // conversion that is exact.
  const int32_t w = static_cast<int32_t>(__builtin_rintf(v));
#else
  const int32_t w = __builtin_irintf(v);
#endif
  const int16_t q = static_cast<int16_t>(w < -32768 ? -32768 : w > 32767 ? 32767 : w);
  if constexpr (std::endian::native == std::endian::little) {
    __builtin_memcpy(out, &q, 2);
  } else {
    const uint16_t u = static_cast<uint16_t>(q);
    out[0] = static_cast<uint8_t>(u & 0xFF);
    out[1] = static_cast<uint8_t>(u >> 8);
  }
}

#if defined(__AVX2__)
// Sixteen words from two vectors of samples in order, by the vector unit's
// rounding and saturating narrowing: the values of PutS16.
inline void PutS16x16(uint8_t* out, __m256 x0, __m256 x1, const float* dither, bool dithered) {
  if (dithered) {
    x0 = _mm256_add_ps(x0, _mm256_loadu_ps(dither));
    x1 = _mm256_add_ps(x1, _mm256_loadu_ps(dither + 8));
  }
  const __m256i words = _mm256_permute4x64_epi64(
      _mm256_packs_epi32(_mm256_cvtps_epi32(x0), _mm256_cvtps_epi32(x1)), 0xD8);
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), words);
}
#endif

#if defined(__AVX2__)
// The gain of the terms eight frames at a time: each term's frame numbers
// as floats, moved on by 8 (whole numbers far below 2^24: exact).
struct Gain8 {
  __m256 a[kMaxGainTerms], b[kMaxGainTerms], x[kMaxGainTerms];
  GainOp op[kMaxGainTerms];
  int count;
  Gain8(const GainTerm* terms, int n) : count(n) {
    const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    for (int t = 0; t < n; ++t) {
      a[t] = _mm256_set1_ps(terms[t].A);
      b[t] = _mm256_set1_ps(terms[t].B);
      x[t] = _mm256_cvtepi32_ps(_mm256_add_epi32(_mm256_set1_epi32(terms[t].D), lanes));
      op[t] = terms[t].Op;
    }
  }
  __m256 next() {
    const __m256 eight = _mm256_set1_ps(8.0f);
    __m256 g = _mm256_add_ps(a[0], _mm256_mul_ps(b[0], x[0]));
    x[0] = _mm256_add_ps(x[0], eight);
    for (int t = 1; t < count; ++t) {
      const __m256 v = _mm256_add_ps(a[t], _mm256_mul_ps(b[t], x[t]));
      x[t] = _mm256_add_ps(x[t], eight);
      // min as v < g ? v : g, lane by lane.
      g = op[t] == GainOp::Min ? _mm256_blendv_ps(g, v, _mm256_cmp_ps(v, g, _CMP_LT_OQ))
                               : _mm256_mul_ps(g, v);
    }
    return g;
  }
};

// The gain of one Set term, eight frames at a time, in registers.
struct Ramp8 {
  __m256 a, b, x;
  explicit Ramp8(const GainTerm& term)
      : a(_mm256_set1_ps(term.A)),
        b(_mm256_set1_ps(term.B)),
        x(_mm256_cvtepi32_ps(_mm256_add_epi32(_mm256_set1_epi32(term.D),
                                              _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7)))) {}
  __m256 next() {
    const __m256 g = _mm256_add_ps(a, _mm256_mul_ps(b, x));
    x = _mm256_add_ps(x, _mm256_set1_ps(8.0f));
    return g;
  }
};

// Eight frames at a time, the channels interleaved by shuffles; returns
// the frames done.
template <bool Dithered, class G>
std::size_t MixS16By8(const float* __restrict a, const float* __restrict b, G gain, float left,
                      float right, std::size_t n, uint32_t channels, const float* __restrict dither,
                      uint8_t* __restrict out) {
  std::size_t k = 0;
  const __m256 vl = _mm256_set1_ps(left), vr = _mm256_set1_ps(right);
  if (channels == 1) {
    for (; k + 16 <= n; k += 16) {
      const __m256 g0 = gain.next(), g1 = gain.next();
      const __m256 x0 = _mm256_mul_ps(_mm256_loadu_ps(a + k), _mm256_mul_ps(g0, vl));
      const __m256 x1 = _mm256_mul_ps(_mm256_loadu_ps(a + k + 8), _mm256_mul_ps(g1, vl));
      PutS16x16(out + 2 * k, x0, x1, Dithered ? dither + k : nullptr, Dithered);
    }
  } else if (a == b && left == right) {
    // Both channels alike: each value twice.
    const __m256i low = _mm256_setr_epi32(0, 0, 1, 1, 2, 2, 3, 3);
    const __m256i high = _mm256_setr_epi32(4, 4, 5, 5, 6, 6, 7, 7);
    for (; k + 8 <= n; k += 8) {
      const __m256 l = _mm256_mul_ps(_mm256_loadu_ps(a + k), _mm256_mul_ps(gain.next(), vl));
      PutS16x16(out + 4 * k, _mm256_permutevar8x32_ps(l, low), _mm256_permutevar8x32_ps(l, high),
                Dithered ? dither + 2 * k : nullptr, Dithered);
    }
  } else {
    for (; k + 8 <= n; k += 8) {
      const __m256 gk = gain.next();
      const __m256 l = _mm256_mul_ps(_mm256_loadu_ps(a + k), _mm256_mul_ps(gk, vl));
      const __m256 r = _mm256_mul_ps(_mm256_loadu_ps(b + k), _mm256_mul_ps(gk, vr));
      const __m256 lo = _mm256_unpacklo_ps(l, r), hi = _mm256_unpackhi_ps(l, r);
      PutS16x16(out + 4 * k, _mm256_permute2f128_ps(lo, hi, 0x20),
                _mm256_permute2f128_ps(lo, hi, 0x31), Dithered ? dither + 2 * k : nullptr,
                Dithered);
    }
  }
  return k;
}
#endif

template <bool Dithered>
void MixS16To(const float* __restrict a, const float* __restrict b, const GainTerm* terms,
              int count, float left, float right, std::size_t n, uint32_t channels,
              const float* __restrict dither, uint8_t* __restrict out) {
  std::size_t k = 0;
#if defined(__AVX2__)
  if (count == 1)
    k = MixS16By8<Dithered>(a, b, Ramp8(terms[0]), left, right, n, channels, dither, out);
  else
    k = MixS16By8<Dithered>(a, b, Gain8(terms, count), left, right, n, channels, dither, out);
#endif
  // The rest (all of it in other builds) through the gains, a stretch at a
  // time.
  constexpr std::size_t kStretch = 256;
  float g[kStretch];
  GainTerm moved[kMaxGainTerms];
  for (; k < n;) {
    const std::size_t m = n - k < kStretch ? n - k : kStretch;
    for (int t = 0; t < count; ++t) {
      moved[t] = terms[t];
      moved[t].D += static_cast<int32_t>(k);
      ApplyTerm(g, m, moved[t]);
    }
    const float* __restrict ak = a + k;
    const float* __restrict bk = b + k;
    if (channels == 1) {
      for (std::size_t j = 0; j < m; ++j) {
        float v = ak[j] * (g[j] * left);
        if constexpr (Dithered) v += dither[k + j];
        PutS16(out + 2 * (k + j), v);
      }
    } else {
      for (std::size_t j = 0; j < m; ++j) {
        float l = ak[j] * (g[j] * left), r = bk[j] * (g[j] * right);
        if constexpr (Dithered) {
          l += dither[2 * (k + j)];
          r += dither[2 * (k + j) + 1];
        }
        PutS16(out + 4 * (k + j), l);
        PutS16(out + 4 * (k + j) + 2, r);
      }
    }
    k += m;
  }
}

void MixS16Impl(const float* a, const float* b, const GainTerm* terms, int count, float left,
                float right, std::size_t n, uint32_t channels, const float* dither, uint8_t* out) {
  if (dither)
    MixS16To<true>(a, b, terms, count, left, right, n, channels, dither, out);
  else
    MixS16To<false>(a, b, terms, count, left, right, n, channels, nullptr, out);
}

template <bool Dithered>
void WriteS16To(const float* __restrict x, std::size_t n, const float* __restrict dither,
                uint8_t* __restrict out) {
  std::size_t i = 0;
#if defined(__AVX2__)
  // Sixteen samples at a time with the vector unit's own rounding and
  // saturating narrowing: the values of the loop below.
  for (; i + 16 <= n; i += 16)
    PutS16x16(out + 2 * i, _mm256_loadu_ps(x + i), _mm256_loadu_ps(x + i + 8),
              Dithered ? dither + i : nullptr, Dithered);
#endif
  for (; i < n; ++i) {
    float v = x[i];
    if constexpr (Dithered) v += dither[i];
    PutS16(out + 2 * i, v);
  }
}

void WriteS16Impl(const float* x, std::size_t n, const float* dither, uint8_t* out) {
  if (dither)
    WriteS16To<true>(x, n, dither, out);
  else
    WriteS16To<false>(x, n, nullptr, out);
}

// Four lanes of the pink sections: element-wise IEEE operations on every
// target (a pair of SSE2 registers, one AVX register, two NEON ones). Never
// passed between functions that are not inlined, so no build's calling
// convention for it matters.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"
typedef double PinkVector __attribute__((vector_size(32)));

__attribute__((always_inline)) inline PinkVector LoadPink(const double* p) {
  PinkVector v;
  __builtin_memcpy(&v, p, sizeof v);
  return v;
}
__attribute__((always_inline)) inline void StorePink(double* p, PinkVector v) {
  __builtin_memcpy(p, &v, sizeof v);
}

// V vectors of four lanes. At step t section l works on block t - l: its
// input is what section l - 1 gave in the step before, held one lane on in
// the rows of that step (lane 0 takes the block's draws). In the steps that
// fill and drain the row, the sections with no block keep their memory.
template <int V>
void PinkBlocks(PinkSections& s, double* io, std::size_t blocks) {
  constexpr int L = 4 * V;
  constexpr int W = L + 4;
  constexpr std::size_t B = kPinkBlock;
  const std::size_t count = static_cast<std::size_t>(s.Count);
  alignas(32) double rows[2][B * W] = {};
  PinkVector zero[V], pole[V], x[V], y[V];
  for (int j = 0; j < V; ++j) {
    zero[j] = LoadPink(s.Zero + 4 * j);
    pole[j] = LoadPink(s.Pole + 4 * j);
    x[j] = LoadPink(s.X + 4 * j);
    y[j] = LoadPink(s.Y + 4 * j);
  }
  const std::size_t steps = blocks + count - 1;
  for (std::size_t t = 0; t < steps; ++t) {
    double* __restrict in = rows[t & 1];
    double* __restrict out = rows[(t + 1) & 1];
    if (t < blocks)
      for (std::size_t k = 0; k < B; ++k) in[k * W] = io[t * B + k];
    const bool edge = t + 1 < count || t >= blocks;
    PinkVector keptX[V] = {}, keptY[V] = {};
    if (edge)
      for (int j = 0; j < V; ++j) {
        keptX[j] = x[j];
        keptY[j] = y[j];
      }
    for (std::size_t k = 0; k < B; ++k)
      for (int j = 0; j < V; ++j) {
        const PinkVector v = LoadPink(in + k * W + 4 * j);
        const PinkVector o = (v - zero[j] * x[j]) + pole[j] * y[j];
        x[j] = v;
        y[j] = o;
        StorePink(out + k * W + 4 * j + 1, o);
      }
    if (edge) {
      double nx[L], ny[L], kx[L], ky[L];
      for (int j = 0; j < V; ++j) {
        StorePink(nx + 4 * j, x[j]);
        StorePink(ny + 4 * j, y[j]);
        StorePink(kx + 4 * j, keptX[j]);
        StorePink(ky + 4 * j, keptY[j]);
      }
      for (std::size_t l = 0; l < static_cast<std::size_t>(L); ++l)
        if (t < l || t - l >= blocks) {
          nx[l] = kx[l];
          ny[l] = ky[l];
        }
      for (int j = 0; j < V; ++j) {
        x[j] = LoadPink(nx + 4 * j);
        y[j] = LoadPink(ny + 4 * j);
      }
    }
    if (t + 1 >= count)
      for (std::size_t k = 0; k < B; ++k) io[(t + 1 - count) * B + k] = out[k * W + count];
  }
  for (int j = 0; j < V; ++j) {
    StorePink(s.X + 4 * j, x[j]);
    StorePink(s.Y + 4 * j, y[j]);
  }
}

void PinkImpl(PinkSections& s, double* io, std::size_t blocks) {
  if (s.Count <= 0 || blocks == 0) return;
  switch ((s.Count + 3) / 4) {
    case 1:
      return PinkBlocks<1>(s, io, blocks);
    case 2:
      return PinkBlocks<2>(s, io, blocks);
    case 3:
      return PinkBlocks<3>(s, io, blocks);
    default:
      return PinkBlocks<4>(s, io, blocks);
  }
}
#pragma GCC diagnostic pop
