#pragma once
// The stored windows' fonts (the designer's font, or the nearest sans font
// where it is missing, at the stored pixel height) and labels that size
// themselves to their text.
#include <QFont>
#include <QString>

class QLabel;

namespace ondavex {

// The font of height -Pixels (a character height of Pixels pixels).
QFont FormFont(int Pixels, bool Bold = false);

// Sets a label's caption and sizes the label to it, keeping its left edge
// and top.
void SetCaption(QLabel* Label, const QString& Text);
// Sizes a label to its current caption.
void AutoSize(QLabel* Label);

}  // namespace ondavex
