// Placeholder: the synthesis lands with its own change.
#include <cstdlib>

#include "Internal.h"
#include "tonegen/ToneGen.h"

namespace tonegen {
namespace detail {
namespace {
TBufferAllocator gAllocator = nullptr;
}
TBufferAllocator SetBufferAllocator(TBufferAllocator Allocator) {
  TBufferAllocator old = gAllocator;
  gAllocator = Allocator;
  return old;
}
void* AllocateBuffer(size_t Size) {
  return gAllocator ? gAllocator(Size) : std::malloc(Size);
}
void FreeBuffer(void* Buffer) { std::free(Buffer); }
}  // namespace detail

void FillWaveHeader(LongBool, LongBool, LongBool, TWaveHeader&, int32_t) {}

LongBool TToneGen::BuildWave(LongBool) { return LFalse; }

}  // namespace tonegen
