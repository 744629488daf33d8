/*
 * Checks how components own each other, how they report design and loading state, and how designer
 * messages are delivered. Ownership is observed through a component that logs its name on
 * destruction, so the log shows the order. The message test replaces the process-wide hook for one
 * scope and then expects the default back.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DesignerRecorder.h"
#include "platform/Component.h"

namespace {

// Notes its own destruction so the owner's order can be checked.
class Tracked : public platform::TComponent {
 public:
  // Keeps a reference to the log, so the log must outlive the component.
  Tracked(TComponent* owner, std::vector<std::string>& log, std::string name)
      : TComponent(owner), log_(log) {
    SetName(std::move(name));
  }
  ~Tracked() override { log_.push_back(Name()); }

 private:
  std::vector<std::string>& log_;
};

}  // namespace

// The count is 3 because b.child belongs to b. It is destroyed while b is, before the owner goes
// on to a.
TEST(Component, OwnerDestroysWhatItOwnsLastFirst) {
  std::vector<std::string> log;
  auto* owner = new Tracked(nullptr, log, "owner");
  new Tracked(owner, log, "a");
  auto* b = new Tracked(owner, log, "b");
  new Tracked(b, log, "b.child");
  new Tracked(owner, log, "c");
  EXPECT_EQ(owner->ComponentCount(), 3);
  delete owner;
  // A derived destructor runs before the base frees the owned components.
  EXPECT_EQ(log, (std::vector<std::string>{"owner", "c", "b", "b.child", "a"}));
}

// The owner is destroyed at the end of the test and would delete the child a second time if it
// still listed it.
TEST(Component, DeletingAChildRemovesItFromItsOwner) {
  std::vector<std::string> log;
  Tracked owner(nullptr, log, "owner");
  auto* a = new Tracked(&owner, log, "a");
  delete a;
  EXPECT_EQ(owner.ComponentCount(), 0);
}

TEST(Component, DesigningComesFromTheOwnerAndLoadingIsPerComponent) {
  platform::TComponent designer;
  designer.SetDesigning(true);
  platform::TComponent child(&designer);
  EXPECT_TRUE(child.Designing());
  EXPECT_FALSE(child.Loading());
  child.SetLoading(true);
  EXPECT_TRUE(child.Loading());
  child.Loaded();
  EXPECT_FALSE(child.Loading());
  // The child follows a change made after its creation.
  designer.SetDesigning(false);
  EXPECT_FALSE(child.Designing());
}

TEST(DesignerMessage, HookReceivesTheMessageAndCanBeRemoved) {
  {
    // The recorder's scope ends the replacement of the hook.
    testsupport::DesignerRecorder rec;
    platform::DesignerMessageBox("Value must be between 0 and 100", "Error",
                                 platform::MB_ICONERROR);
    ASSERT_EQ(rec.messages.size(), 1u);
    EXPECT_EQ(rec.messages[0].Caption, "Error");
    EXPECT_EQ(rec.messages[0].Style, 16u);
  }
  // Back to the default, which writes to stderr.
  testing::internal::CaptureStderr();
  platform::DesignerMessageBox("hello", "Error", platform::MB_ICONERROR);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("hello"), std::string::npos);
}
