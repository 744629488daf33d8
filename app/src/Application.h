#pragma once
// Start-up and end of the program: the application title, the three
// global windows and the way out that every nested loop obeys.
#include <QString>

class QApplication;

namespace ondavex {

// Sets the title and creates Form1, forminf and Form3, in that order.
void CreateForms(QApplication& App);
// Destroys the windows in reverse order; destroying Form1 ends the sound.
void DestroyForms();

// The title used as task-bar text and as caption of the error box.
QString ApplicationTitle();

// Ends the program: every running event loop, the modal ones included,
// returns, and the programme stops after its current step.
void Terminate();
bool Terminated();

}  // namespace ondavex
