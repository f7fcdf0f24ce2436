/*
 * Checks that the spectral effects request no heap memory while they process frames or are
 * prepared for another frame size. A table of named cases holds one function per effect, which
 * builds the effect, runs it through a shared helper and returns the number of allocations
 * counted. The helper calls back with a frame index, and the case uses it to change settings
 * during the run, so that the less common paths are counted too.
 */
#include "TestSupport.h"
#include "AllocationCounter.h"

#include "effects/BinScramble.h"
#include "effects/CrossSynthesis.h"
#include "effects/FormantShift.h"
#include "effects/FreezeLooper.h"
#include "effects/SpectralBlur.h"
#include "effects/SpectralCompress.h"
#include "effects/SpectralDelay.h"
#include "effects/SpectralDucker.h"
#include "effects/SpectralFilter.h"
#include "effects/SpectralFreeze.h"
#include "effects/SpectralGate.h"
#include "effects/SpectralHarmonizer.h"
#include "effects/SpectralMorph.h"
#include "effects/SpectralReverb.h"
#include "effects/SpectralShift.h"
#include "effects/SpectralStereo.h"
#include "effects/SpectralTilt.h"

#include <gtest/gtest.h>

#include <functional>

using namespace testSupport;

TEST (SpectralEffect, NoEffectAllocatesInProcessOrWhenPreparedForAnotherFrameSize)
{
    // Without the hooks nothing would be counted, and a zero would prove nothing, so the test is
    // skipped rather than passed.
    if (! ScopedAllocationCount::available())
        GTEST_SKIP() << "allocation hooks are compiled out in this build (sanitizers own malloc and operator new)";

    // Being constexpr, this can be read inside the case functions below although they capture
    // nothing.
    constexpr double sampleRate = 48000.0;

    // Each case runs its effect across the three frame sizes, changing the settings that
    // rebuild a table, clear a ring or switch a mode between frames.
    struct Case
    {
        const char* name;
        // Runs only when the loop at the end calls it. The effect is a local of the function, so
        // no case inherits state from another.
        std::function<size_t()> allocations;
    };

    const Case cases[] {
        { "freeze looper, recording then playing at two speeds", []
          {
              FreezeLooper looper;
              // The looper stays inactive for 260 frames to record, then plays 20 frames at speed
              // 0.5 and the rest at speed 0.
              return allocationsAcrossFrameSizes (looper, sampleRate, 300, [&] (int frame)
              {
                  looper.active = frame >= 260;
                  looper.speed = frame < 280 ? 0.5f : 0.0f;
              });
          } },
        { "freeze, every mode, captured and held", []
          {
              SpectralFreeze freeze;
              // Two frames per mode: frame / 2 steps through modes 0 to 3, and active is off on
              // the even frame and on for the odd one, so each mode is entered afresh.
              return allocationsAcrossFrameSizes (freeze, sampleRate, 8, [&] (int frame)
              {
                  freeze.mode = frame / 2;
                  freeze.active = frame % 2 == 1;
              });
          } },
        { "pitch shift, up, down, still and by a fraction", []
          {
              SpectralShift shift;
              const float semitones[] { 12.0f, -24.0f, 0.0f, 3.5f };
              // Twenty frames per shift. The frame count and the table belong together: 80 / 20
              // uses exactly the four entries, and a longer run would read past the end.
              return allocationsAcrossFrameSizes (shift, sampleRate, 80, [&] (int frame) { shift.semitones = semitones[frame / 20]; });
          } },
        { "harmonizer, a fifth", []
          {
              SpectralHarmonizer harmonizer;
              harmonizer.interval = 7.0f;
              return allocationsAcrossFrameSizes (harmonizer, sampleRate, 8);
          } },
        { "blur", []
          {
              SpectralBlur blur;
              return allocationsAcrossFrameSizes (blur, sampleRate, 4);
          } },
        { "morph, switched off and on", []
          {
              SpectralMorph morph;
              morph.amount = 0.5f;
              // Enabled on frame 0, off on frame 1 and on again from frame 2, so both directions
              // of the switch are covered.
              return allocationsAcrossFrameSizes (morph, sampleRate, 4, [&] (int frame) { morph.setEnabled (frame != 1); });
          } },
        { "bin scramble, a new seed every frame", []
          {
              BinScramble scramble;
              scramble.amount = 1.0f;
              return allocationsAcrossFrameSizes (scramble, sampleRate, 4, [&] (int frame) { scramble.setSeed (static_cast<uint32_t> (7 + frame)); });
          } },
        { "filter, its weights rebuilt every frame", []
          {
              SpectralFilter filter;
              filter.lowCut = 300.0f;
              // The corner alternates between two values so that each rebuild has new weights to
              // compute. The flag is raised by hand because the field is written directly.
              return allocationsAcrossFrameSizes (filter, sampleRate, 8, [&] (int frame)
              {
                  filter.highCut = frame % 2 == 0 ? 5000.0f : 8000.0f;
                  filter.dirty = true;
              });
          } },
        { "delay, its rings cleared", []
          {
              SpectralDelay delay;
              delay.mix = 0.5f;
              // The rings are cleared on the last of the nine frames, after eight frames have
              // passed through them.
              return allocationsAcrossFrameSizes (delay, sampleRate, 9, [&] (int frame)
              {
                  if (frame == 8)
                      delay.clearRings();
              });
          } },
        { "reverb, its tables rebuilt and its tails cleared", []
          {
              SpectralReverb reverb;
              reverb.mix = 0.5f;
              // Both kinds of change are mixed here: new tables for each frame, and a clearing of
              // the tails once eight frames have fed them.
              return allocationsAcrossFrameSizes (reverb, sampleRate, 9, [&] (int frame)
              {
                  reverb.decay = frame % 2 == 0 ? 0.25f : 0.75f;
                  reverb.tablesDirty = true;

                  if (frame == 8)
                      reverb.clearTails();
              });
          } },
        { "gate", []
          {
              SpectralGate gate;
              return allocationsAcrossFrameSizes (gate, sampleRate, 8);
          } },
        { "compressor", []
          {
              SpectralCompress compressor;
              return allocationsAcrossFrameSizes (compressor, sampleRate, 8);
          } },
        { "tilt, its table rebuilt every frame", []
          {
              SpectralTilt tilt;
              return allocationsAcrossFrameSizes (tilt, sampleRate, 8, [&] (int frame)
              {
                  tilt.tilt = frame % 2 == 0 ? 0.5f : -0.75f;
                  tilt.dirty = true;
              });
          } },
        { "formant shift, up and down", []
          {
              FormantShift formant;
              return allocationsAcrossFrameSizes (formant, sampleRate, 4, [&] (int frame) { formant.semitones = frame < 2 ? 7.0f : -7.0f; });
          } },
        { "stereo, both modes at every width", []
          {
              SpectralStereo stereo;
              const float widths[] { 0.0f, 0.3f, 0.5f, 0.8f, 1.0f };
              // Frames 0 to 4 run mode 0 and frames 5 to 9 run mode 1, each time through all five
              // widths.
              return allocationsAcrossFrameSizes (stereo, sampleRate, 10, [&] (int frame)
              {
                  stereo.mode = frame / 5;
                  stereo.width = widths[frame % 5];
              });
          } },
        { "ducker, its release set every frame", []
          {
              SpectralDucker ducker;
              ducker.thresholdDb = -30.0f;
              return allocationsAcrossFrameSizes (ducker, sampleRate, 8, [&] (int frame) { ducker.setRelease (frame % 2 == 0 ? 0.2f : 1.0f); });
          } },
        { "cross-synthesis, both modes", []
          {
              CrossSynthesis cross;
              return allocationsAcrossFrameSizes (cross, sampleRate, 4, [&] (int frame) { cross.mode = frame / 2; });
          } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The limit is exact: a single allocation fails the case, and the trace names the effect.
        EXPECT_EQ (c.allocations(), 0u);
    }
}
