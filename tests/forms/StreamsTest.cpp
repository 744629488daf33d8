// Memory and file streams and the whole-buffer helpers.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "FormFixtures.h"
#include "TempDir.h"
#include "platform/Streams.h"

using namespace platform;
using formtest::ErrorOf;

namespace {

// The seek moves from 2 to 5, past the end, without changing the size. The write at 5 then makes
// it 6 and fills the gap with zeros. Shrinking to 2 pulls the position back from 6.
TEST(MemoryStream, GrowsOnWriteAndReadsZerosInGaps) {
  TMemoryStream S;
  S.WriteBuffer("ab", 2);
  S.Seek(3, TSeekOrigin::soCurrent);
  S.WriteBuffer("c", 1);
  EXPECT_EQ(S.Size(), 6);
  EXPECT_EQ(S.DataString(), std::string("ab\0\0\0c", 6));
  S.SetPosition(1);
  char Buf[8] = {};
  EXPECT_EQ(S.Read(Buf, 8), 5);  // short read at the end
  EXPECT_EQ(S.Seek(-10, TSeekOrigin::soCurrent), 6) << "before the start is refused";
  S.SetSize(2);
  EXPECT_EQ(S.Position(), 2);
  S.Clear();
  EXPECT_EQ(S.Size(), 0);
  EXPECT_EQ(S.Position(), 0);
}

// From position 1 two bytes are left, so asking for three raises an error, where Read would return
// a short count. Asking for zero bytes succeeds.
TEST(MemoryStream, ShortTransfersRaiseThePlatformMessages) {
  TMemoryStream S;
  S.WriteBuffer("abc", 3);
  S.SetPosition(1);
  char Buf[4];
  EXPECT_EQ(ErrorOf([&] { S.ReadBuffer(Buf, 3); }), "Stream read error");
  EXPECT_NO_THROW(S.ReadBuffer(Buf, 0));
}

// The inner blocks close the file before it is loaded again. LoadFromFile replaces what the memory
// stream held.
TEST(FileStream, WritesReadsAndCopies) {
  testsupport::TempDir Dir;
  const std::string Name = Dir.file("a.bin");
  {
    TFileStream F(Name, fmCreate);
    F.WriteBuffer("hello", 5);
    EXPECT_EQ(F.Size(), 5);
  }
  TMemoryStream M;
  M.LoadFromFile(Name);
  EXPECT_EQ(M.DataString(), "hello");
  {
    // This mode keeps the old contents, so seeking to the end makes the copy an append.
    TFileStream F(Name, fmOpenReadWrite);
    F.Seek(0, TSeekOrigin::soEnd);
    M.SetPosition(0);
    // A count of 0 copies the whole source, here five bytes.
    EXPECT_EQ(F.CopyFrom(M, 0), 5);
  }
  M.LoadFromFile(Name);
  EXPECT_EQ(M.DataString(), "hellohello");
  {
    // fmCreate empties an existing file.
    TFileStream F(Name, fmCreate);
  }
  M.LoadFromFile(Name);
  EXPECT_EQ(M.Size(), 0);
}

// The handle opens without trouble and the write is what fails. The file holds one byte, so
// reading two fails as well.
TEST(FileStream, WriteToReadOnlyHandleRaisesWriteError) {
  testsupport::TempDir Dir;
  const std::string Name = Dir.file("r.bin");
  std::ofstream(Name) << "x";
  TFileStream F(Name, fmOpenRead);
  EXPECT_EQ(ErrorOf([&] { F.WriteBuffer("y", 1); }), "Stream write error");
  char Buf[2];
  EXPECT_EQ(ErrorOf([&] { F.ReadBuffer(Buf, 2); }), "Stream read error");
}

struct OpenFailure {
  const char* Label;
  std::string Path;  // inside the temp folder
  TFileMode Mode;
  bool Create;       // EFCreateError expected, else EFOpenError
  const char* Reason;
};

// The constructor opens the file, so the error comes from there. The message joins the full path
// with the system's reason, and the exception type tells creating from opening.
TEST(FileStream, OpenFailuresNameTheFileAndTheReason) {
  testsupport::TempDir Dir;
  const OpenFailure Cases[] = {
      {"missing file", "nope.bin", fmOpenRead, false, "No such file or directory"},
      {"folder", ".", fmOpenRead, false, "Is a directory"},
      {"create in missing folder", "no/such/x.bin", fmCreate, true, "No such file or directory"},
  };
  for (const OpenFailure& C : Cases) {
    SCOPED_TRACE(C.Label);
    // The path "." leads to the temp folder itself, which serves as the folder case.
    const std::string Name = Dir.file(C.Path);
    try {
      TFileStream F(Name, C.Mode);
      ADD_FAILURE() << "opened";
    } catch (const EFCreateError& E) {
      EXPECT_TRUE(C.Create);
      EXPECT_EQ(std::string(E.what()), "Cannot create file \"" + Name + "\": " + C.Reason);
    } catch (const EFOpenError& E) {
      EXPECT_FALSE(C.Create);
      EXPECT_EQ(std::string(E.what()), "Cannot open file \"" + Name + "\": " + C.Reason);
    }
  }
}

}  // namespace
