#include "BlockedWindows.h"

namespace ondavex {

TBlockedWindows::TBlockedWindows(std::initializer_list<QWidget*> Windows) {
  for (QWidget* window : Windows) {
    if (!window) continue;
    if (QWidget* focus = window->focusWidget()) FFocus.emplace_back(focus);
    // The window's own children: their children follow them, and a child
    // window (the progress window of the main one) must stay usable.
    for (QWidget* child : window->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
      if (child->isWindow() || !child->isEnabled()) continue;
      child->setEnabled(false);
      FDisabled.emplace_back(child);
    }
  }
}

TBlockedWindows::~TBlockedWindows() {
  for (const QPointer<QWidget>& w : FDisabled)
    if (w) w->setEnabled(true);
  for (const QPointer<QWidget>& w : FFocus)
    if (w && w->isEnabled()) w->setFocus(Qt::OtherFocusReason);
}

}  // namespace ondavex
