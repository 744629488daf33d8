// The engine's kernels for the baseline instruction set of the target, and
// the choice between the builds.
#include <atomic>
#include <bit>
#include <cstdint>

#include "common/Cpu.h"
#include "engine/Math.h"
#include "engine/kernels/Kernels.h"

namespace tonegen::engine::kernels {
namespace {
#include "engine/kernels/Impl.h"

const Kernels kPortable{"portable", AddSineImpl, AddGlideImpl, AddTableImpl, WavesAtImpl,
                        GainsImpl,  MixImpl,     MixS16Impl,   WriteS16Impl, PinkImpl};

std::atomic<const Kernels*> pinned{nullptr};

}  // namespace

void SineSteps::SetUp(uint64_t step) {
  for (std::size_t j = 0; j < 2 * kLanes; ++j) {
    Cos[j] = math::CosPhase(j * step);
    Sin[j] = math::SinPhase(j * step);
  }
  TwiceCos = 2.0 * math::CosPhase(kLanes * step);
}

const Kernels& PortableKernels() { return kPortable; }

std::vector<const Kernels*> RunnableKernels() {
  std::vector<const Kernels*> all{&kPortable};
#if defined(__x86_64__)
  if (cpu::Runs(cpu::Level::Avx2)) all.push_back(&Avx2Kernels());
  if (cpu::Runs(cpu::Level::Avx512)) all.push_back(&Avx512Kernels());
#endif
  return all;
}

void UseKernels(const Kernels* kernels) { pinned.store(kernels, std::memory_order_relaxed); }

const Kernels& CurrentKernels() {
  if (const Kernels* k = pinned.load(std::memory_order_relaxed)) return *k;
  static const Kernels* const best = RunnableKernels().back();
  return *best;
}

}  // namespace tonegen::engine::kernels
