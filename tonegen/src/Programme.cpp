// Programme files: parsing, stored forms, the built-in programme and the
// image each step loops.
#include "tonegen/Programme.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>

#include "platform/StoredForm.h"
#include "platform/Streams.h"
#include "platform/sound/WaveImage.h"
#include "SynthHeader.h"

namespace tonegen {
namespace {

constexpr std::array<const char*, 5> kWaveNames = {"sine", "square", "triangle", "sawtooth",
                                                   "noise"};
// Larger programme files are refused rather than read into memory.
constexpr std::size_t kMaxFileBytes = 16u << 20;
// Enough for any real use, and the total length stays far from overflow.
constexpr std::size_t kMaxSteps = 1000000;
constexpr int kStartOctave = 4;  // a new component's

// A word as the user wrote it, safe to print: control bytes are escaped.
std::string Quoted(std::string_view Word) {
  std::string Out = "'";
  for (const char C : Word) {
    const auto B = static_cast<unsigned char>(C);
    if (B < 0x20 || B == 0x7F) {
      static const char kHex[] = "0123456789abcdef";
      Out += "\\x";
      Out += kHex[B >> 4];
      Out += kHex[B & 15];
    } else {
      Out += C;
    }
  }
  return Out + "'";
}

struct Word {
  std::string_view Text;
  int Column;  // 1-based
};

bool IsBlank(char C) { return C == ' ' || C == '\t' || C == '\r' || C == '\v' || C == '\f'; }

// Splits a line into words; a word that begins with '#' ends the line.
std::vector<Word> SplitWords(std::string_view Line) {
  std::vector<Word> Words;
  std::size_t i = 0;
  while (i < Line.size()) {
    while (i < Line.size() && IsBlank(Line[i])) ++i;
    if (i >= Line.size() || Line[i] == '#') break;
    const std::size_t Start = i;
    while (i < Line.size() && !IsBlank(Line[i])) ++i;
    Words.push_back({Line.substr(Start, i - Start), static_cast<int>(Start) + 1});
  }
  return Words;
}

bool IsDigit(char C) { return C >= '0' && C <= '9'; }

// DIGITS[.DIGITS]: the length of the number at the start of Text, 0 if none.
std::size_t DecimalLength(std::string_view Text) {
  std::size_t i = 0;
  while (i < Text.size() && IsDigit(Text[i])) ++i;
  if (i == 0) return 0;
  if (i < Text.size() && Text[i] == '.') {
    std::size_t j = i + 1;
    while (j < Text.size() && IsDigit(Text[j])) ++j;
    if (j == i + 1) return 0;  // "3." is not a number
    i = j;
  }
  return i;
}

long double ToNumber(std::string_view Digits) {
  // Digits is DIGITS[.DIGITS]; from_chars gives the nearest value, and a
  // very long one saturates.
  double Value = 0;
  const auto [Ptr, Ec] = std::from_chars(Digits.data(), Digits.data() + Digits.size(), Value);
  if (Ec == std::errc::result_out_of_range) return HUGE_VALL;
  return Value;
}

bool EqualsLower(std::string_view A, std::string_view Lower) {
  if (A.size() != Lower.size()) return false;
  for (std::size_t i = 0; i < A.size(); ++i) {
    char C = A[i];
    if (C >= 'A' && C <= 'Z') C = static_cast<char>(C - 'A' + 'a');
    if (C != Lower[i]) return false;
  }
  return true;
}

std::string FormatHours(std::chrono::microseconds Length) {
  return std::to_string(std::chrono::duration_cast<std::chrono::hours>(Length).count()) + " h";
}

// What a line sets besides the frequency; also what 'default' sets.
struct StepSettings {
  std::optional<std::chrono::microseconds> Length;
  std::optional<TTGWave> Waveform;
  std::optional<int16_t> LeftLevel;
  std::optional<int16_t> RightLevel;
  std::shared_ptr<StepForm> Form;
};

class Parser {
 public:
  Parser(std::string_view Text, const std::string& Source) : FText(Text), FSource(Source) {}

  Programme Run() {
    Programme Prog;
    Prog.Source = FSource;
    // A byte-order mark is not part of the first line.
    if (FText.substr(0, 3) == "\xEF\xBB\xBF") FText.remove_prefix(3);
    int LineNumber = 0;
    std::size_t Start = 0;
    while (Start <= FText.size()) {
      const std::size_t End = FText.find('\n', Start);
      const std::string_view Line =
          FText.substr(Start, End == std::string_view::npos ? std::string_view::npos : End - Start);
      ++LineNumber;
      ParseLine(Line, LineNumber, Prog);
      if (End == std::string_view::npos) break;
      Start = End + 1;
    }
    if (Prog.Steps.empty()) throw ProgrammeError(FSource, 0, 0, "the programme has no steps");
    return Prog;
  }

 private:
  [[noreturn]] void Fail(int Column, const std::string& Reason) const {
    throw ProgrammeError(FSource, FLine, Column, Reason);
  }

  void ParseLine(std::string_view Line, int LineNumber, Programme& Prog) {
    FLine = LineNumber;
    const std::vector<Word> Words = SplitWords(Line);
    if (Words.empty()) return;
    if (Words[0].Text == "default") {
      if (Words.size() == 1)
        Fail(Words[0].Column, "'default' needs a length, a waveform, a level or a form");
      StepSettings Given = ReadSettings(Words, 1);
      if (Given.Length) FDefaults.Length = Given.Length;
      if (Given.Waveform) FDefaults.Waveform = Given.Waveform;
      if (Given.LeftLevel) FDefaults.LeftLevel = Given.LeftLevel;
      if (Given.RightLevel) FDefaults.RightLevel = Given.RightLevel;
      if (Given.Form) FDefaults.Form = Given.Form;
      return;
    }
    if (Prog.Steps.size() >= kMaxSteps)
      Fail(Words[0].Column, "more than " + std::to_string(kMaxSteps) + " steps");

    ProgrammeStep Step;
    Step.Line = LineNumber;
    Step.Pitch = std::string(Words[0].Text);
    ReadPitch(Words[0], Step);
    const StepSettings Given = ReadSettings(Words, 1);
    const auto Length = Given.Length ? Given.Length : FDefaults.Length;
    if (!Length)
      Fail(Words[0].Column,
           "the step has no length: give one (3m, 90s, 500ms) or a 'default' line before it");
    Step.Length = *Length;
    Step.Waveform = Given.Waveform.value_or(FDefaults.Waveform.value_or(tgSine));
    Step.LeftLevel = Given.LeftLevel.value_or(FDefaults.LeftLevel.value_or(kMaxPercent));
    Step.RightLevel = Given.RightLevel.value_or(FDefaults.RightLevel.value_or(kMaxPercent));
    Step.Form = Given.Form ? Given.Form : FDefaults.Form;
    if (Step.Form) Step.Synth = Synthesis::Classic;
    if (Step.Synth == Synthesis::Classic && ClassicHertz(Step) != Step.Frequency)
      Prog.Warnings.push_back(FSource + ":" + std::to_string(LineNumber) + ":" +
                              std::to_string(Words[0].Column) + ": " + Step.Pitch +
                              " Hz plays as " + std::to_string(ClassicHertz(Step)) +
                              " Hz (whole hertz)");
    Prog.Steps.push_back(std::move(Step));
  }

  void ReadPitch(const Word& W, ProgrammeStep& Step) {
    std::string_view Text = W.Text;
    // "440Hz" reads as 440.
    if (Text.size() > 2 && EqualsLower(Text.substr(Text.size() - 2), "hz") &&
        IsDigit(Text[0]))
      Text.remove_suffix(2);
    const std::size_t Number = DecimalLength(Text);
    if (Number > 0 && Number == Text.size()) {
      const long double Hertz = ToNumber(Text);
      if (Hertz > kMaxFrequency)
        Fail(W.Column, "frequency " + std::string(Text) + " is above " +
                           std::to_string(kMaxFrequency));
      if (Hertz < kMinFrequency)
        Fail(W.Column, "frequency " + std::string(Text) + " is below " +
                           std::to_string(kMinFrequency));
      Step.Frequency = static_cast<double>(Hertz);
      return;
    }
    const std::string Name(W.Text);
    const TNoteReading Note = ReadNoteName(Name, FOctave);
    if (!Note.Valid) {
      if (Number > 0 || IsDigit(Text[0]))
        Fail(W.Column, Quoted(W.Text) + " is not a frequency (hertz, 20 to 20000)");
      Fail(W.Column, Quoted(W.Text) + " is not a frequency or a note name");
    }
    if (Note.Frequency == 0)
      Fail(W.Column, "note " + Quoted(W.Text) + " lies above " + std::to_string(kMaxFrequency) +
                         " Hz");
    FOctave = Note.Octave;
    Step.Frequency = Note.Frequency;
  }

  StepSettings ReadSettings(const std::vector<Word>& Words, std::size_t First) {
    StepSettings S;
    for (std::size_t i = First; i < Words.size(); ++i) {
      const Word& W = Words[i];
      const std::string_view T = W.Text;
      const std::size_t Eq = T.find('=');
      if (Eq != std::string_view::npos) {
        ReadKeyValue(W, T.substr(0, Eq), T.substr(Eq + 1), S);
      } else if (IsDigit(T[0]) || T[0] == '.' || T[0] == '-' || T[0] == '+') {
        if (S.Length) Fail(W.Column, "a second length " + Quoted(T) + " on one line");
        S.Length = ReadLength(W);
      } else if (const auto Wave = WaveformFromName(T)) {
        if (S.Waveform) Fail(W.Column, "a second waveform " + Quoted(T) + " on one line");
        S.Waveform = *Wave;
      } else {
        Fail(W.Column, "unknown waveform " + Quoted(T) +
                           " (sine, square, triangle, sawtooth or noise)");
      }
    }
    return S;
  }

  std::chrono::microseconds ReadLength(const Word& W) {
    const std::string_view T = W.Text;
    const std::size_t Number = DecimalLength(T);
    const std::string_view Unit = T.substr(Number);
    if (Number == 0)
      Fail(W.Column, Quoted(T) + " is not a length (a number and ms, s, m or h)");
    if (Unit.empty()) Fail(W.Column, "length " + Quoted(T) + " needs a unit (ms, s, m or h)");
    long double PerUnit = 0;  // microseconds
    if (Unit == "ms")
      PerUnit = 1e3L;
    else if (Unit == "s")
      PerUnit = 1e6L;
    else if (Unit == "m")
      PerUnit = 60e6L;
    else if (Unit == "h")
      PerUnit = 3600e6L;
    else
      Fail(W.Column + static_cast<int>(Number),
           "unknown unit " + Quoted(Unit) + " in length " + Quoted(T) + " (ms, s, m or h)");
    const long double Micros = std::round(ToNumber(T.substr(0, Number)) * PerUnit);
    if (Micros > static_cast<long double>(kMaxStepLength.count()))
      Fail(W.Column, "length " + Quoted(T) + " is above " + FormatHours(kMaxStepLength));
    if (Micros < static_cast<long double>(kMinStepLength.count()))
      Fail(W.Column, "length " + Quoted(T) + " is below 1 ms");
    return std::chrono::microseconds(static_cast<int64_t>(Micros));
  }

  void ReadKeyValue(const Word& W, std::string_view Key, std::string_view Value,
                    StepSettings& S) {
    const int ValueColumn = W.Column + static_cast<int>(Key.size()) + 1;
    if (Key == "left" || Key == "right") {
      int Level = -1;
      const auto [Ptr, Ec] = std::from_chars(Value.data(), Value.data() + Value.size(), Level);
      if (Value.empty() || Ec != std::errc() || Ptr != Value.data() + Value.size() ||
          Value[0] == '-' || Level > kMaxPercent)
        Fail(ValueColumn, std::string(Key) + " level " + Quoted(Value) +
                              " is not a whole percentage 0..100");
      (Key == "left" ? S.LeftLevel : S.RightLevel) = static_cast<int16_t>(Level);
    } else if (Key == "form") {
      if (Value.empty()) Fail(ValueColumn, "form= needs a file name");
      S.Form = std::make_shared<StepForm>();
      S.Form->Path = std::string(Value);
      S.Form->Line = FLine;
      S.Form->Column = W.Column;
    } else {
      Fail(W.Column, "unknown setting " + Quoted(Key) + " (left=, right= or form=)");
    }
  }

  std::string_view FText;
  std::string FSource;
  int FLine = 0;
  int32_t FOctave = kStartOctave;
  StepSettings FDefaults;
};

std::string Describe(const std::string& Source, int Line, int Column, const std::string& Reason) {
  std::string Text = Source;
  if (Line > 0) Text += ":" + std::to_string(Line);
  if (Line > 0 && Column > 0) Text += ":" + std::to_string(Column);
  return Text + ": " + Reason;
}

bool ReadWholeFile(const std::string& Path, std::vector<uint8_t>& Bytes, std::string& Why) {
  if (Path == "-") {
    Bytes.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
    if (std::cin.bad()) {
      Why = "cannot read standard input";
      return false;
    }
    return true;
  }
  std::ifstream In(Path, std::ios::binary);
  if (!In) {
    Why = std::strerror(errno);
    return false;
  }
  Bytes.clear();
  char Buffer[65536];
  while (In.read(Buffer, sizeof Buffer) || In.gcount() > 0) {
    Bytes.insert(Bytes.end(), Buffer, Buffer + In.gcount());
    if (Bytes.size() > kMaxFileBytes) {
      Why = "the file is larger than " + std::to_string(kMaxFileBytes >> 20) + " MiB";
      return false;
    }
  }
  if (In.bad()) {
    Why = std::strerror(errno ? errno : EIO);
    return false;
  }
  return true;
}

void ApplyForm(const std::vector<uint8_t>& Form, TToneGen& Tone) {
  platform::TMemoryStream Stream;
  Stream.WriteBuffer(Form.data(), static_cast<int64_t>(Form.size()));
  Stream.SetPosition(0);
  platform::ReadComponentAuto(Stream, Tone);
}

}  // namespace

const char* WaveformName(TTGWave Wave) {
  return Wave < kWaveNames.size() ? kWaveNames[Wave] : "noise";
}

std::optional<TTGWave> WaveformFromName(std::string_view Name) {
  for (std::size_t i = 0; i < kWaveNames.size(); ++i)
    if (Name == kWaveNames[i]) return static_cast<TTGWave>(i);
  return std::nullopt;
}

ProgrammeError::ProgrammeError(std::string Source, int Line, int Column, std::string Reason)
    : std::runtime_error(Describe(Source, Line, Column, Reason)),
      FSource(std::move(Source)),
      FLine(Line),
      FColumn(Column),
      FReason(std::move(Reason)) {}

Programme ParseProgramme(std::string_view Text, const std::string& Source) {
  return Parser(Text, Source).Run();
}

void LoadProgrammeForms(Programme& Prog, const std::string& Folder) {
  // One read per file, however many steps name it.
  std::map<std::string, std::shared_ptr<const std::vector<uint8_t>>> Loaded;
  for (ProgrammeStep& Step : Prog.Steps) {
    if (!Step.Form || Step.Form->Bytes) continue;
    std::string Path = Step.Form->Path;
    if (Path[0] != '/' && !Folder.empty()) Path = Folder + "/" + Path;
    auto Found = Loaded.find(Path);
    if (Found == Loaded.end()) {
      const auto Fail = [&](const std::string& Why) {
        throw ProgrammeError(Prog.Source, Step.Form->Line, Step.Form->Column,
                             "form " + Quoted(Step.Form->Path) + ": " + Why);
      };
      std::vector<uint8_t> Bytes;
      std::string Why;
      if (Path == "-") Fail("standard input cannot be a form");
      if (!ReadWholeFile(Path, Bytes, Why)) Fail(Why);
      if (Bytes.empty()) Fail("the file is empty");
      try {
        TToneGen Check;
        ApplyForm(Bytes, Check);
      } catch (const std::exception& E) {
        Fail(std::string("not a stored tone generator form (") + E.what() + ")");
      }
      Found = Loaded
                  .emplace(Path, std::make_shared<const std::vector<uint8_t>>(std::move(Bytes)))
                  .first;
    }
    Step.Form->Bytes = Found->second;
  }
}

Programme LoadProgrammeFile(const std::string& Path) {
  std::vector<uint8_t> Bytes;
  std::string Why;
  const std::string Source = Path == "-" ? "standard input" : Path;
  if (!ReadWholeFile(Path, Bytes, Why)) throw ProgrammeError(Source, 0, 0, Why);
  Programme Prog =
      ParseProgramme(std::string_view(reinterpret_cast<const char*>(Bytes.data()), Bytes.size()),
                     Source);
  std::string Folder;
  if (Path != "-") {
    const std::size_t Slash = Path.rfind('/');
    Folder = Slash == std::string::npos ? "." : Path.substr(0, Slash == 0 ? 1 : Slash);
  }
  LoadProgrammeForms(Prog, Folder);
  return Prog;
}

Programme BuiltinProgramme(int32_t Minutes, TTGWave Waveform) {
  if (Minutes < 1 || Minutes > kMaxBuiltinMinutes)
    throw std::out_of_range("minutes must be 1.." + std::to_string(kMaxBuiltinMinutes));
  Programme Prog;
  Prog.Source = "built-in programme";
  for (const BuiltinStep& B : kBuiltinSteps) {
    ProgrammeStep Step;
    Step.Pitch = B.Nominal;
    for (char& C : Step.Pitch)
      if (C == ',') C = '.';
    // Clean steps play the nominal hertz; ClassicHertz cuts it to B.Frequency.
    std::from_chars(Step.Pitch.data(), Step.Pitch.data() + Step.Pitch.size(), Step.Frequency);
    Step.Length = std::chrono::minutes(Minutes);
    Step.Waveform = Waveform;
    Prog.Steps.push_back(std::move(Step));
  }
  return Prog;
}

bool StepUsesEnvelope(const ProgrammeStep& Step) { return Step.Form && Step.Form->Bytes; }

bool BuildStepImage(const ProgrammeStep& Step, TToneGen& Tone) {
  if (StepUsesEnvelope(Step))
    ApplyForm(*Step.Form->Bytes, Tone);
  else
    Tone.SetDuration(kStepImageMilliseconds);
  Tone.SetFrequency(ClassicHertz(Step));
  Tone.SetWaveform(Step.Waveform);
  Tone.SetLeftVolume(Step.LeftLevel);
  Tone.SetRightVolume(Step.RightLevel);
  Tone.SetLoop(LTrue);
  if (StepUsesEnvelope(Step))
    Tone.PrepareADSR();
  else
    Tone.Prepare();
  platform::sound::TWaveFormat Format;
  return Tone.GetDataBuffer() && platform::sound::ParseWaveImage(Tone.GetDataBuffer(), Format) &&
         Format.Frames > 0;
}

uint64_t StepFrames(const ProgrammeStep& Step, uint32_t SampleRate) {
  // Lengths are at most 1000 h in microseconds (3.6e12) and rates at most a
  // few 1e5, so the product fits 64 bits.
  return static_cast<uint64_t>(Step.Length.count()) * SampleRate / 1000000u;
}

std::array<uint8_t, 44> WaveFileHeader(const TToneGen& Tone, uint32_t DataBytes) {
  TWaveHeader Header{};
  // FillWaveHeader takes the size as a signed word and stores it unsigned.
  FillWaveHeader(Tone.Stereo(), Tone.Resolution() == tg16Bit ? LTrue : LFalse,
                 Tone.Quality() == tgHiQ ? LTrue : LFalse, Header,
                 static_cast<int32_t>(DataBytes));
  Header.RiffSize += DataBytes % 2;
  std::array<uint8_t, 44> Bytes{};
  detail::StoreWaveHeader(Header, Bytes.data());
  return Bytes;
}

std::chrono::microseconds TotalLength(const Programme& Prog) {
  std::chrono::microseconds Total{0};
  for (const ProgrammeStep& Step : Prog.Steps) Total += Step.Length;
  return Total;
}

}  // namespace tonegen
