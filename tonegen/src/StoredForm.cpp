// Placeholder: the stored form lands with its own change.
#include "platform/Properties.h"
#include "tonegen/ToneGen.h"

namespace tonegen {
const std::vector<platform::TPropInfo>& TToneGen::PublishedProperties() const {
  static const std::vector<platform::TPropInfo> None;
  return None;
}
void TToneGen::DefineProperties(platform::TFiler&) {}
void TToneGen::ReadAMArrayData(platform::TStream&) {}
void TToneGen::WriteAMArrayData(platform::TStream&) {}
}  // namespace tonegen
