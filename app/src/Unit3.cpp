#include "Unit3.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QStringList>
#include <QUrl>

#include "FormFonts.h"
#include "Maker.h"
#include "Programme.h"
#include "Seams.h"

namespace {
const QColor clBlue(0, 0, 255);
const QColor clBlack(0, 0, 0);

}  // namespace

TForm3::TForm3(QWidget* Parent) : QWidget(Parent), FGeometry(this, QRect(192, 125, 503, 518)) {
  setupUi(this);
  FGeometry.Apply();
  setFont(ondavex::FormFont(11));
  Label1->setFont(ondavex::FormFont(16));
  // The label paints its own background in the window colour.
  QPalette labelPalette = Label1->palette();
  labelPalette.setColor(QPalette::Window, palette().color(QPalette::Window));
  Label1->setPalette(labelPalette);
  SetLinkColour(clBlue);
  ondavex::SetCaption(Label1, QString::fromUtf8(ondavex::maker::Host));

  Memo1->setPlainText(InformationText());

  // Moves without a pressed button reach only widgets that track them.
  setMouseTracking(true);
  Label1->setMouseTracking(true);
  Label1->installEventFilter(this);
  // The link is reached by Tab like any control: the memo passes Tab on
  // instead of taking it as text.
  Label1->setFocusPolicy(Qt::StrongFocus);
  Memo1->setTabChangesFocus(true);
  setTabOrder(Memo1, Label1);
  Memo1->setFocus();  // the text first, as the window opens
}

QString TForm3::InformationText() {
  using namespace ondavex;
  const QStringList lines{
      QStringLiteral("Ondavex is a freeware frequency generator. It plays a fixed"),
      QStringLiteral("programme of twenty audio frequencies between 152 Hz and 9918 Hz,"),
      QStringLiteral("one after another, as square or sine tones. It needs no"),
      QStringLiteral("installation and keeps no settings."),
      QString(),
      QStringLiteral("The frequency is generated through the sound card of this computer."),
      QString(),
      QStringLiteral("Connect headphones or loudspeakers to the sound output and keep"),
      QStringLiteral("the volume at a comfortable level. Loud high tones can harm"),
      QStringLiteral("your hearing."),
      QString(),
      QStringLiteral("Total duration of use: one hour (twenty frequencies of 3 minutes)."),
      QString(),
      QStringLiteral("The programme plays these frequencies, in this order:"),
      NominalFrequencyList(),
      QString(),
      QStringLiteral("Questions and suggestions are welcome:"),
      QStringLiteral("E-mail: %1").arg(QString::fromUtf8(maker::Email)),
      QStringLiteral("Web: %1").arg(QString::fromUtf8(maker::Host)),
      QString(),
      QStringLiteral("You use this software at your own risk. The maker accepts no"),
      QStringLiteral("liability for any damage arising from its use."),
      QString(),
      QStringLiteral("Best regards,"),
      QStringLiteral("%1, %2").arg(QString::fromUtf8(maker::Name), QString::fromUtf8(maker::Country)),
  };
  return lines.join(u'\n');
}

void TForm3::SetLinkColour(const QColor& Colour) {
  QPalette p = Label1->palette();
  p.setColor(QPalette::WindowText, Colour);
  Label1->setPalette(p);
}

void TForm3::Label1MouseMove() {
  SetLinkColour(clBlue);
  setCursor(Qt::PointingHandCursor);
}

void TForm3::FormMouseMove() {
  SetLinkColour(clBlack);
  setCursor(Qt::ArrowCursor);
}

void TForm3::Label1Click() {
  // Whatever the outcome, nothing is reported.
  ondavex::OpenUrl(QUrl(QString::fromUtf8(ondavex::maker::Url)));
}

bool TForm3::eventFilter(QObject* Watched, QEvent* Event) {
  if (Watched == Label1) {
    switch (Event->type()) {
      case QEvent::MouseMove:
        Label1MouseMove();
        return true;  // the window's surface handler must not see it
      case QEvent::MouseButtonPress:
        FLabelPressed = static_cast<QMouseEvent*>(Event)->button() == Qt::LeftButton;
        return true;
      case QEvent::MouseButtonRelease: {
        // A click: pressed and released on the label.
        auto* m = static_cast<QMouseEvent*>(Event);
        const bool click = FLabelPressed && m->button() == Qt::LeftButton &&
                           Label1->rect().contains(m->position().toPoint());
        FLabelPressed = false;
        if (click) Label1Click();
        return true;
      }
      case QEvent::KeyPress: {
        // Enter and space open it, as they press a focused button.
        const int key = static_cast<QKeyEvent*>(Event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space) {
          Label1Click();
          return true;
        }
        break;
      }
      case QEvent::FocusIn:
      case QEvent::FocusOut: {
        // A focused link is underlined, so a keyboard user sees where Tab went.
        QFont f = Label1->font();
        f.setUnderline(Event->type() == QEvent::FocusIn);
        Label1->setFont(f);
        break;
      }
      default:
        break;
    }
  }
  return QWidget::eventFilter(Watched, Event);
}

void TForm3::closeEvent(QCloseEvent* Event) {
  // Hidden, never destroyed: an accepted close event takes the native
  // window with it, and the next showing would be a new window.
  hide();
  Event->ignore();
}

void TForm3::mouseMoveEvent(QMouseEvent* Event) {
  // Moves over the memo reach the window too; only its own surface counts.
  if (!childAt(Event->position().toPoint())) FormMouseMove();
  QWidget::mouseMoveEvent(Event);
}

