#pragma once
// Replacing a whole file's contents: the one place that decides how a
// file, a device, a FIFO or a link named by the user is written.
#include <cstddef>
#include <functional>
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

// Writes new contents to Path, according to what Path is:
// - a regular file with one link, or nothing yet: the contents go to a
//   temporary file in the same folder, which is flushed to disk and then
//   renamed over Path. The result keeps the old file's mode, and its owner
//   and group where the process may set them; a new file gets mode 0666
//   less the umask. On failure Path is as it was and no temporary file is
//   left behind;
// - a character or block device, a FIFO or a socket: opened and written in
//   place, never replaced or removed;
// - a regular file with several hard links: truncated and written in place,
//   so that every name sees the new data. This is the one case where a
//   failure can leave the file half written;
// - a symbolic link: followed (through any chain of links); its target is
//   written by the rules above and created when missing.
// Produce is called once and writes everything through the sink. Returns
// an empty error code on success, otherwise the system's reason. An
// exception from Produce that is not a std::system_error leaves Path as the
// rules above say and is passed on.
std::error_code ReplaceFileContents(const std::string& Path,
                                    const std::function<void(FileSink&)>& Produce);

// The same for contents already in memory.
std::error_code ReplaceFileContents(const std::string& Path, const void* Data, std::size_t Size);

}  // namespace platform
