/*
 * Builds the play set-up for each file type and the table of renderer makers. setupFor picks the
 * output format, loop and AY chip parameters from the type and the quality flag. defaultRenderers
 * registers one entry per type, pairing a create function with a duration function, and both read
 * the same RenderRequest. The AY entries build their AySetup from the request inside each call, so
 * a changed set-up reaches the next renderer made.
 */
#include "player/renderertable.h"

#include "player/aymodule.h"
#include "player/filetypes.h"
#include "player/melodysynth.h"
#include "player/midirenderer.h"
#include "player/waverenderer.h"

namespace telmira::player {

PlaySetup setupFor(std::uint8_t type, bool fullQuality) {
    PlaySetup setup;
    setup.fullQuality = fullQuality;
    // A compiled melody takes its format and loop regardless of fullQuality, but fullQuality is
    // still recorded. Its AY fields keep PlaySetup's defaults.
    if (type == filetype::kMelody) {
        setup.format = kMelodyFormat;
        setup.loop = true;
        return setup;
    }
    if (fullQuality) {
        setup.format = {44100, 16, 2};
        setup.ayFrameRate = 50.0;
        setup.ayClock = 1773400;
        setup.loop = false;
    } else {
        setup.format = {31250, 8, 1};
        setup.ayFrameRate = 49.95;
        setup.ayClock = 1777778;
        setup.loop = true;
    }
    return setup;
}

namespace {

// The chip's clock, frame rate, panning, format and loop of the set-up in force.
AySetup aySetupOf(const PlaySetup& setup) {
    AySetup ay;
    ay.format = setup.format;
    ay.clock = static_cast<std::uint32_t>(setup.ayClock);
    ay.frameRate = setup.ayFrameRate;
    ay.loop = setup.loop;
    // Copies each channel's left and right level into pan[c][0] and pan[c][1], channel A first.
    for (std::size_t c = 0; c < setup.ayPanning.size(); ++c) {
        ay.pan[c][0] = setup.ayPanning[c].left;
        ay.pan[c][1] = setup.ayPanning[c].right;
    }
    return ay;
}

// The file type is captured by value, so one helper serves both PT3 and FXM. The duration returns
// -1 with the reason when the module's info cannot be read; otherwise it asks the info for its
// seconds at the set-up's AY frame rate.
RendererEntry ayEntry(int fileType) {
    return {[fileType](const RenderRequest& r, std::string* error) {
                return makeAyRenderer(r.bytes, fileType, aySetupOf(r.setup), error);
            },
            [fileType](const RenderRequest& r, std::string* error) {
                AyModuleInfo info;
                if (!readAyModuleInfo(r.bytes, fileType, info, error))
                    return -1.0;
                return info.durationSeconds(r.setup.ayFrameRate);
            }};
}

} // namespace

RendererTable defaultRenderers() {
    RendererTable table;
    table.add(filetype::kPt3, ayEntry(kFileTypePt3));
    table.add(filetype::kFxm, ayEntry(kFileTypeFxm));
    table.add(filetype::kWave,
              {[](const RenderRequest& r, std::string* error) -> std::unique_ptr<Renderer> {
                   return WaveRenderer::create(r.bytes, r.setup.format, r.setup.loop, error);
               },
               [](const RenderRequest& r, std::string* error) {
                   return waveDurationSeconds(r.bytes, error);
               }});
    table.add(filetype::kMelody,
              {[](const RenderRequest& r, std::string* error) -> std::unique_ptr<Renderer> {
                   // setLoop is applied only when creation succeeded. A null synth passes straight
                   // through as the failure, with its reason already in error.
                   auto synth = MelodySynth::create(r.bytes, error);
                   if (synth)
                       synth->setLoop(r.setup.loop);
                   return synth;
               },
               [](const RenderRequest& r, std::string* error) {
                   // A negative sample count means failure. Otherwise the seconds are the samples
                   // over the melody format's rate: at 10416 Hz, 20832 samples give 2.0 s.
                   const std::int64_t samples = melodyDurationSamples(r.bytes, error);
                   return samples < 0 ? -1.0
                                      : static_cast<double>(samples) / kMelodyFormat.sampleRate;
               }});
    // Called last, so any entry it adds for a type already in the table replaces the earlier one,
    // because add() overwrites.
    addMidiPlayer(table);
    return table;
}

} // namespace telmira::player
