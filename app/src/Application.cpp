#include "Application.h"

#include <QApplication>
#include <QIcon>

#include "Accessible.h"
#include "Unit1.h"
#include "Unit2.h"
#include "Unit3.h"

TForm1* Form1 = nullptr;
Tforminf* forminf = nullptr;
TForm3* Form3 = nullptr;

// Resources of a static library are registered by hand, outside any
// namespace.
static void InitResources() { Q_INIT_RESOURCE(ondavex); }

namespace ondavex {
namespace {
bool gTerminated = false;
}

void CreateForms(QApplication& App) {
  InitResources();
  InstallAccessibleFactory();
  gTerminated = false;
  // The title lives in the application name: a display name would be
  // appended to every window caption by some platforms.
  App.setApplicationName(QStringLiteral("Ondavex"));
  QIcon icon;
  icon.addFile(QStringLiteral(":/ondavex/icon-256.png"));
  icon.addFile(QStringLiteral(":/ondavex/icon-48.png"));
  App.setWindowIcon(icon);
  // Form1 is the main form; the others stay hidden until asked for. The
  // windows outlive a close: only the main form's close ends the program.
  App.setQuitOnLastWindowClosed(false);
  Form1 = new TForm1;
  // The progress window belongs to the main window: window managers keep
  // it above it as its dialog. DestroyForms deletes it first.
  forminf = new Tforminf(Form1);
  Form3 = new TForm3;
}

void DestroyForms() {
  delete Form3;
  Form3 = nullptr;
  delete forminf;
  forminf = nullptr;
  delete Form1;
  Form1 = nullptr;
}

QString ApplicationTitle() { return QCoreApplication::applicationName(); }

void Terminate() {
  gTerminated = true;
  // Leaves every event loop of the thread, the nested modal ones too.
  QCoreApplication::exit(0);
}

bool Terminated() { return gTerminated; }

}  // namespace ondavex
