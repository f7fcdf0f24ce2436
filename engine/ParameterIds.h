/*
 * Holds the text keys by which parameters are found in the value tree, plus the sizes of the
 * numbered groups. ParameterRefs looks each key up once and stores a pointer to its value, and the
 * modulation table names its targets with the same constants. A misspelt constant name fails to
 * compile, but the text inside the quotes is matched only at run time, so it must equal the
 * identifier the parameter was created with.
 */
#pragma once

/** Every parameter identifier, spelled once for the engine, the presets and the editor. */
namespace paramIds
{
// Each single identifier from here to seqDiv has a field of the same name in ParameterRefs, one
// line in attach() and one in countAttached(). Adding or removing one means changing all three,
// along with numParameters.
constexpr const char* fftSize = "fftSize";
constexpr const char* dryWet = "dryWet";
constexpr const char* outputGain = "outputGain";
constexpr const char* freezeActive = "freezeActive";
constexpr const char* freezeEnable = "freezeEnable";
constexpr const char* freezeMode = "freezeMode";
constexpr const char* shiftSemitones = "shiftSemitones";
constexpr const char* shiftEnable = "shiftEnable";
constexpr const char* gateThreshold = "gateThreshold";
constexpr const char* gateEnable = "gateEnable";
constexpr const char* tiltAmount = "tiltAmount";
constexpr const char* tiltEnable = "tiltEnable";
constexpr const char* blurDecay = "blurDecay";
constexpr const char* blurEnable = "blurEnable";
constexpr const char* scrambleAmount = "scrambleAmount";
constexpr const char* scrambleSeed = "scrambleSeed";
constexpr const char* scrambleEnable = "scrambleEnable";
constexpr const char* morphAmount = "morphAmount";
constexpr const char* morphEnable = "morphEnable";
constexpr const char* compressThreshold = "compressThreshold";
constexpr const char* compressRatio = "compressRatio";
constexpr const char* compressEnable = "compressEnable";
constexpr const char* filterLowCut = "filterLowCut";
constexpr const char* filterHighCut = "filterHighCut";
constexpr const char* filterEnable = "filterEnable";
constexpr const char* delayTime = "delayTime";
constexpr const char* delayCurve = "delayCurve";
constexpr const char* delayFeedback = "delayFeedback";
constexpr const char* delaySync = "delaySync";
constexpr const char* delaySyncDiv = "delaySyncDiv";
constexpr const char* delayMix = "delayMix";
constexpr const char* delayEnable = "delayEnable";
constexpr const char* reverbDecay = "reverbDecay";
constexpr const char* reverbDiffusion = "reverbDiffusion";
constexpr const char* reverbPreDelay = "reverbPreDelay";
constexpr const char* reverbMix = "reverbMix";
constexpr const char* reverbEnable = "reverbEnable";
constexpr const char* looperActive = "looperActive";
// The modulation table lets this run from -2 to 2, a span of 4, so code reading a modulated speed
// has to accept zero and negative values.
constexpr const char* looperSpeed = "looperSpeed";
constexpr const char* looperEnable = "looperEnable";
// The two LFO groups mirror each other with seven identifiers apiece, differing only in the digit;
// a setting added to one needs its twin to keep them alike.
constexpr const char* lfo1Rate = "lfo1Rate";
constexpr const char* lfo1Shape = "lfo1Shape";
constexpr const char* lfo1Sync = "lfo1Sync";
constexpr const char* lfo1SyncDiv = "lfo1SyncDiv";
constexpr const char* lfo1Phase = "lfo1Phase";
constexpr const char* lfo1Uni = "lfo1Uni";
constexpr const char* lfo1Song = "lfo1Song";
constexpr const char* lfo2Rate = "lfo2Rate";
constexpr const char* lfo2Shape = "lfo2Shape";
constexpr const char* lfo2Sync = "lfo2Sync";
constexpr const char* lfo2SyncDiv = "lfo2SyncDiv";
constexpr const char* lfo2Phase = "lfo2Phase";
constexpr const char* lfo2Uni = "lfo2Uni";
constexpr const char* lfo2Song = "lfo2Song";
constexpr const char* midiNoteToShift = "midiNoteToShift";
constexpr const char* midiFreezeToggle = "midiFreezeToggle";
constexpr const char* crossSynthEnable = "crossSynthEnable";
constexpr const char* crossSynthMode = "crossSynthMode";
constexpr const char* crossSynthBlend = "crossSynthBlend";
constexpr const char* duckerEnable = "duckerEnable";
constexpr const char* duckerAmount = "duckerAmount";
constexpr const char* duckerThreshold = "duckerThreshold";
constexpr const char* duckerRelease = "duckerRelease";
constexpr const char* stereoEnable = "stereoEnable";
constexpr const char* stereoMode = "stereoMode";
constexpr const char* stereoWidth = "stereoWidth";
constexpr const char* harmonizerEnable = "harmonizerEnable";
constexpr const char* harmonizerInterval = "harmonizerInterval";
constexpr const char* harmonizerMix = "harmonizerMix";
constexpr const char* ringModEnable = "ringModEnable";
constexpr const char* ringModFreq = "ringModFreq";
constexpr const char* formantEnable = "formantEnable";
constexpr const char* formantShift = "formantShift";
constexpr const char* seqSteps = "seqSteps";
constexpr const char* seqDiv = "seqDiv";

// Smaller than numModSlots, which is 8: the routes with parameters fill the first four slots only.
// ParameterRefs writes its array sizes as the literals 4, 32 and 4, so these three counts and
// those literals must change together.
constexpr int numModRoutes = 4;
constexpr int numSeqSteps = 32;
constexpr int numMacros = 4;

// The text counts from 1 and the array from 0, so modSrc[0] is "modSrc1". The same index in
// modSrc, modDst and modAmt belongs to one route.
constexpr const char* modSrc[numModRoutes] { "modSrc1", "modSrc2", "modSrc3", "modSrc4" };
constexpr const char* modDst[numModRoutes] { "modDst1", "modDst2", "modDst3", "modDst4" };
constexpr const char* modAmt[numModRoutes] { "modAmt1", "modAmt2", "modAmt3", "modAmt4" };
// A list longer than its count does not compile, but a shorter one does and leaves null pointers
// at the end, so raising numSeqSteps also means adding the names.
constexpr const char* seqStep[numSeqSteps] { "seqStep1", "seqStep2", "seqStep3", "seqStep4", "seqStep5", "seqStep6", "seqStep7", "seqStep8", "seqStep9", "seqStep10", "seqStep11", "seqStep12", "seqStep13", "seqStep14", "seqStep15", "seqStep16", "seqStep17", "seqStep18", "seqStep19", "seqStep20", "seqStep21", "seqStep22", "seqStep23", "seqStep24", "seqStep25", "seqStep26", "seqStep27", "seqStep28", "seqStep29", "seqStep30", "seqStep31", "seqStep32" };
constexpr const char* macro[numMacros] { "macro1", "macro2", "macro3", "macro4" };

// Kept by hand: 75 single identifiers, 4 routes times 3 is 12, 32 steps and 4 macros make 123.
constexpr int numParameters = 123;
} // namespace paramIds
