// The desktop program as a native Wayland client, under the test
// environment's headless compositor: it starts on the Wayland platform,
// shows its windows at their stored outer sizes (the compositor places
// them), runs a step with its tone and stops it.
#include <QApplication>
#include <QTest>
#include <QTimer>

#include "Application.h"
#include "Unit1.h"
#include "Unit2.h"
#include "Unit3.h"

class WaylandTest : public QObject {
  Q_OBJECT
 private slots:
  void initTestCase();
  void init();
  void cleanup();
  void showsItsWindows();
  void runsAStepAndStopsIt();
};

void WaylandTest::initTestCase() {
  QCOMPARE(QGuiApplication::platformName(), QStringLiteral("wayland"));
}

void WaylandTest::init() {
  ondavex::CreateForms(*qobject_cast<QApplication*>(QCoreApplication::instance()));
  Form1->show();
  QVERIFY(QTest::qWaitForWindowExposed(Form1));
}

void WaylandTest::cleanup() { ondavex::DestroyForms(); }

void WaylandTest::showsItsWindows() {
  QCOMPARE(Form1->frameGeometry().size(), QSize(628, 338));
  Form1->Button2->click();
  QVERIFY(QTest::qWaitForWindowExposed(Form3));
  QCOMPARE(Form3->frameGeometry().size(), QSize(503, 518));
  Form3->close();
  QTRY_VERIFY(!Form3->isVisible());
}

void WaylandTest::runsAStepAndStopsIt() {
  Form1->Edit1->setText(QStringLiteral("0"));
  int steps = 0;
  bool exposed = false, playing = false, stopped = false;
  QSize outer;
  // Step 1 is watched and stopped with its button; the rest end at once.
  std::function<void()> act = [&] {
    if (!forminf->isVisible()) {
      QTimer::singleShot(10, act);
      return;
    }
    if (++steps == 1) {
      exposed = QTest::qWaitForWindowExposed(forminf);
      outer = forminf->frameGeometry().size();
      playing = !Form1->ToneGen1->Idle();
      QTest::mouseClick(forminf->Button1, Qt::LeftButton);
      stopped = Form1->ToneGen1->Idle() != 0 && !forminf->isVisible();
    } else {
      forminf->reject();
    }
    if (steps < 20) QTimer::singleShot(10, act);
  };
  QTimer::singleShot(10, act);
  Form1->Button5->click();
  QCOMPARE(steps, 20);
  QVERIFY(exposed);
  QCOMPARE(outer, QSize(338, 206));
  QVERIFY(playing);
  QVERIFY(stopped);
  QCOMPARE(Form1->Label1->text(), QStringLiteral("End"));
}

QTEST_MAIN(WaylandTest)
#include "WaylandTest.moc"
