/*
 * Keeps one status line redrawn in place on standard output while a programme plays. Show,
 * Suspend, Continue and Close take FMutex, then call Draw or Clear, which do not lock and need the
 * caller to hold it. FLast keeps the text so that Continue can restore what Suspend wiped. Once
 * closed, the view draws nothing more.
 */
#include "LiveView.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ProgrammeView.h"
#include "Terminal.h"

namespace tonegen::cli {
namespace {

int TerminalWidth() {
  winsize Size{};
  if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &Size) == 0 && Size.ws_col > 0) return Size.ws_col;
  return 80;
}

void Put(const std::string& Text) {
  std::fputs(Text.c_str(), stdout);
  std::fflush(stdout);
}

}  // namespace

bool DumbTerminal() {
  const char* Term = std::getenv("TERM");
  return !Term || !*Term || std::strcmp(Term, "dumb") == 0;
}

LiveView::LiveView(const Programme& Prog, bool Dumb) : FProg(Prog), FDumb(Dumb) {}

LiveView::~LiveView() { Close(); }

bool LiveView::Mine() const { return InForeground(STDOUT_FILENO); }

void LiveView::Show(const ProgrammeProgress& P) {
  using Event = ProgrammeProgress::Event;
  std::lock_guard<std::mutex> Lock(FMutex);
  if (FClosed || P.What == Event::Finished || P.What == Event::Stopped) return;
  // Ten redraws a second are smooth enough and cheap on a slow terminal.
  const auto Now = std::chrono::steady_clock::now();
  // Only Playing events are throttled: one arriving 40 ms after the last draw is dropped, while
  // other events are drawn at once and restart the 100 ms.
  if (P.What == Event::Playing && Now - FLastDraw < std::chrono::milliseconds(100)) return;
  FLastDraw = Now;
  FLast = StatusLine(FProg, P, TerminalWidth());
  Draw(FLast);
}

void LiveView::Draw(const std::string& Line) {
  if (!Mine()) return;  // in the background the line would land on the shell's prompt
  if (FDumb) {
    // Blanks over what is left of a longer line, then back to its end.
    const std::size_t Pad = FDrawnWidth > Line.size() ? FDrawnWidth - Line.size() : 0;
    // A 20-character line over one of 25 gets 5 blanks and 5 backspaces.
    Put("\r" + Line + std::string(Pad, ' ') + std::string(Pad, '\b'));
  } else {
    // The hide sequence is sent once; FCursorHidden tells Clear that the cursor must be shown
    // again.
    Put(std::string(FCursorHidden ? "" : "\033[?25l") + "\r" + Line + "\033[K");
    FCursorHidden = true;
  }
  FDrawnWidth = Line.size();
  FDrawn = true;
}

void LiveView::Clear() {
  if (!Mine()) return;
  std::string Text;
  if (FDrawn) Text += FDumb ? "\r" + std::string(FDrawnWidth, ' ') + "\r" : "\r\033[K";
  if (FCursorHidden) Text += "\033[?25h";
  if (!Text.empty()) Put(Text);
  FDrawn = false;
  FCursorHidden = false;
  FDrawnWidth = 0;
}

void LiveView::Suspend() {
  std::lock_guard<std::mutex> Lock(FMutex);
  Clear();
}

void LiveView::Continue() {
  std::lock_guard<std::mutex> Lock(FMutex);
  if (!FClosed && !FLast.empty()) Draw(FLast);
}

void LiveView::Close() {
  std::lock_guard<std::mutex> Lock(FMutex);
  // The destructor closes again after an explicit Close, so the second call must do nothing.
  if (FClosed) return;
  Clear();
  FClosed = true;
}

}  // namespace tonegen::cli
