/*
 * Builds the step table once from the library's built-in steps and words their frequencies for the
 * labels and the list.
 */
#include "Programme.h"

#include <QStringList>

namespace ondavex {

namespace {
constexpr std::array<TStep, kSteps> FromLibrary() {
  std::array<TStep, kSteps> Steps{};
  for (int i = 0; i < kSteps; ++i) {
    const tonegen::BuiltinStep& Step = tonegen::kBuiltinSteps[static_cast<std::size_t>(i)];
    // The index counts from 0, so the first step gets position 5 and the twentieth 100.
    Steps[static_cast<std::size_t>(i)] = {Step.Nominal, Step.Frequency, 5 * (i + 1)};
  }
  return Steps;
}
}  // namespace

const std::array<TStep, kSteps> kProgramme = FromLibrary();

QString TStep::MainText() const {
  return QStringLiteral("Generated: %1HZ").arg(QLatin1String(Nominal));
}

QString TStep::ProgressText() const {
  return QStringLiteral("%1 Hz.").arg(QLatin1String(Nominal));
}

QString NominalFrequencyList() {
  QStringList list;
  // Changes a copy: "2479,5" is listed as "2479.5", so commas only separate entries.
  for (const TStep& s : kProgramme) list << QString::fromLatin1(s.Nominal).replace(u',', u'.');
  return list.join(QStringLiteral(", ")) + QStringLiteral(" Hz");
}

}  // namespace ondavex
