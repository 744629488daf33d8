#pragma once
// Which window system the program asks Qt for.
#include <QString>
#include <functional>

namespace ondavex {

// The program's windows have stored positions, which a native Wayland
// client cannot choose. On a Wayland session that also offers XWayland
// (DISPLAY is set), the program therefore runs as an X11 client ("xcb");
// without XWayland it runs natively and the compositor places its windows.
// A platform the user chose (QT_QPA_PLATFORM) always wins. Returns the
// platform to ask for, or an empty string for Qt's own choice.
// Environment looks a variable up ("" when unset).
QString ChoosePlatform(const std::function<QString(const char* Name)>& Environment);

}  // namespace ondavex
