// Writing the image to a WAV file.
#include <string>

#include "platform/ReplaceFile.h"
#include "tonegen/ToneGen.h"

namespace tonegen {

LongBool TToneGen::ExportFile(const std::string& FileName) {
  if (!FBuffer || FileName.empty()) return LFalse;
  const std::error_code Error =
      platform::ReplaceFileContents(FileName, FBuffer, static_cast<std::size_t>(FBufferSize));
  return Error ? LFalse : LTrue;
}

}  // namespace tonegen
