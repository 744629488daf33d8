// Binaural schedule files read line by line: options, tone-sets, blocks and
// time lines, with blocks expanded into one list of time lines.
#include <strings.h>

#include <charconv>
#include <cmath>
#include <map>
#include <memory>
#include <set>

#include "programme/Text.h"
#include "programme/sbg/Schedule.h"
#include "tonegen/Engine.h"
#include "tonegen/Waveforms.h"
#include "tonegen/programme/Sbg.h"

namespace tonegen::sbg {
namespace {

using detail::IsDigit;
using detail::Quoted;
using std::chrono::microseconds;

struct Word {
  std::string_view Text;
  int Column = 0;
};

// A time line as written: its parts, before blocks are expanded.
struct WrittenTime {
  enum class Base { None, Now, Clock } From = Base::None;
  microseconds Clock{0};   // with Base::Clock: the time of day
  microseconds Offset{0};  // the +hh:mm[:ss] parts added up
  std::string Name;        // a tone-set or a block
  char FadeIn = '-', FadeOut = '-';
  bool Marks = false;      // a fade mark pair was written
  bool SlideOver = false;
  int Line = 0, Column = 0, NameColumn = 0;
};

struct Block {
  std::vector<WrittenTime> Lines;
  int Line = 0;
};

// Times beyond this from the start are refused, so sums stay far from
// overflowing.
constexpr microseconds kMaxTime{std::chrono::hours(10000000)};
constexpr int kMaxBlockNesting = 64;

bool NameStart(char C) { return (C >= 'a' && C <= 'z') || (C >= 'A' && C <= 'Z'); }
bool NameChar(char C) { return NameStart(C) || IsDigit(C) || C == '_' || C == '-'; }
bool IsName(std::string_view S) {
  if (S.empty() || !NameStart(S[0])) return false;
  for (char C : S)
    if (!NameChar(C)) return false;
  return true;
}

class Reader {
 public:
  Reader(std::string_view Text, const std::string& Source) : FText(Text), FSource(Source) {}

  Programme Run() {
    std::size_t Pos = 0;
    while (Pos <= FText.size()) {
      std::size_t End = FText.find('\n', Pos);
      if (End == std::string_view::npos) End = FText.size();
      ++FLine;
      ReadLine(FText.substr(Pos, End - Pos));
      Pos = End + 1;
    }
    if (FInBlock) Fail(FBlockLine, 0, "block " + Quoted(FBlockName) + " has no closing '}'");
    std::vector<TimeLine> Lines = Expand();
    Programme Prog;
    Prog.Source = FSource;
    BuildSteps(Prog, Lines, FLength);
    return Prog;
  }

 private:
  [[noreturn]] void Fail(int Line, int Column, const std::string& Why) const {
    throw ProgrammeError(FSource, Line, Column, Why);
  }
  [[noreturn]] void Fail(int Column, const std::string& Why) const { Fail(FLine, Column, Why); }

  void ReadLine(std::string_view Line) {
    if (!Line.empty() && Line.back() == '\r') Line.remove_suffix(1);
    std::vector<Word> Words;
    for (std::size_t i = 0; i < Line.size();) {
      const char C = Line[i];
      if (C == '#') break;  // to the end of the line
      if (C == ' ' || C == '\t') {
        ++i;
        continue;
      }
      const std::size_t Start = i;
      while (i < Line.size() && Line[i] != ' ' && Line[i] != '\t' && Line[i] != '#') ++i;
      Words.push_back({Line.substr(Start, i - Start), static_cast<int>(Start) + 1});
    }
    if (Words.empty()) return;
    for (const Word& W : Words)
      for (const char C : W.Text)
        if (static_cast<unsigned char>(C) < 0x20 || C == 0x7F)
          Fail(W.Column, "a control byte in " + Quoted(W.Text));
    if (FInBlock) {
      if (Words.size() == 1 && Words[0].Text == "}") {
        FInBlock = false;
        return;
      }
      FBlocks[FBlockName].Lines.push_back(ReadTime(Words, true));
      return;
    }
    const std::string_view First = Words[0].Text;
    if (First[0] == '-' && First.size() > 1 && First != "->") return ReadOptions(Words);
    if (First.back() == ':' && First.size() > 1) return ReadDefinition(Words);
    if (Words.size() >= 2 && Words[1].Text == ":" && IsName(First))
      Fail(Words[1].Column, "the colon belongs right after the name " + Quoted(First));
    FTop.push_back(ReadTime(Words, false));
  }

  // -SE, -Q, -N, -L TIME, -V LEVEL, -w WAVE; the rest cannot be played here.
  void ReadOptions(const std::vector<Word>& Words) {
    for (std::size_t w = 0; w < Words.size(); ++w) {
      const Word& W = Words[w];
      if (W.Text.size() < 2 || W.Text[0] != '-')
        Fail(W.Column, "option expected, found " + Quoted(W.Text) +
                           " (options go on lines of their own)");
      for (std::size_t i = 1; i < W.Text.size(); ++i) {
        const char Letter = W.Text[i];
        const int Column = W.Column + static_cast<int>(i);
        const auto Value = [&]() -> const Word& {
          if (i + 1 != W.Text.size() || w + 1 == Words.size())
            Fail(Column, std::string("option -") + Letter + " needs a value after it");
          return Words[++w];
        };
        switch (Letter) {
          case 'S':  // from the first time line: always, here
          case 'E':  // to the last: always, here
          case 'Q':  // no status to hide
          case 'N':  // nothing is scaled behind the user's back here
            break;
          case 'L': {
            const Word& V = Value();
            const auto Time = ReadClock(V.Text);
            if (!Time || *Time <= microseconds(0))
              Fail(V.Column, "-L " + Quoted(V.Text) + " is not a length (hh:mm or hh:mm:ss)");
            FLength = *Time;
            break;
          }
          case 'V': {
            const Word& V = Value();
            const auto Level = ReadNumber(V.Text);
            if (!Level || *Level < 1 || *Level > 100)
              Fail(V.Column, "-V " + Quoted(V.Text) + " is not a volume of 1 to 100");
            FVolume = *Level / 100;
            break;
          }
          case 'w': {
            const Word& V = Value();
            const auto Wave = WaveformOf(V.Text);
            if (!Wave)
              Fail(V.Column, "-w " + Quoted(V.Text) + " is not sine, square, triangle or sawtooth");
            FWaveform = *Wave;
            break;
          }
          case 'm':
            Fail(Column, "-m mixes in a soundtrack, and this player has no sound input");
          case 'i':
          case 'p':
            Fail(Column, std::string("-") + Letter +
                             " builds the sequence from the command line, not from time lines; "
                             "this player reads only time lines");
          case 'T':
            Fail(Column, "-T starts at a clock time; this player plays from the first time line "
                         "(use --from)");
          default:
            Fail(Column, std::string("option -") + Letter + " is not one this player reads " +
                             "(-S, -E, -Q, -N, -L, -V, -w)");
        }
      }
    }
  }

  static std::optional<TTGWave> WaveformOf(std::string_view Name) {
    for (const TTGWave W : {tgSine, tgSquare, tgTriangle, tgSawtooth})
      if (Name == WaveformName(W)) return W;
    return std::nullopt;
  }

  // A plain decimal: digits, at most one point, no sign or exponent.
  static std::optional<double> ReadNumber(std::string_view Text) {
    if (Text.empty() || Text.size() > 32) return std::nullopt;
    int Points = 0, Digits = 0;
    for (char C : Text) {
      if (C == '.')
        ++Points;
      else if (IsDigit(C))
        ++Digits;
      else
        return std::nullopt;
    }
    if (Points > 1 || Digits == 0) return std::nullopt;
    double Value = 0;
    const auto [Ptr, Ec] = std::from_chars(Text.data(), Text.data() + Text.size(), Value);
    if (Ec != std::errc() || Ptr != Text.data() + Text.size() || !std::isfinite(Value))
      return std::nullopt;
    return Value;
  }

  // hh:mm or hh:mm:ss (hours any number of digits up to 7; minutes and
  // seconds two, below 60).
  static std::optional<microseconds> ReadClock(std::string_view Text) {
    int64_t Seconds = 0;
    int Fields = 0;
    std::size_t i = 0;
    while (true) {
      const std::size_t Start = i;
      int64_t Field = 0;
      while (i < Text.size() && IsDigit(Text[i]) && i - Start < 7) Field = Field * 10 + (Text[i++] - '0');
      const std::size_t Length = i - Start;
      if (Length == 0 || (Fields > 0 && (Length != 2 || Field > 59))) return std::nullopt;
      Seconds = Seconds * 60 + Field;
      ++Fields;
      if (i == Text.size()) break;
      if (Text[i] != ':' || Fields == 3) return std::nullopt;
      ++i;
    }
    if (Fields < 2) return std::nullopt;
    if (Fields == 2) Seconds *= 60;
    return microseconds(Seconds * 1000000);
  }

  // NAME: TONE TONE ... or NAME: {
  void ReadDefinition(const std::vector<Word>& Words) {
    const std::string_view Name = Words[0].Text.substr(0, Words[0].Text.size() - 1);
    if (Name.size() >= 4 && Name.substr(0, 4) == "wave" && Name.size() == 6 && IsDigit(Name[4]) &&
        IsDigit(Name[5]))
      Fail(Words[0].Column, "user-defined waveforms (" + Quoted(Name) + ") are not played here");
    if (!IsName(Name))
      Fail(Words[0].Column, Quoted(Name) + " is not a name (a letter, then letters, digits, '_' or '-')");
    if (Words.size() == 1)
      Fail(Words[0].Column + static_cast<int>(Words[0].Text.size()),
           "tone-set " + Quoted(Name) + " has no tone definitions (write '-' for silence)");
    const std::string Key(Name);
    if (FSets.count(Key) || FBlocks.count(Key))
      Fail(Words[0].Column, Quoted(Name) + " is defined twice");
    if (Words[1].Text == "{") {
      if (Words.size() > 2) Fail(Words[2].Column, "a block's lines go on the lines after '{'");
      FBlocks[Key].Line = FLine;
      FInBlock = true;
      FBlockName = Key;
      FBlockLine = FLine;
      return;
    }
    auto Set = std::make_unique<ToneSet>();
    Set->Name = Key;
    Set->Line = FLine;
    constexpr std::size_t kMaxChannels = 16;
    if (Words.size() - 1 > kMaxChannels)
      Fail(Words[kMaxChannels + 1].Column, "a tone-set holds at most 16 tone definitions");
    for (std::size_t i = 1; i < Words.size(); ++i) Set->Channels.push_back(ReadSpec(Words[i]));
    FSets[Key] = std::move(Set);
  }

  Channel ReadSpec(const Word& W) {
    Channel C;
    C.Column = W.Column;
    std::string_view S = W.Text;
    if (S == "-") return C;
    const auto Refuse = [&](const std::string& Why) { Fail(W.Column, Quoted(W.Text) + ": " + Why); };
    const std::size_t Slash = S.rfind('/');
    if (S.substr(0, 4) == "mix/" || S.substr(0, 8) == "mixspin:" || S.substr(0, 9) == "mixpulse:")
      Refuse("mixes in a soundtrack, and this player has no sound input");
    if (S.substr(0, 5) == "bell+") Refuse("bell sounds are not played here");
    for (const char* Spin : {"spin:", "bspin:", "wspin:"})
      if (S.substr(0, std::string_view(Spin).size()) == Spin)
        Refuse("spinning noise is not played here");
    if (S.size() > 6 && S.substr(0, 4) == "wave" && IsDigit(S[4]) && IsDigit(S[5]) && S[6] == ':')
      Refuse("user-defined waveforms are not played here");
    C.Waveform = FWaveform;
    if (const std::size_t Colon = S.find(':'); Colon != std::string_view::npos) {
      const auto Wave = WaveformOf(S.substr(0, Colon));
      if (!Wave) Refuse("unknown waveform " + Quoted(S.substr(0, Colon)) +
                        " (sine, square, triangle or sawtooth)");
      C.Waveform = *Wave;
      S.remove_prefix(Colon + 1);
    }
    if (Slash == std::string_view::npos || Slash + 1 >= W.Text.size())
      Refuse("a tone-settings ends in /AMPLITUDE (0 to 100)");
    const std::string_view Body = S.substr(0, S.rfind('/'));
    const auto Amplitude = ReadNumber(S.substr(S.rfind('/') + 1));
    if (!Amplitude || *Amplitude > 100) Refuse("the amplitude is not a number of 0 to 100");
    C.Amplitude = *Amplitude / 100 * FVolume;
    if (Body == "pink" || Body == "white" || Body == "brown") {
      C.What = Channel::Kind::Noise;
      C.Noise = Body == "pink" ? NoiseColour::Pink
                : Body == "white" ? NoiseColour::White
                                  : NoiseColour::Brown;
      return C;
    }
    C.What = Channel::Kind::Tone;
    const std::size_t Sign = Body.find_first_of("+-@");
    const auto Carrier = ReadNumber(Body.substr(0, Sign));
    if (!Carrier) Refuse("not a tone-settings (CARRIER+BEAT/AMP, CARRIER@PULSE/AMP, pink/AMP...)");
    C.Carrier = *Carrier;
    if (Sign != std::string_view::npos) {
      const auto Beat = ReadNumber(Body.substr(Sign + 1));
      if (!Beat) Refuse("the beat after '" + std::string(1, Body[Sign]) + "' is not a number");
      C.Isochronic = Body[Sign] == '@';
      C.Beat = Body[Sign] == '-' ? -*Beat : *Beat;
      if (C.Isochronic && *Beat <= 0) Refuse("the pulse rate must be above 0");
    }
    // Each ear's tone within a clean tone's reach (the rate's half is
    // checked when the schedule is rendered).
    const double High = C.Isochronic ? C.Carrier : C.Carrier + std::abs(C.Beat) / 2;
    const double Low = C.Isochronic ? C.Carrier : C.Carrier - std::abs(C.Beat) / 2;
    if (Low < engine::kMinHertz || High > engine::kMaxHertz)
      Refuse("its tones (" + detail::FormatNumber(Low) + " to " + detail::FormatNumber(High) +
             " Hz) lie outside " + std::to_string(engine::kMinHertz) + " to " +
             std::to_string(engine::kMaxHertz) + " Hz");
    // As fast as a programme's pulse= may go.
    if (C.Isochronic && C.Beat > kMaxPulseHertz)
      Refuse("the pulse rate is above " + detail::FormatNumber(kMaxPulseHertz) + " Hz");
    if (C.Isochronic && C.Beat > C.Carrier / 2) Refuse("the pulse rate is above half the carrier");
    return C;
  }

  // TIME [MARKS] NAME [->]
  WrittenTime ReadTime(const std::vector<Word>& Words, bool InBlock) {
    WrittenTime T;
    T.Line = FLine;
    T.Column = Words[0].Column;
    std::string_view S = Words[0].Text;
    const auto Bad = [&] {
      Fail(T.Column, Quoted(Words[0].Text) +
                         " is not a time (NOW, hh:mm[:ss], +hh:mm[:ss], or these joined by '+')");
    };
    if (S.substr(0, 3) == "NOW") {
      T.From = WrittenTime::Base::Now;
      S.remove_prefix(3);
    } else if (!S.empty() && IsDigit(S[0])) {
      const std::size_t Plus = S.find('+');
      const auto Clock = ReadClock(S.substr(0, Plus));
      if (!Clock || *Clock >= std::chrono::hours(24)) Bad();
      T.From = WrittenTime::Base::Clock;
      T.Clock = *Clock;
      S.remove_prefix(Plus == std::string_view::npos ? S.size() : Plus);
    }
    while (!S.empty()) {
      if (S[0] != '+') Bad();
      S.remove_prefix(1);
      const std::size_t Plus = S.find('+');
      const auto Part = ReadClock(S.substr(0, Plus));
      if (!Part) Bad();
      T.Offset += *Part;
      if (T.Offset > kMaxTime) Fail(T.Column, "the time is beyond 10000000 hours");
      S.remove_prefix(Plus == std::string_view::npos ? S.size() : Plus);
    }
    if (InBlock && T.From != WrittenTime::Base::None)
      Fail(T.Column, "a block's times are relative (+hh:mm): it is played at the time that calls it");
    std::size_t i = 1;
    if (i < Words.size() && Words[i].Text.size() == 2 && !NameStart(Words[i].Text[0])) {
      const std::string_view M = Words[i].Text;
      if ((M[0] != '<' && M[0] != '-' && M[0] != '=') || (M[1] != '>' && M[1] != '-' && M[1] != '='))
        Fail(Words[i].Column, Quoted(M) + " is not a fade mark pair (first <, - or =; then >, - or =)");
      T.FadeIn = M[0];
      T.FadeOut = M[1];
      T.Marks = true;
      ++i;
    }
    if (i == Words.size()) Fail(T.Column, "a time line names a tone-set or a block after its time");
    if (!IsName(Words[i].Text)) Fail(Words[i].Column, Quoted(Words[i].Text) + " is not a name");
    T.Name = Words[i].Text;
    T.NameColumn = Words[i].Column;
    ++i;
    if (i < Words.size() && Words[i].Text == "->") {
      T.SlideOver = true;
      ++i;
    }
    if (i < Words.size()) Fail(Words[i].Column, "unexpected " + Quoted(Words[i].Text) + " at the end of the time line");
    return T;
  }

  // The time lines in playing order, blocks expanded, times from the first.
  std::vector<TimeLine> Expand() {
    std::vector<TimeLine> Out;
    bool Clock = false, Now = false;
    microseconds Absolute{0};  // the last absolute time, as a time from the first day's midnight
    microseconds Previous{-1};
    std::optional<microseconds> LastClock;
    for (const WrittenTime& T : FTop) {
      if (T.From == WrittenTime::Base::Now) {
        if (Clock) Fail(T.Line, T.Column, "NOW and clock times in one schedule depend on when it starts; use one kind");
        Now = true;
        Absolute = microseconds(0);
      } else if (T.From == WrittenTime::Base::Clock) {
        if (Now) Fail(T.Line, T.Column, "NOW and clock times in one schedule depend on when it starts; use one kind");
        Clock = true;
        microseconds At = T.Clock;
        // Clock times go round the day: one earlier than the last is the next day.
        if (LastClock) {
          const int64_t Day = std::chrono::duration_cast<microseconds>(std::chrono::hours(24)).count();
          const int64_t Days = LastClock->count() / Day;
          At += microseconds(Days * Day);
          if (At < *LastClock) At += microseconds(Day);
        }
        LastClock = At;
        Absolute = At;
      }
      const microseconds At = Absolute + T.Offset;
      Place(T, At, Out, Previous, 0);
    }
    if (Out.empty()) Fail(0, 0, "the schedule has no time lines");
    // Times from the first time line.
    const microseconds Origin = Out.front().At;
    for (TimeLine& L : Out) L.At -= Origin;
    return Out;
  }

  void Place(const WrittenTime& T, microseconds At, std::vector<TimeLine>& Out,
             microseconds& Previous, int Depth) {
    if (At > kMaxTime) Fail(T.Line, T.Column, "the time is beyond 10000000 hours");
    if (const auto B = FBlocks.find(T.Name); B != FBlocks.end()) {
      if (T.Marks || T.SlideOver)
        Fail(T.Line, T.NameColumn, "block " + Quoted(T.Name) + " is called without fade marks or '->'");
      if (Depth >= kMaxBlockNesting || FCalling.count(T.Name))
        Fail(T.Line, T.NameColumn, "block " + Quoted(T.Name) + " calls itself");
      FCalling.insert(T.Name);
      for (const WrittenTime& Inner : B->second.Lines) Place(Inner, At + Inner.Offset, Out, Previous, Depth + 1);
      FCalling.erase(T.Name);
      return;
    }
    const ToneSet* Set = nullptr;
    if (const auto S = FSets.find(T.Name); S != FSets.end())
      Set = S->second.get();
    else if (T.Name == "off")
      Set = &FOff;
    else
      Fail(T.Line, T.NameColumn, "no tone-set or block is named " + Quoted(T.Name));
    if (At < Previous)
      Fail(T.Line, T.Column, "the time comes before the time line before it (times go in order)");
    if (Out.size() >= kMaxSbgTimeLines)
      Fail(T.Line, T.Column, "the schedule has more than " + std::to_string(kMaxSbgTimeLines) + " time lines, blocks expanded");
    // Two lines at one time: the later one plays.
    if (!Out.empty() && Out.back().At == At) Out.pop_back();
    Previous = At;
    Out.push_back({At, Set, T.FadeIn, T.FadeOut, T.SlideOver, T.Line, T.Column});
  }

  std::string_view FText;
  std::string FSource;
  int FLine = 0;
  bool FInBlock = false;
  std::string FBlockName;
  int FBlockLine = 0;
  std::map<std::string, std::unique_ptr<ToneSet>> FSets;
  std::map<std::string, Block> FBlocks;
  std::set<std::string> FCalling;
  std::vector<WrittenTime> FTop;
  ToneSet FOff{"off", {}, 0};
  std::optional<microseconds> FLength;
  double FVolume = 1;
  TTGWave FWaveform = tgSine;
};

}  // namespace
}  // namespace tonegen::sbg

namespace tonegen {

bool IsSbgPath(const std::string& Path) {
  return Path.size() > 4 && ::strcasecmp(Path.c_str() + Path.size() - 4, ".sbg") == 0;
}

Programme ParseSbg(std::string_view Text, const std::string& Source) {
  return sbg::Reader(Text, Source).Run();
}

}  // namespace tonegen
