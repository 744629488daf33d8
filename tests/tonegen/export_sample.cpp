// Writes one image per format for the outside readers' check:
// export_sample DIR writes DIR/<bits>-<rate>-<channels>.wav.
#include <cstdio>
#include <string>

#include "tonegen/ToneGen.h"

using namespace tonegen;

// Writes eight enveloped images into the given directory, one for each combination of two widths,
// two rates and mono or stereo. Every pass sets up a fresh component, builds it with PrepareADSR
// and then exports it. The exit code is 2 for a wrong argument count and 1 at the first failed
// export, which leaves earlier files in place.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: export_sample DIR\n");
    return 2;
  }
  const std::string dir = argv[1];
  for (TTGResolution res : {tg16Bit, tg8Bit})
    for (TTGQuality q : {tgHiQ, tgLoQ})
      for (LongBool stereo : {LFalse, LTrue}) {
        TToneGen t;
        t.SetResolution(res);
        t.SetQuality(q);
        t.SetStereo(stereo);
        t.SetDuration(15);  // odd data size at 16 bits and 44100
        t.SetWaveform(tgTriangle);
        t.SetAMParameter(tgAMLevel2, 30, 3.0f, tgNoise);
        t.PrepareADSR();
        const std::string name = dir + "/" + (res == tg16Bit ? "16" : "8") + "-" +
                                 (q == tgHiQ ? "96000" : "44100") + "-" +
                                 (stereo ? "2" : "1") + ".wav";
        if (!t.ExportFile(name)) {
          std::fprintf(stderr, "export_sample: cannot write %s\n", name.c_str());
          return 1;
        }
      }
  return 0;
}
