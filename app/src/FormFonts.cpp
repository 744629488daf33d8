#include "FormFonts.h"

#include <QFontDatabase>
#include <QLabel>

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
  // adjustSize keeps the top-left corner, so the label grows to the right.
  Label->adjustSize();
}

}  // namespace ondavex
