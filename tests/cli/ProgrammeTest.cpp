// tonegen programme with the null sound backend: bad files, the schedule,
// exported bytes, signals and failed writes.
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <thread>

#include <platform/StoredForm.h>
#include <platform/Streams.h>
#include <platform/sound/WaveImage.h>
#include <tonegen/programme/Builtin.h>
#include <tonegen/programme/Files.h>
#include <tonegen/programme/Parse.h>
#include <tonegen/programme/Programme.h>
#include <tonegen/programme/Renderer.h>

#include "CliFixture.h"
#include "FileSizeLimit.h"

namespace clitest {
namespace {

using tonegen::Programme;
using tonegen::TToneGen;

// Gives one "path size" line per entry, where anything that is not a regular file counts as size
// 0. Two equal listings therefore mean the same names and sizes, not the same contents; a test
// that needs the contents has to read the files too.
std::vector<std::string> Listing(const std::filesystem::path& Dir) {
  std::vector<std::string> Names;
  for (const auto& E : std::filesystem::recursive_directory_iterator(Dir))
    Names.push_back(E.path().string() + " " +
                    std::to_string(E.is_regular_file() ? E.file_size() : 0));
  // Directory iteration has no defined order. Sorting makes two listings comparable with == and
  // lets a test pick an entry by index.
  std::sort(Names.begin(), Names.end());
  return Names;
}

// A stored form as text: 8-bit samples at 44100 Hz, with a partial.
std::string SmallForm() {
  TToneGen Tone;
  Tone.SetName("ToneGen1");
  Tone.SetResolution(tonegen::tg8Bit);
  Tone.SetQuality(tonegen::tgLoQ);
  // The form's own 200 ms gives way where a step states its length: the schedule test lists a step
  // using this form at 500 ms.
  Tone.SetDuration(200);
  Tone.SetAMParameter(tonegen::tgAMLevel1, 30, 2.0f, tonegen::tgSine);
  platform::TMemoryStream Stream;
  platform::WriteComponentText(Stream, Tone);
  // The stream's memory is raw bytes with no terminator to rely on, so the length is passed
  // explicitly.
  return std::string(reinterpret_cast<const char*>(Stream.Memory()),
                     static_cast<std::size_t>(Stream.Size()));
}

// Appends the low byte first, as RIFF requires, whatever the host's byte order: 44100 is 0xAC44
// and becomes 44 AC 00 00.
void Put32(std::string& Out, uint32_t V) {
  for (int i = 0; i < 4; ++i) Out += static_cast<char>((V >> (8 * i)) & 0xFF);
}
void Put16(std::string& Out, uint16_t V) {
  Out += static_cast<char>(V & 0xFF);
  Out += static_cast<char>(V >> 8);
}

// A programme's samples as the runner plays them: the renderer's frames,
// stereo 16 bit at the programme's rate. Format says which.
std::string Samples(const Programme& Prog, platform::sound::TWaveFormat& Format) {
  // The renderer gets the rate the programme itself asks for. Any forms must be loaded into Prog
  // before this, or the rate and sound would not be those the tool uses.
  tonegen::ProgrammeRenderer R(Prog, tonegen::ProgrammeRate(Prog));
  Format.SampleRate = R.Rate();
  Format.Channels = tonegen::kProgrammeChannels;
  Format.BitsPerSample = 16;
  // Two channels of two bytes each make a 4-byte frame; the buffer size below and the header
  // fields in WaveFile both depend on it.
  Format.BlockAlign = 4;
  std::string Out(static_cast<std::size_t>(R.TotalFrames()) * Format.BlockAlign, '\0');
  // One call has to deliver all the frames. A short count would leave the zero-filled tail in
  // place, so the count is checked here and not left to a confusing byte mismatch later.
  EXPECT_EQ(R.Render(reinterpret_cast<int16_t*>(Out.data()), R.TotalFrames()), R.TotalFrames());
  return Out;
}

// Step I alone, as --export-dir writes it.
std::string StepSamples(const Programme& Prog, std::size_t I, platform::sound::TWaveFormat& Format) {
  // The step goes into a fresh programme, so it has no neighbour to crossfade with and its rate is
  // worked out from this step alone.
  Programme One;
  One.Steps = {Prog.Steps[I]};
  return Samples(One, Format);
}

// A WAV file as a reader expects it, the header written out field by field.
std::string WaveFile(const platform::sound::TWaveFormat& F, const std::string& Data) {
  std::string Out = "RIFF";
  // The RIFF size leaves out its own first 8 bytes: 4 for "WAVE", 24 for the format chunk and 8
  // for the data chunk's heading make 36, then the samples and a pad byte if their count is odd.
  Put32(Out, static_cast<uint32_t>(36 + Data.size() + Data.size() % 2));
  Out += "WAVEfmt ";
  // 16 is the length of the format chunk's body for plain PCM, and the 1 after it is the PCM
  // format tag.
  Put32(Out, 16);
  Put16(Out, 1);
  Put16(Out, F.Channels);
  Put32(Out, F.SampleRate);
  Put32(Out, F.SampleRate * F.BlockAlign);
  Put16(Out, F.BlockAlign);
  Put16(Out, F.BitsPerSample);
  Out += "data";
  // The data size excludes the pad byte, while the RIFF size above includes it. For 3 bytes of
  // data this field says 3 and the RIFF size says 40.
  Put32(Out, static_cast<uint32_t>(Data.size()));
  Out += Data;
  if (Data.size() % 2) Out += '\0';
  return Out;
}

class ProgrammeTool : public CliTest {
 protected:
  // Returns the full path, so a test can write an input and name it on the command line in one
  // expression.
  std::string Write(const std::string& Name, const std::string& Text) {
    WriteFile(File(Name), Text);
    return File(Name);
  }
};

// One rejected programme: its text, and the part of the message that follows the path. Says begins
// with ":line:column:" when the fault has a place, and with ": " when it concerns the whole file.
struct BadFile {
  const char* Name;
  const char* Text;
  const char* Says;  // after "tonegen: FILE"
};
// GoogleTest finds this by argument lookup and prints the case's name when a test fails, in place
// of the struct's raw bytes.
void PrintTo(const BadFile& C, std::ostream* Os) { *Os << C.Name; }

class BadProgrammeFile : public ProgrammeTool, public ::testing::WithParamInterface<BadFile> {};

// Playing, listing and exporting must all refuse the file in the same words, which shows that the
// whole file is checked before any of them acts.
TEST_P(BadProgrammeFile, ExitsTwoNamingLineColumnAndReasonAndPlaysNothing) {
  const std::string Path = Write("p.txt", GetParam().Text);
  for (const char* Action : {"", "--list", "--export"}) {
    SCOPED_TRACE(Action);
    Args A{"programme", Path};
    // The empty action stands for plain playing and must add no argument, since an empty word
    // would reach the tool as an operand.
    if (*Action) A.push_back(Action);
    if (std::string(Action) == "--export") A.push_back(File("out.wav"));
    // Taken after p.txt is written, so a difference later can come only from the tool's run.
    const std::vector<std::string> Before = Listing(Work.path());
    const Result R = Tool(A);
    EXPECT_EQ(R.Exit, 2);
    EXPECT_EQ(R.Err, "tonegen: " + Path + GetParam().Says + "\n");
    EXPECT_EQ(R.Out, "");
    // Catches both an out.wav and any temporary file left under another name.
    EXPECT_EQ(Listing(Work.path()), Before);
  }
}

// Lines and columns count from 1, and a leading blank counts as a column: in " 880 sqare" the bad
// word starts at column 6. In LongNumber the five leading zeros are dropped first, leaving 45
// digits, of which the message shows 40.
INSTANTIATE_TEST_SUITE_P(
    Cli, BadProgrammeFile,
    ::testing::Values(
        BadFile{"Waveform", "default 1s\n440\n 880 sqare\n",
                ":3:6: unknown waveform 'sqare' (sine, square, triangle, sawtooth, noise, white, "
                "pink or brown)"},
        BadFile{"Frequency", "250000 3m\n",
                ":1:1: frequency 250000 is above 192000 (clean synthesis takes 1 Hz to below half "
                "the rate)"},
        BadFile{"Note", "440 1s\nC#5 1s\n", ":2:1: 'C#5' is not a frequency or a note name"},
        BadFile{"MissingForm", "440 1s form=bell.txt\n",
                ":1:8: form 'bell.txt': No such file or directory"},
        BadFile{"Empty", "", ": the programme has no steps"},
        // Leading zeros go before a long number is cut, not its digits.
        BadFile{"LeadingZeros", "0000000000000000000000000000000000004000000000000000001 1s\n",
                ":1:1: frequency 4000000000000000001 is above 192000 (clean synthesis takes 1 Hz "
                "to below half the rate)"},
        // A classic glide from a fraction: the glide is refused, not its pitch.
        BadFile{"ClassicGlide", "479.5..880 1s synthesis=classic\n",
                ":1:1: a glide needs synthesis=clean"},
        BadFile{"LongNumber", "00000123456789012345678901234567890123456789012345 1s\n",
                ":1:1: frequency 1234567890123456789012345678901234567890... (45 bytes) is above "
                "192000 (clean synthesis takes 1 Hz to below half the rate)"}));

TEST_F(ProgrammeTool, BadCommandLinesExitTwo) {
  // The programme is valid and lasts one second, so each refusal comes from the options. It is
  // also why --from 0:01 fails: the time given is exactly the end.
  const std::string Path = Write("p.txt", "440 1s\n");
  // Says is a std::string and not a literal because some messages contain a path known only at run
  // time.
  const struct {
    Args Words;
    std::string Says;
  } Cases[] = {
      {{"programme"}, "tonegen: no programme: give a FILE, - for standard input, or --builtin "
                      "(see 'tonegen programme --help')\n"},
      {{"programme", Path, "--builtin"}, "tonegen: give a programme FILE or --builtin, not both\n"},
      {{"programme", Path, "--minutes", "5"},
       "tonegen: --minutes needs --builtin (a file gives each step's length)\n"},
      {{"programme", "--builtin", "--minutes", "0"}, "tonegen: --minutes: 0 is not one of 1..60000\n"},
      {{"programme", Path, "--list", "--export", "x.wav"},
       "tonegen: --list, --convert, --export and --export-dir exclude each other; give one\n"},
      {{"programme", File("absent.txt")}, "tonegen: " + File("absent.txt") + ": No such file or directory\n"},
      {{"programme", Path, "--gain", "loud"},
       "tonegen: --gain: 'loud' is not a gain in dB (-100dB to +24dB)\n"},
      {{"programme", Path, "--repeat", "0"}, "tonegen: --repeat: 0 is not one of 1..1000000\n"},
      {{"programme", Path, "--synthesis", "fast"},
       "tonegen: --synthesis: 'fast' is not clean or classic\n"},
      {{"programme", Path, "--from", "2"}, "tonegen: --from '2': the programme has steps 1 to 1\n"},
      {{"programme", Path, "--from", "0:01"}, "tonegen: --from '0:01': the programme is over by then\n"},
  };
  for (const auto& C : Cases) {
    const Result R = Tool(C.Words);
    EXPECT_EQ(R.Exit, 2) << Joined(C.Words);
    EXPECT_EQ(R.Err, C.Says);
    EXPECT_EQ(R.Out, "");
  }
}

TEST_F(ProgrammeTool, ListShowsTheScheduleWithCleanFractionsAsWritten) {
  // Has to sit beside p.txt, because the programme names the form by a relative path.
  WriteFile(File("bell.txt"), SmallForm());
  // Step 1 takes both its length and waveform from the default line, step 2 overrides both, and
  // step 3 overrides only the length. The starts add up: 1.5 s, then 1.5 + 90 = 91.5 s, shown as
  // 1:31.500, and a total of 92 s.
  const std::string Path = Write("p.txt",
                                 "# notes, fractions, forms and a header line\n"
                                 "default 1.5s square\n"
                                 "2479.5\n"
                                 "O5C# 90s sine left=50\n"
                                 "N60 500ms form=bell.txt\n");
  const Result R = Tool({"programme", Path, "--list"});
  EXPECT_EQ(R.Exit, 0) << R.Err;
  EXPECT_EQ(R.Err, "");
  EXPECT_EQ(R.Out,
            "  Step  Frequency   Written     Waveform         Length         Start\n"
            "     1  2479.5 Hz   2479.5      square         0:01.500      0:00.000\n"
            "     2  1109 Hz     O5C#        sine           1:30.000      0:01.500\n"
            "     3  880 Hz      N60         square         0:00.500      1:31.500\n"
            "Total: 3 steps, 1:32.000\n");
}

TEST_F(ProgrammeTool, ListShowsWhatPlays) {
  // Columns as wide as a glide with a beat; --from shortens the first step,
  // --repeat's later passes come in one line, the total is what plays.
  const std::string Path = Write("p.txt",
                                 "440 1m\n"
                                 "440..880 2m glide=linear beat=10\n"
                                 "200 10m beat=4\n");
  // Only the first pass is shortened: 30 + 120 + 600 s is 12:30. The two later passes run whole at
  // 13:00 each, so the total is 12:30 + 26:00 = 38:30 over 9 steps.
  const Result R =
      Tool({"programme", Path, "--list", "--from", "0:30", "--repeat", "3", "--rate", "22050"});
  EXPECT_EQ(R.Exit, 0) << R.Err;
  EXPECT_EQ(R.Out,
            "  Step  Frequency            Written     Waveform     Length     Start\n"
            "     1  440 Hz               440         sine           0:30      0:00\n"
            "     2  440..880 Hz beat 10  440..880    sine           2:00      0:30\n"
            "     3  200 Hz beat 4        200         sine          10:00      2:30\n"
            "Then 2 more passes of steps 1 to 3, 13:00 each\n"
            "Rate: 22050 Hz\n"
            "Total: 9 steps, 38:30\n");
  // A bare number is a step and a value with a colon is a time. The step keeps its number 3 from
  // the file, while its start and the total count from where playing begins.
  const Result From = Tool({"programme", Path, "--list", "--from", "3"});
  EXPECT_EQ(From.Exit, 0) << From.Err;
  EXPECT_EQ(From.Out,
            "  Step  Frequency      Written     Waveform     Length     Start\n"
            "     3  200 Hz beat 4  200         sine          10:00      0:00\n"
            "Total: 1 step, 10:00\n");
}

TEST_F(ProgrammeTool, MemoryRunningOutIsAFailureNotBadInput) {
#if defined(__SANITIZE_ADDRESS__)
  // GTEST_SKIP returns from the test at once, so nothing below runs in such a build.
  GTEST_SKIP() << "a sanitized process cannot run under an address space limit";
#endif
#if defined(ONDAVEX_TOOL_EMULATED)
  GTEST_SKIP() << "the limit would hold the emulator too, which maps 128 MiB for its own code";
#endif
  // A 15 MiB form under a 64 MiB address space: whatever allocation fails,
  // the form is not called bad and the exit is 1.
  std::string Form = "object ToneGen1: TToneGen\n";
  while (Form.size() < (15u << 20)) Form += "  Tag = 0\n";
  // Written by the test process, which the address space limit does not cover; prlimit applies it
  // to the tool alone.
  WriteFile(File("big.txt"), Form + "end\n");
  const std::string Path = Write("p.txt", "440 1s form=big.txt\n");
  // 67108864 is 64 MiB. The tool is started through a shell here, so the paths are quoted and its
  // error text goes to a file that is read back afterwards.
  const std::string Command = "prlimit --as=67108864 " TONEGEN_TOOL " programme '" + Path +
                              "' --list >/dev/null 2>'" + File("err.txt") + "'";
  // std::system returns a wait status, not an exit code, so it must be taken apart with the W
  // macros. The exact 1 matters, as bad input would give 2.
  const int Status = std::system(Command.c_str());
  ASSERT_TRUE(WIFEXITED(Status));
  EXPECT_EQ(WEXITSTATUS(Status), 1);
  EXPECT_EQ(ReadFile(File("err.txt")), "tonegen: out of memory\n");
}

TEST_F(ProgrammeTool, StandardInputIsCappedLikeFiles) {
  // One byte over the limit, the smallest size that must be refused.
  const std::string Big = Write("big.txt", std::string((16u << 20) + 1, '#'));
  // The second argument is the file the tool reads as its standard input.
  const Result R = Tool({"programme", "-", "--list"}, Big);
  EXPECT_EQ(R.Exit, 2);
  EXPECT_EQ(R.Err, "tonegen: standard input: the input is larger than 16 MiB\n");
  EXPECT_EQ(R.Out, "");
}

TEST_F(ProgrammeTool, HelpExampleIsAProgramme) {
  const Result Help = Tool({"programme", "--help"});
  ASSERT_EQ(Help.Exit, 0) << Help.Err;
  const std::size_t From = Help.Out.find("  # relaxation\n");
  // The example ends at the first blank line after its opening comment.
  const std::size_t To = Help.Out.find("\n\n", From);
  ASSERT_NE(From, std::string::npos);
  // The + 1 keeps the last line's newline. The check on From has to come first, since substr
  // throws when it starts at npos.
  std::string Example = Help.Out.substr(From, To - From + 1);
  // Placed next to help.txt so that a step with form=bell.txt can load it.
  WriteFile(File("bell.txt"), SmallForm());
  const Result R = Tool({"programme", Write("help.txt", Example), "--list"});
  EXPECT_EQ(R.Exit, 0) << R.Err;
}

TEST_F(ProgrammeTool, BuiltinListHasTheTwentyStepsOfTheGivenMinutes) {
  const Result R = Tool({"programme", "--builtin", "--minutes", "5", "--list"});
  ASSERT_EQ(R.Exit, 0) << R.Err;
  std::istringstream Lines(R.Out);
  std::string Line;
  std::getline(Lines, Line);  // the heading
  for (std::size_t i = 0; i < tonegen::kBuiltinSteps.size(); ++i) {
    ASSERT_TRUE(std::getline(Lines, Line));
    // Splitting at blanks works because no column of these rows holds a blank of its own; "Hz" is
    // read as a separate word.
    std::istringstream Words(Line);
    std::string Step, Hz, Unit, Written, Wave, Length, Start;
    Words >> Step >> Hz >> Unit >> Written >> Wave >> Length >> Start;
    EXPECT_EQ(Step, std::to_string(i + 1));
    // The table may write a fraction with a comma where the listing prints a point, so the comma
    // is replaced before comparing.
    std::string Nominal = tonegen::kBuiltinSteps[i].Nominal;
    std::replace(Nominal.begin(), Nominal.end(), ',', '.');
    EXPECT_EQ(Hz, std::to_string(tonegen::kBuiltinSteps[i].Frequency));  // classic: whole hertz
    EXPECT_EQ(Written, Nominal);
    EXPECT_EQ(Wave, "square");
    EXPECT_EQ(Length, "5:00");
    // Starts are 5 minutes apart. Step 12 begins at 55:00 and step 14 at 1:05:00, with the minutes
    // padded to two digits once there is an hour. The fixed "1:" is enough because the last start
    // is 95 minutes.
    const std::size_t Minutes = i * 5;
    EXPECT_EQ(Start, Minutes >= 60 ? "1:" + std::string(Minutes % 60 < 10 ? "0" : "") +
                                         std::to_string(Minutes % 60) + ":00"
                                   : std::to_string(Minutes) + ":00");
  }
  ASSERT_TRUE(std::getline(Lines, Line));
  EXPECT_EQ(Line, "Total: 20 steps, 1:40:00");
}

TEST_F(ProgrammeTool, ExportIsWhatPlays) {
  // Classic steps from a form at 44100 Hz: the file is the runner's frames
  // at that rate, stereo 16 bit, steps joined by their crossfades.
  WriteFile(File("bell.txt"), SmallForm());
  // Lengths that do not all fall on whole frames at 44100 Hz: 11 ms is 485.1 frames and 99 ms is
  // 4365.9. They are cut to 485 and 4365 separately, as the size check below expects.
  const std::string Text = "default form=bell.txt\n1000 0.25s sine\n2000 11ms square\nO5A 99ms\n";
  const std::string Path = Write("p.prog", Text);
  const Result R = Tool({"programme", Path, "--export", File("out.wav")});
  ASSERT_EQ(R.Exit, 0) << R.Err;
  EXPECT_EQ(R.Out, "");

  Programme Prog = tonegen::ParseProgramme(Text, "p.prog");
  // Parsing leaves the forms to this separate step, which needs the directory their names are
  // relative to. It must precede Samples, because the form decides the rate.
  tonegen::LoadProgrammeForms(Prog, Work.path().string());
  platform::sound::TWaveFormat Format;
  const std::string Data = Samples(Prog, Format);
  EXPECT_EQ(Format.SampleRate, 44100u);
  // The total is the plain sum of the steps' frames, so the crossfades neither lengthen nor
  // shorten the programme.
  EXPECT_EQ(Data.size(), (11025u + 485u + 4365u) * 4);
  const std::string Expected = WaveFile(Format, Data);
  const std::string Got = ReadFile(File("out.wav"));
  // Size first, as a mismatch there is readable; the bytes are then compared inside EXPECT_TRUE so
  // that a failure does not print the whole binary.
  ASSERT_EQ(Got.size(), Expected.size());
  EXPECT_TRUE(Got == Expected);

  // One file per step, each the step's frames on their own.
  const Result Dir = Tool({"programme", Path, "--export-dir", File("steps")});
  ASSERT_EQ(Dir.Exit, 0) << Dir.Err;
  // Names carry the step's number and its frequency, not the text as written: O5A becomes 880Hz.
  const char* Names[] = {"01-1000Hz.wav", "02-2000Hz.wav", "03-880Hz.wav"};
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(Names[i]);
    // WaveFile takes Format by reference, and StepSamples has filled it in by the time WaveFile's
    // body runs, so the header describes this step.
    EXPECT_TRUE(ReadFile(File("steps/") + Names[i]) == WaveFile(Format, StepSamples(Prog, i, Format)));
  }
  EXPECT_EQ(Listing(File("steps")).size(), 3u);
}

TEST_F(ProgrammeTool, FailedWriteExitsOneAndLeavesNoFile) {
  // 96044 and 384044 bytes as files of their own, 480044 as one.
  const std::string Path = Write("p.txt", "440 0.5s\n880 2s\n");
  // Also the reference for the second run, so neither the first step's finished file nor the new
  // directory may remain after that failure.
  const std::vector<std::string> Before = Listing(Work.path());
  Result R;
  {
    testsupport::FileSizeLimit Limit(200000);
    R = Tool({"programme", Path, "--export", File("out.wav")});
  }
  EXPECT_EQ(R.Exit, 1);
  EXPECT_EQ(R.Err, "tonegen: cannot write '" + File("out.wav") + "': File too large\n");
  EXPECT_EQ(Listing(Work.path()), Before);

  {
    testsupport::FileSizeLimit Limit(200000);  // the first step's file fits, the second not
    R = Tool({"programme", Path, "--export-dir", File("steps")});
  }
  EXPECT_EQ(R.Exit, 1);
  EXPECT_EQ(R.Err, "tonegen: cannot write '" + File("steps/02-880Hz.wav") + "': File too large\n");
  EXPECT_EQ(Listing(Work.path()), Before);
}

TEST_F(ProgrammeTool, ExportDirThatFailsPartwayLeavesEveryOldFile) {
  // Five old files; the new export's fourth step does not fit (a full
  // disk at step 4): not one old file may change, nothing may be left over.
  const std::string Old = Write("old.txt", "440 0.1s\n550 0.1s\n660 0.1s\n770 0.1s\n880 0.1s\n");
  ASSERT_EQ(Tool({"programme", Old, "--export-dir", File("steps")}).Exit, 0);
  // Pairs each listing entry with the file's bytes, since a rewritten file of equal size would
  // pass a listing alone. Cutting at the last blank removes the size even if the path contains
  // blanks.
  const auto Contents = [&] {
    std::vector<std::string> All;
    for (const std::string& Entry : Listing(File("steps")))
      All.push_back(Entry + " " + ReadFile(Entry.substr(0, Entry.rfind(' '))));
    return All;
  };
  const std::vector<std::string> Before = Contents();
  ASSERT_EQ(Before.size(), 5u);
  // The same step numbers and frequencies as before give the same five file names, so this export
  // would replace the old files. Steps of 0.2 s make 38444 bytes and fit under the limit; step 4
  // needs 384044.
  const std::string New =
      Write("new.txt", "440 0.2s\n550 0.2s\n660 0.2s\n770 2s\n880 0.2s square\n");
  Result R;
  {
    testsupport::FileSizeLimit Limit(200000);
    R = Tool({"programme", New, "--export-dir", File("steps")});
  }
  EXPECT_EQ(R.Exit, 1);
  EXPECT_EQ(R.Err, "tonegen: cannot write '" + File("steps/04-770Hz.wav") + "': File too large\n");
  EXPECT_EQ(Contents(), Before);

  // With room, every file is the new one and nothing else is there.
  R = Tool({"programme", New, "--export-dir", File("steps")});
  ASSERT_EQ(R.Exit, 0) << R.Err;
  const std::vector<std::string> After = Listing(File("steps"));
  ASSERT_EQ(After.size(), 5u);
  // Index 3 is step 4, because the two-digit prefix makes sorted order step order.
  EXPECT_EQ(After[3], File("steps/04-770Hz.wav") + " " + std::to_string(2 * 48000 * 4 + 44));

  // An old file that is a link is refused, not written through.
  std::filesystem::remove(File("steps/01-440Hz.wav"));
  // The link points to a file that does not exist, so writing through it would create
  // elsewhere.wav, which the last check would notice.
  std::filesystem::create_symlink(File("elsewhere.wav"), File("steps/01-440Hz.wav"));
  // The dangling link is listed with size 0, so a real WAV file put in its place would change the
  // listing.
  const std::vector<std::string> Linked = Listing(File("steps"));
  R = Tool({"programme", New, "--export-dir", File("steps")});
  EXPECT_EQ(R.Exit, 1);
  EXPECT_EQ(R.Err, "tonegen: cannot replace '" + File("steps/01-440Hz.wav") +
                       "': it is a symbolic link\n");
  EXPECT_EQ(Listing(File("steps")), Linked);
  EXPECT_FALSE(std::filesystem::exists(File("elsewhere.wav")));
}

TEST_F(ProgrammeTool, ASchedulePlaysAndConvertsToTextThatExportsTheSame) {
  // A file ending in .sbg is a binaural schedule: it exports, --convert
  // prints programme text that exports the same bytes, and what cannot play
  // is refused by line with nothing written.
  const std::string Schedule = Write("s.sbg",
                                     "-SE\n"
                                     "a: pink/20 200+4/30\n"
                                     "b: 300@8/30\n"
                                     "NOW a\n"
                                     "+00:01 == b\n"
                                     "+00:02 off\n");
  // Both exports state the same rate, as the bytes could not match otherwise.
  ASSERT_EQ(Tool({"programme", Schedule, "--export", File("s.wav"), "--rate", "8000"}).Exit, 0);
  const Result Text = Tool({"programme", Schedule, "--convert"});
  ASSERT_EQ(Text.Exit, 0) << Text.Err;
  // The new name does not end in .sbg, so the text is read as a programme and not as a schedule.
  const std::string Converted = Write("s.txt", Text.Out);
  const Result Back = Tool({"programme", Converted, "--export", File("t.wav"), "--rate", "8000"});
  ASSERT_EQ(Back.Exit, 0) << Back.Err;
  // Rules out two missing or cut files that happen to be equal: 150 s at 8000 frames of 4 bytes,
  // plus the header.
  EXPECT_EQ(ReadFile(File("s.wav")).size(), 44u + 150u * 8000 * 4);
  EXPECT_TRUE(ReadFile(File("s.wav")) == ReadFile(File("t.wav")));

  // "a: 200+4/30 " takes up 12 columns, which puts the refused word at column 13.
  const std::string Bad = Write("bad.sbg", "a: 200+4/30 mix/70\nNOW a\n+00:01 off\n");
  const std::vector<std::string> Before = Listing(Work.path());
  const Result R = Tool({"programme", Bad, "--export", File("bad.wav")});
  EXPECT_EQ(R.Exit, 2);
  EXPECT_EQ(R.Err, "tonegen: " + Bad +
                       ":1:13: 'mix/70': mixes in a soundtrack, and this player has no sound input\n");
  EXPECT_EQ(Listing(Work.path()), Before);
}

TEST_F(ProgrammeTool, NotOnATerminalOneLinePerStepAndALastLine) {
  const std::string Path = Write("p.txt", "440 50ms\n880 0.1s square\nN60 1m\n");
  ToolRun Run({"programme", "-"}, Capture.path().string(), Path);
  // The last step is long: stop it once it has begun.
  const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // If step 3 never shows up, the loop gives up after 30 s and the signal is still sent, so the
  // test fails on the output instead of waiting for ever.
  while (Run.OutSoFar().find("step 3") == std::string::npos &&
         std::chrono::steady_clock::now() < Deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ::kill(Run.Pid(), SIGINT);
  const Result R = Run.Finish();
  // 128 + 2, the number of SIGINT.
  EXPECT_EQ(R.Exit, 130);
  EXPECT_EQ(R.Out,
            "step 1 of 3: 440 Hz sine, 0:00.050\n"
            "step 2 of 3: 880 Hz square, 0:00.100\n"
            "step 3 of 3: 880 Hz sine, 1:00\n"
            "programme stopped at step 3 of 3 by signal 2\n");
  EXPECT_EQ(R.Err, "");

  const Result Done = Tool({"programme", Write("short.txt", "440 20ms\n")});
  EXPECT_EQ(Done.Exit, 0);
  // The closing total is in whole seconds rounded up, so 20 ms reads 0:01.
  EXPECT_EQ(Done.Out, "step 1 of 1: 440 Hz sine, 0:00.020\nprogramme done: 1 step, 0:01\n");
}

class ProgrammeSignal : public ProgrammeTool, public ::testing::WithParamInterface<int> {};

TEST_P(ProgrammeSignal, StopsAtOnceWithItsExitCode) {
  // One run plays and the other writes files, so both must notice the signal. Twenty steps of an
  // hour each keep the export busy well past the moment the signal arrives.
  for (const Args& A : {Args{"programme", "--builtin"},
                        Args{"programme", "--builtin", "--minutes", "60", "--export-dir",
                             File("steps")}}) {
    SCOPED_TRACE(A.back());
    ToolRun Run(A, Capture.path().string());
    // Gives the tool time to start and begin its work, so the signal interrupts playing or writing
    // and not the start-up.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // Read before the signal goes out, so the two seconds cover its delivery, the clean-up and the
    // exit.
    const auto Sent = std::chrono::steady_clock::now();
    ::kill(Run.Pid(), GetParam());
    const Result R = Run.Finish();
    EXPECT_EQ(R.Exit, 128 + GetParam()) << R.Err;
    EXPECT_LT(std::chrono::steady_clock::now() - Sent, std::chrono::seconds(2));
  }
  // An interrupted export leaves no part of a file.
  EXPECT_TRUE(!std::filesystem::exists(File("steps")) || std::filesystem::is_empty(File("steps")));
}

// The expected exit codes are 130 for SIGINT and 143 for SIGTERM.
INSTANTIATE_TEST_SUITE_P(Cli, ProgrammeSignal, ::testing::Values(SIGINT, SIGTERM));

}  // namespace
}  // namespace clitest
