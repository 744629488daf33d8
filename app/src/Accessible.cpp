#include "Accessible.h"

#include <QAccessibleWidget>
#include <QLabel>
#include <QStringList>

#include "Maker.h"
#include "Unit1.h"
#include "Unit2.h"
#include "Unit3.h"

namespace ondavex {
namespace {

// The link label as screen readers must present it: a link named by its
// caption, whose value and description are the address it opens and
// whose press opens it. (Qt's bridge has no hyperlink interface: AT-SPI
// clients read the address as the description.)
class TLinkAccessible : public QAccessibleWidget {
 public:
  explicit TLinkAccessible(QLabel* Label) : QAccessibleWidget(Label, QAccessible::Link) {}

  QString text(QAccessible::Text Kind) const override {
    switch (Kind) {
      case QAccessible::Name:
        return static_cast<QLabel*>(widget())->text();
      case QAccessible::Value:
      case QAccessible::Description:
        return QString::fromUtf8(maker::Url);
      default:
        return QAccessibleWidget::text(Kind);
    }
  }
  QStringList actionNames() const override {
    // None while disabled, as Qt's own buttons offer none.
    if (!widget()->isEnabled()) return {};
    return {QAccessibleActionInterface::pressAction()};
  }
  void doAction(const QString& Action) override {
    // Disabled while a programme runs, as for the mouse and the keyboard.
    if (Action != QAccessibleActionInterface::pressAction() || !widget()->isEnabled()) return;
    if (auto* form = qobject_cast<TForm3*>(widget()->window())) form->Label1Click();
  }
};

// The progress window: a dialog that says when it holds the other windows
// back, which Qt's plain widget interface never says.
class TProgressAccessible : public QAccessibleWidget {
 public:
  explicit TProgressAccessible(QWidget* Window) : QAccessibleWidget(Window, QAccessible::Dialog) {}
  QAccessible::State state() const override {
    QAccessible::State s = QAccessibleWidget::state();
    s.modal = widget()->isModal() && widget()->isVisible();
    return s;
  }
};

QAccessibleInterface* Factory(const QString&, QObject* Object) {
  if (auto* progress = qobject_cast<Tforminf*>(Object)) return new TProgressAccessible(progress);
  if (qobject_cast<TForm1*>(Object) || qobject_cast<TForm3*>(Object))
    return new QAccessibleWidget(static_cast<QWidget*>(Object), QAccessible::Window);
  auto* label = qobject_cast<QLabel*>(Object);
  auto* form = label ? qobject_cast<TForm3*>(label->parentWidget()) : nullptr;
  if (form && form->Label1 == label) return new TLinkAccessible(label);
  return nullptr;
}

}  // namespace

void InstallAccessibleFactory() {
  static const bool installed = [] {
    QAccessible::installFactory(Factory);
    return true;
  }();
  Q_UNUSED(installed);
}

}  // namespace ondavex
