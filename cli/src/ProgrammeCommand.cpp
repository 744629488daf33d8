// tonegen programme: a frequency programme played, listed or exported.
#include <unistd.h>
#include <sys/ioctl.h>

#include <atomic>
#include <cstdio>
#include <iostream>
#include <mutex>

#include <platform/sound/Stream.h>
#include <tonegen/Engine.h>
#include <tonegen/Programme.h>

#include "ArgParser.h"
#include "CliError.h"
#include "Commands.h"
#include "ProgrammeExport.h"
#include "ProgrammeView.h"
#include "Terminal.h"
#include "Values.h"

namespace tonegen::cli {
namespace {

const char kEpilog[] =
    "A programme file has one step per line: the frequency in hertz or a note\n"
    "name, then in any order a length (500ms, 90s, 2.5m, 1h), a waveform (sine,\n"
    "square, triangle, sawtooth, noise), left=PERCENT, right=PERCENT and\n"
    "form=FILE (a stored form, from 'tonegen form', that supplies every other\n"
    "setting and the envelope). '#' at the start of a word begins a comment; a\n"
    "line 'default ...' sets what later lines leave out. Fractions of a hertz\n"
    "are cut to whole hertz, with a warning.\n"
    "\n"
    "  # relaxation\n"
    "  default 3m square\n"
    "  9918\n"
    "  2479.5 2.5m sine left=50\n"
    "  O5C# 90s\n"
    "  N60 500ms form=bell.txt\n"
    "\n"
    "On a terminal: space pauses and resumes, n skips to the next step, p goes\n"
    "back one step, q quits.\n"
    "\n"
    "Exit status: 0 when the programme ended or q was pressed; 1 when the work\n"
    "failed; 2 for bad input (nothing plays); 128+N when stopped by signal N\n"
    "(130 for Ctrl+C, 143 for SIGTERM).\n";

int TerminalWidth() {
  winsize Size{};
  if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &Size) == 0 && Size.ws_col > 0) return Size.ws_col;
  return 80;
}

Programme Load(const ProgrammeArguments& Args) {
  if (Args.Builtin) return BuiltinProgramme(Args.Minutes, Args.Waveform);
  try {
    return LoadProgrammeFile(Args.File);
  } catch (const ProgrammeError& E) {
    throw UsageError(E.what());
  }
}

// Plays with the live display and keys on a terminal, one line per step
// elsewhere. Returns the exit code.
int Play(const Programme& Prog) {
  const bool OnTerminal = ::isatty(STDOUT_FILENO);
  ProgrammeRunner Runner(Prog);
  std::mutex DrawMutex;       // the status line is drawn by the runner and after a suspension
  std::string LastLine;
  bool Drawn = false;
  KeyReader* Keys = nullptr;  // set once the reader exists

  const auto Draw = [&](const std::string& Line) {
    std::fputs(("\r" + Line + "\033[K").c_str(), stdout);
    std::fflush(stdout);
    LastLine = Line;
    Drawn = true;
  };
  const auto EndLine = [&] {
    if (Drawn) std::fputs("\r\033[K", stdout);
    Drawn = false;
  };

  // First, before any thread exists, so that every thread leaves the stop
  // signals to the watcher.
  SignalWatcher Signals({[&](int) { Runner.Stop(); },
                         [&] {
                           std::lock_guard<std::mutex> Lock(DrawMutex);
                           if (OnTerminal) {
                             EndLine();
                             std::fputs("\033[?25h", stdout);
                             std::fflush(stdout);
                           }
                           if (Keys) Keys->Release();
                         },
                         [&] {
                           std::lock_guard<std::mutex> Lock(DrawMutex);
                           if (Keys) Keys->Retake();
                           if (OnTerminal) {
                             std::fputs("\033[?25l", stdout);
                             Draw(LastLine);
                           }
                         }});

  std::unique_ptr<KeyReader> Reader;
  if (OnTerminal) {
    Reader = std::make_unique<KeyReader>([&](char Key) {
      switch (Key) {
        case ' ': Runner.TogglePause(); break;
        case 'n': case 'N': Runner.Next(); break;
        case 'p': case 'P': Runner.Previous(); break;
        case 'q': case 'Q': Runner.Stop(); break;
        default: break;
      }
    });
    std::lock_guard<std::mutex> Lock(DrawMutex);
    Keys = Reader.get();
    if (Keys->Active()) std::puts("space pauses and resumes, n next step, p previous step, q quits");
    std::fputs("\033[?25l", stdout);  // no cursor blinking over the bar
    std::fflush(stdout);
  }

  // The cursor and the line are put back on every way out.
  struct Restore {
    std::function<void()> Call;
    ~Restore() { Call(); }
  } RestoreScreen{[&] {
    if (!OnTerminal) return;
    std::lock_guard<std::mutex> Lock(DrawMutex);
    EndLine();
    std::fputs("\033[?25h", stdout);
    std::fflush(stdout);
  }};

  auto LastDraw = std::chrono::steady_clock::time_point{};
  std::size_t Current = 0;
  Runner.SetProgressCallback([&](const ProgrammeProgress& P) {
    using Event = ProgrammeProgress::Event;
    std::lock_guard<std::mutex> Lock(DrawMutex);
    Current = P.Step;
    if (!OnTerminal) {
      if (P.What == Event::StepStarted) std::printf("%s\n", StepLine(Prog, P.Step).c_str());
      if (P.What == Event::Paused) std::printf("paused\n");
      if (P.What == Event::Resumed) std::printf("resumed\n");
      std::fflush(stdout);
      return;
    }
    // Ten redraws a second are smooth enough and cheap on a slow terminal.
    const auto Now = std::chrono::steady_clock::now();
    if (P.What == Event::Playing && Now - LastDraw < std::chrono::milliseconds(100)) return;
    LastDraw = Now;
    if (P.What == Event::Finished || P.What == Event::Stopped) return;
    Draw(StatusLine(Prog, P, TerminalWidth()));
  });

  bool Finished = false;
  try {
    Finished = Runner.Run();
  } catch (const platform::sound::TSoundError& E) {
    RestoreScreen.Call();
    RestoreScreen.Call = [] {};
    throw CliError(kExitFailure, std::string("cannot play: ") + E.what());
  }
  RestoreScreen.Call();
  RestoreScreen.Call = [] {};
  Reader.reset();
  const std::string Total = FormatClock(TotalLength(Prog));
  if (const int Sig = Signals.Signal()) {
    std::printf("programme stopped at step %zu of %zu by signal %d\n", Current + 1,
                Prog.Steps.size(), Sig);
    std::fflush(stdout);
    return 128 + Sig;
  }
  if (Finished)
    std::printf("programme done: %zu %s, %s\n", Prog.Steps.size(),
                Prog.Steps.size() == 1 ? "step" : "steps", Total.c_str());
  else
    std::printf("programme stopped at step %zu of %zu\n", Current + 1, Prog.Steps.size());
  std::fflush(stdout);
  return kExitOk;
}

}  // namespace

ToolArguments ParseProgrammeCommand(const Words& Args) {
  ArgParser P("tonegen programme", "FILE|-|--builtin [--minutes N] [--list|--export FILE.wav|--export-dir DIR]",
              "Plays a frequency programme: each step's tone for its length, one after\n"
              "another. FILE - reads the programme from standard input; --builtin is the\n"
              "desktop program's twenty steps.");
  P.Add({"builtin", 0, "", "the built-in twenty-step programme", false, ""});
  P.Add({"minutes", 0, "N", "with --builtin: each step's length, 1.." +
                                std::to_string(kMaxBuiltinMinutes) + " minutes (3)",
         false, ""});
  P.Add({"waveform", 0, "WAVE", "with --builtin: the waveform of every step (square)", false, ""});
  P.Add({"list", 0, "", "print the schedule and the total; play nothing", false, ""});
  P.Add({"export", 0, "FILE.wav", "write the whole programme as one WAV file (- for standard output)",
         false, ""});
  P.Add({"export-dir", 0, "DIR", "write one WAV file per step into DIR", false, ""});
  P.Add({"rate", 0, "HZ", "with --export or --export-dir: the file's sample rate (the programme's)",
         false, ""});
  P.SetPositionals(0, 1);
  P.SetEpilog(kEpilog);

  ToolArguments Parsed;
  Parsed.Command = ToolCommand::Programme;
  const ParsedArgs A = P.Parse(Args);
  if (A.Has("help")) {
    Parsed.Help = P.HelpText();
    return Parsed;
  }
  ProgrammeArguments Prog;
  Prog.Builtin = A.Has("builtin");
  if (Prog.Builtin && !A.Positionals().empty())
    throw UsageError("give a programme FILE or --builtin, not both");
  if (!Prog.Builtin && A.Positionals().empty())
    throw UsageError("no programme: give a FILE, - for standard input, or --builtin "
                     "(see 'tonegen programme --help')");
  if (!Prog.Builtin) Prog.File = A.Positionals()[0];
  if (Prog.File.empty() && !Prog.Builtin) throw UsageError("the programme file name is empty");
  if (const std::string* V = A.Last("minutes")) {
    if (!Prog.Builtin) throw UsageError("--minutes needs --builtin (a file gives each step's length)");
    const int64_t Minutes = ParseWhole("--minutes", *V);
    if (Minutes < 1 || Minutes > kMaxBuiltinMinutes)
      throw UsageError("--minutes: " + *V + " is not one of 1.." +
                       std::to_string(kMaxBuiltinMinutes));
    Prog.Minutes = static_cast<int32_t>(Minutes);
  }
  if (const std::string* V = A.Last("waveform")) {
    if (!Prog.Builtin) throw UsageError("--waveform needs --builtin (a file gives each step's waveform)");
    Prog.Waveform = ParseWave("--waveform", *V);
  }
  int Actions = 0;
  if (A.Has("list")) {
    Prog.What = ProgrammeArguments::Action::List;
    ++Actions;
  }
  if (const std::string* V = A.Last("export")) {
    Prog.What = ProgrammeArguments::Action::Export;
    Prog.Target = *V;
    ++Actions;
  }
  if (const std::string* V = A.Last("export-dir")) {
    Prog.What = ProgrammeArguments::Action::ExportDir;
    Prog.Target = *V;
    ++Actions;
  }
  if (Actions > 1) throw UsageError("--list, --export and --export-dir exclude each other; give one");
  if (const std::string* V = A.Last("rate")) {
    if (Prog.What != ProgrammeArguments::Action::Export &&
        Prog.What != ProgrammeArguments::Action::ExportDir)
      throw UsageError("--rate needs --export or --export-dir (playing uses the programme's rate)");
    const int64_t Rate = ParseWhole("--rate", *V);
    if (Rate < engine::kMinRate || Rate > engine::kMaxRate)
      throw UsageError("--rate: " + *V + " is not one of " + std::to_string(engine::kMinRate) + ".." +
                       std::to_string(engine::kMaxRate));
    Prog.Rate = static_cast<uint32_t>(Rate);
  }
  Parsed.Details = std::move(Prog);
  return Parsed;
}

int RunProgramme(const ProgrammeArguments& Args) {
  const Programme Prog = Load(Args);
  for (const std::string& Warning : Prog.Warnings) std::cerr << "tonegen: " << Warning << '\n';
  switch (Args.What) {
    case ProgrammeArguments::Action::List:
      std::cout << ScheduleText(Prog) << std::flush;
      return kExitOk;
    case ProgrammeArguments::Action::Export:
    case ProgrammeArguments::Action::ExportDir: {
      std::atomic<int> StopSignal{0};
      SignalWatcher Signals({[&](int Sig) { StopSignal = Sig; }, {}, {}});
      try {
        if (Args.What == ProgrammeArguments::Action::Export)
          ExportProgramme(Prog, Args.Target, Args.Rate, StopSignal);
        else
          ExportProgrammeSteps(Prog, Args.Target, Args.Rate, StopSignal);
      } catch (const Interrupted& I) {
        return 128 + I.Signal;
      }
      return kExitOk;
    }
    case ProgrammeArguments::Action::Play:
      break;
  }
  return Play(Prog);
}

}  // namespace tonegen::cli
