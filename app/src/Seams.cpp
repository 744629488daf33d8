/*
 * Sends error boxes and URLs to an installed hook, or to Qt when the hook is empty. The hooks are
 * plain globals without a lock, so setting and calling them belongs on one thread.
 */
#include "Seams.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QMessageBox>

#include "Application.h"

namespace ondavex {
namespace {
TErrorBoxHook gErrorBox;
TOpenUrlHook gOpenUrl;
}  // namespace

void ShowErrorBox(QWidget* Parent, const QString& Text) {
  const QString caption = ApplicationTitle();
  if (gErrorBox) {
    gErrorBox(Parent, caption, Text);
    return;
  }
  QMessageBox box(QMessageBox::Critical, caption, Text, QMessageBox::Ok, Parent);
  box.exec();
}

TErrorBoxHook SetErrorBoxHook(TErrorBoxHook Hook) {
  // After the swap the parameter holds the previous hook, which the caller can pass back later to
  // restore it.
  std::swap(gErrorBox, Hook);
  return Hook;
}

void OpenUrl(const QUrl& Url) {
  if (gOpenUrl)
    gOpenUrl(Url);
  else
    QDesktopServices::openUrl(Url);
}

TOpenUrlHook SetOpenUrlHook(TOpenUrlHook Hook) {
  std::swap(gOpenUrl, Hook);
  return Hook;
}

}  // namespace ondavex
