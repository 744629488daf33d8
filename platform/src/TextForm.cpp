// The text form: conversion both ways and direct reading and writing.
#include <strings.h>

#include <cctype>
#include <charconv>
#include <cstring>

#include "FormFormat.h"
#include "platform/StoredForm.h"
#include "platform/Streams.h"

namespace platform {
namespace {

using namespace form;

bool SameText(const std::string& A, const char* B) { return strcasecmp(A.c_str(), B) == 0; }

// ---------------------------------------------------------------- binary to text

// One code unit of a string value: 8-bit for the byte strings, 16-bit
// for the wide ones.
std::string QuoteString(const std::vector<uint32_t>& Units) {
  if (Units.empty()) return "''";
  std::string Out;
  bool Quoted = false;
  for (uint32_t U : Units) {
    if (U >= 32 && U < 127) {
      if (!Quoted) Out += '\'';
      Quoted = true;
      Out += static_cast<char>(U);
      if (U == '\'') Out += '\'';
    } else {
      if (Quoted) Out += '\'';
      Quoted = false;
      Out += '#' + std::to_string(U);
    }
  }
  if (Quoted) Out += '\'';
  return Out;
}

// Writes one object of a binary form, its values and its children, as
// text; the input's checks guard every length.
class TBinaryToText {
 public:
  TBinaryToText(TFormInput& In, std::string& Out) : FIn(In), FOut(Out) {}

  void Object(uint8_t First, int Indent, int Depth) {
    if (Depth > kMaxDepth) FIn.Fail("objects nested too deeply");
    const char* Keyword = "object";
    std::string ChildPos;
    if ((First & kPrefixMask) == kPrefixMask) {
      if (First & ffInherited) Keyword = "inherited";
      else if (First & ffInline) Keyword = "inline";
      if (First & ffChildPos) ChildPos = " [" + std::to_string(FIn.Integer(FIn.Byte())) + "]";
      First = FIn.Byte();
    }
    const std::string Class = FIn.Bytes(First);
    const std::string Name = FIn.ShortString();
    FIn.Object = Name.empty() ? Class : Name;
    FIn.Property.clear();
    Line(Indent, std::string(Keyword) + " " + (Name.empty() ? Class : Name + ": " + Class) + ChildPos);
    for (;;) {
      FIn.Property.clear();
      const std::string Prop = FIn.ShortString();
      if (Prop.empty()) break;
      FIn.Property = Prop;
      FOut += std::string(Indent + 2, ' ') + Prop + " = ";
      Value(FIn.Byte(), Indent + 2, Depth);
      FOut += '\n';
    }
    for (;;) {
      const uint8_t Next = FIn.Byte();
      if (Next == vaNull) break;
      const std::string Parent = FIn.Object;
      Object(Next, Indent + 2, Depth + 1);
      FIn.Object = Parent;
    }
    Line(Indent, "end");
  }

 private:
  void Line(int Indent, const std::string& Text) {
    FOut += std::string(Indent, ' ') + Text + '\n';
  }

  // Writes one value without the line end.
  void Value(uint8_t Type, int Indent, int Depth) {
    switch (Type) {
      case vaInt8: case vaInt16: case vaInt32: case vaInt64:
        FOut += std::to_string(FIn.Integer(Type));
        return;
      case vaExtended: {
        uint8_t B[10];
        FIn.Read(B, 10);
        FOut += FormatFloat(DecodeExtended(B));
        return;
      }
      case vaSingle: {
        uint8_t B[4];
        FIn.Read(B, 4);
        const uint32_t Bits = B[0] | (B[1] << 8) | (B[2] << 16) | (static_cast<uint32_t>(B[3]) << 24);
        float F;
        std::memcpy(&F, &Bits, 4);
        FOut += FormatFloat(F);
        return;
      }
      case vaDouble: {
        uint8_t B[8];
        FIn.Read(B, 8);
        double D;
        std::memcpy(&D, B, 8);
        FOut += FormatFloat(D);
        return;
      }
      case vaIdent: FOut += FIn.ShortString(); return;
      case vaFalse: FOut += "False"; return;
      case vaTrue: FOut += "True"; return;
      case vaNil: FOut += "nil"; return;
      case vaString: case vaLString: case vaUTF8String: {
        const std::string S = Type == vaString ? FIn.ShortString() : FIn.Bytes(FIn.Length32(1));
        std::vector<uint32_t> Units;
        for (unsigned char c : S) Units.push_back(c);
        FOut += QuoteString(Units);
        return;
      }
      case vaWString: case vaUString: {
        const std::string S = FIn.Bytes(FIn.Length32(2) * 2);
        std::vector<uint32_t> Units;
        for (size_t i = 0; i + 1 < S.size(); i += 2)
          Units.push_back(static_cast<uint8_t>(S[i]) | (static_cast<uint8_t>(S[i + 1]) << 8));
        FOut += QuoteString(Units);
        return;
      }
      case vaSet: {
        FOut += '[';
        for (bool First = true;; First = false) {
          const std::string Id = FIn.ShortString();
          if (Id.empty()) break;
          if (!First) FOut += ", ";
          FOut += Id;
        }
        FOut += ']';
        return;
      }
      case vaList: {
        if (Depth > kMaxDepth) FIn.Fail("lists nested too deeply");
        FOut += '(';
        for (;;) {
          const uint8_t T = FIn.Byte();
          if (T == vaNull) break;
          FOut += '\n' + std::string(Indent + 2, ' ');
          Value(T, Indent + 2, Depth + 1);
        }
        FOut += ')';
        return;
      }
      case vaBinary: {
        const std::string Data = FIn.Bytes(FIn.Length32(1));
        static const char Hex[] = "0123456789ABCDEF";
        FOut += '{';
        for (size_t i = 0; i < Data.size(); ++i) {
          if (i % 32 == 0) FOut += '\n' + std::string(Indent + 2, ' ');  // 64 digits a line
          const auto B = static_cast<uint8_t>(Data[i]);
          FOut += Hex[B >> 4];
          FOut += Hex[B & 15];
        }
        FOut += '}';
        return;
      }
      default:
        FIn.Fail(std::string("unsupported value type ") + ValueTypeName(Type));
    }
  }

  TFormInput& FIn;
  std::string& FOut;
};

// ---------------------------------------------------------------- text to binary

// Parses the text form and writes the binary form as it goes, noting
// where each object and property starts for the reader's messages.
class TTextToBinary {
 public:
  TTextToBinary(std::string Text, TStream& Output, TLineMap* Lines)
      : FText(std::move(Text)), FOut(Output), FLines(Lines), FBase(Output.Position()) {
    if (FText.compare(0, 3, "\xEF\xBB\xBF") == 0) FPos = 3;  // UTF-8 mark
  }

  void Run() {
    FOut.Bytes(kSignature, 4);
    Next();
    Object(0);
    if (FKind != tkEnd) Fail("text after the final end");
  }

 private:
  enum TKind { tkEnd, tkIdent, tkInteger, tkFloat, tkString, tkSymbol };

  [[noreturn]] void Fail(const std::string& Reason, int Line = 0) const {
    form::Fail(FObject, FProperty, Line ? Line : FTokLine, Reason);
  }

  void SkipSpace() {
    while (FPos < FText.size() && std::isspace(static_cast<unsigned char>(FText[FPos]))) {
      if (FText[FPos] == '\n') ++FLine;
      ++FPos;
    }
  }
  bool IsIdentStart(char c) const { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
  bool IsIdentChar(char c) const {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.';
  }
  char At(size_t i) const { return i < FText.size() ? FText[i] : '\0'; }

  void Next() {
    SkipSpace();
    FTokLine = FLine;
    FTok.clear();
    if (FPos >= FText.size()) {
      FKind = tkEnd;
      return;
    }
    const char c = FText[FPos];
    if (IsIdentStart(c)) {
      while (FPos < FText.size() && IsIdentChar(FText[FPos])) FTok += FText[FPos++];
      FKind = tkIdent;
      return;
    }
    if (std::isdigit(static_cast<unsigned char>(c)) || c == '$' ||
        ((c == '-' || c == '+') && (std::isdigit(static_cast<unsigned char>(At(FPos + 1))) ||
                                    At(FPos + 1) == '$' || IsIdentStart(At(FPos + 1))))) {
      Number();
      return;
    }
    if (c == '\'' || c == '#') {
      String();
      return;
    }
    FTok = c;
    ++FPos;
    FKind = tkSymbol;
  }

  void Number() {
    const size_t Start = FPos;
    if (FText[FPos] == '-' || FText[FPos] == '+') ++FPos;
    if (IsIdentStart(At(FPos))) {  // +Inf, -Inf
      while (FPos < FText.size() && IsIdentChar(FText[FPos])) ++FPos;
      FTok = FText.substr(Start, FPos - Start);
      long double V;
      if (!ParseFloat(FTok, V)) Fail("bad number " + FTok);
      FKind = tkFloat;
      return;
    }
    if (At(FPos) == '$') {
      ++FPos;
      while (std::isxdigit(static_cast<unsigned char>(At(FPos)))) ++FPos;
      FTok = FText.substr(Start, FPos - Start);
      FKind = tkInteger;
      if (IsIdentChar(At(FPos))) Fail("bad number " + FTok + At(FPos));
      return;
    }
    FKind = tkInteger;
    while (std::isdigit(static_cast<unsigned char>(At(FPos)))) ++FPos;
    if (At(FPos) == '.') {
      FKind = tkFloat;
      ++FPos;
      while (std::isdigit(static_cast<unsigned char>(At(FPos)))) ++FPos;
    }
    if (At(FPos) == 'e' || At(FPos) == 'E') {
      FKind = tkFloat;
      ++FPos;
      if (At(FPos) == '+' || At(FPos) == '-') ++FPos;
      while (std::isdigit(static_cast<unsigned char>(At(FPos)))) ++FPos;
    }
    FTok = FText.substr(Start, FPos - Start);
    if (IsIdentChar(At(FPos))) Fail("bad number " + FTok + At(FPos));
  }

  // 'quoted' parts and #code parts, joined; "+" joins strings across lines.
  void String() {
    FUnits.clear();
    for (;;) {
      if (At(FPos) == '\'') {
        ++FPos;
        for (;;) {
          if (FPos >= FText.size() || FText[FPos] == '\n') Fail("unterminated string");
          if (FText[FPos] == '\'') {
            if (At(FPos + 1) != '\'') break;
            ++FPos;
          }
          FUnits.push_back(static_cast<uint8_t>(FText[FPos++]));
        }
        ++FPos;
      } else if (At(FPos) == '#') {
        ++FPos;
        const size_t Start = FPos;
        int Base = 10;
        if (At(FPos) == '$') {
          Base = 16;
          ++FPos;
        }
        const size_t Digits = FPos;
        while (std::isxdigit(static_cast<unsigned char>(At(FPos)))) ++FPos;
        uint32_t Code = 0;
        auto R = std::from_chars(FText.data() + Digits, FText.data() + FPos, Code, Base);
        if (R.ec != std::errc() || R.ptr != FText.data() + FPos || Code > 0xFFFF)
          Fail("bad character code #" + FText.substr(Start, FPos - Start));
        FUnits.push_back(Code);
      } else {
        // "+" followed by another string continues this one.
        const size_t Save = FPos;
        const int SaveLine = FLine;
        SkipSpace();
        if (At(FPos) == '+') {
          ++FPos;
          SkipSpace();
          if (At(FPos) == '\'' || At(FPos) == '#') continue;
        }
        FPos = Save;
        FLine = SaveLine;
        break;
      }
    }
    FKind = tkString;
  }

  bool IsSymbol(char c) const { return FKind == tkSymbol && FTok[0] == c; }
  void Expect(char c) {
    if (!IsSymbol(c)) Fail(std::string("'") + c + "' expected");
    Next();
  }
  std::string Ident(const char* What) {
    if (FKind != tkIdent) Fail(std::string(What) + " expected");
    std::string S = FTok;
    if (S.size() > 255) Fail(std::string(What) + " too long");
    Next();
    return S;
  }
  bool AtObjectKeyword() const {
    return FKind == tkIdent &&
           (SameText(FTok, "object") || SameText(FTok, "inherited") || SameText(FTok, "inline"));
  }
  void Mark() {
    if (FLines) FLines->emplace_back(FOut.Position() - FBase, FTokLine);
  }

  void Object(int Depth) {
    if (Depth > kMaxDepth) Fail("objects nested too deeply");
    if (!AtObjectKeyword()) Fail("object expected");
    uint8_t Flags = 0;
    if (SameText(FTok, "inherited")) Flags |= ffInherited;
    if (SameText(FTok, "inline")) Flags |= ffInline;
    Mark();
    Next();
    std::string Name = Ident("object name");
    std::string Class;
    if (IsSymbol(':')) {
      Next();
      Class = Ident("class name");
    } else {
      Class = Name;
      Name.clear();
    }
    FObject = Name.empty() ? Class : Name;
    FProperty.clear();
    bool HasChildPos = false;
    int64_t ChildPos = 0;
    if (IsSymbol('[')) {
      Next();
      if (FKind != tkInteger) Fail("child position expected");
      ChildPos = Integer();
      HasChildPos = true;
      Next();
      Expect(']');
    }
    if (HasChildPos) Flags |= ffChildPos;
    if (Flags) FOut.Byte(kPrefixMask | Flags);
    if (HasChildPos) FOut.Integer(ChildPos);
    FOut.ShortString(Class);
    FOut.ShortString(Name);

    while (FKind == tkIdent && !AtObjectKeyword() && !SameText(FTok, "end")) {
      Mark();
      FProperty = FTok;
      FOut.ShortString(Ident("property name"));
      Expect('=');
      Value(Depth);
      FProperty.clear();
    }
    FOut.Byte(vaNull);
    const std::string Self = FObject;
    while (AtObjectKeyword()) {
      Object(Depth + 1);
      FObject = Self;
    }
    FOut.Byte(vaNull);
    if (FKind == tkEnd) Fail("end expected, text ends early");
    if (!(FKind == tkIdent && SameText(FTok, "end"))) Fail("property name or end expected, found " + FTok);
    Next();
  }

  int64_t Integer() const {
    int64_t V = 0;
    std::string T = FTok;
    bool Negative = false;
    if (T[0] == '+' || T[0] == '-') {
      Negative = T[0] == '-';
      T.erase(0, 1);
    }
    const bool Hex = !T.empty() && T[0] == '$';
    if (Hex) T.erase(0, 1);
    uint64_t U = 0;
    auto R = std::from_chars(T.data(), T.data() + T.size(), U, Hex ? 16 : 10);
    if (T.empty() || R.ec != std::errc() || R.ptr != T.data() + T.size())
      Fail("bad number " + FTok);
    if (Negative) {
      if (U > static_cast<uint64_t>(INT64_MAX) + 1) Fail("number out of range " + FTok);
      V = static_cast<int64_t>(0 - U);
    } else {
      if (U > static_cast<uint64_t>(INT64_MAX)) Fail("number out of range " + FTok);
      V = static_cast<int64_t>(U);
    }
    return V;
  }

  void WriteString() {
    bool Wide = false;
    for (uint32_t U : FUnits) Wide |= U > 255;
    if (Wide) {
      FOut.Byte(vaWString);
      FOut.Int32(static_cast<int32_t>(FUnits.size()));
      for (uint32_t U : FUnits) {
        const uint8_t B[2] = {static_cast<uint8_t>(U), static_cast<uint8_t>(U >> 8)};
        FOut.Bytes(B, 2);
      }
      return;
    }
    std::string S(FUnits.begin(), FUnits.end());
    if (S.size() <= 255) {
      FOut.Byte(vaString);
      FOut.ShortString(S);
    } else {
      FOut.Byte(vaLString);
      FOut.Int32(static_cast<int32_t>(S.size()));
      FOut.Bytes(S.data(), static_cast<int64_t>(S.size()));
    }
  }

  void Value(int Depth) {
    switch (FKind) {
      case tkInteger:
        FOut.Integer(Integer());
        Next();
        return;
      case tkFloat: {
        long double V = 0;
        if (!ParseFloat(FTok, V)) Fail("bad number " + FTok);
        FOut.Extended(V);
        Next();
        return;
      }
      case tkString:
        WriteString();
        Next();
        return;
      case tkIdent: {
        long double F;
        if (SameText(FTok, "True")) FOut.Byte(vaTrue);
        else if (SameText(FTok, "False")) FOut.Byte(vaFalse);
        else if (SameText(FTok, "nil")) FOut.Byte(vaNil);
        else if ((SameText(FTok, "Inf") || SameText(FTok, "Nan")) && ParseFloat(FTok, F)) FOut.Extended(F);
        else {
          if (FTok.size() > 255) Fail("identifier too long");
          FOut.Byte(vaIdent);
          FOut.ShortString(FTok);
        }
        Next();
        return;
      }
      case tkSymbol:
        if (IsSymbol('{')) return Binary();
        if (IsSymbol('[')) {
          Next();
          FOut.Byte(vaSet);
          while (!IsSymbol(']')) {
            FOut.ShortString(Ident("set element"));
            if (IsSymbol(',')) Next();
            else if (!IsSymbol(']')) Fail("',' or ']' expected");
          }
          FOut.Byte(0);
          Next();
          return;
        }
        if (IsSymbol('(')) {
          if (Depth > kMaxDepth) Fail("lists nested too deeply");
          Next();
          FOut.Byte(vaList);
          while (!IsSymbol(')')) {
            if (FKind == tkEnd) Fail("')' expected, text ends early");
            Value(Depth + 1);
          }
          FOut.Byte(vaNull);
          Next();
          return;
        }
        if (IsSymbol('<')) Fail("collections are not supported");
        Fail("value expected, found " + FTok);
      case tkEnd:
        Fail("value expected, text ends early");
    }
  }

  // Hex digits up to '}', in any layout; the brace may end the last line
  // or stand on a line of its own.
  void Binary() {
    std::string Data;
    int High = -1;
    const int StartLine = FTokLine;
    for (;;) {
      if (FPos >= FText.size()) Fail("truncated data: '}' missing after the binary value", StartLine);
      const char c = FText[FPos++];
      if (c == '}') break;
      if (c == '\n') ++FLine;
      if (std::isspace(static_cast<unsigned char>(c))) continue;
      int Digit = -1;
      if (c >= '0' && c <= '9') Digit = c - '0';
      else if (c >= 'A' && c <= 'F') Digit = c - 'A' + 10;
      else if (c >= 'a' && c <= 'f') Digit = c - 'a' + 10;
      if (Digit < 0) Fail(std::string("bad hex digit '") + c + "'", FLine);
      if (High < 0) {
        High = Digit;
      } else {
        Data += static_cast<char>(High * 16 + Digit);
        High = -1;
      }
    }
    if (High >= 0) Fail("bad hex: odd number of digits", FLine);
    if (Data.size() > INT32_MAX) Fail("binary value too large");
    FOut.Byte(vaBinary);
    FOut.Int32(static_cast<int32_t>(Data.size()));
    FOut.Bytes(Data.data(), static_cast<int64_t>(Data.size()));
    Next();
  }

  std::string FText;
  TFormOutput FOut;
  TLineMap* FLines;
  int64_t FBase;
  size_t FPos = 0;
  int FLine = 1;
  TKind FKind = tkEnd;
  std::string FTok;
  int FTokLine = 1;
  std::vector<uint32_t> FUnits;
  std::string FObject, FProperty;
};

std::string ReadRest(TStream& Input) {
  const int64_t N = Input.Size() - Input.Position();
  std::string Text(static_cast<size_t>(N > 0 ? N : 0), '\0');
  Input.ReadBuffer(Text.data(), static_cast<int64_t>(Text.size()));
  return Text;
}

}  // namespace

namespace form {
void TextToBinaryImpl(TStream& Input, TStream& Output, TLineMap* Lines) {
  TTextToBinary(ReadRest(Input), Output, Lines).Run();
}
}  // namespace form

void ObjectBinaryToText(TStream& Input, TStream& Output) {
  TFormInput In(Input, nullptr);
  char Sig[4] = {};
  if (In.Remaining() < 4) In.Fail("wrong signature (not a binary stored form)");
  In.Read(Sig, 4);
  if (std::memcmp(Sig, kSignature, 4) != 0) In.Fail("wrong signature (not a binary stored form)");
  std::string Text;
  TBinaryToText(In, Text).Object(In.Byte(), 0, 0);
  Output.WriteBuffer(Text.data(), static_cast<int64_t>(Text.size()));
}

void ObjectTextToBinary(TStream& Input, TStream& Output) {
  form::TextToBinaryImpl(Input, Output, nullptr);
}

void WriteComponentText(TStream& Stream, TComponent& Instance) {
  TMemoryStream Binary;
  WriteComponent(Binary, Instance);
  Binary.SetPosition(0);
  ObjectBinaryToText(Binary, Stream);
}

void ReadComponentText(TStream& Stream, TComponent& Instance) {
  TMemoryStream Binary;
  form::TLineMap Lines;
  form::TextToBinaryImpl(Stream, Binary, &Lines);
  Binary.SetPosition(0);
  form::ReadComponentImpl(Binary, Instance, &Lines);
}

void ReadComponentAuto(TStream& Stream, TComponent& Instance) {
  const int64_t Start = Stream.Position();
  char Sig[4] = {};
  const int64_t N = Stream.Read(Sig, 4);
  Stream.SetPosition(Start);
  if (N == 4 && std::memcmp(Sig, form::kSignature, 4) == 0)
    ReadComponent(Stream, Instance);
  else
    ReadComponentText(Stream, Instance);
}

void ReadComponentFromString(const std::string& Form, TComponent& Instance) {
  TMemoryStream Stream;
  Stream.WriteBuffer(Form.data(), static_cast<int64_t>(Form.size()));
  Stream.SetPosition(0);
  ReadComponentAuto(Stream, Instance);
}

}  // namespace platform
