// The three windows on a high-density screen: run with QT_SCALE_FACTOR
// set (1.5, 2) on an offscreen 1920x1080 screen. No text is clipped by its
// control, no control overlaps another, the picture is smoothed rather
// than blocky, and every window lies on the screen.
#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QGroupBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QStyle>
#include <QStyleOption>
#include <QTest>
#include <cmath>

#include "Application.h"
#include "FormFonts.h"
#include "Unit1.h"
#include "Unit2.h"
#include "Unit3.h"
#include "WindowLookup.h"

namespace {

using apptest::Control;
using apptest::Window;

// Where a control draws its text, and the text's bounding box there.
struct TTextPlace {
  QRectF Room, Text;
};

TTextPlace PlaceOf(QWidget* W) {
  QStyle* style = W->style();
  const QFontMetricsF fm(W->font(), W);
  auto textBox = [&fm](const QRectF& room, const QString& text, int flags) {
    return fm.boundingRect(room, flags, text);
  };
  if (auto* b = qobject_cast<QPushButton*>(W)) {
    QStyleOptionButton opt;
    opt.initFrom(b);
    opt.text = b->text();
    if (b->autoDefault()) opt.features |= QStyleOptionButton::AutoDefaultButton;
    const QRectF room = style->subElementRect(QStyle::SE_PushButtonContents, &opt, b);
    return {room, textBox(room, b->text(), Qt::AlignCenter | Qt::TextShowMnemonic)};
  }
  if (auto* r = qobject_cast<QRadioButton*>(W)) {
    QStyleOptionButton opt;
    opt.initFrom(r);
    opt.text = r->text();
    const QRectF room = style->subElementRect(QStyle::SE_RadioButtonContents, &opt, r);
    return {room, textBox(room, r->text(), Qt::AlignLeft | Qt::AlignVCenter)};
  }
  if (auto* g = qobject_cast<QGroupBox*>(W)) {
    // The title's text must fit across the group, inside its frame.
    const QRectF room = g->rect().adjusted(1, 0, -1, 0);
    return {room, textBox(room, g->title(), Qt::AlignLeft | Qt::AlignTop)};
  }
  if (auto* e = qobject_cast<QLineEdit*>(W)) {
    QStyleOptionFrame opt;
    opt.initFrom(e);
    opt.lineWidth = style->pixelMetric(QStyle::PM_DefaultFrameWidth, &opt, e);
    const QRectF room = style->subElementRect(QStyle::SE_LineEditContents, &opt, e);
    return {room, textBox(room, e->text(), Qt::AlignLeft | Qt::AlignVCenter)};
  }
  if (auto* l = qobject_cast<QLabel*>(W)) {
    const QRectF room = l->contentsRect();
    return {room, textBox(room, l->text(), int(l->alignment()))};
  }
  if (auto* m = qobject_cast<QPlainTextEdit*>(W)) {
    // Every line of the text, wrapped, on the viewport: there are no
    // scroll bars to reach a clipped end.
    const QRectF room = m->viewport()->rect();
    const QSizeF laid = m->document()->documentLayout()->documentSize();
    const qreal lineHeight = QFontMetricsF(m->font(), m).lineSpacing();
    const qreal margin = m->document()->documentMargin();
    return {room, QRectF(room.topLeft(),
                         QSizeF(room.width(), 2 * margin + laid.height() * lineHeight))};
  }
  qFatal("no text in %s", qPrintable(W->objectName()));
}

double Distance(const QImage& A, const QImage& B) {
  double sum = 0;
  for (int y = 0; y < A.height(); ++y)
    for (int x = 0; x < A.width(); ++x) {
      const QRgb a = A.pixel(x, y), b = B.pixel(x, y);
      sum += std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) +
             std::abs(qBlue(a) - qBlue(b));
    }
  return sum / (A.width() * A.height());
}

}  // namespace

class ScaleTest : public QObject {
  Q_OBJECT
 private slots:
  void init();
  void cleanup();
  void scaled();
  void textsFit_data();
  void textsFit();
  void controlsDoNotOverlap_data();
  void controlsDoNotOverlap();
  void pictureIsSmoothed();
  void windowsFitTheScreen_data();
  void windowsFitTheScreen();
};

void ScaleTest::init() {
  ondavex::CreateForms(*qobject_cast<QApplication*>(QCoreApplication::instance()));
  // The longest texts the programme writes.
  ondavex::SetCaption(Form1->Label1, QStringLiteral("Generated: 2479,5HZ"));
  ondavex::SetCaption(forminf->Label1, QStringLiteral("2479,5 Hz."));
  for (QWidget* w : {static_cast<QWidget*>(Form1), static_cast<QWidget*>(forminf),
                     static_cast<QWidget*>(Form3)}) {
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w));
  }
}

void ScaleTest::cleanup() { ondavex::DestroyForms(); }

void ScaleTest::scaled() {
  // The factor the test was started with reached the windows.
  const double factor = qEnvironmentVariable("QT_SCALE_FACTOR").toDouble();
  QVERIFY(factor > 1);
  QCOMPARE(Form1->devicePixelRatioF(), factor);
  QCOMPARE(QGuiApplication::primaryScreen()->geometry().size() * factor, QSize(1920, 1080));
}

void ScaleTest::textsFit_data() {
  QTest::addColumn<QString>("control");
  for (const char* c :
       {"Form1.Label1", "Form1.Label2", "Form1.Label3", "Form1.Button2", "Form1.Button5",
        "Form1.RadioGroup1", "Form1.RadioGroup1Item0", "Form1.RadioGroup1Item1", "Form1.Edit1",
        "forminf.Label1", "forminf.Label2", "forminf.Button1", "Form3.Label1", "Form3.Memo1"})
    QTest::newRow(c) << QString::fromLatin1(c);
}

void ScaleTest::textsFit() {
  QFETCH(QString, control);
  QWidget* w = Control(control);
  const TTextPlace place = PlaceOf(w);
  QVERIFY2(!place.Text.isEmpty(), qPrintable(control));
  // Within half a device pixel, the rounding of a fractional factor.
  const qreal slack = 0.5 / w->devicePixelRatioF();
  const QRectF room = place.Room.adjusted(-slack, -slack, slack, slack);
  QVERIFY2(room.contains(place.Text),
           qPrintable(QStringLiteral("text %1,%2 %3x%4 outside %5,%6 %7x%8")
                          .arg(place.Text.x()).arg(place.Text.y())
                          .arg(place.Text.width()).arg(place.Text.height())
                          .arg(place.Room.x()).arg(place.Room.y())
                          .arg(place.Room.width()).arg(place.Room.height())));
  // And the control itself lies inside its window's client area.
  QVERIFY(w->window()->rect().contains(w->geometry().translated(
      w->parentWidget()->mapTo(w->window(), QPoint(0, 0)))));
}

void ScaleTest::controlsDoNotOverlap_data() {
  QTest::addColumn<QString>("window");
  for (const char* w : {"Form1", "forminf", "Form3"}) QTest::newRow(w) << QString::fromLatin1(w);
}

void ScaleTest::controlsDoNotOverlap() {
  QFETCH(QString, window);
  QList<QWidget*> controls =
      Window(window)->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
  // The progress window is the main window's child, but a window of its own.
  controls.removeIf([](QWidget* c) { return c->isWindow(); });
  QVERIFY(controls.size() >= 2);
  for (int i = 0; i < controls.size(); ++i)
    for (int j = i + 1; j < controls.size(); ++j)
      QVERIFY2(!controls[i]->geometry().intersects(controls[j]->geometry()),
               qPrintable(controls[i]->objectName() + " overlaps " + controls[j]->objectName()));
}

void ScaleTest::pictureIsSmoothed() {
  // The picture drawn on the scaled screen is close to a smooth scaling of
  // it and unlike a blocky one.
  const QImage source = Form1->Image1->pixmap().toImage().convertToFormat(QImage::Format_RGB32);
  const QPixmap grabbed = Form1->Image1->grab();
  const double dpr = grabbed.devicePixelRatio();
  QCOMPARE(dpr, Form1->devicePixelRatioF());
  const QImage shown = grabbed.toImage().convertToFormat(QImage::Format_RGB32);
  const QSize onScreen(qRound(source.width() * dpr), qRound(source.height() * dpr));
  const QImage smooth =
      source.scaled(onScreen, Qt::IgnoreAspectRatio, Qt::SmoothTransformation).copy(shown.rect());
  const QImage blocky =
      source.scaled(onScreen, Qt::IgnoreAspectRatio, Qt::FastTransformation).copy(shown.rect());
  const double toSmooth = Distance(shown, smooth), toBlocky = Distance(shown, blocky);
  QVERIFY2(toSmooth < toBlocky / 2,
           qPrintable(QStringLiteral("distance to smooth %1, to blocky %2")
                          .arg(toSmooth).arg(toBlocky)));
}

void ScaleTest::windowsFitTheScreen_data() { controlsDoNotOverlap_data(); }

void ScaleTest::windowsFitTheScreen() {
  QFETCH(QString, window);
  QWidget* w = Window(window);
  const QRect screen = w->screen()->availableGeometry();
  QVERIFY2(screen.contains(w->frameGeometry()),
           qPrintable(QStringLiteral("%1,%2 %3x%4 off the screen %5x%6")
                          .arg(w->frameGeometry().x()).arg(w->frameGeometry().y())
                          .arg(w->frameGeometry().width()).arg(w->frameGeometry().height())
                          .arg(screen.width()).arg(screen.height())));
}

QTEST_MAIN(ScaleTest)
#include "ScaleTest.moc"
