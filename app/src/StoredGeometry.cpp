#include "StoredGeometry.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <algorithm>

namespace ondavex {

TStoredGeometry::TStoredGeometry(QWidget* Window, QRect Outer, TSizing Sizing)
    : FWindow(Window), FOuter(Outer), FSizing(Sizing) {
  FWindow->installEventFilter(this);
}

QRect TStoredGeometry::FitToScreen(QRect Outer, QRect Available) {
  if (Available.isEmpty()) return Outer;
  QRect r(Outer.topLeft(), Outer.size().boundedTo(Available.size()));
  r.moveLeft(std::clamp(r.left(), Available.left(), Available.right() + 1 - r.width()));
  r.moveTop(std::clamp(r.top(), Available.top(), Available.bottom() + 1 - r.height()));
  return r;
}

void TStoredGeometry::Apply() {
  QScreen* screen = QGuiApplication::screenAt(FOuter.center());
  if (!screen) screen = QGuiApplication::primaryScreen();
  const QRect outer = screen ? FitToScreen(FOuter, screen->availableGeometry()) : FOuter;
  // A top-level move() places the frame's corner; resize() sizes the client
  // area, which is the whole window until a frame is known.
  FPlaced = outer;
  FWindow->move(outer.topLeft());
  SizeClient(outer.size().shrunkBy(FFrame));
}

void TStoredGeometry::SizeClient(QSize Size) {
  // Equal least and greatest sizes: window managers then offer neither a
  // resize nor a maximise.
  if (FSizing == Fixed)
    FWindow->setFixedSize(Size);
  else
    FWindow->resize(Size);
}

bool TStoredGeometry::eventFilter(QObject* Watched, QEvent* Event) {
  if (Watched == FWindow) {
    switch (Event->type()) {
      case QEvent::Show:
      case QEvent::Move:
      case QEvent::Resize:
        FitFrame();
        break;
      default:
        break;
    }
  }
  return false;
}

void TStoredGeometry::FitFrame() {
  if (!FWindow->isVisible()) return;
  const QRect outer = FWindow->frameGeometry();
  const QRect client = FWindow->geometry();
  const QMargins frame(client.left() - outer.left(), client.top() - outer.top(),
                       outer.right() - client.right(), outer.bottom() - client.bottom());
  // No frame at all: no window manager, or one that has not framed the
  // window yet. The last frame known stays the one to allow for.
  if (frame.isNull() || frame == FFrame) return;
  // The first frame: the stored rectangle. A new frame later: the outer
  // rectangle the window had with the frame it was sized for.
  const QRect wanted =
      FFrame.isNull() ? FPlaced : QRect(outer.topLeft(), client.size().grownBy(FFrame));
  FFrame = frame;
  SizeClient(wanted.size().shrunkBy(frame));
  if (FWindow->frameGeometry().topLeft() != wanted.topLeft()) FWindow->move(wanted.topLeft());
}

}  // namespace ondavex
