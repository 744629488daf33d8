// Ondavex: plays a programme of twenty frequencies as looping tones.
#include <QApplication>
#include <cstdio>
#include <exception>
#include <vector>

#include "Application.h"
#include "Platform.h"
#include "SignalQuit.h"
#include "Unit1.h"
#include "platform/sound/Sound.h"

int main(int argc, char** argv) {
  // The platform goes in as an argument, not into the environment, so
  // programs started from here (the web browser) make their own choice.
  const QByteArray chosen =
      ondavex::ChoosePlatform([](const char* name) { return qEnvironmentVariable(name); })
          .toLocal8Bit();
  std::vector<char*> args(argv, argv + argc);
  char platformOption[] = "-platform";
  if (!chosen.isEmpty()) {
    args.insert(args.begin() + 1, {platformOption, const_cast<char*>(chosen.data())});
  }
  int count = static_cast<int>(args.size());
  args.push_back(nullptr);
  QApplication app(count, args.data());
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
