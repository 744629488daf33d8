// The timer's rules, on a countdown the test drives, and on Qt's own.
#include <QCoreApplication>
#include <QTest>
#include <chrono>
#include <thread>
#include <vector>

#include "TTimer.h"

using ondavex::TCountdown;
using ondavex::TTimer;

namespace {
// Records every start and lets the test expire the countdown.
class TFakeCountdown : public TCountdown {
 public:
  // A restart while running adds an entry without any Cancel, so the size of Starts counts every
  // Start call.
  void Start(int Milliseconds) override {
    Starts.push_back(Milliseconds);
    FRunning = true;
  }
  void Cancel() override { FRunning = false; }
  bool Running() const override { return FRunning; }
  // The flag drops before OnExpired runs, because the timer starts its next countdown from inside
  // that call; clearing it afterwards would wipe out the restart.
  void Expire() {
    QVERIFY(FRunning);
    FRunning = false;
    OnExpired();
  }
  std::vector<int> Starts;

 private:
  bool FRunning = false;
};

struct TFixture {
  // The raw pointer is taken before ownership moves into the timer, so Countdown is valid only
  // while Timer lives.
  explicit TFixture(uint32_t MaxChunk = INT32_MAX) {
    auto c = std::make_unique<TFakeCountdown>();
    Countdown = c.get();
    Timer = std::make_unique<TTimer>(std::move(c), MaxChunk);
  }
  TFakeCountdown* Countdown;
  std::unique_ptr<TTimer> Timer;
  int Ticks = 0;
};
}  // namespace

class TTimerTest : public QObject {
  Q_OBJECT
 private slots:
  void rules_data();
  void rules();
  void countsOnlyWithHandler();
  void ticksRepeatAndHandlerMayChangeInterval();
  void longIntervalsAreChained();
  void qtCountdownTicksWithoutPilingUp();
};

void TTimerTest::rules_data() {
  // Operations after the handler is attached to a new timer (1000 ms,
  // enabled): iN sets the interval, e1/e0 enables/disables.
  QTest::addColumn<QStringList>("ops");
  QTest::addColumn<int>("starts");
  QTest::addColumn<bool>("counting");
  QTest::addColumn<int>("lastStart");
  // Attaching the handler already makes one start of 1000 ms, so starts is never below 1. For
  // "i500" the list is {1000, 500}: two starts, the last 500. For "i0" it stays {1000} and only
  // the counting ends.
  QTest::newRow("same interval keeps the countdown") << QStringList{"i1000"} << 1 << true << 1000;
  QTest::newRow("enabling an enabled timer keeps it") << QStringList{"e1"} << 1 << true << 1000;
  QTest::newRow("new interval restarts") << QStringList{"i500"} << 2 << true << 500;
  QTest::newRow("same interval twice restarts once") << QStringList{"i500", "i500"} << 2 << true << 500;
  QTest::newRow("disabling stops") << QStringList{"e0"} << 1 << false << 1000;
  QTest::newRow("enabling a disabled timer restarts") << QStringList{"e0", "e1"} << 2 << true << 1000;
  QTest::newRow("interval while disabled does not count") << QStringList{"e0", "i500"} << 1 << false << 1000;
  QTest::newRow("interval 0 stops the ticks") << QStringList{"i0"} << 1 << false << 1000;
  QTest::newRow("enabling with interval 0 does not count") << QStringList{"i0", "e1"} << 1 << false << 1000;
  QTest::newRow("non-zero after 0 restarts") << QStringList{"i0", "i60000"} << 2 << true << 60000;
}

void TTimerTest::rules() {
  QFETCH(QStringList, ops);
  QFETCH(int, starts);
  QFETCH(bool, counting);
  QFETCH(int, lastStart);
  TFixture f;
  f.Timer->SetOnTimer([&f] { ++f.Ticks; });
  // "i60000" splits into the letter and 60000; any letter but i is taken as enable or disable.
  for (const QString& op : ops) {
    const uint32_t arg = op.mid(1).toUInt();
    if (op[0] == u'i') f.Timer->SetInterval(arg);
    else f.Timer->SetEnabled(arg != 0);
  }
  QCOMPARE(int(f.Countdown->Starts.size()), starts);
  QCOMPARE(f.Timer->Counting(), counting);
  QCOMPARE(f.Countdown->Starts.back(), lastStart);
}

void TTimerTest::countsOnlyWithHandler() {
  TFixture f;
  QVERIFY(f.Timer->Enabled());
  QVERIFY(!f.Timer->Counting());
  f.Timer->SetOnTimer([&f] { ++f.Ticks; });
  QVERIFY(f.Timer->Counting());
}

void TTimerTest::ticksRepeatAndHandlerMayChangeInterval() {
  TFixture f;
  f.Timer->SetOnTimer([&f] {
    // The interval changes from inside the tick, after the timer has already started the next
    // period. The starts are 1000 on attaching, 1000 after tick one, 1000 then 250 in tick two,
    // and 250 after tick three.
    if (++f.Ticks == 2) f.Timer->SetInterval(250);
  });
  f.Countdown->Expire();
  f.Countdown->Expire();
  f.Countdown->Expire();
  QCOMPARE(f.Ticks, 3);
  QVERIFY(f.Timer->Counting());
  // Each tick restarts the period; the second tick's new interval counts
  // from there.
  QCOMPARE(f.Countdown->Starts, (std::vector<int>{1000, 1000, 1000, 250, 250}));
}

void TTimerTest::longIntervalsAreChained() {
  // With chunks of at most 100 ms, 250 ms runs as 100, 100 and 50, and only the third expiry
  // ticks. The closing 100 opens the next period. The interval is set before the handler, so no
  // start of 1000 is recorded.
  TFixture f(100);
  f.Timer->SetInterval(250);
  f.Timer->SetOnTimer([&f] { ++f.Ticks; });
  f.Countdown->Expire();
  f.Countdown->Expire();
  QCOMPARE(f.Ticks, 0);
  f.Countdown->Expire();
  QCOMPARE(f.Ticks, 1);
  QCOMPARE(f.Countdown->Starts, (std::vector<int>{100, 100, 50, 100}));
  // The largest interval: 0xFFFFFFFF ms in chunks the real countdown takes.
  TFixture g;
  g.Timer->SetOnTimer([&g] { ++g.Ticks; });
  g.Timer->SetInterval(UINT32_MAX);
  g.Countdown->Expire();
  g.Countdown->Expire();
  QCOMPARE(g.Ticks, 0);
  g.Countdown->Expire();
  QCOMPARE(g.Ticks, 1);
  // The leading 1000 comes from attaching the handler at the default interval. Then 2147483647
  // twice plus 1 makes 4294967295, and the last entry begins the next period.
  QCOMPARE(g.Countdown->Starts, (std::vector<int>{1000, INT32_MAX, INT32_MAX, 1, INT32_MAX}));
}

void TTimerTest::qtCountdownTicksWithoutPilingUp() {
  TTimer timer;
  int ticks = 0;
  timer.SetInterval(5);
  timer.SetOnTimer([&ticks] { ++ticks; });
  QTRY_VERIFY(ticks >= 3);
  // A busy thread misses many periods; the next pass delivers one tick.
  const int before = ticks;
  // Sleeping 60 ms without an event loop spans about twelve periods of 5 ms.
  std::this_thread::sleep_for(std::chrono::milliseconds(60));
  QCoreApplication::processEvents();
  QCOMPARE(ticks, before + 1);
  timer.SetInterval(0);
  QVERIFY(!timer.Counting());
}

// The Qt countdown needs an event loop but no windows, so a plain QCoreApplication is enough.
QTEST_GUILESS_MAIN(TTimerTest)
#include "TTimerTest.moc"
