/*
 * Reads the settings text from the resources and passes it to the stored-form reader together with
 * the component.
 */
#include "StoredSettings.h"

#include <QFile>
#include <stdexcept>

#include "platform/StoredForm.h"
#include "tonegen/ToneGen.h"

namespace ondavex {

void LoadToneGen1Settings(tonegen::TToneGen& ToneGen1) {
  QFile form(QStringLiteral(":/ondavex/ToneGen1.txt"));
  // Opens only once the resources are registered; on failure ToneGen1 is still untouched.
  if (!form.open(QIODevice::ReadOnly))
    throw std::runtime_error("The stored settings of ToneGen1 are missing from the program.");
  platform::ReadComponentFromString(form.readAll().toStdString(), ToneGen1);
}

}  // namespace ondavex
