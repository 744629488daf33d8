#pragma once
// The stored position and outer size of a top-level window.
#include <QMargins>
#include <QObject>
#include <QRect>

class QWidget;

namespace ondavex {

// Places a top-level window at its stored position with the stored outer
// size, frame included. The window manager frames a window only after it
// is mapped, so the frame is taken off the client area whenever the frame
// it reports (_NET_FRAME_EXTENTS on X11) changes: at the first showing,
// and again if a later showing or a new theme brings another frame. The
// outer rectangle stays; the client area is what remains. On a screen too
// small for the stored rectangle (a high scale factor), the window is
// moved, and if need be shrunk, to lie on the screen's free area. A fixed
// window keeps the client size it is given: no resizing, no maximising.
class TStoredGeometry : public QObject {
 public:
  enum TSizing { Sizable, Fixed };
  TStoredGeometry(QWidget* Window, QRect Outer, TSizing Sizing = Sizable);
  // Moves and sizes the window; call once its form is set up.
  void Apply();

  // The stored rectangle laid on the available area of a screen.
  static QRect FitToScreen(QRect Outer, QRect Available);

 protected:
  bool eventFilter(QObject* Watched, QEvent* Event) override;

 private:
  void FitFrame();
  void SizeClient(QSize Size);

  QWidget* FWindow;
  QRect FOuter;
  TSizing FSizing;
  QRect FPlaced;    // the stored rectangle as laid on the screen
  QMargins FFrame;  // the frame the client area was last sized for
};

}  // namespace ondavex
