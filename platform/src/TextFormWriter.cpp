// The text form written: binary form to text, and a component as text.
#include "FormFormat.h"
#include "platform/LittleEndian.h"
#include "platform/StoredForm.h"
#include "platform/Streams.h"

namespace platform {
namespace {

using namespace form;

// Writes one object of a binary form, its values and its children, as
// text; the input's checks guard every length, and every name must be
// one the text form reads back as itself.
class TBinaryToText {
 public:
  TBinaryToText(TFormInput& In, std::string& Out) : FIn(In), FOut(Out) {}

  // First is a byte the caller has already read, because for a child it might have been the end
  // mark instead. With all prefix bits set it carries flags; otherwise it is the length of the
  // class name.
  void Object(uint8_t First, int Indent, int Depth) {
    if (Depth > kMaxDepth) FIn.Fail("objects nested too deeply");
    const char* Keyword = "object";
    std::string ChildPos;
    if ((First & kPrefixMask) == kPrefixMask) {
      if (First & ffInherited) Keyword = "inherited";
      else if (First & ffInline) Keyword = "inline";
      // The position is stored as a type byte and a value, and has to be consumed before the next
      // byte can be taken as the class name's length. A 2 becomes " [2]".
      if (First & ffChildPos) ChildPos = " [" + std::to_string(FIn.Integer(FIn.Byte())) + "]";
      First = FIn.Byte();
    }
    const std::string Class = FIn.Bytes(First);
    const std::string Name = FIn.ShortString();
    // Set before the names are checked, so a failure mentions this object; one without a name goes
    // by its class.
    FIn.Object = Name.empty() ? Class : Name;
    FIn.Property.clear();
    FIn.CheckIdent(Class, TIdentUse::ObjectName, "class name");
    if (!Name.empty()) FIn.CheckIdent(Name, TIdentUse::ObjectName, "object name");
    Line(Indent, std::string(Keyword) + " " + (Name.empty() ? Class : Name + ": " + Class) + ChildPos);
    for (;;) {
      // Cleared first, so trouble in reading the next name is not put down to the property before
      // it.
      FIn.Property.clear();
      const std::string Prop = FIn.ShortString();
      if (Prop.empty()) break;
      FIn.CheckIdent(Prop, TIdentUse::PropertyName, "property name");
      FIn.Property = Prop;
      FOut += std::string(Indent + 2, ' ') + Prop + " = ";
      Value(FIn.Byte(), Indent + 2, Depth);
      FOut += '\n';
    }
    for (;;) {
      const uint8_t Next = FIn.Byte();
      if (Next == vaNull) break;
      // The child puts its own name in FIn.Object, so the parent's is restored for later messages.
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
      case vaSingle:
        FOut += FormatSingle(FIn.Single());
        return;
      case vaExtended: case vaDouble:
        FOut += FormatFloat(FIn.Float(Type));
        return;
      case vaIdent: {
        const std::string Id = FIn.ShortString();
        FIn.CheckIdent(Id, TIdentUse::Value, "identifier");
        FOut += Id;
        return;
      }
      case vaFalse: FOut += "False"; return;
      case vaTrue: FOut += "True"; return;
      case vaNil: FOut += "nil"; return;
      case vaString: case vaLString: case vaUTF8String: {
        const std::string S = Type == vaString ? FIn.ShortString() : FIn.Bytes(FIn.Length32(1));
        FOut += Quoted(S);
        return;
      }
      case vaWString: case vaUString: {
        // The stored length counts 16-bit units, so 3 units take 6 bytes, each pair stored low
        // byte first.
        const std::string S = FIn.Bytes(FIn.Length32(2) * 2);
        std::vector<uint32_t> Units;
        for (size_t i = 0; i + 1 < S.size(); i += 2)
          Units.push_back(LoadLE16(reinterpret_cast<const uint8_t*>(S.data() + i)));
        FOut += QuoteString(Units);
        return;
      }
      case vaSet: {
        FOut += '[';
        for (bool First = true;; First = false) {
          const std::string Id = FIn.ShortString();
          if (Id.empty()) break;  // the end mark
          FIn.CheckIdent(Id, TIdentUse::Value, "set element");
          if (!First) FOut += ", ";
          FOut += Id;
        }
        FOut += ']';
        return;
      }
      case vaList: {
        // Depth counts as in TTextToBinary, from the object's own depth upwards, so both
        // directions accept the same nesting.
        if (Depth > kMaxDepth) FIn.Fail("lists nested too deeply");
        FOut += '(';
        for (;;) {
          const uint8_t T = FIn.Byte();
          if (T == vaNull) break;
          // Each item starts a new line, and that white space is the only separator the text form
          // needs between items.
          FOut += '\n' + std::string(Indent + 2, ' ');
          Value(T, Indent + 2, Depth + 1);
        }
        FOut += ')';
        return;
      }
      case vaBinary: {
        const std::string Data = FIn.Bytes(FIn.Length32(1));
        FOut += '{';
        for (size_t i = 0; i < Data.size(); ++i) {
          if (i % 32 == 0) FOut += '\n' + std::string(Indent + 2, ' ');  // 64 digits a line
          // Without the cast a byte above 127 could be negative and index outside kHexDigits. A
          // byte of 65 gives the digits 4 and 1; empty data gives just "{}".
          const auto B = static_cast<uint8_t>(Data[i]);
          FOut += kHexDigits[B >> 4];
          FOut += kHexDigits[B & 15];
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

}  // namespace

void ObjectBinaryToText(TStream& Input, TStream& Output) {
  TFormInput In(Input, nullptr);
  In.Signature();
  std::string Text;
  // Object needs its first byte already read, and the signature must be consumed before that. The
  // text is gathered whole and written afterwards, so input that fails midway puts no partial text
  // in Output.
  TBinaryToText(In, Text).Object(In.Byte(), 0, 0);
  Output.WriteBuffer(Text.data(), static_cast<int64_t>(Text.size()));
}

void WriteComponentText(TStream& Stream, TComponent& Instance) {
  TMemoryStream Binary;
  WriteComponent(Binary, Instance);
  // Writing left the position at the end, so it goes back to the signature before the conversion.
  Binary.SetPosition(0);
  ObjectBinaryToText(Binary, Stream);
}

}  // namespace platform
