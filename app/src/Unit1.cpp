#include "Unit1.h"

#include <QCloseEvent>
#include <QFile>
#include <limits>
#include <stdexcept>

#include "Application.h"
#include "BlockedWindows.h"
#include "FormFonts.h"
#include "Jpeg.h"
#include "Maker.h"
#include "Programme.h"
#include "Seams.h"
#include "StoredSettings.h"
#include "Unit2.h"
#include "Unit3.h"
#include "platform/Conversions.h"
#include "platform/sound/Sound.h"

using ondavex::SetCaption;
using tonegen::LTrue;

namespace {
// A minutes value the timer cannot take; reported like a conversion error.
class EMinutesError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The step's tone cannot be heard; the programme stops with it.
class ESoundError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// How soon a server lost during a step is noticed.
constexpr int kSoundWatchMs = 250;

QImage LoadPicture() {
  QFile file(QStringLiteral(":/ondavex/picture.jpg"));
  if (!file.open(QIODevice::ReadOnly))
    throw std::runtime_error("The picture of the main window is missing from the program.");
  QString error;
  QImage image = ondavex::DecodeJpeg(file.readAll(), &error);
  if (image.isNull())
    throw std::runtime_error("The picture of the main window cannot be read: " +
                             error.toStdString());
  return image;
}
}  // namespace

TForm1::TForm1(QWidget* Parent)
    : QWidget(Parent),
      FGeometry(this, QRect(375, 154, 628, 338), ondavex::TStoredGeometry::Fixed) {
  setupUi(this);
  // The controls sit at fixed places: a bigger window shows nothing more.
  setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
  FGeometry.Apply();
  setWindowTitle(QStringLiteral("Ondavex --- FREE version---  ") +
                 QString::fromUtf8(ondavex::maker::Host));

  setFont(ondavex::FormFont(11));
  Label1->setFont(ondavex::FormFont(16, true));
  Label2->setFont(ondavex::FormFont(13, true));
  Button2->setFont(ondavex::FormFont(11, true));
  RadioGroup1->setFont(ondavex::FormFont(11, true));
  Button5->setFont(ondavex::FormFont(13, true));
  Edit1->setFont(ondavex::FormFont(13, true));
  for (QLabel* l : {Label1, Label2, Label3}) ondavex::AutoSize(l);
  // Any text, however long; the conversion judges it.
  Edit1->setMaxLength(std::numeric_limits<int>::max());

  // Drawn at its natural size from the top-left corner; the control
  // clips what lies beyond it.
  Image1->setPixmap(QPixmap::fromImage(LoadPicture()));

  RadioGroup1Items.addButton(RadioGroup1Item0, 0);
  RadioGroup1Items.addButton(RadioGroup1Item1, 1);
  connect(&RadioGroup1Items, &QButtonGroup::idClicked, this, &TForm1::RadioGroup1Click);
  connect(Button5, &QPushButton::clicked, this, &TForm1::Button5Click);
  connect(Button2, &QPushButton::clicked, this, &TForm1::Button2Click);

  // The timer counts from the moment the form loads.
  Timer1 = std::make_unique<ondavex::TTimer>();
  Timer1->SetInterval(180000);
  Timer1->SetOnTimer([this] { Timer1Timer(); });

  ToneGen1 = std::make_unique<tonegen::TToneGen>();
  ondavex::LoadToneGen1Settings(*ToneGen1);

  // A step whose sound goes away ends at once, as Stop would end it.
  FSoundWatch.setInterval(kSoundWatchMs);
  connect(&FSoundWatch, &QTimer::timeout, this, [this] {
    std::string why = platform::sound::Problem();
    if (why.empty()) return;
    FSoundLost = std::move(why);
    FSoundWatch.stop();
    forminf->close();
  });

  Button2->setFocus();
}

TForm1::~TForm1() {
  // Timer first: no tick may reach a half-destroyed form.
  Timer1.reset();
  ToneGen1.reset();
}

void TForm1::Button5Click() {
  // One programme at a time, however the second start arrives.
  if (FRunning) return;
  // An error ends the handler and is shown in the application's error box.
  try {
    FrequencyProgramme();
  } catch (const std::exception& e) {
    ondavex::ShowErrorBox(this, QString::fromStdString(e.what()));
  }
}

void TForm1::FrequencyProgramme() {
  FRunning = true;
  const ondavex::TBlockedWindows blocked{this, Form3};
  const struct TRunning {
    bool& Flag;
    ~TRunning() { Flag = false; }
  } running{FRunning};
  FSoundLost.clear();
  for (const ondavex::TStep& step : ondavex::kProgramme) {
    SetCaption(Label1, step.MainText());
    ApplyToneSettings();
    ToneGen1->SetFrequency(step.Frequency);
    ToneGen1->SetDuration(3000);
    ToneGen1->SetLoop(LTrue);
    ToneGen1->Play();
    CheckSound(step.ProgressText());
    // In 32 bits, as an unsigned number of milliseconds.
    Timer1->SetInterval(static_cast<uint32_t>(Minutes()) * 60000u);
    Timer1->SetEnabled(true);
    SetCaption(forminf->Label1, step.ProgressText());
    forminf->ProgressBar1->setValue(step.Position);
    FSoundWatch.start();
    forminf->exec();
    FSoundWatch.stop();
    if (ondavex::Terminated()) {
      forminf->hide();
      return;
    }
    CheckSound(step.ProgressText());
  }
  SetCaption(Label1, QStringLiteral("End"));
}

void TForm1::CheckSound(const QString& Step) {
  std::string why = FSoundLost.empty() ? platform::sound::Problem() : FSoundLost;
  FSoundLost.clear();
  if (why.empty()) return;
  // Silence is not a step: the programme stops rather than count time
  // nobody hears, and starts over once the sound is back.
  ToneGen1->Stop();
  SetCaption(Label1, QStringLiteral("No sound"));
  throw ESoundError("No sound can be played at " + Step.chopped(1).toStdString() + ": " +
                    why + ".\nThe programme has stopped; start it again once sound works.");
}

void TForm1::ApplyToneSettings() {
  ToneGen1->SetLoop(LTrue);
  // The low 16 bits; the component clamps them.
  ToneGen1->SetDuration(static_cast<int16_t>(Minutes()));
  ToneGen1->SetWaveform(RadioGroup1Items.checkedId() == 0 ? tonegen::tgSquare
                                                          : tonegen::tgSine);
}

int32_t TForm1::Minutes() const {
  const std::string text = Edit1->text().toStdString();
  const int32_t minutes = platform::StrToInt(text);
  // Beyond this the interval in milliseconds wraps in 32 bits.
  if (minutes < 0 || minutes > ondavex::kMaxMinutes)
    throw EMinutesError("'" + text + "' is not a valid number of minutes (0 to " +
                        std::to_string(ondavex::kMaxMinutes) + ").");
  return minutes;
}

void TForm1::Timer1Timer() {
  ToneGen1->Stop();
  forminf->close();
}

void TForm1::Button2Click() {
  // Not over the progress window: the programme's windows are blocked.
  if (FRunning) return;
  Form3->show();
  Form3->raise();
  Form3->activateWindow();
}

void TForm1::RadioGroup1Click() {
  ToneGen1->SetWaveform(RadioGroup1Items.checkedId() == 0 ? tonegen::tgSquare
                                                          : tonegen::tgSine);
}

void TForm1::closeEvent(QCloseEvent* Event) {
  // The main form: closing it ends the program, a running step included.
  Event->accept();
  ondavex::Terminate();
}
