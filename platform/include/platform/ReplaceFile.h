#pragma once
// Replacing a whole file's contents: the one place that decides how a
// file, a device, a FIFO or a link named by the user is written.
//
// The rule: write what the user may write, as the shell's `>` would be
// allowed to, and replace in one step wherever that loses nothing.
//
// 1. The kernel is asked first. Path is opened for writing the way open()
//    opens it: links are followed by the kernel, with its protections
//    (fs.protected_symlinks, sticky folders), and nothing is truncated. A
//    refusal (a write-protected or immutable file, a read-only mount, a
//    protected link, a folder) is returned before anything is written.
//    Every later decision is taken from that descriptor.
// 2. A missing name gets an unnamed file (O_TMPFILE, or a short hidden
//    name where the file system lacks it) that is linked in only once it is
//    whole. A dangling link is followed by the kernel's own O_CREAT; the
//    file so made is removed again when the write fails.
// 3. An existing regular file is replaced in one step (a new unnamed file in
//    the same folder, flushed, linked to a short temporary name and renamed
//    over Path, then the folder flushed) only when nothing is lost: Path
//    names the file itself (not a link), it has one link, the folder can be
//    written, and the new file can be given the old owner, group, mode, ACL
//    and extended attributes. Readers then see the old or the new contents,
//    never a mix. A folder the process may not read is made durable by
//    flushing its whole file system.
// 4. Otherwise the open descriptor is written in place (a hard-linked file,
//    a link, another user's file the process may write, a writable file in
//    a folder it may not write), under an exclusive flock so two of our
//    writers never interleave. The new size is reserved first (fallocate),
//    so a full disk or a file-size limit fails before old data is touched
//    (a growing file shows zeros after its old bytes meanwhile, and gets its
//    old length back on failure). When the caller gives no size the
//    contents are first gathered in an unnamed file (in the folder, or in
//    TMPDIR), so a stop while producing leaves the file whole. Then the data
//    goes from offset 0, the file is cut to the new length and flushed. A
//    failure after the first byte (an I/O error, or a producer that stops
//    or exceeds the announced size) can leave the file partly rewritten: no
//    file system replaces a file with several names in one step. Without
//    fallocate (glibc then writes the blocks itself) or with copy-on-write
//    blocks the reservation is weaker.
// 5. Devices, FIFOs and sockets are written in place, never replaced, never
//    flushed, never removed.
// 6. Stops: Options.StopRequested is asked after the flush and just before
//    the new contents get their name (or, in place, before the first old
//    byte is overwritten); when it says yes the call returns
//    std::errc::operation_canceled and Path is as it was. Callers that stop
//    on signals block them, set a flag from a watcher, return it here and
//    check it in Produce (throwing their own exception), and exit 128+N.
// 7. Nothing is left behind: the replacement has no name until the end, so
//    even SIGKILL leaves at most one short hidden name for the instant
//    between link and rename. EINTR is retried. Errors carry the system's
//    reason and say whether the folder or the file was refused; the folder
//    is blamed only for reasons that concern it (not for running out of
//    descriptors).
// 8. A regular file's new contents go to the disk 8 MiB at a time as they
//    are written and leave the page cache behind them, so a long file does
//    not crowd memory and the one fsync at the end has little left to do.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <system_error>

namespace platform {

// Takes the new contents piece by piece. Write throws std::system_error
// (with the system's reason) when the data cannot be written.
class FileSink {
 public:
  virtual ~FileSink() = default;
  virtual void Write(const void* Data, std::size_t Size) = 0;
};

// Writes all of Data to the descriptor Fd (a file, a pipe, standard
// output), the one way every writer here does: a short write goes on with
// the rest, EINTR is retried, and a write that takes nothing is an I/O
// error (a device that takes nothing would loop for ever). Returns the bytes
// written, all of them unless Error is set to the system's reason.
std::size_t WriteAll(int Fd, const void* Data, std::size_t Size, std::error_code& Error);
// The same, throwing std::system_error with the reason.
void WriteAll(int Fd, const void* Data, std::size_t Size);

struct ReplaceOptions {
  // The exact size of the new contents when known up front (any size, also
  // above 4 GiB). It is reserved before anything is overwritten; a producer
  // writing more fails with std::errc::file_too_large.
  std::optional<std::uint64_t> ExpectedSize;
  // Asked at the last moment before the new contents become visible; true
  // cancels the write (see rule 6).
  std::function<bool()> StopRequested;
};

// What a failed write concerns, for the message.
enum class ReplaceSubject {
  File,    // the target (or the file a link leads to)
  Folder,  // the folder that holds it
};

struct ReplaceResult {
  std::error_code Error;  // empty on success
  ReplaceSubject Subject = ReplaceSubject::File;
  explicit operator bool() const { return !Error; }
};

// Writes new contents to Path by the rules above. Produce is called once and
// writes everything through the sink. A std::system_error from Produce
// becomes the result; any other exception leaves Path as the rules say
// (unchanged unless written in place) and is passed on.
ReplaceResult ReplaceFile(const std::string& Path, const ReplaceOptions& Options,
                          const std::function<void(FileSink&)>& Produce);

// The one wording of a failure: "cannot write 'dir/a.wav': <reason>" or
// "cannot write 'dir/a.wav': folder 'dir': <reason>".
std::string DescribeReplaceFailure(const std::string& Path, const ReplaceResult& Result);

// The same without options; an empty code on success.
std::error_code ReplaceFileContents(const std::string& Path,
                                    const std::function<void(FileSink&)>& Produce);

// The same for contents already in memory (their size is reserved).
std::error_code ReplaceFileContents(const std::string& Path, const void* Data, std::size_t Size);

}  // namespace platform
