#include "Unit2.h"

#include <QCloseEvent>
#include <QKeyEvent>

#include "FormFonts.h"
#include "Unit1.h"

Tforminf::Tforminf(QWidget* Parent)
    : QDialog(Parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint),
      FGeometry(this, QRect(463, 203, 338, 206), ondavex::TStoredGeometry::Fixed) {
  setupUi(this);
  FGeometry.Apply();
  setFont(ondavex::FormFont(11));
  Label1->setFont(ondavex::FormFont(16));
  Label2->setFont(ondavex::FormFont(19, true));
  Button1->setFont(ondavex::FormFont(11, true));
  ondavex::AutoSize(Label1);
  ondavex::AutoSize(Label2);
  connect(Button1, &QPushButton::clicked, this, &Tforminf::Button1Click);
}

void Tforminf::Button1Click() {
  Form1->ToneGen1->Stop();
  close();
}

void Tforminf::closeEvent(QCloseEvent* Event) {
  // Every close ends the step's tone, the one from the title bar (close
  // box, system menu, Alt+F4) too, so no tone outlives its window. Stop
  // and the timer have stopped it already; stopping twice is harmless.
  Form1->ToneGen1->Stop();
  // Hidden, never destroyed: an accepted close event takes the native
  // window with it, and every step would show a new one.
  reject();
  Event->ignore();
}

void Tforminf::keyPressEvent(QKeyEvent* Event) {
  // Stop is not a cancel button: Escape does nothing here.
  if (Event->key() == Qt::Key_Escape && Event->modifiers() == Qt::NoModifier) {
    Event->accept();
    return;
  }
  QDialog::keyPressEvent(Event);
}

void Tforminf::hideEvent(QHideEvent* Event) {
  QDialog::hideEvent(Event);
  // The main window takes the focus back, as window managers hand it to
  // the owner of a dialog that goes; a hidden window that kept it would be
  // active already at the next step's showing, and Stop would get no focus.
  // (A minimised window is hidden by the window system: nothing to hand.)
  if (Event->spontaneous()) return;
  if (QWidget* owner = parentWidget(); owner && owner->isVisible()) owner->activateWindow();
}

void Tforminf::showEvent(QShowEvent* Event) {
  QDialog::showEvent(Event);
  // Every step's showing takes the focus to Stop, not only the first: a
  // window system activates a window it has just made, not always one
  // shown again. Asked for once the window is on screen.
  QMetaObject::invokeMethod(
      this, [this] { if (isVisible() && !isActiveWindow()) activateWindow(); },
      Qt::QueuedConnection);
}
