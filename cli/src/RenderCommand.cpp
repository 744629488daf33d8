// tonegen render: the tone rendered clean into a file of any container,
// rate, width and length, or the component's own WAV image.
#include <iostream>

#include <tonegen/AudioFile.h>
#include <tonegen/CleanSettings.h>
#include <tonegen/ToneGen.h>

#include "AudioOutput.h"
#include "CliError.h"
#include "Commands.h"
#include "Messages.h"
#include "Output.h"
#include "Progress.h"
#include "Settings.h"
#include "SignalRender.h"

namespace tonegen::cli {
namespace {

// The options only the clean synthesis has, refused with classic.
const char* const kCleanOnly[] = {"type", "float", "no-dither", "gain", "fade", "limit"};

int RenderClean(const RenderArguments& Args, TToneGen& Tone, const OutputStops& Stops) {
  const ToneSettings& S = Args.Settings;
  RenderOptions Options = CleanOptions(S);
  Options.Envelope = Args.Envelope;
  SetCleanLength(S, Tone, Options);
  const engine::Format Tones = FormatFromSettings(Tone, Options);
  CheckCleanReach(S, Tones.Rate);
  engine::Voice Voice = VoiceFromSettings(Tone, Options);
  if (S.Noise) Voice.Waveform = *S.Noise;
  ApplyGain(Args.Level, Voice);
  const uint16_t Bits = S.Bits.value_or(Tones.Type == engine::SampleType::U8 ? 8 : 16);
  const AudioFileFormat File =
      FileFormatFor(Args.File, ContainerFor(Args.File, "-o", Args.Output), "-o", Args.Output,
                    Tones.Rate, static_cast<uint16_t>(Tones.Channels), Bits);
  // The exact tone unless a fade is asked for: then floats, faded before
  // they are quantised.
  const EdgeFade Fade = Args.Level.Fade
                            ? EdgeFade(FramesIn(*Args.Level.Fade, File.Rate),
                                       FramesIn(*Args.Level.Fade, File.Rate), Voice.LengthFrames)
                            : EdgeFade();
  engine::Format Rendered = SourceFormat(File);
  if (!Fade.Empty()) Rendered.Type = engine::SampleType::F32;
  engine::Renderer Renderer(Rendered);
  Renderer.Start(Voice);
  uint64_t At = 0;
  const AudioSource Source{Rendered.Type, [&](void* Out, std::size_t Frames) {
                             Renderer.Render(Out, Frames);
                             if (!Fade.Empty())
                               Fade.Apply(static_cast<float*>(Out), Frames, Rendered.Channels, At);
                             At += Frames;
                           }};
  ElapsedSpinner Spinner("rendering");
  return WriteAudioOutput(Args.Output, File, Voice.LengthFrames, Source, Stops);
}

}  // namespace

ToolArguments ParseRenderCommand(const Words& Args) {
  ArgParser P("tonegen render", "[settings] [--envelope] -o FILE",
              "Renders the tone into FILE (- for standard output): clean in any container,\n"
              "rate, width and length, or with --synthesis classic the component's own WAV\n"
              "image. The exact tone is written, starting and ending where the wave is,\n"
              "unless --fade is given.");
  P.Add({.Long = "output",
         .Short = 'o',
         .ValueName = "FILE",
         .Help = "the file to write, its container by its extension; - writes WAV (or --type) "
                 "to standard output"});
  P.Add({.Long = "envelope", .Help = "shape the tone with its attack/hold/decay/sustain/release"});
  AddSynthesisOption(P);
  AddAudioFileOptions(P);
  AddLevelOptions(P, "none by default: the exact tone");
  AddSignalOptions(P);
  P.SetEpilog(kWriteExitStatus);
  AddSettingOptions(P);
  ToolArguments Parsed;
  Parsed.Command = ToolCommand::Render;
  const ParsedArgs A = P.Parse(Args);
  RenderArguments R;
  const std::string* Out = A.Last("output");
  if (!Out) throw UsageError("render needs -o FILE (see 'tonegen render --help')");
  R.Output = *Out;
  R.Envelope = A.Has("envelope");
  Parsed.Quiet = A.Has("quiet");
  R.Synth = ParseSynthesis(A);
  R.Settings = ParseSettings(A, R.Synth);
  R.File = ParseAudioFileOptions(A);
  R.Level = ParseLevelOptions(A);
  R.Signal = ParseSignalOptions(A);
  if (R.Signal && R.Synth == Synthesis::Classic)
    throw UsageError("measurement signals are clean: leave out --synthesis classic");
  if (R.Synth == Synthesis::Classic) {
    CheckClassicSettings(R.Settings, "classic synthesis renders");
    for (const char* Option : kCleanOnly)
      if (A.Has(Option))
        throw UsageError(std::string("--") + Option +
                         ": classic synthesis renders the component's own WAV image only");
    if (ContainerFor(R.File, "-o", R.Output) != AudioContainer::Wav)
      throw UsageError("-o " + Quote(R.Output) +
                       ": classic synthesis renders the component's own WAV image only");
  } else {
    // Checked before any work where the settings say it all (a form may
    // bring its own rate and width): the reach, the container and widths.
    const AudioContainer Container = ContainerFor(R.File, "-o", R.Output);
    if (!R.Settings.FormPath) {
      const uint32_t Rate = R.Settings.Rate.value_or(FormatFromSettings(TToneGen()).Rate);
      CheckCleanReach(R.Settings, Rate);
      FileFormatFor(R.File, Container, "-o", R.Output, Rate, 1, R.Settings.Bits.value_or(16));
    }
  }
  Parsed.Details = std::move(R);
  return Parsed;
}

int RunRender(const RenderArguments& Args) {
  const std::string* Out = &Args.Output;
  CheckOutputPath("-o", *Out, true);
  const OutputStops Stops;

  TToneGen Tone;
  ApplySettings(Args.Settings, Tone, Warnings(), Args.Synth);
  if (Args.Signal) return RenderSignal(Args, Tone, Stops);
  if (Args.Synth == Synthesis::Clean) return RenderClean(Args, Tone, Stops);
  {
    ElapsedSpinner Spinner("rendering");
    if (Args.Envelope)
      Tone.PrepareADSR();
    else
      Tone.Prepare();
  }
  const uint8_t* Image = Tone.GetDataBuffer();
  if (!Image) throw CliError(kExitFailure, "could not build the tone (not enough memory)");

  // The same bytes ExportFile writes, with the system's reason on failure.
  return WriteOutput(*Out, Image, static_cast<std::size_t>(Tone.BufferSize()), Stops);
}

}  // namespace tonegen::cli
