#pragma once
// The information window: a fixed text about the program and a link
// label that opens the maker's web page.
#include <QWidget>

#include "StoredGeometry.h"
#include "ui_Unit3.h"

class TForm3 : public QWidget, public Ui::TForm3 {
  Q_OBJECT
 public:
  explicit TForm3(QWidget* Parent = nullptr);

  // Handlers.
  void Label1MouseMove();
  void FormMouseMove();
  void Label1Click();

  // The 25 lines of the information text.
  static QString InformationText();

 protected:
  void closeEvent(QCloseEvent* Event) override;
  bool eventFilter(QObject* Watched, QEvent* Event) override;
  void mouseMoveEvent(QMouseEvent* Event) override;

 private:
  void SetLinkColour(const QColor& Colour);

  ondavex::TStoredGeometry FGeometry;
  bool FLabelPressed = false;
};

extern TForm3* Form3;
