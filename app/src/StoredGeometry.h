#pragma once
// The stored position and outer size of a top-level window.
#include <QRect>

class QWidget;

namespace ondavex {

// Places a top-level window at its stored position with the stored outer
// size; the frame is taken off the size once the window system knows it.
class TStoredGeometry {
 public:
  TStoredGeometry(QWidget* Window, QRect Outer);
  // Moves and sizes the window; call once its form is set up.
  void Apply();
  // Call from the window's showEvent: fits the client area to the frame.
  void Shown();

 private:
  QWidget* FWindow;
  QRect FOuter;
  bool FFitted = false;
};

}  // namespace ondavex
