#pragma once
// What every stored window shares: its font (the designer's font, or the
// nearest sans font where it is missing, at the stored pixel height),
// labels that size themselves to their text, and the stored outer geometry.
#include <QFont>
#include <QRect>
#include <QString>

class QLabel;
class QWidget;

namespace ondavex {

// The font of height -Pixels (a character height of Pixels pixels).
QFont FormFont(int Pixels, bool Bold = false);

// Sets a label's caption and sizes the label to it, keeping its left edge
// and top.
void SetCaption(QLabel* Label, const QString& Text);
// Sizes a label to its current caption.
void AutoSize(QLabel* Label);

// Places a top-level window at its stored position with the stored outer
// size; the frame is taken off the size once the window system knows it.
class TStoredGeometry {
 public:
  TStoredGeometry(QWidget* Window, QRect Outer);
  // Call from the window's showEvent: fits the client area to the frame.
  void Shown();

 private:
  QWidget* FWindow;
  QRect FOuter;
  bool FFitted = false;
};

}  // namespace ondavex
