#include "StoredGeometry.h"

#include <QWidget>

namespace ondavex {

TStoredGeometry::TStoredGeometry(QWidget* Window, QRect Outer)
    : FWindow(Window), FOuter(Outer) {}

void TStoredGeometry::Apply() {
  FWindow->move(FOuter.topLeft());
  FWindow->resize(FOuter.size());
}

void TStoredGeometry::Shown() {
  if (FFitted) return;
  const QRect frame = FWindow->frameGeometry();
  const QRect client = FWindow->geometry();
  const int dw = frame.width() - client.width();
  const int dh = frame.height() - client.height();
  // Without a frame (offscreen, no window manager) the client area is
  // the outer size already.
  if (dw == 0 && dh == 0) return;
  FFitted = true;
  FWindow->resize(FOuter.width() - dw, FOuter.height() - dh);
  FWindow->move(FOuter.topLeft());
}

}  // namespace ondavex
