// Writing the image to files: contents, and failures that leave no trace.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "FileSizeLimit.h"
#include "OutputTargets.h"
#include "TempDir.h"
#include "tonegen/ToneGen.h"

using namespace tonegen;
namespace fs = std::filesystem;

namespace {

// A file that cannot be opened gives an empty vector, so a missing export shows up as a wrong
// size. Binary mode keeps the bytes unchanged.
std::vector<uint8_t> ReadAll(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// The top byte is widened to unsigned before the shift; as an int, a value of 0x80 or more would
// be shifted into the sign bit.
uint32_t Le32(const uint8_t* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// Counts direct entries only, so a folder counts as one whatever it holds. A leftover temporary
// file beside the target would raise the number.
size_t EntriesIn(const fs::path& dir) {
  return static_cast<size_t>(std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
}

}  // namespace

TEST(ExportFile, WritesTheWholeBufferWithSpareBytes) {
  testsupport::TempDir dir;
  TToneGen t;
  t.Prepare();
  ASSERT_EQ(t.ExportFile(dir.file("a.wav")), LTrue);
  const auto bytes = ReadAll(dir.file("a.wav"));
  // 100 ms at 96000 frames a second and 2 bytes each make 19200. The check is fatal because the
  // next ones index the bytes and step back 32 from the end.
  ASSERT_EQ(bytes.size(), 44u + 19200u + 32u);
  EXPECT_EQ(Le32(&bytes[40]), 19200u);
  EXPECT_EQ(std::vector<uint8_t>(bytes.end() - 32, bytes.end()), std::vector<uint8_t>(32, 0));
  EXPECT_EQ(bytes, std::vector<uint8_t>(t.GetDataBuffer(), t.GetDataBuffer() + t.BufferSize()));
  EXPECT_EQ(EntriesIn(dir.path()), 1u) << "no temporary file left behind";

  // One byte a sample halves the data to 9600, and silence is now 128, so the spare bytes differ
  // from the 16-bit ones.
  t.SetResolution(tg8Bit);
  t.Prepare();
  ASSERT_EQ(t.ExportFile(dir.file("b.wav")), LTrue);
  const auto b8 = ReadAll(dir.file("b.wav"));
  ASSERT_EQ(b8.size(), 44u + 9600u + 32u);
  EXPECT_EQ(std::vector<uint8_t>(b8.end() - 32, b8.end()), std::vector<uint8_t>(32, 128));
}

TEST(ExportFile, WritesTheLastBuildNotTheCurrentSettings) {
  testsupport::TempDir dir;
  TToneGen t;
  t.Prepare();
  const std::vector<uint8_t> built(t.GetDataBuffer(), t.GetDataBuffer() + t.BufferSize());
  // Changed after the build and before the export: if ExportFile built again, the file would hold
  // 1000 Hz and differ from the saved copy.
  t.SetFrequency(1000);
  ASSERT_EQ(t.ExportFile(dir.file("old.wav")), LTrue);
  EXPECT_EQ(ReadAll(dir.file("old.wav")), built);
}

TEST(ExportFile, ReplacesAnExistingFile) {
  testsupport::TempDir dir;
  const std::string target = dir.file("t.wav");
  // The old file is far longer than the new image of 1996 bytes, so writing over it without
  // cutting it would leave a tail. The temporary stream closes at the end of the statement, before
  // the export.
  std::ofstream(target) << std::string(100000, 'x');
  TToneGen t;
  t.SetDuration(10);
  t.Prepare();
  ASSERT_EQ(t.ExportFile(target), LTrue);
  EXPECT_EQ(fs::file_size(target), static_cast<uintmax_t>(t.BufferSize()));
}

TEST(ExportFile, NoBufferMeansNoFile) {
  testsupport::TempDir dir;
  TToneGen t;
  EXPECT_EQ(t.ExportFile(dir.file("none.wav")), LFalse);
  EXPECT_EQ(EntriesIn(dir.path()), 0u);
}

TEST(ExportFile, FailuresGiveTheirReason) {
  testsupport::TempDir dir;
  fs::create_directory(dir.path() / "folder");
  TToneGen built;
  built.Prepare();
  TToneGen empty;
  // The first case fails for want of an image, the rest because of the path alone. Sharing one
  // built generator also shows that a failed export does not spoil the next.
  const struct {
    TToneGen* tone;
    std::string path;
    std::errc reason;
  } cases[] = {
      {&empty, dir.file("none.wav"), std::errc::no_message_available},
      {&built, "", std::errc::no_such_file_or_directory},
      {&built, dir.file("folder"), std::errc::is_a_directory},
      {&built, dir.file("missing/x.wav"), std::errc::no_such_file_or_directory},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    std::error_code reason;
    EXPECT_EQ(c.tone->ExportFile(c.path, reason), LFalse);
    EXPECT_EQ(reason, std::make_error_code(c.reason)) << reason.message();
  }
  // Starts with an error set, since an untouched empty code would pass the check below without
  // proving anything.
  std::error_code reason = std::make_error_code(std::errc::io_error);
  EXPECT_EQ(built.ExportFile(dir.file("fine.wav"), reason), LTrue);
  EXPECT_FALSE(reason) << "a success clears the reason";
}

TEST(ExportFile, FailuresCreateAndChangeNothing) {
  testsupport::TempDir dir;
  TToneGen t;
  t.Prepare();
  const std::vector<uint8_t> before(t.GetDataBuffer(), t.GetDataBuffer() + t.BufferSize());

  EXPECT_EQ(t.ExportFile(dir.file("missing/x.wav")), LFalse);
  EXPECT_EQ(t.ExportFile(""), LFalse);

  fs::create_directory(dir.path() / "folder");
  EXPECT_EQ(t.ExportFile(dir.file("folder")), LFalse);
  EXPECT_TRUE(fs::is_directory(dir.path() / "folder"));
  EXPECT_EQ(EntriesIn(dir.path() / "folder"), 0u);

  EXPECT_EQ(EntriesIn(dir.path()), 1u) << "only the folder; no temporary file";
  EXPECT_EQ(std::vector<uint8_t>(t.GetDataBuffer(), t.GetDataBuffer() + t.BufferSize()), before);
}

TEST(ExportFile, ShortWriteFailsAndLeavesTheOldFile) {
  testsupport::TempDir dir;
  const std::string target = dir.file("keep.wav");
  std::ofstream(target) << "old";
  TToneGen t;
  t.Prepare();

  LongBool result;
  {
    // The limit is well below the image's 19276 bytes, so the write breaks off partway. The block
    // ends it before the checks, which keeps the rest of the test free of it.
    testsupport::FileSizeLimit limit(4096);
    result = t.ExportFile(target);
  }

  EXPECT_EQ(result, LFalse);
  // The three old bytes show that the target was neither cut short nor partly overwritten by the
  // failed export.
  EXPECT_EQ(ReadAll(target), (std::vector<uint8_t>{'o', 'l', 'd'}));
  EXPECT_EQ(EntriesIn(dir.path()), 1u) << "the partial temporary file is gone";
}

// Devices, FIFOs, private and linked files: written, never harmed.
class ExportTarget : public ::testing::TestWithParam<testsupport::OutputTarget> {};

TEST_P(ExportTarget, WritesTheImageWithoutHarm) {
  testsupport::OutputTargetCase target(GetParam());
  // A target with something missing ends the test here, and it counts as passed.
  if (!target.Missing().empty()) return;
  TToneGen t;
  t.SetDuration(200);
  t.Prepare();
  const auto out = target.Write([&] {
    // The code starts as an error, so a successful export has to clear it for the boolean and the
    // reason to agree.
    std::error_code reason = std::make_error_code(std::errc::interrupted);
    const LongBool written = t.ExportFile(target.Path(), reason);
    // The boolean and the reason always agree.
    return testsupport::WriteOutcome{reason.value(), (written == LTrue) == !reason ? "" : "disagree"};
  });
  EXPECT_EQ(out.Text, "");
  // Whether a target refuses may depend on the image's size, here 38476 bytes for 200 ms. A
  // refusal must give exactly the expected error code; otherwise the target must hold the whole
  // image.
  if (const auto refusal = target.Refusal(static_cast<std::size_t>(t.BufferSize()))) {
    EXPECT_EQ(out.Code, static_cast<int>(*refusal)) << std::strerror(out.Code);
    target.CheckRefused();
  } else {
    ASSERT_EQ(out.Code, 0) << std::strerror(out.Code);
    target.Check(std::string(reinterpret_cast<const char*>(t.GetDataBuffer()),
                             static_cast<size_t>(t.BufferSize())));
  }
}

// Name is found through the type of its argument, so failures show the target's name instead of an
// index.
INSTANTIATE_TEST_SUITE_P(Targets, ExportTarget, ::testing::ValuesIn(testsupport::kAllOutputTargets),
                         [](const auto& info) { return std::string(Name(info.param)); });
