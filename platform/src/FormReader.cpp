// Reading a component from the binary form.
#include <strings.h>

#include <cstring>

#include "FormFormat.h"
#include "platform/Filer.h"
#include "platform/Properties.h"
#include "platform/StoredForm.h"
#include "platform/Streams.h"

namespace platform {
namespace {

using namespace form;

bool SameText(const std::string& A, const std::string& B) {
  return strcasecmp(A.c_str(), B.c_str()) == 0;
}

// The filer a component's DefineProperties sees while it is loaded: it
// only collects the readers of the blocks.
class TBlockReaders final : public TFiler {
 public:
  struct TBlock {
    std::string Name;
    TStreamProc Read;
  };
  void DefineBinaryProperty(const std::string& Name, TStreamProc ReadData,
                            TStreamProc, bool) override {
    if (ReadData) Blocks.push_back({Name, std::move(ReadData)});
  }
  const TBlock* Find(const std::string& Name) const {
    for (const TBlock& B : Blocks)
      if (SameText(B.Name, Name)) return &B;
    return nullptr;
  }
  std::vector<TBlock> Blocks;
};

[[noreturn]] void WrongType(TFormInput& In, uint8_t Type) {
  In.Fail(std::string("wrong value type ") + ValueTypeName(Type));
}

bool IsInteger(uint8_t T) { return T == vaInt8 || T == vaInt16 || T == vaInt32 || T == vaInt64; }

int64_t ReadOrdinal(TFormInput& In, const TPropInfo& P) {
  const uint8_t T = In.Byte();
  if (IsInteger(T)) {
    const int64_t V = In.Integer(T);
    // An enumeration is one byte; integer properties take what their
    // setter's width takes.
    return P.Kind == TPropKind::Enumeration ? (V & 0xFF) : V;
  }
  if (P.Kind == TPropKind::Boolean) {
    if (T == vaTrue) return -1;
    if (T == vaFalse) return 0;
    if (T == vaIdent) {
      const std::string Id = In.ShortString();
      In.CheckIdent(Id, TIdentUse::Value, "identifier");
      if (SameText(Id, "True")) return -1;
      if (SameText(Id, "False")) return 0;
      In.Fail("unknown identifier " + Id);
    }
  }
  if (P.Kind == TPropKind::Enumeration && T == vaIdent) {
    const std::string Id = In.ShortString();
    In.CheckIdent(Id, TIdentUse::Value, "identifier");
    for (size_t i = 0; i < P.EnumNames.size(); ++i)
      if (SameText(P.EnumNames[i], Id)) return static_cast<int64_t>(i);
    In.Fail("unknown identifier " + Id);
  }
  WrongType(In, T);
}

float ReadSingle(TFormInput& In) {
  const uint8_t T = In.Byte();
  if (IsInteger(T)) return static_cast<float>(In.Integer(T));
  // A stored single keeps its bits (NaN payloads too).
  if (T == vaSingle) return In.Single();
  if (T == vaExtended || T == vaDouble) return ToSingle(In.Float(T));
  WrongType(In, T);
}

void ReadProperty(TFormInput& In, TComponent& C, const std::string& Name,
                  const TBlockReaders& Blocks) {
  if (const TPropInfo* P = FindProperty(C.PublishedProperties(), Name)) {
    if (P->Kind == TPropKind::Single)
      P->SetFloat(C, ReadSingle(In));
    else
      P->SetOrd(C, ReadOrdinal(In, *P));
    return;
  }
  if (SameText(Name, "Left") || SameText(Name, "Top")) {
    const uint8_t T = In.Byte();
    if (!IsInteger(T)) WrongType(In, T);
    const auto V = static_cast<int32_t>(In.Integer(T));
    if (SameText(Name, "Left"))
      C.SetDesignLeft(V);
    else
      C.SetDesignTop(V);
    return;
  }
  if (const TBlockReaders::TBlock* B = Blocks.Find(Name)) {
    const uint8_t T = In.Byte();
    if (T != vaBinary) WrongType(In, T);
    const int64_t N = In.Length32(1);
    const std::string Payload = In.Bytes(N);
    TMemoryStream Block;
    Block.WriteBuffer(Payload.data(), N);
    Block.SetPosition(0);
    // The block's own errors ("Stream read error") pass through as they are.
    B->Read(Block);
    return;
  }
  In.Fail("unknown property");
}

}  // namespace

namespace form {

void ReadComponentImpl(TStream& Stream, TComponent& Instance, const TLineMap* Lines) {
  TFormInput In(Stream, Lines);
  In.Signature();
  In.ItemStart = In.Offset();
  uint8_t First = In.Byte();
  if ((First & kPrefixMask) == kPrefixMask) {
    if (First & ffChildPos) In.Integer(In.Byte());
    First = In.Byte();
  }
  const std::string ClassName = In.Bytes(First);
  const std::string Name = In.ShortString();
  In.Object = Name.empty() ? ClassName : Name;
  In.CheckIdent(ClassName, TIdentUse::ObjectName, "class name");
  if (!Name.empty()) In.CheckIdent(Name, TIdentUse::ObjectName, "object name");
  if (!SameText(ClassName, Instance.ClassName()))
    In.Fail("class " + ClassName + " does not match " + Instance.ClassName());

  TBlockReaders Blocks;
  Instance.DefineProperties(Blocks);
  Instance.SetLoading(true);
  try {
    Instance.SetName(Name);
    for (;;) {
      In.Property.clear();
      In.ItemStart = In.Offset();
      const std::string Prop = In.ShortString();
      if (Prop.empty()) break;
      In.CheckIdent(Prop, TIdentUse::PropertyName, "property name");
      In.Property = Prop;
      ReadProperty(In, Instance, Prop, Blocks);
    }
    In.Property.clear();
    if (In.Byte() != vaNull) In.Fail("child objects are not supported here");
  } catch (...) {
    Instance.SetLoading(false);
    throw;
  }
  Instance.Loaded();
}

}  // namespace form

void ReadComponent(TStream& Stream, TComponent& Instance) {
  form::ReadComponentImpl(Stream, Instance, nullptr);
}

}  // namespace platform
