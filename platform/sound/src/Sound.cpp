// Placeholder until the real backends land: every call succeeds silently.
#include "platform/sound/Sound.h"

namespace platform::sound {
namespace {
uint32_t gLevel = 0xFFFFFFFFu;
}

bool PlaySound(const void*, uint32_t) { return true; }
bool GetVolume(uint32_t& Word) {
  Word = gLevel;
  return true;
}
bool SetVolume(uint32_t Word) {
  gLevel = Word;
  return true;
}
bool HasSeparateLR() { return true; }

}  // namespace platform::sound
