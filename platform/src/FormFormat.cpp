#include "FormFormat.h"

#include <algorithm>
#include <bit>
#include <cctype>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstring>
#include <locale.h>
#include <stdlib.h>

namespace platform::form {

const char* ValueTypeName(uint8_t Type) {
  static const char* const Names[] = {
      "vaNull",    "vaList",    "vaInt8",       "vaInt16",   "vaInt32",
      "vaExtended", "vaString", "vaIdent",      "vaFalse",   "vaTrue",
      "vaBinary",  "vaSet",     "vaLString",    "vaNil",     "vaCollection",
      "vaSingle",  "vaCurrency", "vaDate",      "vaWString", "vaInt64",
      "vaUTF8String", "vaUString", "vaQWord",   "vaDouble"};
  return Type < std::size(Names) ? Names[Type] : "unknown value type";
}

namespace {
void PutLE64(uint64_t V, uint8_t* Out) {
  for (int i = 0; i < 8; ++i) Out[i] = static_cast<uint8_t>(V >> (8 * i));
}
uint64_t GetLE64(const uint8_t* In) {
  uint64_t V = 0;
  for (int i = 0; i < 8; ++i) V |= static_cast<uint64_t>(In[i]) << (8 * i);
  return V;
}
constexpr int kBias = 16383;  // exponent bias of the extended format
}  // namespace

void EncodeExtendedPortable(long double Value, uint8_t Out[10]) {
  uint16_t SignExp = std::signbit(Value) ? 0x8000 : 0;
  uint64_t Mant = 0;
  if (std::isnan(Value)) {
    SignExp |= 0x7FFF;
    Mant = 0xC000000000000000ull;  // quiet NaN
  } else if (std::isinf(Value)) {
    SignExp |= 0x7FFF;
    Mant = 0x8000000000000000ull;
  } else if (Value != 0) {
    int E = 0;
    const long double M = std::frexp(std::fabs(Value), &E);  // [0.5, 1)
    Mant = static_cast<uint64_t>(std::ldexp(M, 64));
    int Exp = E - 1 + kBias;
    if (Exp <= 0) {  // denormal: no integer bit
      Mant = (1 - Exp) >= 64 ? 0 : Mant >> (1 - Exp);
      Exp = 0;
    }
    SignExp |= static_cast<uint16_t>(Exp);
  }
  PutLE64(Mant, Out);
  Out[8] = static_cast<uint8_t>(SignExp);
  Out[9] = static_cast<uint8_t>(SignExp >> 8);
}

long double DecodeExtendedPortable(const uint8_t In[10]) {
  const uint64_t Mant = GetLE64(In);
  const uint16_t SignExp = static_cast<uint16_t>(In[8] | (In[9] << 8));
  const bool Negative = (SignExp & 0x8000) != 0;
  const int E = SignExp & 0x7FFF;
  long double V;
  if (E == 0x7FFF)
    V = (Mant << 1) == 0 ? HUGE_VALL : NAN;
  else
    V = std::ldexp(static_cast<long double>(Mant), (E == 0 ? 1 : E) - kBias - 63);
  return Negative ? -V : V;
}

// The native long double is this very format on x86: copying keeps NaN
// payloads too.
#if LDBL_MANT_DIG == 64 && LDBL_MAX_EXP == 16384 && (defined(__x86_64__) || defined(__i386__))
#define ONDAVEX_NATIVE_EXTENDED 1
#endif

void EncodeExtended(long double Value, uint8_t Out[10]) {
#ifdef ONDAVEX_NATIVE_EXTENDED
  std::memcpy(Out, &Value, 10);
#else
  EncodeExtendedPortable(Value, Out);
#endif
}

long double DecodeExtended(const uint8_t In[10]) {
#ifdef ONDAVEX_NATIVE_EXTENDED
  // Patterns without the integer bit ("unnormals") are invalid to the
  // x87; take them as the value their bits spell.
  const uint16_t Exp = static_cast<uint16_t>(In[8] | (In[9] << 8)) & 0x7FFF;
  if (Exp == 0 || (In[7] & 0x80) != 0) {
    long double Value;
    std::memcpy(&Value, In, 10);
    return Value;
  }
#endif
  return DecodeExtendedPortable(In);
}

float ToSingle(long double Value) {
  if (std::isfinite(Value) && std::fabs(Value) > FLT_MAX) {
    // Half a unit in the last place above the largest single rounds up.
    const long double Limit = static_cast<long double>(FLT_MAX) + std::ldexp(1.0L, 103);
    const float Big = std::fabs(Value) >= Limit ? HUGE_VALF : FLT_MAX;
    return Value < 0 ? -Big : Big;
  }
  return static_cast<float>(Value);
}

std::string FormatFloat(long double Value) {
  if (std::isnan(Value)) return "Nan";
  if (std::isinf(Value)) return Value < 0 ? "-Inf" : "+Inf";
  char Buf[128];
  if (std::fabs(Value) < 1e15L) {
    auto R = std::to_chars(Buf, Buf + sizeof Buf, Value, std::chars_format::fixed, 18);
    std::string Fixed(Buf, R.ptr);
    long double Back = 0;
    if (ParseFloat(Fixed, Back) && Back == Value && std::signbit(Back) == std::signbit(Value))
      return Fixed;
  }
  auto R = std::to_chars(Buf, Buf + sizeof Buf, Value, std::chars_format::scientific, 20);
  std::string Sci(Buf, R.ptr);
  // "e-01" becomes "E-0001".
  const size_t EPos = Sci.find('e');
  std::string Exp = Sci.substr(EPos + 2);
  while (Exp.size() < 4) Exp.insert(0, "0");
  return Sci.substr(0, EPos) + "E" + Sci[EPos + 1] + Exp;
}

bool ParseFloat(const std::string& Text, long double& Value) {
  std::string T = Text;
  bool Negative = false;
  if (!T.empty() && (T[0] == '+' || T[0] == '-')) {
    Negative = T[0] == '-';
    T.erase(0, 1);
  }
  if (T.empty()) return false;
  auto Lower = [](std::string S) {
    for (char& c : S) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return S;
  };
  const std::string L = Lower(T);
  if (L == "nan") {
    Value = NAN;
    return true;
  }
  if (L == "inf") {
    Value = Negative ? -HUGE_VALL : HUGE_VALL;
    return true;
  }
  // Digits first: from_chars alone would take "inf" and hex forms.
  if (!std::isdigit(static_cast<unsigned char>(T[0])) && T[0] != '.') return false;
  long double V = 0;
  auto R = std::from_chars(T.data(), T.data() + T.size(), V, std::chars_format::general);
  if ((R.ec != std::errc() && R.ec != std::errc::result_out_of_range) ||
      R.ptr != T.data() + T.size())
    return false;
  if (R.ec == std::errc::result_out_of_range) {
    // from_chars gives no value here; strtold rounds to the denormal or
    // infinity the text stands for. The syntax is known good by now.
    static const locale_t C = newlocale(LC_ALL_MASK, "C", nullptr);
    V = strtold_l(T.c_str(), nullptr, C);
  }
  Value = Negative ? -V : V;
  return true;
}

int LineAt(const TLineMap* Map, int64_t Offset) {
  if (!Map || Map->empty()) return 0;
  auto It = std::upper_bound(Map->begin(), Map->end(), std::make_pair(Offset, INT32_MAX));
  if (It == Map->begin()) return Map->front().second;
  return std::prev(It)->second;
}

void Fail(const std::string& Object, const std::string& Property, int Line,
          const std::string& Reason) {
  std::string Where = Object.empty() ? std::string("stored form") : Object;
  if (!Property.empty()) Where += "." + Property;
  if (Line > 0) Where += " (line " + std::to_string(Line) + ")";
  throw EReadError("Error reading " + Where + ": " + Reason);
}

TFormInput::TFormInput(TStream& Stream, const TLineMap* Lines)
    : FStream(Stream), FLines(Lines), FBase(Stream.Position()), FSize(Stream.Size()) {}

void TFormInput::Fail(const std::string& Reason) const {
  form::Fail(Object, Property, LineAt(FLines, ItemStart), Reason);
}

int64_t TFormInput::Remaining() { return std::max<int64_t>(0, FSize - FStream.Position()); }

void TFormInput::Read(void* Buffer, int64_t Count) {
  if (Count > Remaining() || FStream.Read(Buffer, Count) != Count) Fail("truncated data");
}

uint8_t TFormInput::Byte() {
  uint8_t B = 0;
  Read(&B, 1);
  return B;
}

std::string TFormInput::ShortString() {
  const uint8_t Len = Byte();
  return Bytes(Len);
}

std::string TFormInput::Bytes(int64_t Count) {
  if (Count < 0 || Count > Remaining()) Fail("truncated data");
  std::string S(static_cast<size_t>(Count), '\0');
  Read(S.data(), Count);
  return S;
}

int64_t TFormInput::Length32(int64_t UnitSize) {
  uint8_t B[4];
  Read(B, 4);
  const int32_t N = static_cast<int32_t>(B[0] | (B[1] << 8) | (B[2] << 16) |
                                         (static_cast<uint32_t>(B[3]) << 24));
  if (N < 0) Fail("negative length");
  if (static_cast<int64_t>(N) * UnitSize > Remaining()) Fail("truncated data");
  return N;
}

int64_t TFormInput::Integer(uint8_t Type) {
  uint8_t B[8] = {};
  switch (Type) {
    case vaInt8:
      Read(B, 1);
      return static_cast<int8_t>(B[0]);
    case vaInt16:
      Read(B, 2);
      return static_cast<int16_t>(B[0] | (B[1] << 8));
    case vaInt32:
      Read(B, 4);
      return static_cast<int32_t>(B[0] | (B[1] << 8) | (B[2] << 16) |
                                  (static_cast<uint32_t>(B[3]) << 24));
    case vaInt64:
      Read(B, 8);
      return static_cast<int64_t>(GetLE64(B));
    default:
      Fail(std::string("wrong value type ") + ValueTypeName(Type));
  }
}

void TFormOutput::Int32(int32_t V) {
  const uint32_t U = static_cast<uint32_t>(V);
  const uint8_t B[4] = {static_cast<uint8_t>(U), static_cast<uint8_t>(U >> 8),
                        static_cast<uint8_t>(U >> 16), static_cast<uint8_t>(U >> 24)};
  Bytes(B, 4);
}

void TFormOutput::ShortString(const std::string& S) {
  if (S.size() > 255) throw EWriteError("Name too long for a stored form: " + S.substr(0, 40) + "...");
  Byte(static_cast<uint8_t>(S.size()));
  Bytes(S.data(), static_cast<int64_t>(S.size()));
}

void TFormOutput::Integer(int64_t V) {
  if (V >= INT8_MIN && V <= INT8_MAX) {
    Byte(vaInt8);
    Byte(static_cast<uint8_t>(V));
  } else if (V >= INT16_MIN && V <= INT16_MAX) {
    Byte(vaInt16);
    const uint16_t U = static_cast<uint16_t>(V);
    const uint8_t B[2] = {static_cast<uint8_t>(U), static_cast<uint8_t>(U >> 8)};
    Bytes(B, 2);
  } else if (V >= INT32_MIN && V <= INT32_MAX) {
    Byte(vaInt32);
    Int32(static_cast<int32_t>(V));
  } else {
    Byte(vaInt64);
    uint8_t B[8];
    PutLE64(static_cast<uint64_t>(V), B);
    Bytes(B, 8);
  }
}

void TFormOutput::Extended(long double V) {
  uint8_t B[10];
  EncodeExtended(V, B);
  Byte(vaExtended);
  Bytes(B, 10);
}

}  // namespace platform::form
