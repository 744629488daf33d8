#pragma once
// Records designer-time messages instead of printing them.
#include <string>
#include <vector>

#include "platform/DesignerMessage.h"

namespace testsupport {

struct DesignerMessage {
  std::string Text;
  std::string Caption;
  uint32_t Style;
};

class DesignerRecorder {
 public:
  DesignerRecorder() {
    previous_ = platform::SetDesignerMessageHook(
        [this](const std::string& t, const std::string& c, uint32_t s) {
          messages.push_back({t, c, s});
        });
  }
  ~DesignerRecorder() { platform::SetDesignerMessageHook(previous_); }
  std::vector<DesignerMessage> messages;

 private:
  platform::TDesignerMessageHook previous_;
};

}  // namespace testsupport
