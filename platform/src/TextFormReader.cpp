// The text form read: text to binary, and a component read from text
// or from either form.
#include <strings.h>

#include <cctype>
#include <charconv>

#include "FormFormat.h"
#include "platform/LittleEndian.h"
#include "platform/StoredForm.h"
#include "platform/Streams.h"

namespace platform {
namespace {

using namespace form;

// Letter case is ignored, so "OBJECT" and "object" are the same keyword.
bool SameText(const std::string& A, const char* B) { return strcasecmp(A.c_str(), B) == 0; }

// Parses the text form and writes the binary form as it goes, noting
// where each object and property starts for the reader's messages.
class TTextToBinary {
 public:
  // FBase keeps the output position from before anything is written, so noted offsets count from
  // the form's own start even when Output already holds other data. Lines may be null; then no
  // offsets are kept.
  TTextToBinary(std::string Text, TStream& Output, TLineMap* Lines)
      : FText(std::move(Text)), FOut(Output), FLines(Lines), FBase(Output.Position()) {
    if (FText.compare(0, 3, "\xEF\xBB\xBF") == 0) FPos = 3;  // UTF-8 mark
  }

  // Reads one token ahead before calling Object, which expects its keyword to be the current
  // token. Exactly one top-level object is accepted: whatever follows its end must be the end of
  // the text.
  void Run() {
    FOut.Bytes(kSignature, 4);
    Next();
    Object(0);
    if (FKind != tkEnd) Fail("text after the final end");
  }

 private:
  enum TKind { tkEnd, tkIdent, tkInteger, tkFloat, tkString, tkSymbol };

  // A Line of 0 stands for the current token's line. Callers pass another when the trouble lies in
  // a name already stepped past or inside binary data, which is not read as tokens.
  [[noreturn]] void Fail(const std::string& Reason, int Line = 0) const {
    form::Fail(FObject, FProperty, Line ? Line : FTokLine, Reason);
  }

  void SkipSpace() {
    // The cast matters because std::isspace is undefined for negative values, which bytes above
    // 127 are where char is signed. Only '\n' raises the line count, so a CR LF pair counts once.
    while (FPos < FText.size() && std::isspace(static_cast<unsigned char>(FText[FPos]))) {
      if (FText[FPos] == '\n') ++FLine;
      ++FPos;
    }
  }
  // Identifier tokens take dots; which names may hold them is the
  // writer's rule, checked where each name is used.
  static bool IsTokenChar(char c) { return IsIdentChar(c) || c == '.'; }
  // Gives '\0' past the end, so callers can look ahead without a bounds check and the digit loops
  // stop there.
  char At(size_t i) const { return i < FText.size() ? FText[i] : '\0'; }

  // Object, Value, Ident and Expect share one token of lookahead: each starts with its first token
  // current and leaves the token after its last one current. A string leaves FTok empty and puts
  // its content in FUnits.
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
      while (FPos < FText.size() && IsTokenChar(FText[FPos])) FTok += FText[FPos++];
      FKind = tkIdent;
      return;
    }
    // A sign belongs to a number only if a digit, '$' or the start of a name follows directly, as
    // in -5, -$1F or -Inf. Otherwise it becomes a symbol.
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
      while (FPos < FText.size() && IsTokenChar(FText[FPos])) ++FPos;
      FTok = FText.substr(Start, FPos - Start);
      long double V;
      if (!ParseFloat(FTok, V)) Fail("bad number " + FTok);
      FKind = tkFloat;
      return;
    }
    // The digits are only scanned here and converted later by Integer. A bare "$" passes this
    // point and fails there, because nothing is left after the prefix.
    if (At(FPos) == '$') {
      ++FPos;
      while (std::isxdigit(static_cast<unsigned char>(At(FPos)))) ++FPos;
      FTok = FText.substr(Start, FPos - Start);
      FKind = tkInteger;
      if (IsTokenChar(At(FPos))) Fail("bad number " + FTok + At(FPos));
      return;
    }
    // An integer until a fraction or exponent shows otherwise: 12 stays tkInteger, 12.5 and 1e3
    // become tkFloat.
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
    // A number may not run into a letter or a second dot: 12ab and 1.2.3 fail here instead of
    // splitting into two tokens.
    if (IsTokenChar(At(FPos))) Fail("bad number " + FTok + At(FPos));
  }

  // 'quoted' parts and #code parts, joined; "+" joins strings across lines.
  void String() {
    // Units are kept as numbers because a #code may reach 65535; WriteString picks the stored type
    // once all parts are joined. 'It''s'#13 gives I, t, ', s and 13.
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
        // Hex digits are scanned even for a decimal code, so for #1A the conversion stops at the A
        // and the pointer test rejects it, while #$1A gives 26. A '#' without digits fails through
        // ec.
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
        // No string followed, so position and line count both go back. In a list, a +5 after a
        // string is then still read as a number, and later messages keep the right line.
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
  std::string Ident(const char* What, TIdentUse Use) {
    if (FKind != tkIdent) Fail(std::string(What) + " expected");
    std::string S = FTok;
    // Checked before Next, so a bad name is reported at its own line and not at that of the
    // following token.
    CheckIdent(S, Use, What);
    Next();
    return S;
  }
  void CheckIdent(const std::string& S, TIdentUse Use, const char* What) const {
    const std::string Problem = IdentProblem(S, Use);
    if (!Problem.empty()) Fail(std::string(What) + " " + Quoted(S) + " " + Problem);
  }
  bool AtObjectKeyword() const {
    return FKind == tkIdent &&
           (SameText(FTok, "object") || SameText(FTok, "inherited") || SameText(FTok, "inline"));
  }
  // Must run before the item's bytes are written and before Next moves FTokLine. The first object
  // gets offset 4, just behind the signature.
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
    int ClassLine = FTokLine;
    std::string Name = Ident("object name", TIdentUse::ObjectName);
    std::string Class;
    if (IsSymbol(':')) {
      Next();
      ClassLine = FTokLine;
      Class = Ident("class name", TIdentUse::ObjectName);
    } else {
      // A single name is the class: "object TFoo" has class TFoo and no object name, while "object
      // A: TFoo" has both.
      Class = Name;
      Name.clear();
    }
    if (const std::string Problem = ClassNameProblem(Class); !Problem.empty())
      Fail("class name " + Quoted(Class.substr(0, 40)) + "... " + Problem, ClassLine);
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
    // The prefix byte is written only when a flag is set. The child position stands after the
    // names in the text but before them in the binary form, so nothing is written until it has
    // been read.
    if (Flags) FOut.Byte(kPrefixMask | Flags);
    if (HasChildPos) FOut.Integer(ChildPos);
    FOut.ClassName(Class);
    FOut.ShortString(Name);

    while (FKind == tkIdent && !AtObjectKeyword() && !SameText(FTok, "end")) {
      Mark();
      // Set before the name is checked, so a failure in the name or in its value mentions this
      // property.
      FProperty = FTok;
      FOut.ShortString(Ident("property name", TIdentUse::PropertyName));
      Expect('=');
      Value(Depth);
      FProperty.clear();
    }
    // Ends the properties; TBinaryToText reads this byte back as an empty property name.
    FOut.Byte(vaNull);
    // A nested object overwrites FObject, so the name is put back after each child for the
    // messages that follow.
    const std::string Self = FObject;
    while (AtObjectKeyword()) {
      Object(Depth + 1);
      FObject = Self;
    }
    FOut.Byte(vaNull);
    if (FKind == tkEnd) Fail("end expected, text ends early");
    // A property placed after a nested object also ends up here, since properties are read only
    // before the children.
    if (!(FKind == tkIdent && SameText(FTok, "end"))) Fail("property name or end expected, found " + FTok);
    Next();
  }

  // Converts FTok without moving on. The magnitude is read unsigned because that of
  // -9223372036854775808 is one above INT64_MAX. Hex has the same limits: $FFFFFFFFFFFFFFFF is out
  // of range, not -1.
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
    // One unit above 255 makes the whole string wide. The length written counts units there, but
    // bytes for vaLString.
    bool Wide = false;
    for (uint32_t U : FUnits) Wide |= U > 255;
    if (Wide) {
      FOut.Byte(vaWString);
      FOut.Int32(static_cast<int32_t>(FUnits.size()));
      for (uint32_t U : FUnits) {
        uint8_t B[2];
        StoreLE16(B, static_cast<uint16_t>(U));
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

  // Depth starts at the object's own depth and rises by one for each enclosing list, so objects
  // and lists together use up kMaxDepth.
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
        float Nan;
        // Order matters: the reserved words and not-a-number names are tried before the plain
        // identifier, which would otherwise take them as vaIdent.
        if (SameText(FTok, "True")) FOut.Byte(vaTrue);
        else if (SameText(FTok, "False")) FOut.Byte(vaFalse);
        else if (SameText(FTok, "nil")) FOut.Byte(vaNil);
        else if ((SameText(FTok, "Inf") || SameText(FTok, "Nan")) && ParseFloat(FTok, F)) FOut.Extended(F);
        else if (ParseSingleNan(FTok, Nan)) FOut.Single(Nan);
        else {
          CheckIdent(FTok, TIdentUse::Value, "identifier");
          FOut.Byte(vaIdent);
          FOut.ShortString(FTok);
        }
        Next();
        return;
      }
      case tkSymbol:
        // FPos stands just behind the brace, and Binary reads raw characters from there, not
        // tokens.
        if (IsSymbol('{')) return Binary();
        if (IsSymbol('[')) {
          Next();
          FOut.Byte(vaSet);
          // A comma after the last element is accepted, but two in a row fail in Ident.
          while (!IsSymbol(']')) {
            FOut.ShortString(Ident("set element", TIdentUse::Value));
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
          // White space alone separates items: (1 2) holds two values, and a comma fails as no
          // value.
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
      const int Digit = HexDigitValue(c);
      if (Digit < 0) Fail(std::string("bad hex digit '") + c + "'", FLine);
      // High holds the first digit of a pair and is -1 between pairs: "41" gives 4 * 16 + 1 = 65.
      // White space may even split a pair.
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
  // A position beyond the end gives an empty text; a negative N would otherwise turn into a huge
  // size.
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

void ObjectTextToBinary(TStream& Input, TStream& Output) {
  form::TextToBinaryImpl(Input, Output, nullptr);
}

void ReadComponentText(TStream& Stream, TComponent& Instance) {
  TMemoryStream Binary;
  // Carries the text's line numbers over to the binary reader, whose input has no lines of its
  // own.
  form::TLineMap Lines;
  form::TextToBinaryImpl(Stream, Binary, &Lines);
  Binary.SetPosition(0);
  form::ReadComponentImpl(Binary, Instance, &Lines);
}

void ReadComponentAuto(TStream& Stream, TComponent& Instance) {
  const int64_t Start = Stream.Position();
  char Sig[4] = {};
  const int64_t N = Stream.Read(Sig, 4);
  // The look at the signature is undone, since both readers start at the form's first byte; the
  // stream must therefore allow seeking.
  Stream.SetPosition(Start);
  if (form::IsSignature(Sig, N))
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
