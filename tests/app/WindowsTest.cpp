// The three windows on the offscreen platform with silent sound: start-up,
// stored layout, the programme of twenty steps and the information window.
#include <QAccessible>
#include <QApplication>
#include <QMetaEnum>
#include <QMessageBox>
#include <QPointer>
#include <QProgressBar>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <functional>

#include "Application.h"
#include "FormFonts.h"
#include "Jpeg.h"
#include "Maker.h"
#include "Platform.h"
#include "Seams.h"
#include "Unit1.h"
#include "Unit2.h"
#include "Unit3.h"
#include "InstalledBackend.h"
#include "WindowLookup.h"
#include "platform/sound/Backend.h"
#include "platform/sound/Sound.h"

using namespace tonegen;

namespace {

// What the programme left on screen and in ToneGen1 while a step runs.
struct TSnapshot {
  QString Main, Progress;
  // Bar and Waveform start at values no row of the programme test expects: the bar runs from 5 to
  // 100 and the waves are square or sine. A snapshot that was never filled in therefore cannot
  // pass.
  int Bar = -1;
  int Frequency = 0, Duration = 0;
  TTGWave Waveform = tgNoise;
  bool Loop = false, Playing = false, Modal = false, StopHasFocus = false;
  uint32_t Interval = 0;
  bool Counting = false;
  // Act leaves these two alone. The action writes them after it has ended the step, so they stay
  // false if it never does.
  bool StoppedAfterClose = false, HiddenAfterClose = false;
};

// Each time the progress window is shown, records a snapshot from inside
// its modal loop and then ends the step with Action(step, snapshot).
class TStepDriver : public QObject {
 public:
  using TAction = std::function<void(int Step, TSnapshot& Snap)>;
  // forminf must already exist, and the driver must go before DestroyForms does. As a local of a
  // test it is gone by the time cleanup runs.
  explicit TStepDriver(TAction Action) : FAction(std::move(Action)) {
    forminf->installEventFilter(this);
  }
  ~TStepDriver() override { forminf->removeEventFilter(this); }
  QList<TSnapshot> Steps;

 protected:
  // Show arrives while the window is still being opened, so Act is queued and runs once the modal
  // loop takes events. With the driver as context, a queued call is dropped if the driver dies
  // first. Returning false lets the window handle the event as usual.
  bool eventFilter(QObject* Watched, QEvent* Event) override {
    if (Watched == forminf && Event->type() == QEvent::Show)
      QTimer::singleShot(0, this, [this] { Act(); });
    return false;
  }

 private:
  void Act() {
    // Focus and activation arrive with the window; wait for them inside
    // the modal loop (a failure shows in the snapshot, not as a hang).
    const bool active = QTest::qWaitFor([] { return forminf->isActiveWindow(); });
    TSnapshot s;
    s.Main = Form1->Label1->text();
    s.Progress = forminf->Label1->text();
    s.Bar = forminf->ProgressBar1->value();
    s.Frequency = Form1->ToneGen1->Frequency();
    s.Duration = Form1->ToneGen1->Duration();
    s.Waveform = Form1->ToneGen1->Waveform();
    s.Loop = Form1->ToneGen1->Loop() != 0;
    s.Playing = !Form1->ToneGen1->Idle();
    s.Modal = QApplication::activeModalWidget() == forminf;
    // Without activation the focus widget means nothing for this window, so a failed wait is
    // recorded as no focus.
    s.StopHasFocus = active && QApplication::focusWidget() == forminf->Button1;
    s.Interval = Form1->Timer1->Interval();
    s.Counting = Form1->Timer1->Counting();
    // The snapshot is stored first and the action gets a reference to the stored one, so what it
    // writes after ending the step is kept. The step number is the new size of the list, so it
    // counts from 1.
    Steps << s;
    FAction(Steps.size(), Steps.last());
    // A step its action failed to end is ended here, so a fault fails the
    // test instead of hanging it.
    if (forminf->isVisible()) forminf->done(QDialog::Rejected);
  }
  TAction FAction;
};

// focusWidget is null when no window of the program has the focus, and the key functions of QTest
// need a real target.
QWidget* FocusOr(QWidget* Fallback) {
  QWidget* w = QApplication::focusWidget();
  return w ? w : Fallback;
}

// It has the signature of an action, so a driver can take it directly, and it ignores the step
// number, so other actions may pass anything. The click is handled before mouseClick returns, so
// the two readings below it already show its result.
void PressStop(int, TSnapshot& s) {
  QTest::mouseClick(forminf->Button1, Qt::LeftButton);
  s.StoppedAfterClose = Form1->ToneGen1->Idle() != 0;
  s.HiddenAfterClose = !forminf->isVisible();
}

// Replaces the error box for the life of the object.
struct TCapturedBoxes {
  // The hook keeps the address of this object, so the destructor must remove it; a later error box
  // would otherwise write into lists that are gone. While it is set no box opens, and a test's
  // click comes back without waiting for an OK.
  TCapturedBoxes() {
    ondavex::SetErrorBoxHook([this](QWidget*, const QString& c, const QString& t) {
      Captions << c;
      Texts << t;
    });
  }
  ~TCapturedBoxes() { ondavex::SetErrorBoxHook({}); }
  QStringList Captions, Texts;
};

// Plays silently like the null backend and reports whatever problem the
// test gives it, as the server's backend reports a missing or lost server.
class TTroubledSound : public testsupport::InstalledBackend {
 public:
  // Why is read anew on each call, so a test can lose the server in the middle of a step, or bring
  // it back, by changing the string.
  std::string Problem() override { return Why; }
  std::string Why;
};

// Every control of a window, as the accessibility interface reports it.
QList<QAccessibleInterface*> AccessibleControls(QWidget* Window) {
  // The walk goes depth first. Static texts and client areas are left out of the result but still
  // descended into, so a control nested inside one is found.
  QList<QAccessibleInterface*> found;
  std::function<void(QAccessibleInterface*)> walk = [&](QAccessibleInterface* node) {
    for (int i = 0; i < node->childCount(); ++i) {
      QAccessibleInterface* child = node->child(i);
      if (child->role() != QAccessible::StaticText && child->role() != QAccessible::Client)
        found << child;
      walk(child);
    }
  };
  walk(QAccessible::queryAccessibleInterface(Window));
  return found;
}

// Only the family is used, so the size passed here has no bearing on the comparison.
QString FontFamilyExpected() { return ondavex::FormFont(11).family(); }

using apptest::Control;
using apptest::Window;

}  // namespace

// QTest takes the private slots in the order declared here, and a slot ending in _data supplies
// the rows for the slot it is named after. init and cleanup run around every single row, so no row
// sees windows another row has changed.
class WindowsTest : public QObject {
  Q_OBJECT
 private slots:
  void init();
  void cleanup();
  void startUp();
  void windows_data();
  void windows();
  void controls_data();
  void controls();
  void fonts_data();
  void fonts();
  void labelsSizeToText();
  void picture();
  void mainWindowFocusAndTabOrder();
  void keysPressFocusedButton_data();
  void keysPressFocusedButton();
  void accessibleTree_data();
  void accessibleTree();
  void programme_data();
  void programme();
  void escapeDoesNotStop();
  void startAgainAfterEnd();
  void tickWhileIdle();
  void minutesErrors_data();
  void minutesErrors();
  void conversionErrorBox();
  void radioGroup();
  void informationWindow();
  void linkColourAndCursor();
  void linkClick();
  void closingMainWindowDuringStepEnds();
  void soundProblemStopsTheProgramme_data();
  void soundProblemStopsTheProgramme();
  void stepBlocksEveryOtherWayIn();
  void linkByKeyboard();
  void closedWindowsKeepTheirNativeWindow();
  void platformChoice_data();
  void platformChoice();
  void destroyingFormsEndsSound();
};

// Every test starts from a freshly started program and ends it again.
void WindowsTest::init() {
  ondavex::CreateForms(*qobject_cast<QApplication*>(QCoreApplication::instance()));
  Form1->show();
  QVERIFY(QTest::qWaitForWindowExposed(Form1));
}

void WindowsTest::cleanup() {
  // A failed QCOMPARE or QVERIFY leaves a test at once, before the lines that clear its hooks. The
  // hooks capture locals of that test, so they are removed here before anything else can call
  // them.
  ondavex::SetErrorBoxHook({});
  ondavex::SetOpenUrlHook({});
  const bool terminated = ondavex::Terminated();
  ondavex::DestroyForms();
  // A test that ended the program told every event loop of the thread to
  // quit, and later loops would return at once; the application's own
  // loop, run and left once, clears that for the next test.
  if (terminated) {
    // A quit has no effect before a loop is running, so it is queued first and found by exec on
    // its first pass.
    QTimer::singleShot(0, qApp, &QCoreApplication::quit);
    QCoreApplication::exec();
  }
}

void WindowsTest::startUp() {
  QCOMPARE(ondavex::ApplicationTitle(), QStringLiteral("Ondavex"));
  QVERIFY(forminf && Form3);
  QVERIFY(!forminf->isVisible());
  QVERIFY(!Form3->isVisible());
  // Exactly one also shows that the forms of the test before were destroyed together with their
  // tone generator.
  QCOMPARE(TToneGen::GetInstanceCount(), 1);
  // ToneGen1 as its stored form leaves it: the defaults but Duration.
  TToneGen& t = *Form1->ToneGen1;
  QCOMPARE(QString::fromStdString(t.Name()), QStringLiteral("ToneGen1"));
  QCOMPARE(t.Duration(), int16_t(3000));
  QCOMPARE(t.Frequency(), int16_t(440));
  QCOMPARE(t.Waveform(), tgSine);
  QCOMPARE(t.AMAmplitude(), int16_t(0));
  QCOMPARE(t.AMWaveform(), tgSine);
  QCOMPARE(t.AMFrequency(), 0.5f);
  QVERIFY(t.AMUseMultiplier() != 0);
  QVERIFY(!t.Loop());
  QVERIFY(!t.Loading());
  for (int i = 0; i < kAMSlots; ++i) {
    const auto slot = static_cast<TTGAMLevel>(i);
    QCOMPARE(t.AMAmplitudes(slot), int16_t(0));
    QCOMPARE(t.AMWaveforms(slot), tgSine);
    // The slots step by a half: 0.5 for slot 0, 1 for slot 1, 1.5 for slot 2.
    QCOMPARE(t.AMFrequencies(slot), float(i + 1) / 2);
  }
  // The radio group shows square while the component starts with sine.
  QVERIFY(Form1->RadioGroup1Item0->isChecked());
  QCOMPARE(Form1->Edit1->text(), QStringLiteral("3"));
  QCOMPARE(Form1->Label1->text(), QString());
  // Three minutes of 60000 ms, in agreement with the 3 in Edit1.
  QCOMPARE(Form1->Timer1->Interval(), 180000u);
  QVERIFY(Form1->Timer1->Enabled());
  QVERIFY(Form1->Timer1->Counting());
  // The link starts blue under an arrow cursor, a pairing that lasts only until the mouse first
  // moves over the window; linkColourAndCursor follows it from there.
  QCOMPARE(Form3->Label1->palette().color(QPalette::WindowText), QColor(0, 0, 255));
  QCOMPARE(Form3->cursor().shape(), Qt::ArrowCursor);
}

void WindowsTest::windows_data() {
  // The outer rectangle is compared with frameGeometry, so it includes the title bar and borders.
  // Form3 is the one window that may be resized and maximised.
  QTest::addColumn<QString>("name");
  QTest::addColumn<QRect>("outer");
  QTest::addColumn<QString>("caption");
  QTest::addColumn<bool>("fixed");
  QTest::newRow("Form1") << "Form1" << QRect(375, 154, 628, 338)
                         << QStringLiteral("Ondavex --- FREE version---  ") +
                                QString::fromUtf8(ondavex::maker::Host)
                         << true;
  QTest::newRow("forminf") << "forminf" << QRect(463, 203, 338, 206) << QStringLiteral("info")
                           << true;
  QTest::newRow("Form3") << "Form3" << QRect(192, 125, 503, 518) << QStringLiteral("Infomation")
                         << false;
}

void WindowsTest::windows() {
  QFETCH(QString, name);
  QWidget* window = Window(name);
  QFETCH(QRect, outer);
  QFETCH(QString, caption);
  QFETCH(bool, fixed);
  // init has already shown Form1, while the other two are hidden. They are shown for the checks,
  // since the frame is settled only when the window is on screen, and hidden again at the end.
  const bool wasVisible = window->isVisible();
  window->show();
  QVERIFY(QTest::qWaitForWindowExposed(window));
  QCOMPARE(window->frameGeometry(), outer);
  QCOMPARE(window->windowTitle(), caption);
  QCOMPARE(window->font().pixelSize(), 11);
  QVERIFY(window->isWindow());
  const Qt::WindowFlags f = window->windowFlags();
  QVERIFY(f & Qt::WindowMinimizeButtonHint);
  // A layout of fixed places: no maximise, least and greatest size the same.
  QCOMPARE(bool(f & Qt::WindowMaximizeButtonHint), !fixed);
  QCOMPARE(window->minimumSize() == window->maximumSize(), fixed);
  if (!wasVisible) window->hide();
}

void WindowsTest::controls_data() {
  QTest::addColumn<QRect>("rect");
  // The row's name is also its data: Control splits it at the point and looks the widget up. QTest
  // calls the data function before init has made the windows, so a row can hold a name but no
  // pointer. A misspelt name ends the whole program through qFatal instead of failing one row.
  QTest::newRow("Form1.Image1") << QRect(64, 42, 297, 167);
  QTest::newRow("Form1.Button2") << QRect(432, 64, 145, 33);
  QTest::newRow("Form1.RadioGroup1") << QRect(432, 112, 145, 81);
  QTest::newRow("Form1.Button5") << QRect(432, 16, 145, 33);
  QTest::newRow("Form1.Edit1") << QRect(440, 232, 33, 24);
  QTest::newRow("forminf.ProgressBar1") << QRect(88, 120, 150, 17);
  QTest::newRow("forminf.Button1") << QRect(120, 80, 75, 25);
  QTest::newRow("Form3.Memo1") << QRect(40, 24, 409, 401);
}

void WindowsTest::controls() {
  QFETCH(QRect, rect);
  // geometry is relative to the parent widget, so these places do not depend on where the window
  // stands.
  QCOMPARE(Control(QTest::currentDataTag())->geometry(), rect);
}

void WindowsTest::fonts_data() {
  QTest::addColumn<int>("pixels");
  QTest::addColumn<bool>("bold");
  // The values must be streamed in the order the columns were added, pixels and then bold; the
  // helper keeps that in one place.
  auto row = [](const char* name, int px, bool bold) { QTest::newRow(name) << px << bold; };
  row("Form1.Label1", 16, true);
  row("Form1.Label2", 13, true);
  row("Form1.Label3", 11, false);
  row("Form1.Button2", 11, true);
  row("Form1.RadioGroup1", 11, true);
  row("Form1.Button5", 13, true);
  row("Form1.Edit1", 13, true);
  row("forminf.Label1", 16, false);
  row("forminf.Label2", 19, true);
  row("forminf.Button1", 11, true);
  row("Form3.Label1", 16, false);
  row("Form3.Memo1", 11, false);
}

void WindowsTest::fonts() {
  QWidget* control = Control(QTest::currentDataTag());
  QFETCH(int, pixels);
  QFETCH(bool, bold);
  QCOMPARE(control->font().pixelSize(), pixels);
  QCOMPARE(control->font().bold(), bold);
  QCOMPARE(control->font().family(), FontFamilyExpected());
}

void WindowsTest::labelsSizeToText() {
  // Left edges stay where the form put them; widths follow the text.
  struct { QLabel* Label; QPoint TopLeft; } labels[] = {
      {Form1->Label2, {440, 216}}, {Form1->Label3, {488, 240}},
      {forminf->Label2, {0, 16}},  {Form3->Label1, {176, 440}}};
  // A width equal to the size hint means the text is neither cut off nor followed by spare room.
  for (auto& l : labels) {
    QCOMPARE(l.Label->pos(), l.TopLeft);
    QCOMPARE(l.Label->width(), l.Label->sizeHint().width());
  }
  QCOMPARE(Form3->Label1->text(), QString::fromUtf8(ondavex::maker::Host));
  QVERIFY(Form3->Label1->autoFillBackground());
}

void WindowsTest::picture() {
  // The picture is 300 by 168 and the control 297 by 167, so three columns and one row are cut off
  // at the right and bottom. Scaling or centring would move the pixels compared below.
  const QPixmap shown = Form1->Image1->pixmap();
  QCOMPARE(shown.size(), QSize(300, 168));
  QVERIFY(!Form1->Image1->hasScaledContents());
  // Unscaled from the top-left corner: the control's corner pixels are
  // the picture's, the rest is clipped.
  const QImage grabbed = Form1->Image1->grab().toImage();
  const QImage picture = shown.toImage();
  QCOMPARE(grabbed.size(), QSize(297, 167));
  QCOMPARE(grabbed.pixel(0, 0), picture.pixel(0, 0));
  QCOMPARE(grabbed.pixel(150, 20), picture.pixel(150, 20));
  // The last pixel the control shows. It must carry the same coordinates in the picture, which
  // fails if the picture was shrunk to fit.
  QCOMPARE(grabbed.pixel(296, 166), picture.pixel(296, 166));

  QFile file(QStringLiteral(":/ondavex/picture.jpg"));
  QVERIFY(file.open(QIODevice::ReadOnly));
  const QImage decoded = ondavex::DecodeJpeg(file.readAll());
  QCOMPARE(decoded.size(), QSize(300, 168));
  // QImage keeps whole dots per metre, and 96 per inch is about 3779.5 of them. Converting back
  // gives slightly more or less than 96, so the result is rounded.
  QCOMPARE(qRound(decoded.dotsPerMeterX() * 0.0254), 96);

  QString error;
  // Data that is no JPEG must give a null image and a text for the error.
  QVERIFY(ondavex::DecodeJpeg(QByteArray("not a picture"), &error).isNull());
  QVERIFY(!error.isEmpty());
  // Empty input without an error pointer must also come back as a null image. The file has already
  // been read to its end, and left(0) makes sure nothing remains.
  QVERIFY(ondavex::DecodeJpeg(file.readAll().left(0)).isNull());
}

void WindowsTest::mainWindowFocusAndTabOrder() {
  Form1->activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(Form1));
  QCOMPARE(QApplication::focusWidget(), Form1->Button2);
  // The list ends with the button the focus starts on, so four Tabs close the circle. Of the radio
  // group only the checked item is a stop, which is why RadioGroup1Item1 is missing.
  const QList<QWidget*> order{Form1->RadioGroup1Item0, Form1->Button5, Form1->Edit1,
                              Form1->Button2};
  for (QWidget* next : order) {
    // Each Tab goes to whatever holds the focus at that moment, so one wrong stop shows up at
    // once.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), next);
  }
}

void WindowsTest::keysPressFocusedButton_data() {
  QTest::addColumn<QString>("button");
  QTest::addColumn<int>("key");
  const struct { const char* Name; int Key; } keys[] = {
      {"Return", Qt::Key_Return}, {"keypad Enter", Qt::Key_Enter}, {"space", Qt::Key_Space}};
  // Three keys on three buttons make nine rows, such as "space on Form1.Button5".
  for (const auto& k : keys)
    for (const char* button : {"Form1.Button2", "Form1.Button5", "forminf.Button1"})
      QTest::addRow("%s on %s", k.Name, button) << QString::fromLatin1(button) << k.Key;
}

void WindowsTest::keysPressFocusedButton() {
  QFETCH(QString, button);
  QFETCH(int, key);
  // Through the window system, which hands keys to the focused control.
  auto press = [key](QWidget* target) {
    // A failed check in here leaves only the lambda. The row is marked as failed, but the test
    // goes on after the call.
    target->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(target->window()));
    target->setFocus();
    QCOMPARE(QApplication::focusWidget(), target);
    QTest::keyClick(target->window()->windowHandle(), Qt::Key(key));
  };
  // Zero minutes give the timer an interval of 0, so it never counts and the steps end only
  // through the driver.
  Form1->Edit1->setText("0");
  if (button == QLatin1String("Form1.Button2")) {
    press(Form1->Button2);
    QVERIFY(QTest::qWaitForWindowExposed(Form3));
  } else if (button == QLatin1String("Form1.Button5")) {
    // The driver has to be in place before the key is pressed: the click runs all twenty modal
    // steps, and press returns only after the last of them.
    TStepDriver driver(PressStop);
    press(Form1->Button5);
    QCOMPARE(driver.Steps.size(), 20);
    QCOMPARE(Form1->Label1->text(), QStringLiteral("End"));
  } else {
    TStepDriver driver([key](int, TSnapshot& s) {
      // The focus is not set by hand here, since the point is that Stop has it as soon as the
      // window opens. Without it no key is sent, Act ends the step, and the loop below fails on
      // StopHasFocus.
      if (!s.StopHasFocus) return;
      QTest::keyClick(forminf->windowHandle(), Qt::Key(key));
      s.StoppedAfterClose = Form1->ToneGen1->Idle() != 0;
      s.HiddenAfterClose = !forminf->isVisible();
    });
    Form1->Button5->click();
    QCOMPARE(driver.Steps.size(), 20);
    for (const TSnapshot& s : driver.Steps) {
      QVERIFY(s.StopHasFocus);
      QVERIFY(s.StoppedAfterClose && s.HiddenAfterClose);
    }
  }
}

void WindowsTest::accessibleTree_data() {
  QTest::addColumn<QString>("window");
  QTest::addColumn<QStringList>("spoken");
  QTest::addColumn<int>("role");
  // Each entry is a role and a name joined as the walk in accessibleTree builds them. The test
  // looks for each entry among everything heard, so the order is free and further controls do no
  // harm.
  QTest::newRow("Form1") << "Form1"
                         << QStringList{"Button: Start virus killer",
                                        "Button: Information",
                                        "Grouping: Waveform",
                                        "RadioButton: Square (default)",
                                        "RadioButton: Sine",
                                        "EditableText: Minutes per frequency",
                                        "StaticText: Minute/frequencies:",
                                        "StaticText: (3 min default)",
                                        "Graphic: Picture of a square wave and a sine wave"}
                         << int(QAccessible::Window);
  QTest::newRow("forminf") << "forminf"
                           << QStringList{"Button: Stop", "ProgressBar: Programme progress",
                                          "StaticText: Generated frequency:",
                                          "StaticText: 2479,5 Hz."}
                           << int(QAccessible::Dialog);
  QTest::newRow("Form3") << "Form3"
                         << QStringList{"EditableText: Information text",
                                        "Link: " + QString::fromUtf8(ondavex::maker::Host)}
                         << int(QAccessible::Window);
}

void WindowsTest::accessibleTree() {
  QFETCH(QString, window);
  QFETCH(QStringList, spoken);
  QFETCH(int, role);
  QWidget* w = Window(window);
  // Without a text the label would be skipped as having nothing to say. The text and the 25 are
  // what step 5 of the programme shows, five per cent for each step.
  ondavex::SetCaption(forminf->Label1, QStringLiteral("2479,5 Hz."));
  forminf->ProgressBar1->setValue(25);
  w->show();
  QVERIFY(QTest::qWaitForWindowExposed(w));

  QAccessibleInterface* root = QAccessible::queryAccessibleInterface(w);
  QVERIFY(root && root->isValid());
  QCOMPARE(root->text(QAccessible::Name), w->windowTitle());
  // Screen readers announce a window by its role and title; a plain client
  // area is not announced as a window at all.
  QCOMPARE(int(root->role()), role);
  // What a screen reader speaks for each shown control: its role and name.
  QStringList heard;
  QList<QAccessibleInterface*> unnamed;
  QAccessibleInterface* progress = nullptr;
  QAccessibleInterface* link = nullptr;
  const QMetaEnum roles = QMetaEnum::fromType<QAccessible::Role>();
  std::function<void(QAccessibleInterface*)> walk = [&](QAccessibleInterface* node) {
    for (int i = 0; i < node->childCount(); ++i) {
      QAccessibleInterface* child = node->child(i);
      QVERIFY(child && child->isValid());
      QCOMPARE(child->parent(), node);
      // The jump comes before the recursive call, so everything below an invisible control is
      // passed over as well. Such controls need no name.
      if (child->state().invisible) continue;
      const QString name = child->text(QAccessible::Name).trimmed();
      // An empty label has nothing to say, and a text box's inner client
      // area is part of the box; every other control must have a name.
      if (name.isEmpty() && child->role() != QAccessible::StaticText &&
          child->role() != QAccessible::Client)
        unnamed << child;
      if (!name.isEmpty())
        heard << QString::fromLatin1(roles.valueToKey(child->role())) + ": " + name;
      if (child->role() == QAccessible::ProgressBar) progress = child;
      if (child->role() == QAccessible::Link) link = child;
      walk(child);
    }
  };
  walk(root);
  for (QAccessibleInterface* n : unnamed)
    QFAIL(qPrintable("unnamed " + QString::fromLatin1(roles.valueToKey(n->role())) + " " +
                     n->object()->objectName()));
  // On failure the message lists all that was heard, which shows whether a name is missing or
  // merely worded differently.
  for (const QString& s : spoken) QVERIFY2(heard.contains(s), qPrintable(heard.join(" | ")));

  if (window == QLatin1String("forminf")) {
    QVERIFY(progress && progress->valueInterface());
    QCOMPARE(progress->valueInterface()->currentValue().toInt(), 25);
    QCOMPARE(progress->text(QAccessible::Value), QStringLiteral("25"));
  }
  if (window == QLatin1String("Form3")) {
    // The link is a link: its address is its value and pressing opens it.
    QVERIFY(link && link->actionInterface());
    QCOMPARE(link->text(QAccessible::Value),
             QString::fromUtf8(ondavex::maker::Url));
    QCOMPARE(link->text(QAccessible::Description),
             QString::fromUtf8(ondavex::maker::Url));
    QVERIFY(link->state().focusable);
    QVERIFY(link->actionInterface()->actionNames().contains(
        QAccessibleActionInterface::pressAction()));
    QList<QUrl> opened;
    ondavex::SetOpenUrlHook([&opened](const QUrl& u) { opened << u; });
    // The press is carried out within this call, so the list can be compared straight away.
    link->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    QCOMPARE(opened, QList<QUrl>{QUrl(QString::fromUtf8(ondavex::maker::Url))});
  }
}

void WindowsTest::programme_data() {
  QTest::addColumn<int>("item");
  QTest::addColumn<QString>("minutes");
  QTest::addColumn<QString>("ending");
  QTest::addColumn<int>("expectedWave");
  QTest::addColumn<uint>("interval");
  // Item 0 is square and item 1 sine. The interval is the minutes times 60000, so 5 gives 300000.
  // " $A" shows that a leading blank is accepted and that $ marks hexadecimal: A is 10, which
  // gives 600000.
  QTest::newRow("square, Stop button") << 0 << "0" << "stop" << int(tgSquare) << 0u;
  QTest::newRow("sine, Enter presses Stop") << 1 << "0" << "enter" << int(tgSine) << 0u;
  QTest::newRow("square, title-bar close") << 0 << "0" << "titlebar" << int(tgSquare) << 0u;
  // The tick is made by calling the timer's handler, so the five minutes never pass in the test;
  // only the interval and the counting are real.
  QTest::newRow("sine, timer ticks, 5 min") << 1 << "5" << "tick" << int(tgSine) << 300000u;
  QTest::newRow("leading blank, hex minutes") << 0 << " $A" << "stop" << int(tgSquare) << 600000u;
}

void WindowsTest::programme() {
  QFETCH(int, item);
  QFETCH(QString, minutes);
  QFETCH(QString, ending);
  QFETCH(int, expectedWave);
  QFETCH(uint, interval);
  struct TExpected { const char* Main; const char* Progress; int Frequency; };
  // The texts keep the decimal with a comma, while the generator takes whole hertz with the
  // fraction cut off, not rounded: 1239,7 plays as 1239 and 2479,5 as 2479.
  static const TExpected expected[20] = {
      {"Generated: 9918HZ", "9918 Hz.", 9918},       {"Generated: 9740HZ", "9740 Hz.", 9740},
      {"Generated: 4959HZ", "4959 Hz.", 4959},       {"Generated: 4870HZ", "4870 Hz.", 4870},
      {"Generated: 2479,5HZ", "2479,5 Hz.", 2479},   {"Generated: 2435HZ", "2435 Hz.", 2435},
      {"Generated: 1394,7HZ", "1394,7 Hz.", 1394},   {"Generated: 1369,6HZ", "1369,6 Hz.", 1369},
      {"Generated: 1239,7HZ", "1239,7 Hz.", 1239},   {"Generated: 1217,5HZ", "1217,5 Hz.", 1217},
      {"Generated: 774,8HZ", "774,8 Hz.", 774},      {"Generated: 760,9HZ", "760,9 Hz.", 760},
      {"Generated: 619,9HZ", "619,9 Hz.", 619},      {"Generated: 608,7HZ", "608,7 Hz.", 608},
      {"Generated: 464,9HZ", "464,9 Hz.", 464},      {"Generated: 456,5HZ", "456,5 Hz.", 456},
      {"Generated: 309,9HZ", "309,9 Hz.", 309},      {"Generated: 304,4HZ", "304,4 Hz.", 304},
      {"Generated: 155HZ", "155 Hz.", 155},          {"Generated: 152,2HZ", "152,2 Hz.", 152},
  };

  (item == 0 ? Form1->RadioGroup1Item0 : Form1->RadioGroup1Item1)->setChecked(true);
  Form1->Edit1->setText(minutes);
  TStepDriver driver([&ending](int, TSnapshot& s) {
    // PressStop fills in both results itself, so this ending returns early. The other three share
    // the two readings at the bottom, which hold each of them to the same outcome: the tone silent
    // and the window hidden.
    if (ending == "stop") {
      PressStop(0, s);
      return;
    }
    if (ending == "enter")
      QTest::keyClick(FocusOr(forminf), Qt::Key_Return);
    else if (ending == "titlebar")
      forminf->windowHandle()->close();  // as the window system closes it
    else
      Form1->Timer1Timer();  // the timer's tick
    s.StoppedAfterClose = Form1->ToneGen1->Idle() != 0;
    s.HiddenAfterClose = !forminf->isVisible();
  });
  // The click returns only when the programme is over, so the twenty snapshots are complete by the
  // next line.
  Form1->Button5->click();

  QCOMPARE(driver.Steps.size(), 20);
  for (int k = 0; k < 20; ++k) {
    const TSnapshot& s = driver.Steps[k];
    const QByteArray where = QByteArray("step ") + QByteArray::number(k + 1);
    QVERIFY2(s.Modal, where);
    QVERIFY2(s.StopHasFocus, where);
    QCOMPARE(s.Main, QString::fromUtf8(expected[k].Main));
    QCOMPARE(s.Progress, QString::fromUtf8(expected[k].Progress));
    // The bar already counts the step that is running: 5 during the first and 100 during the
    // twentieth.
    QCOMPARE(s.Bar, 5 * (k + 1));
    QCOMPARE(s.Frequency, expected[k].Frequency);
    QCOMPARE(s.Duration, 3000);
    QCOMPARE(int(s.Waveform), expectedWave);
    QVERIFY2(s.Loop && s.Playing, where);
    QCOMPARE(s.Interval, interval);
    // The timer counts during a step only when there is an interval to count; with 0 the tone
    // would go on until it is stopped by hand.
    QCOMPARE(s.Counting, interval != 0);
    QVERIFY2(s.StoppedAfterClose, where);
    QVERIFY2(s.HiddenAfterClose, where);
  }
  QCOMPARE(Form1->Label1->text(), QStringLiteral("End"));
  // The label is sized anew for "End", which is shorter than the step texts, while its top-left
  // corner stays in place.
  QCOMPARE(Form1->Label1->width(), Form1->Label1->sizeHint().width());
  QCOMPARE(Form1->Label1->pos(), QPoint(64, 232));
  QVERIFY(!forminf->isVisible());
  QVERIFY(Form1->Timer1->Enabled());
}

void WindowsTest::escapeDoesNotStop() {
  Form1->Edit1->setText("0");
  bool stillShown = false;
  TStepDriver driver([&stillShown](int step, TSnapshot& s) {
    if (step == 1) {
      // A QDialog normally closes on Escape, so this holds the window to its own rule. The window
      // must stay and the tone must keep playing; a check of one alone would miss half of it.
      // PressStop then ends the step in the regular way.
      QTest::keyClick(FocusOr(forminf), Qt::Key_Escape);
      stillShown = forminf->isVisible() && !Form1->ToneGen1->Idle();
    }
    PressStop(step, s);
  });
  Form1->Button5->click();
  QVERIFY(stillShown);
  QCOMPARE(driver.Steps.size(), 20);
}

void WindowsTest::startAgainAfterEnd() {
  // A second run starts over; the progress texts from the last run stay
  // in the window until the programme writes new ones.
  Form1->Edit1->setText("0");
  {
    // The block ends this driver before the next one is made. Two filters on forminf would both
    // act on every Show, and the second would find the step already over.
    TStepDriver first(PressStop);
    Form1->Button5->click();
    QCOMPARE(first.Steps.size(), 20);
  }
  QCOMPARE(Form1->Label1->text(), QStringLiteral("End"));
  // These are the values of step 20, still standing after the programme has hidden the window.
  QCOMPARE(forminf->Label1->text(), QStringLiteral("152,2 Hz."));
  QCOMPARE(forminf->ProgressBar1->value(), 100);
  TStepDriver driver(PressStop);
  Form1->Button5->click();
  QCOMPARE(driver.Steps.size(), 20);
  QCOMPARE(driver.Steps.first().Main, QStringLiteral("Generated: 9918HZ"));
}

void WindowsTest::tickWhileIdle() {
  Form1->ToneGen1->Play();  // a tone left over, as after a title-bar close
  const QString label = Form1->Label1->text();
  // Called directly with no step on screen, the tick must silence the tone and touch neither the
  // progress window nor the caption.
  Form1->Timer1Timer();
  QVERIFY(Form1->ToneGen1->Idle() != 0);
  QVERIFY(!forminf->isVisible());
  QCOMPARE(Form1->Label1->text(), label);
}

void WindowsTest::minutesErrors_data() {
  QTest::addColumn<QString>("minutes");
  QTest::addColumn<QString>("message");
  // A text that is no 32-bit signed integer gets this message. "7 " is refused although a leading
  // blank is accepted, and 2147483648 is one more than the largest such value.
  auto conversion = [](const QString& t) { return "'" + t + "' is not a valid integer value."; };
  // These convert but are out of range. 35791 minutes are 2147460000 ms, which still fits a signed
  // 32-bit number, while 35792 would be 2147520000 and does not. 71583 is the first count whose
  // milliseconds exceed even an unsigned 32-bit number, where a wrapped product would look like a
  // short interval.
  auto range = [](const QString& t) {
    return "'" + t + "' is not a valid number of minutes (0 to 35791).";
  };
  for (const QString t : {"abc", "", "7 ", "1.5", "2147483648"})
    QTest::newRow(qPrintable("conversion '" + t + "'")) << t << conversion(t);
  for (const QString t : {"-1", "35792", "71583", "$FFFFFFFF"})
    QTest::newRow(qPrintable("range '" + t + "'")) << t << range(t);
}

void WindowsTest::minutesErrors() {
  QFETCH(QString, minutes);
  QFETCH(QString, message);
  // The tone is silenced and the two values are kept beforehand, so that the checks at the end can
  // tell that the refused start changed neither.
  Form1->ToneGen1->Stop();
  const int16_t frequency = Form1->ToneGen1->Frequency();
  const uint32_t interval = Form1->Timer1->Interval();
  Form1->Edit1->setText(minutes);
  // Set up before the click, since a real error box would hold the click until someone closed it.
  TCapturedBoxes boxes;
  TStepDriver driver(PressStop);
  Form1->Button5->click();
  QCOMPARE(boxes.Texts, QStringList{message});
  QCOMPARE(boxes.Captions, QStringList{"Ondavex"});
  QCOMPARE(driver.Steps.size(), 0);
  // The caption and Loop are set before the minutes are read, so both already stand as in step 1
  // although the step never opened its window.
  QCOMPARE(Form1->Label1->text(), QStringLiteral("Generated: 9918HZ"));
  // Nothing else of the step ran: no frequency, no play, timer untouched.
  QVERIFY(Form1->ToneGen1->Loop() != 0);
  QVERIFY(Form1->ToneGen1->Idle() != 0);
  QCOMPARE(Form1->ToneGen1->Frequency(), frequency);
  QCOMPARE(Form1->Timer1->Interval(), interval);
}

void WindowsTest::conversionErrorBox() {
  // The real box: error icon, one OK button, the application title.
  Form1->Edit1->setText("abc");
  QString caption, text;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  QMessageBox::StandardButtons buttons;
  // Queued before the click, because the click does not return until the box is closed. It then
  // runs inside the loop of the box.
  QTimer::singleShot(0, [&] {
    QTRY_VERIFY(qobject_cast<QMessageBox*>(QApplication::activeModalWidget()));
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    // The values are copied out before OK is pressed, as the box may be gone after that.
    caption = box->windowTitle();
    text = box->text();
    icon = box->icon();
    buttons = box->standardButtons();
    box->button(QMessageBox::Ok)->click();
  });
  Form1->Button5->click();
  QCOMPARE(caption, QStringLiteral("Ondavex"));
  QCOMPARE(text, QStringLiteral("'abc' is not a valid integer value."));
  QCOMPARE(icon, QMessageBox::Critical);
  QCOMPARE(buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
}

void WindowsTest::radioGroup() {
  Form1->ToneGen1->Stop();
  // Triangle belongs to neither item, so the sine can only come from the click. Item0 is checked
  // from the start, so Item1 goes first and both clicks really change the choice.
  Form1->ToneGen1->SetWaveform(tgTriangle);
  // On the item's caption, where a click selects it.
  const QPoint onCaption(8, 10);
  QTest::mouseClick(Form1->RadioGroup1Item1, Qt::LeftButton, {}, onCaption);
  QCOMPARE(Form1->ToneGen1->Waveform(), tgSine);
  QVERIFY(!Form1->RadioGroup1Item0->isChecked());
  QTest::mouseClick(Form1->RadioGroup1Item0, Qt::LeftButton, {}, onCaption);
  QCOMPARE(Form1->ToneGen1->Waveform(), tgSquare);
  QVERIFY(Form1->ToneGen1->Idle() != 0);  // nothing is played
}

void WindowsTest::informationWindow() {
  const QString text = Form3->Memo1->toPlainText();
  // Twenty-five parts mean twenty-four line breaks. The frequencies in this text are written with
  // a decimal point, unlike the comma in the captions of the programme.
  QCOMPARE(text.split(u'\n').size(), 25);
  QVERIFY(text.contains(QStringLiteral(
      "9918, 9740, 4959, 4870, 2479.5, 2435, 1394.7, 1369.6, 1239.7, 1217.5, 774.8, 760.9, "
      "619.9, 608.7, 464.9, 456.5, 309.9, 304.4, 155, 152.2 Hz")));
  QVERIFY(text.contains(QString::fromUtf8(ondavex::maker::Email)));
  QVERIFY(text.contains(QString::fromUtf8(ondavex::maker::Host)));
  QVERIFY(Form3->Memo1->isReadOnly());

  // A QPointer turns null when its object is deleted, so it tells a window that was hidden by
  // closing from one that was destroyed.
  QPointer<TForm3> shown = Form3;
  QTest::mouseClick(Form1->Button2, Qt::LeftButton);
  QVERIFY(QTest::qWaitForWindowActive(Form3));
  QCOMPARE(QApplication::focusWidget(), Form3->Memo1);
  // Pressed again while open: the same window, brought to the front.
  Form1->activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(Form1));
  QTest::mouseClick(Form1->Button2, Qt::LeftButton);
  QVERIFY(QTest::qWaitForWindowActive(Form3));
  // A place other than the stored one, so the check after reopening shows that the window comes
  // back where the user left it.
  Form3->move(200, 130);
  Form3->close();
  QVERIFY(shown);
  QVERIFY(!Form3->isVisible());
  QTest::mouseClick(Form1->Button2, Qt::LeftButton);
  QVERIFY(QTest::qWaitForWindowExposed(Form3));
  QCOMPARE(Form3->pos(), QPoint(200, 130));
  QCOMPARE(Form3->Memo1->toPlainText(), text);

  // While a step runs the information window takes no input.
  Form1->Edit1->setText("0");
  // The first step clicks the link while Form3 is open behind the progress window. The counter
  // must still be 0 at the end, and Form3 must have stayed open through all twenty steps.
  int opened = 0;
  ondavex::SetOpenUrlHook([&opened](const QUrl&) { ++opened; });
  TStepDriver driver([](int step, TSnapshot& s) {
    // Through the window system, which holds input back from blocked windows.
    if (step == 1)
      QTest::mouseClick(Form3->windowHandle(), Qt::LeftButton, {},
                        Form3->Label1->geometry().center());
    PressStop(step, s);
  });
  Form1->Button5->click();
  ondavex::SetOpenUrlHook({});
  QCOMPARE(driver.Steps.size(), 20);
  QCOMPARE(opened, 0);
  QVERIFY(Form3->isVisible());
}

void WindowsTest::linkColourAndCursor() {
  Form3->show();
  QVERIFY(QTest::qWaitForWindowExposed(Form3));
  auto colour = [] { return Form3->Label1->palette().color(QPalette::WindowText); };
  // A bare spot of the form. The next line makes sure no child lies there, as a child would take
  // the mouse move in place of the form.
  const QPoint onSurface(20, 460);
  QVERIFY(!Form3->childAt(onSurface));
  const QPoint onLabel = Form3->Label1->rect().center();
  const QPoint onMemo = Form3->Memo1->rect().center();

  QTest::mouseMove(Form3, onSurface);
  // Coming from the blue of the start, the first move over the form turns the link black; only a
  // move over the label makes it blue again.
  QCOMPARE(colour(), QColor(Qt::black));
  QCOMPARE(Form3->cursor().shape(), Qt::ArrowCursor);
  QTest::mouseMove(Form3->Label1, onLabel);
  QCOMPARE(colour(), QColor(Qt::blue));
  QCOMPARE(Form3->cursor().shape(), Qt::PointingHandCursor);
  QVERIFY(!Form3->Label1->testAttribute(Qt::WA_SetCursor));  // the label's own stays default
  // Straight onto the memo: neither handler runs.
  QTest::mouseMove(Form3->Memo1->viewport(), onMemo);
  QCOMPARE(colour(), QColor(Qt::blue));
  QCOMPARE(Form3->cursor().shape(), Qt::PointingHandCursor);
  QTest::mouseMove(Form3, onSurface);
  QCOMPARE(colour(), QColor(Qt::black));
  QCOMPARE(Form3->cursor().shape(), Qt::ArrowCursor);

  // Closed and shown again, the window keeps what the mouse made of it.
  QTest::mouseMove(Form3->Label1, onLabel);
  Form3->close();
  Form3->show();
  QVERIFY(QTest::qWaitForWindowExposed(Form3));
  QCOMPARE(colour(), QColor(Qt::blue));
  QCOMPARE(Form3->cursor().shape(), Qt::PointingHandCursor);
}

void WindowsTest::linkClick() {
  QList<QUrl> opened;
  ondavex::SetOpenUrlHook([&opened](const QUrl& u) { opened << u; });
  Form1->Button2Click();
  QVERIFY(QTest::qWaitForWindowExposed(Form3));
  const QString before = Form3->Memo1->toPlainText();
  // Sent to the window, so the point is in the form's coordinates, taken from the label's
  // geometry. This is the one click that counts.
  QTest::mouseClick(Form3->windowHandle(), Qt::LeftButton, {},
                    Form3->Label1->geometry().center());
  // A press that ends off the label is no click.
  QTest::mousePress(Form3->Label1, Qt::LeftButton);
  // The point is relative to the label, so (-5, -5) lies outside its top-left corner. Were it
  // taken as a click, the list below would hold two addresses.
  QTest::mouseRelease(Form3->Label1, Qt::LeftButton, {}, QPoint(-5, -5));
  ondavex::SetOpenUrlHook({});
  QCOMPARE(opened, QList<QUrl>{QUrl(QStringLiteral("https://") +
                                    QString::fromUtf8(ondavex::maker::Host))});
  QCOMPARE(opened.first().scheme(), QStringLiteral("https"));
  QVERIFY(Form3->isVisible());
  QCOMPARE(Form3->Memo1->toPlainText(), before);
}

void WindowsTest::closingMainWindowDuringStepEnds() {
  Form1->Edit1->setText("0");
  TStepDriver driver([](int step, TSnapshot& s) {
    // The first two steps are stopped as usual, and in the third the main window is closed
    // instead. No fourth step may follow, and the caption stays at the third frequency, 4959,
    // without ever reaching "End".
    if (step == 3)
      Form1->close();
    else
      PressStop(step, s);
  });
  Form1->Button5->click();
  QCOMPARE(driver.Steps.size(), 3);
  // This state is also what makes cleanup run its extra event loop.
  QVERIFY(ondavex::Terminated());
  QCOMPARE(Form1->Label1->text(), QStringLiteral("Generated: 4959HZ"));
  QVERIFY(!forminf->isVisible());
}

void WindowsTest::soundProblemStopsTheProgramme_data() {
  QTest::addColumn<int>("lostAtStep");  // 0: no server at the first play
  QTest::addColumn<QString>("frequency");
  QTest::addColumn<QString>("why");
  // The frequency is that of the step in which the sound failed: 9918 for the first and 4959 for
  // the third. The message must name it together with the reason given by the sound backend.
  QTest::newRow("no server at Start")
      << 0 << "9918 Hz" << "no sound server reachable (Connection refused)";
  QTest::newRow("server lost during step 3")
      << 3 << "4959 Hz" << "the sound server went away (Connection terminated)";
}

void WindowsTest::soundProblemStopsTheProgramme() {
  QFETCH(int, lostAtStep);
  QFETCH(QString, frequency);
  QFETCH(QString, why);
  TTroubledSound sound;
  // With the problem there from the start, the first play fails before any window opens, so this
  // row expects no steps at all.
  if (lostAtStep == 0) sound.Why = why.toStdString();
  TCapturedBoxes boxes;
  Form1->Edit1->setText("0");
  bool endedByItself = false;
  qsizetype steps = 0;
  {
    // The driver lives in its own block so that its filter is gone before the second run gets a
    // driver. The number of steps is copied out first.
    TStepDriver driver([&](int step, TSnapshot& s) {
      if (step != lostAtStep) {
        PressStop(step, s);
        return;
      }
      // Nobody presses anything: the lost server ends the step.
      sound.Why = why.toStdString();
      // The wait keeps events running, so the program can notice the loss. With 0 minutes the
      // timer cannot end the step in its place. After two seconds the wait gives up, Act closes
      // the window and endedByItself stays false.
      endedByItself = QTest::qWaitFor([] { return !forminf->isVisible(); }, 2000);
    });
    Form1->Button5->click();
    steps = driver.Steps.size();
  }

  QCOMPARE(steps, qsizetype(lostAtStep));
  // In the row without a server no step was shown, so nothing could end by itself.
  QCOMPARE(endedByItself, lostAtStep != 0);
  QCOMPARE(boxes.Texts.size(), 1);
  QCOMPARE(boxes.Captions.first(), QStringLiteral("Ondavex"));
  QVERIFY2(boxes.Texts.first().contains(frequency + ": " + why), qPrintable(boxes.Texts.first()));
  QVERIFY(Form1->ToneGen1->Idle());
  QVERIFY(!forminf->isVisible());
  QCOMPARE(Form1->Label1->text(), QStringLiteral("No sound"));
  QVERIFY(Form1->Button5->isEnabled());

  // With the sound back a new start runs the whole programme.
  sound.Why.clear();
  TStepDriver again(PressStop);
  Form1->Button5->click();
  QCOMPARE(again.Steps.size(), 20);
  // Still the one box from before: the second run raised no error.
  QCOMPARE(boxes.Texts.size(), 1);
}

void WindowsTest::stepBlocksEveryOtherWayIn() {
  Form1->Edit1->setText("0");
  // The focus is placed here so that the last check can tell whether it came back. Qt takes the
  // focus from a control that is disabled, so the program has to restore it after the programme.
  Form1->Button5->setFocus();
  QList<QUrl> opened;
  ondavex::SetOpenUrlHook([&opened](const QUrl& u) { opened << u; });
  QStringList enabledDuringStep;
  QString progressAfter;
  int barAfter = 0;
  // Starts as true, so the check fails if the first step never ran its action.
  bool informationShown = true;
  // The press goes through the accessibility interface, which calls the control directly and does
  // not pass through the window system's blocking of input.
  auto press = [](QWidget* w) {
    QAccessibleInterface* i = QAccessible::queryAccessibleInterface(w);
    i->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
  };
  TStepDriver driver([&](int step, TSnapshot& s) {
    if (step == 1) {
      for (QWidget* w : {static_cast<QWidget*>(Form1), static_cast<QWidget*>(Form3)})
        for (QAccessibleInterface* c : AccessibleControls(w))
          if (!c->state().disabled)
            enabledDuringStep << c->object()->objectName();
      // Every way in that once reached the blocked windows.
      press(Form1->Button5);
      press(Form1->Button2);
      press(Form3->Label1);
      // Calling the handlers themselves passes by the disabled state of the buttons, so the
      // handlers must refuse on their own while a step runs.
      Form1->Button5Click();
      Form1->Button2Click();
      QTest::keyClick(Form1->Button5, Qt::Key_Space);
      // Read after every attempt and before the step ends: the window must still show the values
      // of step 1, 9918 and 5.
      progressAfter = forminf->Label1->text();
      barAfter = forminf->ProgressBar1->value();
      informationShown = Form3->isVisible();
    }
    PressStop(step, s);
  });
  Form1->Button5->click();
  ondavex::SetOpenUrlHook({});

  QCOMPARE(driver.Steps.size(), 20);
  QCOMPARE(enabledDuringStep, QStringList());
  QCOMPARE(progressAfter, QStringLiteral("9918 Hz."));
  QCOMPARE(barAfter, 5);
  QVERIFY(!informationShown);
  QVERIFY(opened.isEmpty());
  // Afterwards every control answers again and the focus is where it was.
  for (QWidget* w : {static_cast<QWidget*>(Form1), static_cast<QWidget*>(Form3)})
    for (QAccessibleInterface* c : AccessibleControls(w))
      QVERIFY2(!c->state().disabled, qPrintable(c->object()->objectName()));
  // focusWidget of the window is asked, which remembers the control even if the window is not
  // active at the moment.
  QCOMPARE(Form1->focusWidget(), Form1->Button5);
}

void WindowsTest::linkByKeyboard() {
  QList<QUrl> opened;
  ondavex::SetOpenUrlHook([&opened](const QUrl& u) { opened << u; });
  Form1->Button2Click();
  QVERIFY(QTest::qWaitForWindowActive(Form3));
  QCOMPARE(QApplication::focusWidget(), Form3->Memo1);
  const QString text = Form3->Memo1->toPlainText();
  QTest::keyClick(Form3->Memo1, Qt::Key_Tab);
  QCOMPARE(QApplication::focusWidget(), Form3->Label1);
  QCOMPARE(Form3->Memo1->toPlainText(), text);  // Tab moved on, typed nothing
  // The underline is how the link shows that it has the keyboard focus; it must be gone again once
  // Tab moves on.
  QVERIFY(Form3->Label1->font().underline());
  QTest::keyClick(Form3->Label1, Qt::Key_Return);
  QTest::keyClick(Form3->Label1, Qt::Key_Space);
  const QUrl url(QString::fromUtf8(ondavex::maker::Url));
  // Return and Space each open the address once. The extra parentheses keep the comma in the
  // braces from splitting the macro's arguments.
  QCOMPARE(opened, (QList<QUrl>{url, url}));
  // And on round to the text again.
  QTest::keyClick(Form3->Label1, Qt::Key_Tab);
  QCOMPARE(QApplication::focusWidget(), Form3->Memo1);
  QVERIFY(!Form3->Label1->font().underline());
}

void WindowsTest::closedWindowsKeepTheirNativeWindow() {
  // A close hides; the window system's window stays, so the window manager
  // sees one window per form, placed and framed once.
  Form1->Button2Click();
  QVERIFY(QTest::qWaitForWindowExposed(Form3));
  // The identifier of the native window changes if the window is made anew, so comparing it before
  // and after tells hiding from recreating.
  const WId info = Form3->windowHandle()->winId();
  Form3->windowHandle()->close();  // as the title bar closes it
  QVERIFY(!Form3->isVisible());
  Form1->Button2Click();
  QVERIFY(QTest::qWaitForWindowExposed(Form3));
  QCOMPARE(Form3->windowHandle()->winId(), info);

  Form1->Edit1->setText("0");
  QList<WId> shown;
  TStepDriver driver([&shown](int step, TSnapshot& s) {
    shown << forminf->windowHandle()->winId();
    // Odd steps end as if by the title bar and even ones with the button, ten of each, so neither
    // way of ending may cost the window its native handle.
    if (step % 2)
      forminf->windowHandle()->close();
    else
      PressStop(step, s);
  });
  Form1->Button5->click();
  QCOMPARE(driver.Steps.size(), 20);
  // All twenty identifiers must equal the first.
  QCOMPARE(shown.count(shown.first()), 20);
  // The progress window belongs to the main window, as its dialog.
  QCOMPARE(forminf->windowHandle()->transientParent(), Form1->windowHandle());
  QCOMPARE(forminf->windowType(), Qt::Dialog);
}

void WindowsTest::platformChoice_data() {
  // An empty platform means that no choice is made. "xcb" is expected only when there is a sign of
  // Wayland together with an X display, and QT_QPA_PLATFORM is not set.
  QTest::addColumn<QStringList>("environment");
  QTest::addColumn<QString>("platform");
  QTest::newRow("X11 session") << QStringList{"DISPLAY=:0"} << QString();
  QTest::newRow("Wayland with XWayland")
      << QStringList{"WAYLAND_DISPLAY=wayland-0", "DISPLAY=:0"} << "xcb";
  QTest::newRow("Wayland session type with XWayland")
      << QStringList{"XDG_SESSION_TYPE=wayland", "DISPLAY=:1"} << "xcb";
  QTest::newRow("Wayland without XWayland") << QStringList{"WAYLAND_DISPLAY=wayland-0"}
                                            << QString();
  QTest::newRow("the user's choice wins")
      << QStringList{"WAYLAND_DISPLAY=wayland-0", "DISPLAY=:0", "QT_QPA_PLATFORM=wayland"}
      << QString();
  QTest::newRow("nothing") << QStringList{} << QString();
}

void WindowsTest::platformChoice() {
  QFETCH(QStringList, environment);
  QFETCH(QString, platform);
  // Stands in for the environment, so the rows do not depend on the session the test runs in. The
  // equals sign is part of the prefix, so a name cannot match a longer one that begins the same
  // way. "DISPLAY=:0" yields ":0", and a variable not listed yields a null string.
  auto lookUp = [&environment](const char* name) {
    const QString prefix = QString::fromLatin1(name) + u'=';
    for (const QString& e : environment)
      if (e.startsWith(prefix)) return e.mid(prefix.size());
    return QString();
  };
  QCOMPARE(ondavex::ChoosePlatform(lookUp), platform);
}

void WindowsTest::destroyingFormsEndsSound() {
  // The tone is started first, so that the forms are destroyed in the middle of playing.
  Form1->ToneGen1->Play();
  QVERIFY(!Form1->ToneGen1->Idle());
  ondavex::DestroyForms();
  // Destroying ToneGen1 stopped the sound and gave the level back.
  QCOMPARE(TToneGen::GetInstanceCount(), 0);
  // The globals must be null after this. cleanup calls DestroyForms once more when the test is
  // over, with no forms left to destroy.
  QVERIFY(!Form1 && !forminf && !Form3);
}

// The tests need a full QApplication: init casts the running instance to one and hands it to
// CreateForms.
QTEST_MAIN(WindowsTest)
#include "WindowsTest.moc"
