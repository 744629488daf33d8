// What a form may hold is what both forms can write and read back: names
// that are not identifiers are refused on reading, and float bits (NaN
// payloads too) survive either form.
#include <gtest/gtest.h>

#include "FormFixtures.h"
#include "RecordingSound.h"
#include "platform/StoredForm.h"

using namespace formtest;
using namespace platform;

namespace {

std::string ConversionErrorOf(void (*Fn)(TStream&, const std::string&), const std::string& Form) {
  TMemoryStream S;
  S.WriteBuffer(Form.data(), static_cast<int64_t>(Form.size()));
  S.SetPosition(0);
  try {
    Fn(S, Form);
  } catch (const EReadError& E) {
    return E.what();
  }
  return "(no error)";
}

void ReadInto(TStream& S, const std::string&) {
  TToneGen T;
  ReadComponentAuto(S, T);
}
void ToText(TStream& S, const std::string&) {
  TMemoryStream Out;
  ObjectBinaryToText(S, Out);
}
void ToBinary(TStream& S, const std::string&) {
  TMemoryStream Out;
  ObjectTextToBinary(S, Out);
}

std::string Form(const std::string& Class, const std::string& Name, const std::string& Props) {
  return "TPF0" + Short(Class) + Short(Name) + Props + std::string(2, '\0');
}
std::string Ident(const std::string& S) { return "\x07" + Short(S); }

struct BadBinary {
  const char* Case;
  std::string Form;
  std::string Error;  // from the reader and the converter alike
};

class BinaryNames : public ::testing::TestWithParam<BadBinary> {
 protected:
  testsupport::RecordingSound Sound;
};

TEST_P(BinaryNames, RefusedByReaderAndConverter) {
  const BadBinary& C = GetParam();
  EXPECT_EQ(ConversionErrorOf(ReadInto, C.Form), "Error reading " + C.Error);
  EXPECT_EQ(ConversionErrorOf(ToText, C.Form), "Error reading " + C.Error);
}

const std::string kWave = Short("Waveform");
INSTANTIATE_TEST_SUITE_P(
    Forms, BinaryNames,
    ::testing::Values(
        BadBinary{"ObjectSpace", Form("TToneGen", "Tone Gen", ""),
                  "Tone Gen: object name 'Tone Gen' is not an identifier"},
        BadBinary{"ObjectDot", Form("TToneGen", "a.b", ""),
                  "a.b: object name 'a.b' is not an identifier"},
        BadBinary{"ClassNewline", Form("TTone\nGen", "T", ""),
                  "T: class name 'TTone'#10'Gen' is not an identifier"},
        BadBinary{"ClassEmpty", Form("", "T", ""), "T: class name '' is empty"},
        BadBinary{"PropertyHighByte", Form("TToneGen", "T", Short("Fr\xE9q") + "\x02\x01"),
                  "T: property name 'Fr'#233'q' is not an identifier"},
        BadBinary{"PropertyKeyword", Form("TToneGen", "T", Short("End") + "\x02\x01"),
                  "T: property name 'End' is a reserved word"},
        BadBinary{"PropertyTrailingDot", Form("TToneGen", "T", Short("Font.") + "\x02\x01"),
                  "T: property name 'Font.' is not an identifier"},
        BadBinary{"IdentEmpty", Form("TToneGen", "T", kWave + Ident("")),
                  "T.Waveform: identifier '' is empty"},
        BadBinary{"IdentInf", Form("TToneGen", "T", kWave + Ident("Inf")),
                  "T.Waveform: identifier 'Inf' is a reserved word"},
        BadBinary{"IdentNil", Form("TToneGen", "T", kWave + Ident("nil")),
                  "T.Waveform: identifier 'nil' is a reserved word"},
        BadBinary{"IdentNanBits", Form("TToneGen", "T", kWave + Ident("Nan.FFC01234")),
                  "T.Waveform: identifier 'Nan.FFC01234' is a reserved word"},
        BadBinary{"IdentDigitFirst", Form("TToneGen", "T", kWave + Ident("1tgSine")),
                  "T.Waveform: identifier '1tgSine' is not an identifier"}),
    [](const auto& Info) { return Info.param.Case; });

TEST(BinaryNames, SetElementsAreChecked) {
  const std::string F = Form("TForm", "F", Short("Options") + "\x0B" + Short("a") + Short("b c") + '\0');
  EXPECT_EQ(ConversionErrorOf(ToText, F), "Error reading F.Options: set element 'b c' is not an identifier");
}

TEST(BinaryNames, IdentifiersTheTextFormHoldsStayAccepted) {
  // Dotted property names and values, True/False as identifiers, names
  // with digits and underscores, an object without a name.
  const std::string F = Form("T_Form2", "", Short("Font.Size") + "\x02\x01" + Short("Ref") +
                                               Ident("Form1.Action_1") + Short("Flag") + Ident("True") +
                                               Short("Set") + "\x0B" + Short("x.y") + '\0');
  TMemoryStream In, Out;
  In.WriteBuffer(F.data(), static_cast<int64_t>(F.size()));
  In.SetPosition(0);
  ObjectBinaryToText(In, Out);
  EXPECT_EQ(Out.DataString(),
            "object T_Form2\n  Font.Size = 1\n  Ref = Form1.Action_1\n  Flag = True\n  Set = [x.y]\nend\n");
}

TEST(TextNames, RefusedLikeTheBinaryOnes) {
  struct Case {
    const char* Text;
    const char* Error;
  };
  const Case Cases[] = {
      {"object a.b: TToneGen\nend\n", "stored form (line 1): object name 'a.b' is not an identifier"},
      {"object T: TTone.Gen\nend\n", "stored form (line 1): class name 'TTone.Gen' is not an identifier"},
      {"object T: TForm\n  Font..Size = 1\nend\n",
       "T.Font..Size (line 2): property name 'Font..Size' is not an identifier"},
      {"object T: TForm\n  Kind = a.\nend\n", "T.Kind (line 2): identifier 'a.' is not an identifier"},
      {"object T: TForm\n  Kind = [a, nil]\nend\n", "T.Kind (line 2): set element 'nil' is a reserved word"},
  };
  for (const Case& C : Cases) EXPECT_EQ(ConversionErrorOf(ToBinary, C.Text), std::string("Error reading ") + C.Error);
}

TEST(TextNames, ClassNamesStopWhereTheBinaryLengthByteMeetsTheFlags) {
  // A length byte of F0 or more before a class name reads as object flags.
  for (const bool Named : {false, true}) {
    for (const std::size_t Length : {239u, 240u, 255u}) {
      const std::string Class(Length, 'C');
      const std::string Text = "object " + (Named ? "Obj:\n  " : std::string()) + Class + "\nend\n";
      SCOPED_TRACE(std::to_string(Length) + (Named ? " named" : ""));
      if (Length < 240) {
        TMemoryStream In, Binary, Back;
        In.WriteBuffer(Text.data(), static_cast<int64_t>(Text.size()));
        In.SetPosition(0);
        ObjectTextToBinary(In, Binary);
        Binary.SetPosition(0);
        ObjectBinaryToText(Binary, Back);
        EXPECT_EQ(Back.DataString(), "object " + (Named ? "Obj: " : std::string()) + Class + "\nend\n");
      } else {
        EXPECT_EQ(ConversionErrorOf(ToBinary, Text),
                  std::string("Error reading stored form (line ") + (Named ? "2" : "1") + "): class name '" + std::string(40, 'C') +
                      "'... is too long for the binary form (" + std::to_string(Length) +
                      " characters; at most 239)");
      }
    }
  }
}

class FloatValues : public ::testing::TestWithParam<uint32_t> {
 protected:
  testsupport::RecordingSound Sound;
};

TEST_P(FloatValues, BitsKeptThroughBothForms) {
  const uint32_t Bits = GetParam();
  TToneGen T;
  T.SetAMFrequency(FloatFromBits(Bits));
  for (const bool Text : {false, true}) {
    TMemoryStream S;
    Text ? WriteComponentText(S, T) : WriteComponent(S, T);
    TToneGen Back;
    ReadComponentFromString(S.DataString(), Back);
    EXPECT_EQ(FloatBits(Back.AMFrequency()), FloatBits(FloatFromBits(Bits)))
        << (Text ? "text form:\n" : "binary form\n") << (Text ? S.DataString() : "");
  }
}

INSTANTIATE_TEST_SUITE_P(Forms, FloatValues,
                         ::testing::Values(0x7FC00000u /* default NaN */, 0xFFC00000u /* negative */,
                                           0x7FC01234u /* payload */, 0x7F800001u /* signaling */,
                                           0x00000001u /* smallest denormal */, 0x3EAAAAABu /* 1/3 */,
                                           0xFF800000u /* -Inf */));

}  // namespace
