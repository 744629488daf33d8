#pragma once
// The progress window: which frequency plays and how far the programme
// has got; its Stop button ends the current step early.
#include <QDialog>

#include "StoredGeometry.h"
#include "ui_Unit2.h"

class Tforminf : public QDialog, public Ui::Tforminf {
  Q_OBJECT
 public:
  explicit Tforminf(QWidget* Parent = nullptr);

  // Stop: ends the tone, then closes the window.
  void Button1Click();

 protected:
  void closeEvent(QCloseEvent* Event) override;
  void keyPressEvent(QKeyEvent* Event) override;
  void hideEvent(QHideEvent* Event) override;
  void showEvent(QShowEvent* Event) override;

 private:
  ondavex::TStoredGeometry FGeometry;
};

extern Tforminf* forminf;
