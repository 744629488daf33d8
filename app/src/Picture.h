#pragma once
// The main window's picture control: the picture at its natural size from
// the top-left corner, clipped to the control, and smoothed where the
// screen scales it (a high-density screen), so it is never blocky.
#include <QLabel>

class TPicture : public QLabel {
  Q_OBJECT
 public:
  using QLabel::QLabel;

 protected:
  void paintEvent(QPaintEvent* Event) override;
};
