#include "FormFonts.h"

#include <QFontDatabase>
#include <QLabel>
#include <QWidget>

namespace ondavex {

namespace {
QString FormFamily() {
  static const QString family = [] {
    const QString designed = QStringLiteral("MS Sans Serif");
    if (QFontDatabase::hasFamily(designed)) return designed;
    // The nearest sans font the system has.
    QFont f;
    f.setStyleHint(QFont::SansSerif);
    f.setFamilies({QStringLiteral("Microsoft Sans Serif"), QStringLiteral("DejaVu Sans"),
                   QStringLiteral("Liberation Sans"), QStringLiteral("Sans Serif")});
    return QFontInfo(f).family();
  }();
  return family;
}
}  // namespace

QFont FormFont(int Pixels, bool Bold) {
  QFont f(FormFamily());
  f.setStyleHint(QFont::SansSerif);
  f.setPixelSize(Pixels);
  f.setWeight(Bold ? QFont::Bold : QFont::Normal);
  return f;
}

void SetCaption(QLabel* Label, const QString& Text) {
  Label->setText(Text);
  AutoSize(Label);
}

void AutoSize(QLabel* Label) {
  // An empty caption keeps a sliver of width, as the designer's labels do.
  const QFontMetrics fm(Label->font());
  const int w = Label->text().isEmpty() ? 0 : fm.horizontalAdvance(Label->text());
  Label->setGeometry(Label->x(), Label->y(), w + 2, fm.height());
}

TStoredGeometry::TStoredGeometry(QWidget* Window, QRect Outer)
    : FWindow(Window), FOuter(Outer) {
  FWindow->move(Outer.topLeft());
  FWindow->resize(Outer.size());
}

void TStoredGeometry::Shown() {
  if (FFitted) return;
  const QRect frame = FWindow->frameGeometry();
  const QRect client = FWindow->geometry();
  const int dw = frame.width() - client.width();
  const int dh = frame.height() - client.height();
  if (dw == 0 && dh == 0) {
    // No frame (yet): nothing to take off.
    FFitted = frame.isValid();
    return;
  }
  FFitted = true;
  FWindow->resize(FOuter.width() - dw, FOuter.height() - dh);
  FWindow->move(FOuter.topLeft());
}

}  // namespace ondavex
