#include "Programme.h"

#include <QStringList>

namespace ondavex {

const std::array<TStep, kSteps> kProgramme{{
    {"9918", 9918, 5},     {"9740", 9740, 10},    {"4959", 4959, 15},
    {"4870", 4870, 20},    {"2479,5", 2479, 25},  {"2435", 2435, 30},
    {"1394,7", 1394, 35},  {"1369,6", 1369, 40},  {"1239,7", 1239, 45},
    {"1217,5", 1217, 50},  {"774,8", 774, 55},    {"760,9", 760, 60},
    {"619,9", 619, 65},    {"608,7", 608, 70},    {"464,9", 464, 75},
    {"456,5", 456, 80},    {"309,9", 309, 85},    {"304,4", 304, 90},
    {"155", 155, 95},      {"152,2", 152, 100},
}};

QString TStep::MainText() const {
  return QStringLiteral("Generated: %1HZ").arg(QLatin1String(Nominal));
}

QString TStep::ProgressText() const {
  return QStringLiteral("%1 Hz.").arg(QLatin1String(Nominal));
}

QString NominalFrequencyList() {
  QStringList list;
  for (const TStep& s : kProgramme) list << QString::fromLatin1(s.Nominal).replace(u',', u'.');
  return list.join(QStringLiteral(", ")) + QStringLiteral(" Hz");
}

}  // namespace ondavex
