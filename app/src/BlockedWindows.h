#pragma once
// What "modal" means to every way in, not only to the mouse and keyboard.
#include <QPointer>
#include <QWidget>
#include <initializer_list>
#include <vector>

namespace ondavex {

// Disables every control of the given windows for its lifetime, so that
// accessibility actions and screen readers meet the same refusal as the
// mouse and the keyboard. Windows owned by them (a dialog) are left alone.
// On the way out the controls that were enabled are enabled again and
// each window's focus goes back to where it was.
class TBlockedWindows {
 public:
  explicit TBlockedWindows(std::initializer_list<QWidget*> Windows);
  ~TBlockedWindows();
  TBlockedWindows(const TBlockedWindows&) = delete;
  TBlockedWindows& operator=(const TBlockedWindows&) = delete;

 private:
  std::vector<QPointer<QWidget>> FDisabled;
  std::vector<QPointer<QWidget>> FFocus;
};

}  // namespace ondavex
