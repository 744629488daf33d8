// Plays a looping tone through the sound server until its input ends, and
// answers each line it reads with the count of underflows so far: a
// player a test can freeze (SIGSTOP) while the server plays its queue dry.
#include <iostream>
#include <string>

#include "WaveImages.h"
#include "platform/sound/Sound.h"

int main() {
  using namespace platform::sound;
  const auto image = testsupport::MakeCosine(1000, 48000, 4800);
  if (!PlaySound(image.data(), SND_ASYNC | SND_LOOP | SND_MEMORY)) return 1;
  std::string line;
  while (std::getline(std::cin, line)) std::cout << Underflows() << std::endl;
  PlaySound(nullptr, SND_SYNC);
  return 0;
}
