#pragma once
// The main window: runs the programme of twenty frequencies on ToneGen1,
// each step lasting until the next tick of Timer1, and opens the
// information window.
#include <QButtonGroup>
#include <QTimer>
#include <QWidget>
#include <cstdint>
#include <memory>
#include <string>

#include "StoredGeometry.h"
#include "TTimer.h"
#include "tonegen/ToneGen.h"
#include "ui_Unit1.h"

class TForm1 : public QWidget, public Ui::TForm1 {
  Q_OBJECT
 public:
  explicit TForm1(QWidget* Parent = nullptr);
  ~TForm1() override;

  // Non-visual components of the form.
  std::unique_ptr<ondavex::TTimer> Timer1;
  std::unique_ptr<tonegen::TToneGen> ToneGen1;
  // The radio group's items as one exclusive group; ids are item indexes.
  QButtonGroup RadioGroup1Items;

  // Handlers.
  void Button5Click();
  void Timer1Timer();
  void Button2Click();
  void RadioGroup1Click();

  // Loop, minutes as Duration and the waveform from the radio group.
  void ApplyToneSettings();

 protected:
  void closeEvent(QCloseEvent* Event) override;

 private:
  void FrequencyProgramme();
  // Throws when the step's sound cannot be heard, with the reason.
  void CheckSound(const QString& Step);
  // The minutes text converted, refused outside 0..kMaxMinutes.
  int32_t Minutes() const;

  ondavex::TStoredGeometry FGeometry;
  bool FRunning = false;
  // Asks the sound layer during a step whether the tone is still heard.
  QTimer FSoundWatch;
  std::string FSoundLost;
};

extern TForm1* Form1;
