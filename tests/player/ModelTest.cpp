// The programme's check and step table: messages at the right line and
// column, the word they point at, and rows that agree with the text.
#include <QTest>

#include "model/ProgrammeCheck.h"
#include "model/StepTableModel.h"

using namespace ondavex::player;
using std::chrono::microseconds;

class ModelTest : public QObject {
  Q_OBJECT
 private slots:
  void ErrorsArePlacedOnTheirWord_data();
  void ErrorsArePlacedOnTheirWord();
  void WarningsArePlacedToo();
  void TableAgreesWithTheText();
  void RowAtLineFindsTheStepWrittenThere_data();
  void RowAtLineFindsTheStepWrittenThere();
  void ARepeatedBlockLeadsEachLineToItsFirstRow();
  void LengthsAndClocksAreWrittenAsProgrammesWriteThem_data();
  void LengthsAndClocksAreWrittenAsProgrammesWriteThem();
};

void ModelTest::ErrorsArePlacedOnTheirWord_data() {
  QTest::addColumn<QString>("text");
  QTest::addColumn<int>("line");
  QTest::addColumn<int>("column");
  QTest::addColumn<QString>("word");
  QTest::addColumn<QString>("message");
  QTest::newRow("waveform") << "440 1s\n880 2s sqare\n"
                            << 2 << 8 << "sqare"
                            << "p.ondprog:2:8: unknown waveform 'sqare' (sine, square, triangle, "
                               "sawtooth, noise, white, pink or brown)";
  QTest::newRow("unit inside the word")
      << "default sine\n\n440 3x\n"
      << 3 << 6 << "x"
      << "p.ondprog:3:6: unknown unit 'x' in length '3x' (ms, s, m or h)";
  QTest::newRow("value after the key")
      << "440 1s left=120\n"
      << 1 << 13 << "120"
      << "p.ondprog:1:13: left level '120' is not a whole percentage 0..100";
  // The parser counts bytes; the editor counts characters.
  QTest::newRow("after a wide character")
      << "440 1s form=\u00e9t\u00e9.txt sqare\n"
      << 1 << 21 << "sqare"
      << "p.ondprog:1:23: unknown waveform 'sqare' (sine, square, "
         "triangle, sawtooth, noise, white, pink or brown)";
  QTest::newRow("glide end") << "100..300000 1s\n"
                             << 1 << 6 << "300000"
                             << "p.ondprog:1:6: frequency 300000 is above 192000 (clean synthesis "
                                "takes 1 Hz to below half the rate)";
  QTest::newRow("whole text") << "# nothing\n"
                              << 0 << 0 << ""
                              << "p.ondprog: the programme has no steps";
}

void ModelTest::ErrorsArePlacedOnTheirWord() {
  QFETCH(QString, text);
  QFETCH(int, line);
  QFETCH(int, column);
  QFETCH(QString, word);
  QFETCH(QString, message);
  const CheckResult result = CheckProgrammeText(text, "p.ondprog", "");
  QVERIFY(!result.Prog);
  QVERIFY(result.Error);
  QCOMPARE(result.Error->Message, message);
  QCOMPARE(result.Error->Line, line);
  QCOMPARE(result.Error->Column, column);
  const QString lineText = text.section(u'\n', line - 1, line - 1);
  QCOMPARE(line > 0 ? lineText.mid(column - 1, result.Error->Length) : QString(), word);
}

void ModelTest::WarningsArePlacedToo() {
  const CheckResult result = CheckProgrammeText("440 1s\n  2479.5 1s synthesis=classic\n", "w", "");
  QVERIFY(result.Prog);
  QCOMPARE(result.Warnings.size(), 1u);
  QCOMPARE(result.Warnings[0].Message,
           QStringLiteral("w:2:3: 2479.5 Hz plays as 2479 Hz (whole hertz)"));
  QCOMPARE(result.Warnings[0].Line, 2);
  QCOMPARE(result.Warnings[0].Column, 3);
  QCOMPARE(result.Warnings[0].Length, 6);
}

void ModelTest::TableAgreesWithTheText() {
  const QString text = QStringLiteral(
      "# header\n"
      "default 2s sine\n"
      "440\n"
      "\n"
      "220..880 500ms glide=linear fade=20ms\n"
      "O5C# 1m square beat=4 left=50 gain=-6dB\n"
      "100 90s noise crossfade=0\n");
  const CheckResult result = CheckProgrammeText(text, "t", "");
  QVERIFY(result.Prog);
  StepTableModel model;
  model.SetProgramme(result.Prog);
  QCOMPARE(model.rowCount(), 4);
  const auto cell = [&](int row, int column) {
    return model.data(model.index(row, column)).toString();
  };
  const QStringList expected[] = {
      {"1", "440", "sine", "2s", "0:00.000", ""},
      {"2", "220..880", "sine", "500ms", "0:02.000", "glide=linear fade=20ms"},
      {"3", "O5C#", "square", "1m", "0:02.500", "beat=4 left=50 gain=-6dB"},
      {"4", "100", "noise", "90s", "1:02.500", "crossfade=0"},
  };
  for (int row = 0; row < 4; ++row)
    for (int column = 0; column < StepTableModel::ColumnCount; ++column)
      QCOMPARE(cell(row, column), expected[row][column]);
  // Every row's step is the one written on its line.
  const int lines[] = {3, 5, 6, 7};
  for (int row = 0; row < 4; ++row) {
    QCOMPARE(result.Prog->Steps[static_cast<std::size_t>(row)].Line, lines[row]);
    QCOMPARE(model.RowAtLine(lines[row]), row);
  }
  QCOMPARE(model.StartOf(3), microseconds(62500000));
}

void ModelTest::RowAtLineFindsTheStepWrittenThere_data() {
  QTest::addColumn<int>("line");
  QTest::addColumn<int>("row");
  QTest::newRow("before any step") << 1 << -1;
  QTest::newRow("first step") << 2 << 0;
  QTest::newRow("comment after it") << 3 << 0;
  QTest::newRow("default between") << 4 << 0;
  QTest::newRow("second step") << 5 << 1;
  QTest::newRow("past the end") << 99 << 1;
}

void ModelTest::RowAtLineFindsTheStepWrittenThere() {
  QFETCH(int, line);
  QFETCH(int, row);
  StepTableModel model;
  model.SetProgramme(CheckProgrammeText("# a\n440 1s\n# b\ndefault sine\n880 1s\n", "t", "").Prog);
  QCOMPARE(model.RowAtLine(line), row);
}

void ModelTest::ARepeatedBlockLeadsEachLineToItsFirstRow() {
  const CheckResult result =
      CheckProgrammeText("440 1s\nrepeat 3\n550 1s\n660 1s\nend\n770 1s\n", "t", "");
  QVERIFY2(result.Prog, qPrintable(result.Error ? result.Error->Message : QString()));
  StepTableModel model;
  model.SetProgramme(result.Prog);
  QCOMPARE(model.rowCount(), 8);
  QCOMPARE(model.RowAtLine(1), 0);
  QCOMPARE(model.RowAtLine(2), 0);  // 'repeat': the step before
  QCOMPARE(model.RowAtLine(3), 1);
  QCOMPARE(model.RowAtLine(4), 2);
  QCOMPARE(model.RowAtLine(6), 7);
  QCOMPARE(model.StartOf(7), std::chrono::microseconds(7000000));
}

void ModelTest::LengthsAndClocksAreWrittenAsProgrammesWriteThem_data() {
  QTest::addColumn<qint64>("micros");
  QTest::addColumn<QString>("length");
  QTest::addColumn<QString>("clock");
  QTest::newRow("hours") << qint64(7200000000) << "2h"
                         << "2:00:00.000";
  QTest::newRow("minutes") << qint64(180000000) << "3m"
                           << "3:00.000";
  QTest::newRow("seconds") << qint64(90000000) << "90s"
                           << "1:30.000";
  QTest::newRow("milliseconds") << qint64(1500) << "1.5ms"
                                << "0:00.001";
  QTest::newRow("long") << qint64(3723500000) << "3723500ms"
                        << "1:02:03.500";
}

void ModelTest::LengthsAndClocksAreWrittenAsProgrammesWriteThem() {
  QFETCH(qint64, micros);
  QFETCH(QString, length);
  QFETCH(QString, clock);
  QCOMPARE(FormatLength(microseconds(micros)), length);
  QCOMPARE(FormatClock(microseconds(micros)), clock);
}

QTEST_GUILESS_MAIN(ModelTest)
#include "ModelTest.moc"
