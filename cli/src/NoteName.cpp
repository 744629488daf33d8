#include "NoteName.h"

#include <algorithm>
#include <cctype>

#include <platform/Conversions.h>

namespace tonegen::cli {

bool IsValidNoteName(const std::string& Name, int32_t Octave) {
  // Blanks and control codes are trimmed at both ends; case is ignored.
  std::size_t First = 0, Last = Name.size();
  while (First < Last && static_cast<unsigned char>(Name[First]) <= 32) ++First;
  while (Last > First && static_cast<unsigned char>(Name[Last - 1]) <= 32) --Last;
  std::string Text = Name.substr(First, Last - First);
  std::transform(Text.begin(), Text.end(), Text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });

  std::size_t i = 0;
  if (!Text.empty() && Text[0] == 'N') {
    int32_t Note = 0;
    return platform::TryStrToInt(Text.substr(1), Note) && Note >= 0 && Note <= 121;
  }
  if (!Text.empty() && Text[0] == 'O') {
    if (Text.size() < 2 || !std::isdigit(static_cast<unsigned char>(Text[1]))) return false;
    Octave = Text[1] - '0';
    i = 2;
  } else {
    for (; i < Text.size() && (Text[i] == '<' || Text[i] == '>'); ++i)
      Octave = Text[i] == '<' ? std::max(Octave - 1, 0) : std::min(Octave + 1, 9);
  }
  if (i >= Text.size() || Text[i] < 'A' || Text[i] > 'G') return false;
  const char Letter = Text[i++];
  if (i < Text.size()) {
    const char Accidental = Text[i];
    if (Accidental == '+' || Accidental == '#') {
      if (Letter == 'B' || Letter == 'E') return false;
      ++i;
    } else if (Accidental == '-') {
      if (Letter == 'C' || Letter == 'F') return false;
      // A flat A is the G sharp of the octave below.
      if (Letter == 'A' && Octave - 1 < 0) return false;
      ++i;
    }
  }
  return i == Text.size();
}

}  // namespace tonegen::cli
