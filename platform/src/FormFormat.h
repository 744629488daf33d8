#pragma once
// Pieces shared by the binary reader, the writer and the text converters;
// not installed.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/Stream.h"

namespace platform::form {

// Type byte in front of every stored value.
enum TValueType : uint8_t {
  vaNull = 0,         // end of a list of properties, values or children
  vaList = 1,         // values up to vaNull
  vaInt8 = 2,
  vaInt16 = 3,
  vaInt32 = 4,
  vaExtended = 5,     // 10-byte x87 extended
  vaString = 6,       // short string: 1 length byte
  vaIdent = 7,        // identifier as a short string
  vaFalse = 8,
  vaTrue = 9,
  vaBinary = 10,      // 32-bit length, then the bytes
  vaSet = 11,         // identifiers up to an empty one
  vaLString = 12,     // 32-bit length, then 8-bit characters
  vaNil = 13,
  vaCollection = 14,
  vaSingle = 15,      // 4-byte IEEE single
  vaCurrency = 16,
  vaDate = 17,
  vaWString = 18,     // 32-bit count, then UTF-16 code units
  vaInt64 = 19,
  vaUTF8String = 20,  // 32-bit length, then UTF-8 bytes
  vaUString = 21,     // as vaWString
  vaQWord = 22,
  vaDouble = 23,
};

// "TPF0": signature of the binary form.
inline constexpr char kSignature[4] = {'T', 'P', 'F', '0'};
// True when the first Count bytes (at least 4) are the signature.
bool IsSignature(const char* Bytes, int64_t Count);

// Digits of binary values and character codes in the text form.
inline constexpr char kHexDigits[] = "0123456789ABCDEF";
// Value of one hex digit (either case), -1 for any other character.
int HexDigitValue(char C);

// Letters, digits and '_' of the ASCII range make identifiers.
bool IsIdentStart(char C);
bool IsIdentChar(char C);

// Where a name stands decides what the text form can hold there. Every
// name a form holds must read back from the text form as itself.
enum class TIdentUse {
  ObjectName,    // object and class names: one identifier
  PropertyName,  // identifiers joined by dots, but not object/inherited/inline/end
  Value,         // identifier values and set elements: identifiers joined by
                 // dots, but not nil, Inf, Nan or a NaN's bits (True and
                 // False stay: they read back as the boolean they name)
};
// Empty when Name may stand there, otherwise why not ("is not an identifier").
std::string IdentProblem(const std::string& Name, TIdentUse Use);
// A string value as the text form writes it: printable runs in quotes,
// other code units as #NN. Units are 8-bit or 16-bit code units.
std::string QuoteString(const std::vector<uint32_t>& Units);
// The same for bytes; also names bad names in messages.
std::string Quoted(const std::string& Bytes);
// A first byte F0..FF before the class name holds object flags.
inline constexpr uint8_t kPrefixMask = 0xF0;
inline constexpr uint8_t ffInherited = 1, ffChildPos = 2, ffInline = 4;
// So a class name's length byte is never taken for that prefix, a class
// name holds at most 239 bytes. Empty when Name fits, otherwise why not.
std::string ClassNameProblem(const std::string& Name);
// Deepest nesting of objects or lists a converter follows.
inline constexpr int kMaxDepth = 64;

const char* ValueTypeName(uint8_t Type);

// 10-byte extended (little-endian: 64-bit mantissa with its integer bit,
// then sign and 15-bit exponent) to and from the widest native float.
void EncodeExtended(long double Value, uint8_t Out[10]);
long double DecodeExtended(const uint8_t In[10]);
// The same from the bits, for machines whose long double is another
// format; more precision than 64 bits is cut, NaN payloads are not kept.
void EncodeExtendedPortable(long double Value, uint8_t Out[10]);
long double DecodeExtendedPortable(const uint8_t In[10]);

// Rounds to single precision; values beyond its range become infinity
// or the largest single as IEEE rounding has it (a plain cast would be
// undefined there).
float ToSingle(long double Value);

// Text of a float: fixed with 18 decimals when that reads back exactly,
// otherwise d.<20 digits>E+dddd; "Nan", "+Inf", "-Inf".
std::string FormatFloat(long double Value);
// A single as FormatFloat has it, except a NaN other than the default
// quiet one: "Nan.HHHHHHHH", its bits in hex, so that they are kept.
std::string FormatSingle(float Value);
// Reads back the NaN spelling of FormatSingle; false for anything else.
bool ParseSingleNan(const std::string& Text, float& Value);
// Parses the forms FormatFloat writes and any decimal float; false when
// Text is not a number.
// The nearest value of the 10-byte extended format (64 significant bits),
// ties to even; the value itself where long double is that format.
long double RoundToExtended(long double Value);
bool ParseFloat(const std::string& Text, long double& Value);

// Maps offsets in a binary form to the lines of the text it came from:
// (offset where a property or object starts, its line), ascending.
using TLineMap = std::vector<std::pair<int64_t, int>>;
int LineAt(const TLineMap* Map, int64_t Offset);

// "Error reading Obj.Prop (line N): Reason", parts left out when unknown.
[[noreturn]] void Fail(const std::string& Object, const std::string& Property,
                       int Line, const std::string& Reason);

// Checked reading of a binary form: every short read and every length
// larger than what is left fails with a message in the context above.
class TFormInput {
 public:
  TFormInput(TStream& Stream, const TLineMap* Lines);

  std::string Object;    // object being read, for messages
  std::string Property;  // property being read, for messages
  int64_t ItemStart = 0; // offset of that property (or object)

  [[noreturn]] void Fail(const std::string& Reason) const;
  // Reads and checks the four signature bytes.
  void Signature();
  // Fails naming What and the reason when Name may not stand there.
  void CheckIdent(const std::string& Name, TIdentUse Use, const char* What) const;
  void Read(void* Buffer, int64_t Count);
  uint8_t Byte();
  int64_t Remaining();
  std::string ShortString();
  // Value payloads after the type byte.
  int64_t Integer(uint8_t Type);     // vaInt8/16/32/64
  float Single();                    // vaSingle, every bit kept
  long double Float(uint8_t Type);   // vaExtended, vaSingle, vaDouble
  std::string Bytes(int64_t Count);  // Count checked against what is left
  int64_t Length32(int64_t UnitSize); // 32-bit length, checked
  int64_t Offset() { return FStream.Position() - FBase; }

 private:
  TStream& FStream;
  const TLineMap* FLines;
  int64_t FBase;
  int64_t FSize;
};

// Writing of a binary form, field by field, little-endian.
class TFormOutput {
 public:
  explicit TFormOutput(TStream& Stream) : FStream(Stream) {}
  void Byte(uint8_t B) { FStream.WriteBuffer(&B, 1); }
  void Bytes(const void* Data, int64_t Count) { FStream.WriteBuffer(Data, Count); }
  void Int32(int32_t V);
  // Names and identifiers are short strings: longer ones cannot be stored.
  void ShortString(const std::string& S);
  // The class name that opens an object (see ClassNameProblem).
  void ClassName(const std::string& S);
  // The smallest of vaInt8, vaInt16, vaInt32, vaInt64 that holds V.
  void Integer(int64_t V);
  void Extended(long double V);
  void Single(float V);
  int64_t Position() { return FStream.Position(); }

 private:
  TStream& FStream;
};

}  // namespace platform::form

namespace platform {
class TComponent;
namespace form {
// Reads a binary form into Instance; Lines, when given, adds text lines
// to the messages.
void ReadComponentImpl(TStream& Stream, TComponent& Instance, const TLineMap* Lines);
// Converts text to binary; records where each property starts.
void TextToBinaryImpl(TStream& Input, TStream& Output, TLineMap* Lines);
}  // namespace form
}  // namespace platform
