// Ondavex: plays a programme of twenty frequencies as looping tones.
#include <QApplication>
#include <cstdio>
#include <exception>

#include "Application.h"
#include "SignalQuit.h"
#include "Unit1.h"
#include "platform/sound/Sound.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  ondavex::InstallQuitOnSignals();
  // Mixers list the program under this name and its desktop icon.
  platform::sound::SetApplicationName("Ondavex");
  platform::sound::SetApplicationIconName("ondavex");
  int rc = 0;
  try {
    ondavex::CreateForms(app);
    Form1->show();
    // A signal during start-up already asked to end.
    if (!ondavex::Terminated()) rc = app.exec();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "ondavex: %s\n", e.what());
    rc = 1;
  }
  // Destroying ToneGen1 stops the sound and gives the device its level back.
  ondavex::DestroyForms();
  return rc;
}
