#pragma once
// Windows and controls by the names the forms give them: data tables name
// them, since the windows are made anew for every test.
#include <QString>
#include <QWidget>

#include "Unit1.h"
#include "Unit2.h"
#include "Unit3.h"

namespace apptest {

// The global window of that name.
inline QWidget* Window(const QString& Name) {
  if (Name == QLatin1String("Form1")) return Form1;
  if (Name == QLatin1String("forminf")) return forminf;
  if (Name == QLatin1String("Form3")) return Form3;
  qFatal("no window %s", qPrintable(Name));
}

// "Window.Control".
inline QWidget* Control(const QString& Path) {
  auto* w = Window(Path.section(u'.', 0, 0))->findChild<QWidget*>(Path.section(u'.', 1));
  if (!w) qFatal("no control %s", qPrintable(Path));
  return w;
}

}  // namespace apptest
