// Writing a component in the binary form.
#include <cmath>

#include "FormFormat.h"
#include "platform/Filer.h"
#include "platform/Properties.h"
#include "platform/StoredForm.h"
#include "platform/Streams.h"

namespace platform {
namespace {

using namespace form;

// The filer a component's DefineProperties sees while it is stored: each
// block with data is written at once, framed as a binary value.
class TBlockWriter final : public TFiler {
 public:
  explicit TBlockWriter(TFormOutput& Out) : FOut(Out) {}
  void DefineBinaryProperty(const std::string& Name, TStreamProc,
                            TStreamProc WriteData, bool HasData) override {
    if (!HasData || !WriteData) return;
    TMemoryStream Block;
    WriteData(Block);
    if (Block.Size() > INT32_MAX) throw EWriteError("Block " + Name + " too large to store");
    FOut.ShortString(Name);
    FOut.Byte(vaBinary);
    FOut.Int32(static_cast<int32_t>(Block.Size()));
    FOut.Bytes(Block.Memory(), Block.Size());
  }

 private:
  TFormOutput& FOut;
};

void WriteProperty(TFormOutput& Out, const TComponent& C, const TPropInfo& P) {
  switch (P.Kind) {
    case TPropKind::Integer: {
      const int64_t V = P.GetOrd(C);
      if (P.Default && V == *P.Default) return;
      Out.ShortString(P.Name);
      Out.Integer(V);
      return;
    }
    case TPropKind::Enumeration: {
      const int64_t V = P.GetOrd(C);
      if (P.Default && V == *P.Default) return;
      Out.ShortString(P.Name);
      if (V >= 0 && V < static_cast<int64_t>(P.EnumNames.size())) {
        Out.Byte(vaIdent);
        Out.ShortString(P.EnumNames[static_cast<size_t>(V)]);
      } else {
        Out.Integer(V);  // forced outside the identifiers: keep the number
      }
      return;
    }
    case TPropKind::Boolean: {
      const bool V = P.GetOrd(C) != 0;
      if (P.Default && V == (*P.Default != 0)) return;
      Out.ShortString(P.Name);
      Out.Byte(V ? vaTrue : vaFalse);
      return;
    }
    case TPropKind::Single: {
      const float V = P.GetFloat(C);
      if (P.Default ? V == static_cast<float>(*P.Default) : V == 0.0f) return;
      Out.ShortString(P.Name);
      // A NaN goes as a single so that its bits come back as they were.
      if (std::isnan(V))
        Out.Single(V);
      else
        Out.Extended(V);
      return;
    }
  }
}

}  // namespace

void WriteComponent(TStream& Stream, TComponent& Instance) {
  TFormOutput Out(Stream);
  Out.Bytes(kSignature, 4);
  Out.ClassName(Instance.ClassName());
  Out.ShortString(Instance.Name());
  for (const TPropInfo& P : Instance.PublishedProperties()) WriteProperty(Out, Instance, P);
  // The designer position, as the base component defines it.
  if (Instance.DesignLeft() != 0) {
    Out.ShortString("Left");
    Out.Integer(Instance.DesignLeft());
  }
  if (Instance.DesignTop() != 0) {
    Out.ShortString("Top");
    Out.Integer(Instance.DesignTop());
  }
  TBlockWriter Blocks(Out);
  Instance.DefineProperties(Blocks);
  Out.Byte(vaNull);  // end of the properties
  Out.Byte(vaNull);  // end of the (empty) list of children
}

}  // namespace platform
