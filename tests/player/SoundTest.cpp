// The player through the private sound server (tools/test-env.sh),
// recorded at the sink's monitor: what plays is the export at the listening
// level, ramped in; Pause is silent within 50 ms, ramping out; Next and a
// seek are heard within 50 ms; a missing server is shown at once.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <cmath>
#include <csignal>
#include <functional>
#include <optional>

#include "MainWindow.h"
#include "MonitorRecorder.h"
#include "PlayerTestMain.h"
#include "meter/LevelMeter.h"
#include "meter/MeterPanel.h"
#include "timeline/Timeline.h"
#include "tonegen/programme/Parse.h"
#include "tonegen/programme/Renderer.h"
#include "transport/Transport.h"
#include "ui_MainWindow.h"

extern char** environ;

using namespace ondavex::player;
using namespace std::chrono_literals;
using soundtest::kMs;
using soundtest::kSilence;

namespace {

// The amplitude of Hz in Count frames of the left ear from From.
double AmplitudeOf(const std::vector<int16_t>& Frames, std::size_t From, std::size_t Count,
                   double Hz) {
  double re = 0, im = 0;
  for (std::size_t i = 0; i < Count; ++i) {
    const double x = Frames[(From + i) * 2] / 32768.0;
    re += x * std::cos(2 * M_PI * Hz * double(i) / soundtest::kMonitorRate);
    im -= x * std::sin(2 * M_PI * Hz * double(i) / soundtest::kMonitorRate);
  }
  return 2 * std::hypot(re, im) / double(Count);
}

// Frames after From until To (in hertz) is louder than the tone before it,
// in 5 ms windows.
long FramesUntilTone(const std::vector<int16_t>& Heard, std::size_t From, double Before,
                     double To) {
  const std::size_t window = 5 * kMs;
  for (std::size_t t = From; t + window < Heard.size() / 2; t += kMs / 2)
    if (AmplitudeOf(Heard, t, window, To) > AmplitudeOf(Heard, t, window, Before))
      return static_cast<long>(t + window / 2 - From);
  return -1;
}

}  // namespace

class SoundTest : public QObject {
  Q_OBJECT
 private slots:
  void initTestCase();
  void init();
  void TheRecordingIsTheExportAtTheListeningLevel();
  void PauseIsSilentWithin50MsAndResumesWhereItWent();
  void NextAndASeekAreHeardWithin50Ms();
  void AMissingServerIsShownAtOnce();
  void AServerThatGoesAwayIsShownAtOnce();

 private:
  QString Write(const char* Name, const QByteArray& Text);
  QTemporaryDir FDir;
  std::unique_ptr<soundtest::MonitorRecorder> FRecorder;
};

QString SoundTest::Write(const char* Name, const QByteArray& Text) {
  const QString path = FDir.filePath(QString::fromLatin1(Name));
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly)) qFatal("cannot write %s", qPrintable(path));
  file.write(Text);
  return path;
}

void SoundTest::initTestCase() {
  QVERIFY2(!qEnvironmentVariableIsEmpty("PULSE_SERVER"), "run under tools/test-env.sh");
}

void SoundTest::init() {
  // The server-less run records nothing.
  if (QTest::currentTestFunction() == QLatin1String("AMissingServerIsShownAtOnce") ||
      QTest::currentTestFunction() == QLatin1String("AServerThatGoesAwayIsShownAtOnce"))
    return;
  if (!FRecorder) FRecorder = std::make_unique<soundtest::MonitorRecorder>();
  QCOMPARE(QString::fromStdString(FRecorder->Error()), QString());
}

void SoundTest::TheRecordingIsTheExportAtTheListeningLevel() {
  const QByteArray text =
      "# glides, two ears, noise and fades\n"
      "default 500ms fade=20ms\n"
      "300..900 700ms\n"
      "200 600ms beat=8 fade=0\n"
      "500 400ms pink gain=-6dB\n"
      "440 500ms fade=100ms crossfade=0\n"
      "1000..250 400ms glide=linear\n";
  const QString path = Write("recorded.ondprog", text);
  MainWindow window;
  QVERIFY(window.OpenFile(path));
  window.Form().levelSlider->setValue(-12);
  const tonegen::Programme prog = tonegen::ParseProgramme(text.toStdString(), "recorded");
  tonegen::ProgrammeRenderer renderer(prog, soundtest::kMonitorRate);
  const std::size_t frames = renderer.TotalFrames();
  std::vector<int16_t> made(frames * 2);
  QCOMPARE(renderer.Render(made.data(), frames), frames);
  const double gain = std::pow(10.0, -12.0 / 20);
  std::vector<int16_t> expected(made.size());
  for (std::size_t i = 0; i < made.size(); ++i)
    expected[i] = static_cast<int16_t>(std::lround(made[i] * gain));

  QVERIFY(FRecorder->WaitForQuiet(50 * kMs, kSilence, 3s));
  const std::size_t from = FRecorder->Frames();
  window.PlayOrPause();
  QTRY_COMPARE(window.Player().CurrentState(), Transport::State::Playing);
  QTRY_COMPARE_WITH_TIMEOUT(window.Player().CurrentState(), Transport::State::Stopped, 10000);
  QVERIFY(FRecorder->WaitForQuiet(100 * kMs, kSilence, 3s));
  const std::vector<int16_t> heard = FRecorder->Samples(from, FRecorder->Frames());

  // Where the programme begins in the recording: a stretch from its middle
  // matched exactly.
  const std::size_t probe = frames / 2, span = 64;
  std::optional<long> found;
  for (std::size_t j = 0; j + span <= heard.size() / 2 && !found; ++j)
    if (std::equal(expected.begin() + 2 * probe, expected.begin() + 2 * (probe + span),
                   heard.begin() + 2 * j))
      found = static_cast<long>(j) - static_cast<long>(probe);
  QVERIFY2(found, "the programme's middle, at the listening level, is not in the recording");
  const long offset = *found;
  const std::size_t ramp = 20 * kMs;
  QVERIFY(offset + static_cast<long>(ramp) >= 0);
  // After the ramp in, every frame is the export's at the level: no gap, no
  // step longer or shorter.
  std::size_t wrong = 0, firstWrong = 0;
  for (std::size_t i = ramp; i < frames; ++i) {
    const long j = offset + static_cast<long>(i);
    if (j < 0 || std::size_t(j) * 2 + 1 >= heard.size() || heard[2 * j] != expected[2 * i] ||
        heard[2 * j + 1] != expected[2 * i + 1])
      if (wrong++ == 0) firstWrong = i;
  }
  qInfo("%zu frames, %zu recorded otherwise than the export at -12 dB (first at %zu)", frames,
        wrong, firstWrong);
  QCOMPARE(wrong, std::size_t(0));
  // The ramp in: from next to nothing, never above the level.
  if (offset >= 0) {
    const long first = offset;
    QVERIFY(std::abs(heard[2 * first]) <= 2 + std::abs(expected[0]) / 20);
    for (std::size_t i = 0; i < ramp; ++i)
      QVERIFY(std::abs(heard[2 * (first + long(i))]) <= std::abs(expected[2 * i]) + 1);
  }
}

void SoundTest::PauseIsSilentWithin50MsAndResumesWhereItWent() {
  MainWindow window;
  QVERIFY(window.OpenFile(Write("pause.ondprog", "440 20s\n")));
  window.PlayOrPause();
  QVERIFY(FRecorder->WaitForSound(FRecorder->Frames(), 1000, 3s) >= 0);
  QTest::qWait(300);
  // The meters read what is heard: a full-scale sine at -12 dB peaks at
  // -12 dBFS and its RMS is 3 dB lower.
  window.LiveParts().Meters->UpdateNow();
  const tonegen::meter::Levels levels = window.LiveParts().Meters->Levels().Levels();
  QVERIFY2(std::abs(levels.Channel[0].PeakDbfs + 12) < 0.5,
           qPrintable(QString::number(levels.Channel[0].PeakDbfs)));
  QVERIFY2(std::abs(levels.Channel[1].RmsDbfs + 15) < 0.5,
           qPrintable(QString::number(levels.Channel[1].RmsDbfs)));
  const std::size_t atPause = FRecorder->Frames();
  window.PlayOrPause();
  QVERIFY(FRecorder->WaitForFrames(atPause + 300 * kMs, 3s));
  const long last = FRecorder->LastSound(atPause, kSilence);
  qInfo("silent %.1f ms after Pause", double(last - long(atPause)) / kMs);
  QVERIFY(last >= 0);
  QVERIFY(last - long(atPause) <= long(50 * kMs));
  QTRY_COMPARE(window.Player().CurrentState(), Transport::State::Paused);
  // It went out over a ramp: the last 5 ms before silence are quieter than
  // the tone.
  const std::vector<int16_t> tail =
      FRecorder->Samples(std::size_t(last) - 5 * kMs, std::size_t(last));
  int loudest = 0;
  for (const int16_t s : tail) loudest = std::max(loudest, std::abs(int(s)));
  QVERIFY2(loudest < 0.5 * 32767 * std::pow(10.0, -12.0 / 20),
           qPrintable(QString::number(loudest)));
  const std::size_t atResume = FRecorder->Frames();
  window.PlayOrPause();
  QVERIFY(FRecorder->WaitForSound(atResume, kSilence, 1s) >= 0);
  QTRY_COMPARE(window.Player().CurrentState(), Transport::State::Playing);
  window.Form().actionStop->trigger();
  QTRY_COMPARE(window.Player().CurrentState(), Transport::State::Stopped);
}

void SoundTest::NextAndASeekAreHeardWithin50Ms() {
  MainWindow window;
  QVERIFY(window.OpenFile(Write("next.ondprog", "440 10s\n1500 10s\n700 10s\n")));
  window.PlayOrPause();
  QVERIFY(FRecorder->WaitForSound(FRecorder->Frames(), 1000, 3s) >= 0);
  QTest::qWait(300);
  const std::size_t atNext = FRecorder->Frames();
  window.Form().actionNext->trigger();
  QVERIFY(FRecorder->WaitForFrames(atNext + 200 * kMs, 3s));
  const long next = FramesUntilTone(FRecorder->Samples(0, FRecorder->Frames()), atNext, 440, 1500);
  qInfo("Next heard after %.1f ms", double(next) / kMs);
  QVERIFY(next >= 0 && next <= long(50 * kMs));
  QTRY_COMPARE(window.Form().stepLabel->text(), QStringLiteral("Step 2 of 3"));

  // The timeline's seek, into the third step.
  QTest::qWait(200);
  const std::size_t atSeek = FRecorder->Frames();
  window.SeekTo(std::chrono::seconds(25));
  QVERIFY(FRecorder->WaitForFrames(atSeek + 200 * kMs, 3s));
  const long sought =
      FramesUntilTone(FRecorder->Samples(0, FRecorder->Frames()), atSeek, 1500, 700);
  qInfo("seek heard after %.1f ms", double(sought) / kMs);
  QVERIFY(sought >= 0 && sought <= long(50 * kMs));
  QTRY_COMPARE(window.Form().stepLabel->text(), QStringLiteral("Step 3 of 3"));
  QTRY_VERIFY(window.TimelineView().Position() >= std::chrono::seconds(25));
  window.Form().actionStop->trigger();
  QTRY_COMPARE(window.Player().CurrentState(), Transport::State::Stopped);
}

// Run with PULSE_SERVER naming no server (its own ctest entry).
void SoundTest::AMissingServerIsShownAtOnce() {
  MainWindow window;
  window.show();
  QVERIFY(window.OpenFile(Write("none.ondprog", "440 10s\n")));
  window.PlayOrPause();
  QTRY_VERIFY_WITH_TIMEOUT(window.Form().soundProblem->isVisible(), 3000);
  QVERIFY(window.Form().soundProblem->text().startsWith(QLatin1String("No sound: ")));
  QCOMPARE(window.Player().CurrentState(), Transport::State::Stopped);
  QCOMPARE(window.Form().playButton->text(), QStringLiteral("Play"));
}

// A server of its own (tools/sound-server.sh, ONDAVEX_SOUND_SERVER's kind)
// killed while the programme plays: the window says so and playing stops.
void SoundTest::AServerThatGoesAwayIsShownAtOnce() {
  // A path without blanks: the server's module arguments take none.
  QTemporaryDir own(QDir::tempPath() + QStringLiteral("/player-server-XXXXXX"));
  const QString folder = own.path();
  const QByteArray kind = qEnvironmentVariableIsEmpty("ONDAVEX_SOUND_SERVER")
                              ? QByteArray("pulseaudio")
                              : qgetenv("ONDAVEX_SOUND_SERVER");
  std::string script = ONDAVEX_SOUND_SERVER_SCRIPT, name = kind.toStdString(),
              dir = folder.toStdString(), sink = "gone";
  char* argv[] = {script.data(), name.data(), dir.data(), sink.data(), nullptr};
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);  // one group: killed at once
  posix_spawnattr_setpgroup(&attr, 0);
  // Its words go to a log, shown when it does not come up.
  const std::string log = (folder + "/server.log").toStdString();
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_addopen(&files, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&files, 1, 2);
  pid_t server = -1;
  QCOMPARE(posix_spawn(&server, argv[0], &files, &attr, argv, environ), 0);
  posix_spawn_file_actions_destroy(&files);
  posix_spawnattr_destroy(&attr);
  const auto Kill = [&server] {
    if (server <= 0) return;
    ::kill(-server, SIGKILL);
    ::waitpid(server, nullptr, 0);
    server = -1;
  };
  struct Killer {
    std::function<void()> F;
    ~Killer() { F(); }
  } killer{Kill};
  const auto Said = [&] {
    QFile said(folder + "/server.log");
    return said.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(said.readAll()) : QString();
  };
  QTRY_VERIFY2_WITH_TIMEOUT(QFile::exists(folder + "/ready"), qPrintable(Said()), 15000);
  qputenv("PULSE_SERVER", QByteArray("unix:") + folder.toLocal8Bit() + "/native");
  qputenv("PIPEWIRE_RUNTIME_DIR", folder.toLocal8Bit() + "/runtime");

  MainWindow window;
  window.show();
  QVERIFY(window.OpenFile(Write("gone.ondprog", "440 30s\n")));
  window.PlayOrPause();
  QTRY_COMPARE(window.Player().CurrentState(), Transport::State::Playing);
  QTRY_VERIFY(window.Form().stepLabel->text() == QLatin1String("Step 1 of 1"));
  QTest::qWait(300);
  QElapsedTimer clock;
  clock.start();
  Kill();
  QTRY_VERIFY_WITH_TIMEOUT(window.Form().soundProblem->isVisible(), 5000);
  qInfo("the window said so %lld ms after the server went: %s", clock.elapsed(),
        qPrintable(window.Form().soundProblem->text()));
  QTRY_COMPARE(window.Player().CurrentState(), Transport::State::Stopped);
  QCOMPARE(window.Form().playButton->text(), QStringLiteral("Play"));
}

PLAYER_TEST_MAIN(SoundTest)
#include "SoundTest.moc"
