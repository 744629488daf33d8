#pragma once
// Kernel bodies shared by the per-instruction-set files. Everything here
// has internal linkage and uses no library templates, so each file
// compiles its own copy for its own instruction set and nothing leaks
// between them.
//
// One header per job; this one gathers them and fills the table of
// kernels for an instruction set.
#include "classic/kernels/Kernels.h"
#include "classic/kernels/Envelope.h"
#include "classic/kernels/Frames.h"
#include "classic/kernels/Lanes.h"
#include "classic/kernels/NoiseJumps.h"
#include "classic/kernels/NoiseMix.h"
#include "classic/kernels/PeriodPlan.h"
#include "classic/kernels/PeriodicMix.h"

namespace {

template <class V>
const tonegen::detail::MixKernels& KernelsOf() {
  using tonegen::detail::kClamp8;
  using tonegen::detail::kSat16;
  static const tonegen::detail::MixKernels k{
      V::Lanes,
      {{AddPeriodic<V, kSat16, false>, AddPeriodic<V, kSat16, true>},
       {AddPeriodic<V, kClamp8, false>, AddPeriodic<V, kClamp8, true>}},
      {{AddValues<V, kSat16, false>, AddValues<V, kSat16, true>},
       {AddValues<V, kClamp8, false>, AddValues<V, kClamp8, true>}},
      {{AddNoise<V, kSat16, false>, AddNoise<V, kSat16, true>},
       {AddNoise<V, kClamp8, false>, AddNoise<V, kClamp8, true>}},
      WriteFrames<V>,
      ShapeFrames<V>,
      PlanPeriods<V>,
      MixAll<V>,
      MixNoise<V>,
      FillNoiseCarry<V>,
      kNoiseCarryLength<V>};
  return k;
}

}  // namespace
