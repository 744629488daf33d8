#pragma once
// The program's ways out to the desktop, each replaceable so tests can
// watch them without a blocking box or a browser.
#include <QString>
#include <QUrl>
#include <functional>

class QWidget;

namespace ondavex {

// The class library's error box: error icon, one OK button, captioned with
// the application title. Blocks until closed.
using TErrorBoxHook = std::function<void(QWidget* Parent, const QString& Caption,
                                         const QString& Text)>;
void ShowErrorBox(QWidget* Parent, const QString& Text);
// Replaces the box; an empty hook brings back the real one. Returns the
// previous hook.
TErrorBoxHook SetErrorBoxHook(TErrorBoxHook Hook);

// Opens a URL with the desktop's default handler; the outcome is ignored.
using TOpenUrlHook = std::function<void(const QUrl&)>;
void OpenUrl(const QUrl& Url);
TOpenUrlHook SetOpenUrlHook(TOpenUrlHook Hook);

}  // namespace ondavex
