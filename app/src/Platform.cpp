/*
 * Decides from environment variables alone, read through the caller's lookup, and sets nothing
 * itself.
 */
#include "Platform.h"

namespace ondavex {

QString ChoosePlatform(const std::function<QString(const char* Name)>& Environment) {
  if (!Environment("QT_QPA_PLATFORM").isEmpty()) return {};
  // Either sign is enough, so a session that sets just one still counts.
  const bool wayland = !Environment("WAYLAND_DISPLAY").isEmpty() ||
                       Environment("XDG_SESSION_TYPE") == QLatin1String("wayland");
  if (wayland && !Environment("DISPLAY").isEmpty()) return QStringLiteral("xcb");
  return {};
}

}  // namespace ondavex
