// Storing the tone generator in the binary and text forms and loading it
// back: exact layout, round trips, the loading state, and bad input.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "FormFixtures.h"
#include "RecordingSound.h"
#include "TempDir.h"
#include "platform/Filer.h"
#include "platform/Properties.h"
#include "platform/StoredForm.h"

using namespace formtest;
using namespace tonegen;
using namespace platform;

namespace {

// Collects what WriteComponent puts into a memory stream. The result may hold zero bytes, so it
// must be handled as a sized string and not as a C string.
std::string Binary(TToneGen& T) {
  TMemoryStream S;
  WriteComponent(S, T);
  return S.DataString();
}

std::string Text(TToneGen& T) {
  TMemoryStream S;
  WriteComponentText(S, T);
  return S.DataString();
}

// Takes the ten bytes of an extended value as a literal. The parameter type counts the literal's
// closing zero, so a literal of another length does not compile, and the explicit length 10 keeps
// leading zero bytes that a plain conversion would stop at.
std::string Ext(const char (&Ten)[11]) { return std::string(Ten, 10); }

// Builds the block a new component stores: the word 7, then eight 12-byte records of two zero
// words and a single. That makes 4 + 8 * 12 = 100 bytes, the length given in the binary form.
std::string ResetBlock() {
  std::string B = LE32(7);
  for (int i = 0; i < 8; ++i) {
    // The singles run 0.5, 1.0, 1.5 up to 4.0. Their bits are copied as an integer, so 0.5 becomes
    // 3F000000 and is stored as 00 00 00 3F.
    const float F = (i + 1) / 2.0f;
    uint32_t Bits;
    std::memcpy(&Bits, &F, 4);
    B += LE32(0) + LE32(0) + LE32(Bits);
  }
  return B;
}

// The hex digits are the bytes of ResetBlock(): three lines of 32 bytes and a last one of 4. The
// closing brace follows the last digit directly, which is how the writer lays it out.
const char* const kToneGen1Text =
    "object ToneGen1: TToneGen\n"
    "  Duration = 3000\n"
    "  AMAmplitude = 0\n"
    "  AMWaveform = tgSine\n"
    "  AMFrequency = 0.500000000000000000\n"
    "  AMArrayData = {\n"
    "    0700000000000000000000000000003F00000000000000000000803F00000000\n"
    "    000000000000C03F000000000000000000000040000000000000000000002040\n"
    "    0000000000000000000040400000000000000000000060400000000000000000\n"
    "    00008040}\n"
    "end\n";

// As a fixture member, Sound exists before the test body creates a component and is destroyed
// after the body's components are gone.
class StoredForm : public ::testing::Test {
 protected:
  // Creation and loading reach the sound layer (device volume).
  testsupport::RecordingSound Sound;
};

// Pins the byte layout: signature, class name, component name, then a name, a type byte and a
// value for each property. The two zero bytes at the end close the property list and the child
// list. AMAmplitude is stored although its value is 0.
TEST_F(StoredForm, NewComponentBinaryFormIsExact) {
  TToneGen T;
  T.SetName("ToneGen1");
  // Zero bytes are added with sized strings because a zero inside a plain literal would end it.
  // The extended 0.5 has the exponent word 3FFE, one below the bias 3FFF, and a mantissa with its
  // top bit set, so it is 1.0 * 2^-1.
  const std::string Want = "TPF0" + Short("TToneGen") + Short("ToneGen1") +
                           Short("AMAmplitude") + "\x02" + std::string(1, '\0') +
                           Short("AMWaveform") + "\x07" + Short("tgSine") +
                           Short("AMFrequency") + "\x05" +
                           Ext("\0\0\0\0\0\0\0\x80\xFE\x3F") +  // 0.5 as extended
                           Short("AMArrayData") + "\x0A" + LE32(100) + ResetBlock() +
                           std::string(2, '\0');
  EXPECT_EQ(Binary(T), Want);

  T.SetDuration(3000);
  const std::string WithDuration = Binary(T);
  const std::string Head = "TPF0" + Short("TToneGen") + Short("ToneGen1");
  // Twelve bytes are the length byte, the eight letters of the name, the type byte 03 for a 16-bit
  // integer, and B8 0B, which is 0x0BB8 = 3000. Duration comes first among the properties.
  EXPECT_EQ(WithDuration.substr(Head.size(), 12), Short("Duration") + "\x03\xB8\x0B");
  EXPECT_EQ(WithDuration.find("Frequency\x02"), std::string::npos);
}

TEST_F(StoredForm, MainWindowToneGenTextFormIsExactAndReadsBack) {
  TToneGen T;
  T.SetName("ToneGen1");
  T.SetDuration(3000);
  EXPECT_EQ(Text(T), kToneGen1Text);

  // The same form as other writers lay it out.
  std::string BraceAlone = kToneGen1Text;
  // The search includes the brace, so it finds the end of the block and not an earlier 8040.
  BraceAlone.replace(BraceAlone.find("8040}"), 5, "8040\n  }");
  std::string Exponent = kToneGen1Text;
  Exponent.replace(Exponent.find("0.500000000000000000"), 20, " 5.00000000000000000000E-0001");
  std::string Positions = kToneGen1Text;
  // Replacing zero characters inserts the two lines in front of the block. That is also where the
  // writer puts them, which the last check of this test relies on.
  Positions.replace(Positions.find("  AMArrayData"), 0, "  Left = 48\n  Top = 16\n");
  std::string Crlf;
  for (char c : std::string(kToneGen1Text)) Crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  const std::pair<const char*, std::string> Variants[] = {
      {"as written", kToneGen1Text}, {"brace on its own line", BraceAlone},
      {"float with exponent", Exponent}, {"designer position", Positions},
      {"CRLF lines", Crlf}};
  for (const auto& [Label, Form] : Variants) {
    SCOPED_TRACE(Label);
    TToneGen R;
    // Slot 4 is made different from a new component's first, so the comparison fails if the block
    // is skipped on reading.
    R.SetAMParameter(tgAMLevel4, 9, 9, tgNoise);  // the block overwrites it
    ReadComponentFromString(Form, R);
    TToneGen Want;
    Want.SetName("ToneGen1");
    Want.SetDuration(3000);
    // Compares the form's text to recognise the variant with Left and Top, the one variant whose
    // expected component differs.
    if (Form == Positions) {
      Want.SetDesignLeft(48);
      Want.SetDesignTop(16);
    }
    EXPECT_EQ(Dump(R), Dump(Want));
    EXPECT_FALSE(R.Loading());
  }
  // Left and Top are written back after the published properties.
  TToneGen P;
  ReadComponentFromString(Positions, P);
  EXPECT_EQ(Text(P), Positions);
}

// Loads the same source from both forms and compares full dumps, then runs the converters, which
// see streams and no component. Going from binary to text and back must give exactly the bytes the
// component writers produced.
TEST_F(StoredForm, EveryPropertyAndSlotRoundTripsBitForBit) {
  TToneGen Source;
  FillNonDefault(Source);
  const std::string Bin = Binary(Source);
  const std::string Txt = Text(Source);
  for (const std::string* Form : {&Bin, &Txt}) {
    SCOPED_TRACE(Form == &Bin ? "binary" : "text");
    TToneGen Copy;
    ReadComponentFromString(*Form, Copy);
    EXPECT_EQ(Dump(Copy), Dump(Source));
  }
  // The converters keep every value and its type.
  TMemoryStream In, Mid, Out;
  In.WriteBuffer(Bin.data(), static_cast<int64_t>(Bin.size()));
  // Writing leaves the position at the end, so the stream has to be rewound before a converter can
  // read it.
  In.SetPosition(0);
  ObjectBinaryToText(In, Mid);
  EXPECT_EQ(Mid.DataString(), Txt);
  Mid.SetPosition(0);
  ObjectTextToBinary(Mid, Out);
  EXPECT_EQ(Out.DataString(), Bin);
}

// Each stream lives in its own block so that the file is closed before it is opened again. The cut
// removes 30 bytes: the two closing zeros and the last 28 bytes of the block, whose stored length
// still promises the full payload.
TEST_F(StoredForm, FileRoundTripAndTruncatedFile) {
  testsupport::TempDir Dir;
  TToneGen Source;
  FillNonDefault(Source);
  const std::string Name = Dir.file("gen.frm");
  {
    TFileStream F(Name, fmCreate);
    WriteComponent(F, Source);
  }
  TToneGen Copy;
  {
    TFileStream F(Name, fmOpenRead);
    ReadComponentAuto(F, Copy);
  }
  EXPECT_EQ(Dump(Copy), Dump(Source));

  // Cut inside the block's payload: the frame promises more than is left.
  ASSERT_EQ(::truncate(Name.c_str(), static_cast<off_t>(Binary(Source).size() - 30)), 0);
  TFileStream F(Name, fmOpenRead);
  TToneGen Cut;
  EXPECT_EQ(ErrorOf([&] { ReadComponentAuto(F, Cut); }),
            "Error reading Gen7.AMArrayData: truncated data");
  // A failed read must also end the loading state, or the component would go on treating later
  // changes as part of loading.
  EXPECT_FALSE(Cut.Loading());
}

// Values are compared with the defaults by meaning, and values without a name still have to be
// stored. AMFrequency 0 is left out although a new component holds 0.5.
TEST_F(StoredForm, WriterLeavesOutDefaultsAndKeepsForcedValues) {
  TToneGen T;
  T.SetName("G");
  T.SetAsync(5);  // any non-zero equals the default true
  T.SetLoop(5);
  T.SetAMFrequency(0.0f);
  // 9 has no identifier among the waveforms, so the writer falls back to the number and the reader
  // has to accept a number for an enumerated property.
  T.SetWaveform(static_cast<TTGWave>(9));
  T.SetFrequency(440);
  const std::string Form = Text(T);
  EXPECT_EQ(Form.find("Async"), std::string::npos);
  EXPECT_NE(Form.find("  Loop = True\n"), std::string::npos);
  EXPECT_EQ(Form.find("AMFrequency"), std::string::npos);
  EXPECT_NE(Form.find("  Waveform = 9\n"), std::string::npos);
  // This text would also match inside "AMFrequency =", so the check depends on AMFrequency being
  // absent as well, as tested above.
  EXPECT_EQ(Form.find("Frequency ="), std::string::npos);

  TToneGen R;
  ReadComponentFromString(Form, R);
  // The 5 was written as True, so it comes back as LTrue and not as 5.
  EXPECT_EQ(R.Loop(), LTrue);
  EXPECT_EQ(R.Waveform(), 9);
}

// Order matters because AMAmplitude writes to the slot that AMLevel selects. The 40 arrives while
// slot 1 is selected. With AMLevel stored first, it would land in slot 2. The form also shows that
// single-space indents and a missing last line end are accepted.
TEST_F(StoredForm, LoadingAppliesValuesThroughSettersInStoredOrder) {
  TToneGen R;
  // AMAmplitude goes to slot 1 first; AMLevel then shows slot 2.
  ReadComponentFromString(
      "object G: TToneGen\n AMAmplitude = 40\n AMLevel = tgAMLevel2\n"
      " Frequency = 30000\n Duration = 70000\n Attack = -5\n Resolution = 1\n"
      " AMFrequency = -1E39\n end",
      R);
  EXPECT_EQ(R.AMAmplitudes(tgAMLevel1), 40);
  EXPECT_EQ(R.AMLevel(), tgAMLevel2);
  EXPECT_EQ(R.AMAmplitude(), 0);
  EXPECT_EQ(R.Frequency(), 20000) << "clamped by the setter";
  // The value is cut to 16 bits and not clamped: 70000 - 65536 = 4464.
  EXPECT_EQ(R.Duration(), 4464) << "low 16 bits of 70000";
  EXPECT_EQ(R.Attack(), 0);
  EXPECT_EQ(R.Resolution(), tg8Bit);
  // A single ends near 3.4E38, so -1E39 turns into negative infinity instead of raising an error.
  EXPECT_EQ(R.AMFrequency(), -HUGE_VALF) << "beyond single range";
  // Absent properties keep what Create gave.
  EXPECT_EQ(R.Hold(), 5);
  EXPECT_EQ(R.AMUseMultiplier(), LTrue);
}

TEST_F(StoredForm, StoredVolumeIsAppliedAtOnceWhileLoading) {
  TToneGen T;
  T.SetLoop(LTrue);
  T.Play();  // not idle: outside loading a new level would wait
  ASSERT_EQ(T.Idle(), LFalse);
  // Drops the calls made by creation and by Play, so that what is left comes from loading.
  Sound.Calls.clear();
  ReadComponentFromString("object G: TToneGen\n LeftVolume = 0\nend", T);
  ASSERT_FALSE(Sound.Calls.empty());
  EXPECT_EQ(Sound.Calls.back().What, testsupport::RecordingSound::Kind::SetVolume);
  // The low word is the left level, now 0, and the high word is the right level, still at its
  // maximum.
  EXPECT_EQ(Sound.Calls.back().Word, 0xFFFF0000u);
  EXPECT_FALSE(T.Loading());
}

// A component that logs each setter call with its loading state.
class TProbe : public TComponent {
 public:
  // Has to equal the class name in the form, because the reader refuses a form of another class.
  const char* ClassName() const override { return "TProbe"; }
  std::vector<std::string> Log;
  // Logs before calling the base method, which ends the loading state.
  void Loaded() override {
    Log.push_back("Loaded");
    TComponent::Loaded();
  }
  const std::vector<TPropInfo>& PublishedProperties() const override {
    // The table is built once and shared by all probes. The accessors therefore hold no probe and
    // receive the component as an argument.
    static const std::vector<TPropInfo> Table = [] {
      // Makes a setter that logs under the given name. It keeps just the pointer, which stays
      // valid because the names are string literals.
      auto Setter = [](const char* Name) {
        return [Name](TComponent& C, int64_t V) {
          static_cast<TProbe&>(C).Log.push_back(std::string(Name) + "=" + std::to_string(V) +
                                                (C.Loading() ? " loading" : ""));
        };
      };
      TPropInfo A{"A", TPropKind::Integer, 0, {}, [](const TComponent&) -> int64_t { return 1; },
                  Setter("A"), {}, {}};
      TPropInfo B{"B", TPropKind::Boolean, 0, {}, [](const TComponent&) -> int64_t { return 1; },
                  Setter("B"), {}, {}};
      return std::vector<TPropInfo>{A, B};
    }();
    return Table;
  }
  // Adds a binary property outside the table. Its reader logs the size of the stream it is handed,
  // which shows that this stream holds the payload alone.
  void DefineProperties(TFiler& Filer) override {
    Filer.DefineBinaryProperty(
        "Blob",
        [this](TStream& S) { Log.push_back("Blob " + std::to_string(S.Size()) + (Loading() ? " loading" : "")); },
        [](TStream& S) { S.WriteBuffer("xy", 2); }, true);
  }
};

// The form stores B, Blob, A while the table lists A before B, so the log tells stored order from
// table order. True reaches the setter as -1, and {00} gives a blob of one byte. Loaded comes
// last, once the values are in.
TEST_F(StoredForm, ReaderKeepsStoredOrderInsideTheLoadingState) {
  TProbe P;
  ReadComponentFromString("object P: TProbe\n B = True\n Blob = {00}\n A = 7\nend", P);
  EXPECT_EQ(P.Log, (std::vector<std::string>{"B=-1 loading", "Blob 1 loading", "A=7 loading",
                                             "Loaded"}));
  EXPECT_FALSE(P.Loading());
  EXPECT_EQ(P.Name(), "P");
}

// One damaged form with the full message its reading must raise.
struct BadForm {
  const char* Label;
  std::string Form;
  std::string Error;
};

// Messages from text forms carry a line number, those from binary forms do not. Each case also
// checks that the component has left the loading state.
TEST_F(StoredForm, BadFormsRaiseReadErrorsNamingWhereAndWhy) {
  const std::string Head = "object ToneGen1: TToneGen\n";
  const std::string Bin = "TPF0" + Short("TToneGen") + Short("G");
  const std::string End = std::string(2, '\0');
  // Some messages need a closer look. With the brace forgotten, the e of "end" still counts as a
  // hex digit, so n is the first bad one. A missing brace is reported at the line where the block
  // began, a missing end at the line where the text stops. The length 0xFFFFFFF0 is -16 when read
  // as signed. In the last case the 18-byte frame holds four whole words and two more bytes, too
  // few for the next field.
  const BadForm Cases[] = {
      {"text: unknown property", Head + "  Frob = 1\nend\n",
       "Error reading ToneGen1.Frob (line 2): unknown property"},
      {"text: wrong value type", Head + "  Duration = 1.5\nend\n",
       "Error reading ToneGen1.Duration (line 2): wrong value type vaExtended"},
      {"text: string for a boolean", Head + "  Loop = 'yes'\nend\n",
       "Error reading ToneGen1.Loop (line 2): wrong value type vaString"},
      {"text: unknown identifier", Head + "  Duration = 300\n  Waveform = tgPulse\nend\n",
       "Error reading ToneGen1.Waveform (line 3): unknown identifier tgPulse"},
      {"text: bad hex", Head + "  AMArrayData = {\n    07000X00}\nend\n",
       "Error reading ToneGen1.AMArrayData (line 3): bad hex digit 'X'"},
      {"text: odd hex", Head + "  AMArrayData = {070}\nend\n",
       "Error reading ToneGen1.AMArrayData (line 2): bad hex: odd number of digits"},
      {"text: missing brace", Head + "  AMArrayData = {0700\n  \n",
       "Error reading ToneGen1.AMArrayData (line 2): truncated data: '}' missing after the "
       "binary value"},
      {"text: brace forgotten before end", Head + "  AMArrayData = {0700\nend\n",
       "Error reading ToneGen1.AMArrayData (line 3): bad hex digit 'n'"},
      {"text: missing end", Head + "  Duration = 300\n",
       "Error reading ToneGen1 (line 3): end expected, text ends early"},
      {"text: other class", "object ToneGen1: TForm1\nend\n",
       "Error reading ToneGen1 (line 1): class TForm1 does not match TToneGen"},
      {"text: empty", "", "Error reading stored form (line 1): object expected"},
      {"binary: wrong signature", "TPF1" + Bin.substr(4) + End,
       "Error reading stored form: wrong signature (not a binary stored form)"},
      {"binary: unknown property", Bin + Short("Frob") + "\x02\x01" + End,
       "Error reading G.Frob: unknown property"},
      {"binary: wrong value type", Bin + Short("AMFrequency") + "\x06" + Short("x") + End,
       "Error reading G.AMFrequency: wrong value type vaString"},
      {"binary: unknown identifier", Bin + Short("Waveform") + "\x07" + Short("tgPulse") + End,
       "Error reading G.Waveform: unknown identifier tgPulse"},
      {"binary: truncated value", Bin + Short("Duration") + "\x03\x01",
       "Error reading G.Duration: truncated data"},
      {"binary: length beyond the data", Bin + Short("AMArrayData") + "\x0A" + LE32(0x7FFFFFFF) + LE32(7) + End,
       "Error reading G.AMArrayData: truncated data"},
      {"binary: negative length", Bin + Short("AMArrayData") + "\x0A" + LE32(0xFFFFFFF0) + End,
       "Error reading G.AMArrayData: negative length"},
      {"binary: child object", Bin + std::string(1, '\0') + Short("TToneGen") + Short("C") + End + End,
       "Error reading G: child objects are not supported here"},
      {"block cut short inside its frame",
       Bin + Short("AMArrayData") + "\x0A" + LE32(18) + LE32(7) + LE32(9) + LE32(1) + LE32(0) +
           "\x05\0" + End,
       "Stream read error"},
  };
  for (const BadForm& C : Cases) {
    SCOPED_TRACE(C.Label);
    TToneGen T;
    try {
      // Matches three letters so that the wrong signature TPF1 also goes to the binary reader,
      // whose message it is meant to test.
      if (C.Form.compare(0, 3, "TPF") == 0) {
        TMemoryStream S;  // straight to the binary reader
        S.WriteBuffer(C.Form.data(), static_cast<int64_t>(C.Form.size()));
        S.SetPosition(0);
        ReadComponent(S, T);
      } else {
        ReadComponentFromString(C.Form, T);
      }
      ADD_FAILURE() << "read without error";
    } catch (const EReadError& E) {
      // The last case is caught here too, though its message names no property. An exception of
      // another type leaves the loop and fails the test.
      EXPECT_EQ(std::string(E.what()), C.Error);
    }
    EXPECT_FALSE(T.Loading());
  }
  // The fields read before the block ran out stay.
  TToneGen T;
  // Takes the last entry of the table, so a new case has to go in front of it. The binary form
  // passes through ReadComponentFromString here, which accepts both kinds.
  EXPECT_EQ(ErrorOf([&] { ReadComponentFromString(Cases[std::size(Cases) - 1].Form, T); }),
            "Stream read error");
  // The words after the leading 7 are amplitude 9, waveform 1 and frequency 0, all for slot 1. The
  // frequency was 0.5 before, so its 0 came from the block. Slot 2 received no complete field and
  // keeps its amplitude 0.
  EXPECT_EQ(T.AMAmplitudes(tgAMLevel1), 9);
  EXPECT_EQ(T.AMWaveforms(tgAMLevel1), tgSquare);
  EXPECT_EQ(T.AMFrequencies(tgAMLevel1), 0.0f);
  EXPECT_EQ(T.AMAmplitudes(tgAMLevel2), 0);
}

// Tries each proper prefix of both forms, then random byte changes. A damaged form may still be
// readable, so the second part accepts success as well as a stream error. Either way the loading
// state must be over.
TEST_F(StoredForm, DamagedFormsFailCleanlyNeverCrash) {
  TToneGen Source;
  FillNonDefault(Source);
  const std::string Bin = Binary(Source);
  const std::string Txt = Text(Source);
  // Every cut of both forms is an error (but for the text's last line end).
  for (const std::string* Form : {&Bin, &Txt})
    for (size_t n = 0; n < Form->size() - (Form == &Txt ? 1 : 0); ++n) {
      TToneGen T;
      EXPECT_THROW(ReadComponentFromString(Form->substr(0, n), T), EReadError)
          << (Form == &Bin ? "binary" : "text") << " cut at " << n;
    }
  // Random damage: either read or a stream error, nothing else.
  std::mt19937 Rng(12345);
  for (int i = 0; i < 3000; ++i) {
    // Odd rounds damage the binary form in 2 or 4 places, even rounds the text form in 1 or 3.
    std::string Damaged = (i % 2 ? Bin : Txt);
    for (int k = 0; k < 1 + i % 4; ++k)
      Damaged[Rng() % Damaged.size()] = static_cast<char>(Rng());
    TToneGen T;
    try {
      ReadComponentFromString(Damaged, T);
    } catch (const EStreamError&) {
    }
    EXPECT_FALSE(T.Loading());
  }
}

}  // namespace

namespace {

// The converters on their own, with value kinds the tone generator does
// not use: a form holding them survives text -> binary -> text unchanged.
TEST(FormConverters, KeepEveryValueKindAndNestedObjects) {
  // Written exactly as the writer lays it out, since the result is compared as a whole. In
  // Caption, #1 stands inside the quotes and is plain text, while #9 and #233 outside them are
  // character codes.
  const std::string Canonical =
      "object Form1: TForm1\n"
      "  Caption = 'It''s #1'#9'tab'#233\n"
      "  Wide = 'x'#8364\n"
      "  Big = 5000000000\n"
      "  Small = -129\n"
      "  Ratio = -1.250000000000000000\n"
      "  Huge = 1.26765060022822940150E+0030\n"  // 2^100
      "  Odd = +Inf\n"
      "  Options = [biSystemMenu, biMinimize]\n"
      "  NoSet = []\n"
      "  Items = (\n"
      "    1\n"
      "    'two'\n"
      "    (\n"
      "      Three))\n"
      "  Link = nil\n"
      "  Flag = True\n"
      "  Empty = {}\n"
      "  object Button1: TButton\n"
      "    Left = 8\n"
      "  end\n"
      "  inherited Panel1: TPanel [2]\n"
      "  end\n"
      "end\n";
  TMemoryStream Text, Bin, Back, Bin2;
  Text.WriteBuffer(Canonical.data(), static_cast<int64_t>(Canonical.size()));
  Text.SetPosition(0);
  ObjectTextToBinary(Text, Bin);
  Bin.SetPosition(0);
  ObjectBinaryToText(Bin, Back);
  EXPECT_EQ(Back.DataString(), Canonical);
  Back.SetPosition(0);
  ObjectTextToBinary(Back, Bin2);
  EXPECT_EQ(Bin2.DataString(), Bin.DataString());
  // Spot checks of the binary encoding.
  const std::string B = Bin.DataString();
  // -129 is one below the range of a signed byte, so it takes two: 0xFF7F, low byte first. In the
  // same way 5000000000 is too large for 32 bits and is stored as int64.
  EXPECT_NE(B.find(Short("Small") + "\x03\x7F\xFF"), std::string::npos) << "int16";
  EXPECT_NE(B.find(Short("Big") + "\x13"), std::string::npos) << "int64";
  // Character 8364 is 0x20AC and does not fit in one byte, so the string is stored as 16-bit
  // units. The length 2 counts characters, not bytes.
  EXPECT_NE(B.find(Short("Wide") + "\x12" + LE32(2) + std::string("x\0\xAC\x20", 4)),
            std::string::npos);
  // F3 is the prefix with the flags for inherited and for a child position. The position follows
  // as a value of its own, type byte 02 and then 2.
  EXPECT_NE(B.find("\xF3\x02\x02" + Short("TPanel")), std::string::npos)
      << "inherited, with child position";
}

}  // namespace
