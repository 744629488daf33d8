// The engine's kernels built for AVX2; picked only where the
// processor has it. Empty on other targets.
#if defined(__x86_64__)
#include <immintrin.h>

#include <bit>
#include <cstdint>

#include "engine/Math.h"
#include "engine/kernels/Kernels.h"

namespace tonegen::engine::kernels {
namespace {
#include "engine/kernels/Impl.h"

const Kernels kAvx2{"avx2",    AddSineImpl, AddGlideImpl, AddTableImpl, WavesAtImpl,
                    GainsImpl, MixImpl,     MixS16Impl,   WriteS16Impl, PinkImpl};

}  // namespace

const Kernels& Avx2Kernels() { return kAvx2; }

}  // namespace tonegen::engine::kernels
#endif
