/*
 * Draws the label's pixmap unscaled at the top-left corner; without one, QLabel paints as usual.
 */
#include "Picture.h"

#include <QPainter>

void TPicture::paintEvent(QPaintEvent* Event) {
  const QPixmap picture = pixmap();
  if (picture.isNull()) {
    QLabel::paintEvent(Event);
    return;
  }
  QPainter painter(this);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.drawPixmap(QPointF(0, 0), picture);
}
