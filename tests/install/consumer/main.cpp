// Renders 50 ms of 1000 Hz to the WAV file named by the argument and
// checks the file's header. Exit 0 when everything is as expected.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include <tonegen/ToneGen.h>

namespace {

// Reads four bytes, lowest first. They pass through uint8_t because char may be signed, and a byte
// such as 0x80 would otherwise set the higher bits too. The caller must make sure that At + 3 is
// inside the string.
uint32_t Le32(const std::string& B, std::size_t At) {
  return static_cast<uint32_t>(static_cast<uint8_t>(B[At])) |
         static_cast<uint32_t>(static_cast<uint8_t>(B[At + 1])) << 8 |
         static_cast<uint32_t>(static_cast<uint8_t>(B[At + 2])) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(B[At + 3])) << 24;
}
uint16_t Le16(const std::string& B, std::size_t At) {
  return static_cast<uint16_t>(static_cast<uint8_t>(B[At]) | static_cast<uint8_t>(B[At + 1]) << 8);
}

// Returns 1 so that main can report and leave in one statement.
int Fail(const char* What) {
  std::fprintf(stderr, "consumer: %s\n", What);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return Fail("usage: consumer FILE.wav");
  tonegen::TToneGen Tone;
  Tone.SetFrequency(1000);
  Tone.SetDuration(50);
  Tone.Prepare();
  if (!Tone.ExportFile(argv[1])) return Fail("ExportFile failed");

  std::ifstream In(argv[1], std::ios::binary);
  // The extra parentheses around the first iterator keep this from being parsed as a function
  // declaration.
  const std::string B((std::istreambuf_iterator<char>(In)), std::istreambuf_iterator<char>());
  // 2 * 96000 * 50 / 1000 = 9600 bytes.
  const uint32_t DataSize = 2 * 96000 * 50 / 1000;  // 16-bit mono, 96000/s
  // 44 + 9600 + 32 = 9676 bytes. This check comes first because the reads below rely on the header
  // being there.
  if (B.size() != 44 + DataSize + 32) return Fail("wrong file size");
  if (B.compare(0, 4, "RIFF") || B.compare(8, 4, "WAVE") || B.compare(12, 4, "fmt ") ||
      B.compare(36, 4, "data"))
    return Fail("chunk identifiers");
  // 9636 leaves out the first 8 bytes and the 32 bytes after the samples.
  if (Le32(B, 4) != DataSize + 36) return Fail("RIFF size");
  if (Le32(B, 16) != 16 || Le16(B, 20) != 1) return Fail("format chunk size or PCM tag");
  if (Le16(B, 22) != 1 || Le32(B, 24) != 96000 || Le32(B, 28) != 192000 || Le16(B, 32) != 2 ||
      Le16(B, 34) != 16)
    return Fail("format fields");
  if (Le32(B, 40) != DataSize) return Fail("data size");
  std::puts("consumer: ok");
  return 0;
}
