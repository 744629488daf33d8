// Binaural schedules (.sbg): three schedules played and measured as their
// documentation says they sound (tone-sets and their ears, slides, noise and
// pulses), what cannot be played refused by line, and the bounds.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include <tonegen/programme/Parse.h>
#include <tonegen/programme/Renderer.h>
#include <tonegen/programme/Sbg.h>

#include "Spectrum.h"

namespace {

using namespace tonegen;

constexpr uint32_t kRate = 8000;

struct Sound {
  std::vector<double> Left, Right;
  double Seconds(std::size_t Frame) const { return static_cast<double>(Frame) / kRate; }
};

Sound Play(const std::string& Schedule) {
  const Programme Prog = ParseSbg(Schedule, "s.sbg");
  ProgrammeRenderer R(Prog, kRate);
  std::vector<int16_t> Frames(static_cast<std::size_t>(R.TotalFrames()) * kProgrammeChannels);
  EXPECT_EQ(R.Render(Frames.data(), R.TotalFrames()), R.TotalFrames());
  Sound S;
  for (std::size_t i = 0; i < Frames.size(); i += 2) {
    S.Left.push_back(Frames[i] / 32768.0);
    S.Right.push_back(Frames[i + 1] / 32768.0);
  }
  return S;
}

// Samples from Seconds on, a power of two of them.
std::vector<double> At(const std::vector<double>& Channel, double Seconds, std::size_t Count) {
  const auto From = static_cast<std::size_t>(Seconds * kRate);
  return {Channel.begin() + static_cast<std::ptrdiff_t>(From),
          Channel.begin() + static_cast<std::ptrdiff_t>(From + Count)};
}

double Rms(const std::vector<double>& X) {
  double Sum = 0;
  for (const double V : X) Sum += V * V;
  return std::sqrt(Sum / static_cast<double>(X.size()));
}

double Db(double Ratio) { return 20 * std::log10(Ratio); }

// The largest step from one sample to the next: a click shows as a jump.
double LargestStep(const std::vector<double>& X) {
  double Most = 0;
  for (std::size_t i = 1; i < X.size(); ++i) Most = std::max(Most, std::abs(X[i] - X[i - 1]));
  return Most;
}

TEST(SbgSchedule, ABinauralToneOverPinkNoiseAtItsLevelsEachEarItsSide) {
  // 200+10/40: the left ear 205 Hz, the right 195 Hz, each at 0.4 of full
  // scale, over pink noise at 0.2; 300-8/30: the left 296 Hz, the right 304.
  // Each tone-set fades in or out over 30 s either side of its time.
  const Sound S = Play(
      "## two tone-sets and their ears\n"
      "-SE\n"
      "alpha: pink/20 200+10/40\n"
      "beta: 300-8/30\n"
      "NOW alpha\n"
      "+00:02 beta\n"
      "+00:04 off\n");
  ASSERT_EQ(S.Left.size(), 270u * kRate);  // 4:30: the fade into 'off' ends 30 s after it
  constexpr std::size_t kN = 1 << 16;
  for (const bool Left : {true, false}) {
    SCOPED_TRACE(Left ? "left" : "right");
    const std::vector<double>& Ear = Left ? S.Left : S.Right;
    const std::vector<double> Alpha = spectrum::powerSpectrum(At(Ear, 45, kN));
    EXPECT_NEAR(spectrum::peakHertz(Alpha, kRate), Left ? 205 : 195, 0.05);
    EXPECT_NEAR(Db(spectrum::toneAmplitude(Alpha, kRate, Left ? 205 : 195)), Db(0.4), 0.1);
    EXPECT_LT(spectrum::toneAmplitude(Alpha, kRate, Left ? 195 : 205), 0.004);  // not the other ear's
    // The noise is there, and pink: the same power each octave, so half
    // the density an octave up.
    spectrum::Welch Noise(kRate, 4096);
    Noise.add(At(Ear, 35, 8 * kN));
    const double Low = Noise.bandDensity(1000, 1500), High = Noise.bandDensity(2000, 3000);
    EXPECT_NEAR(10 * std::log10(Low / High), 3.0, 1.0);

    const std::vector<double> Beta = spectrum::powerSpectrum(At(Ear, 165, kN));
    EXPECT_NEAR(spectrum::peakHertz(Beta, kRate), Left ? 296 : 304, 0.05);
    EXPECT_NEAR(Db(spectrum::toneAmplitude(Beta, kRate, Left ? 296 : 304)), Db(0.3), 0.1);
    spectrum::Welch Quiet(kRate, 4096);
    Quiet.add(At(Ear, 165, kN));
    EXPECT_LT(Quiet.bandDensity(1000, 1500), Noise.bandDensity(1000, 1500) / 1000);  // no noise

    // In from silence, out to silence.
    EXPECT_LT(Rms(At(Ear, 0, 800)), Rms(At(Ear, 45, 800)) / 100);
    EXPECT_LT(Rms(At(Ear, 269.5, 4000)), Rms(At(Ear, 165, 4000)) / 100);
    EXPECT_LT(Rms(At(Ear, 269.99, 80)), 1e-4);
  }
}

TEST(SbgSchedule, ASlideMovesEachEarOverThePeriodWithoutAClick) {
  // '==' on both lines and '->': the whole first minute slides from
  // 200+4 (202 | 198 Hz) to 300+10 (305 | 295 Hz); then 300+10 holds.
  const Sound S = Play(
      "a: 200+4/30\n"
      "b: 300+10/30\n"
      "NOW == a ->\n"
      "+00:01 == b\n"
      "+00:02 off\n");
  ASSERT_EQ(S.Left.size(), 150u * kRate);
  constexpr std::size_t kN = 1 << 11;  // a quarter second: the slide moves 0.4 Hz in it
  const auto Hertz = [&](const std::vector<double>& Ear, double Seconds) {
    return spectrum::peakHertz(spectrum::powerSpectrum(At(Ear, Seconds - 0.128, kN)), kRate);
  };
  for (const double T : {15.0, 30.0, 45.0}) {
    SCOPED_TRACE(T);
    EXPECT_NEAR(Hertz(S.Left, T), 202 + (305 - 202) * T / 60, 1.0);
    EXPECT_NEAR(Hertz(S.Right, T), 198 + (295 - 198) * T / 60, 1.0);
  }
  EXPECT_NEAR(Hertz(S.Left, 75), 305, 0.5);
  EXPECT_NEAR(Hertz(S.Right, 75), 295, 0.5);
  // No jump where the slide meets the held tone-set: a 305 Hz sine at 0.3
  // moves at most 0.3 * 2 pi 305 / 8000 = 0.072 a sample.
  EXPECT_LT(LargestStep(At(S.Left, 59, 2 * kRate)), 0.08);
  EXPECT_LT(LargestStep(At(S.Right, 59, 2 * kRate)), 0.08);
}

TEST(SbgSchedule, AnIsochronicPulseThenBrownNoise) {
  // 400@10/40: a 400 Hz tone pulsed 10 times a second, with white noise;
  // then brown noise alone, falling 6 dB an octave.
  const Sound S = Play(
      "iso: 400@10/40 white/2\n"
      "deep: brown/40\n"
      "NOW iso\n"
      "+00:01:30 deep\n"
      "+00:03 off\n");
  // The pulse rate: the tone's envelope, averaged over 5 ms (two periods
  // of its 800 Hz square), has its strongest beat at 10 Hz.
  const std::vector<double> Tone = At(S.Left, 35, 40 * 8192);
  std::vector<double> Envelope;
  for (std::size_t i = 0; i + 40 <= Tone.size(); i += 40) {
    double Sum = 0;
    for (std::size_t j = i; j < i + 40; ++j) Sum += Tone[j] * Tone[j];
    Envelope.push_back(Sum / 40);
  }
  double Mean = 0;
  for (const double E : Envelope) Mean += E;
  Mean /= static_cast<double>(Envelope.size());
  for (double& E : Envelope) E -= Mean;
  EXPECT_NEAR(spectrum::peakHertz(spectrum::powerSpectrum(Envelope), kRate / 40.0), 10, 0.01);
  EXPECT_NEAR(spectrum::peakHertz(spectrum::powerSpectrum(At(S.Right, 35, 1 << 16)), kRate), 400, 0.05);

  spectrum::Welch Brown(kRate, 4096);
  Brown.add(At(S.Right, 125, 1 << 18));
  const double Drop = 10 * std::log10(Brown.bandDensity(200, 300) / Brown.bandDensity(800, 1200));
  EXPECT_NEAR(Drop, 12, 2.5);  // two octaves
  EXPECT_LT(spectrum::toneAmplitude(spectrum::powerSpectrum(At(S.Right, 125, 1 << 16)), kRate, 400),
            0.002);
}

TEST(SbgSchedule, WhatCannotPlayIsRefusedByLineAndColumn) {
  const struct {
    const char* Text;
    const char* Says;
  } Cases[] = {
      {"x: pink/10 mix/80\nNOW x\n+00:01 off\n",
       "s.sbg:1:12: 'mix/80': mixes in a soundtrack, and this player has no sound input"},
      {"-SE\n-m river.ogg\n", "s.sbg:2:2: -m mixes in a soundtrack, and this player has no sound input"},
      {"x: bell+400/20\n", "s.sbg:1:4: 'bell+400/20': bell sounds are not played here"},
      {"x: spin:300+4/20\n", "s.sbg:1:4: 'spin:300+4/20': spinning noise is not played here"},
      {"-T 14:00\n", "s.sbg:1:2: -T starts at a clock time; this player plays from the first "
                     "time line (use --from)"},
      {"x: 200+10/20\nNOW x\n+00:01 y\n", "s.sbg:3:8: no tone-set or block is named 'y'"},
      {"x: 200+10/20\nNOW x\n", "s.sbg:2:1: the schedule never ends: its last tone-set 'x' plays "
                                "on (end it with a silent tone-set such as 'off', or give -L)"},
      {"x: 200+10/20\nNOW+00:10 x\nNOW+00:05 off\n",
       "s.sbg:3:1: the time comes before the time line before it (times go in order)"},
      {"x: 200+10/20\nNOW x\n12:00 off\n",
       "s.sbg:3:1: NOW and clock times in one schedule depend on when it starts; use one kind"},
      {"x: 1+4/20\n", "s.sbg:1:4: '1+4/20': its tones (-1 to 3 Hz) lie outside 1 to 192000 Hz"},
      {"x: 200+4/120\n", "s.sbg:1:4: '200+4/120': the amplitude is not a number of 0 to 100"},
      {"x: 100+1/5 200+1/5 300+1/5 400+1/5 500+1/5\nNOW x\n+00:01 off\n",
       "s.sbg:2:1: tone-set 'x' sounds 10 voices; this player plays at most 8 at once"},
      {"b: {\n  +00:00 b\n}\nNOW b\n", "s.sbg:2:10: block 'b' calls itself"},
      {"b: {\n  00:10 off\n}\n",
       "s.sbg:2:3: a block's times are relative (+hh:mm): it is played at the time that calls it"},
      {"x: 200+4/20\nNOW x ->\n", "s.sbg:2:1: the schedule never ends: its last tone-set 'x' plays "
                                  "on (end it with a silent tone-set such as 'off', or give -L)"},
      {"NOW 25:00 x\n", "s.sbg:1:5: '25:00' is not a name"},
      {"x: 200/10\nNOW >< x\n", "s.sbg:2:5: '><' is not a fade mark pair (first <, - or =; then >, - or =)"},
      {"", "s.sbg: the schedule has no time lines"},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Text);
    try {
      ParseSbg(C.Text, "s.sbg");
      ADD_FAILURE() << "read";
    } catch (const ProgrammeError& E) {
      EXPECT_EQ(std::string(E.what()), C.Says);
    }
  }
}

TEST(SbgSchedule, BlocksExpandWithinTheBound) {
  // A block of blocks plays at the times it is called...
  const Programme Prog = ParseSbg(
      "x: 200+4/20\n"
      "y: 300/20\n"
      "pair: {\n  +00:00 x\n  +00:02 y\n}\n"
      "twice: {\n  +00:00 pair\n  +00:04 pair\n}\n"
      "NOW twice\n"
      "+00:08 off\n",
      "s.sbg");
  std::chrono::microseconds Total{0};
  for (const ProgrammeStep& Step : Prog.Steps) Total += Step.Length;
  EXPECT_EQ(Total, std::chrono::microseconds(std::chrono::seconds(8 * 60 + 30)));
  // ...and a block that would expand past the bound is refused, not built.
  // Ten calls a level, each level's calls spaced past the one below's span.
  const auto Time = [](long long Seconds) {
    char Text[32];
    std::snprintf(Text, sizeof Text, "+%lld:%02lld:%02lld", Seconds / 3600, Seconds / 60 % 60,
                  Seconds % 60);
    return std::string(Text);
  };
  std::string Nested = "x: 200/10\nb0: {\n";
  for (int i = 0; i < 10; ++i) Nested += "  " + Time(i) + " x\n";
  Nested += "}\n";
  long long Spacing = 10;
  for (int Level = 1; Level <= 7; ++Level, Spacing *= 10) {
    Nested += "b" + std::to_string(Level) + ": {\n";
    for (int i = 0; i < 10; ++i)
      Nested += "  " + Time(i * Spacing) + " b" + std::to_string(Level - 1) + "\n";
    Nested += "}\n";
  }
  Nested += "NOW b7\n";
  try {
    ParseSbg(Nested, "s.sbg");
    ADD_FAILURE() << "read";
  } catch (const ProgrammeError& E) {
    EXPECT_NE(std::string(E.what()).find("more than 1000000 time lines"), std::string::npos)
        << E.what();
  }
}

TEST(SbgSchedule, ItsProgrammeTextReadsBackAsTheSameSound) {
  const char* Schedule =
      "a: pink/20 200+4/30 300@8/10\n"
      "b: pink/20 300-10/30 square:100/5\n"
      "NOW == a ->\n"
      "+00:01 == b\n"
      "+00:02 <> a\n"
      "+00:03 off\n";
  const Programme Prog = ParseSbg(Schedule, "s.sbg");
  const Programme Back = ParseProgramme(ProgrammeText(Prog), "back.txt");
  ProgrammeRenderer A(Prog, kRate), B(Back, kRate);
  ASSERT_EQ(A.TotalFrames(), B.TotalFrames());
  std::vector<int16_t> FramesA(static_cast<std::size_t>(A.TotalFrames()) * 2), FramesB(FramesA.size());
  A.Render(FramesA.data(), A.TotalFrames());
  B.Render(FramesB.data(), B.TotalFrames());
  EXPECT_TRUE(FramesA == FramesB);
}

}  // namespace
