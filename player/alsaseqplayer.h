// The MIDI file player on an ALSA sequencer port: a player thread sends the song's events with
// 1 ms timing while the wave-out engine plays silence, so that stop, loop and the end message
// work as for every other type.
#pragma once

#include "player/midifile.h"
#include "player/renderer.h"

#include <atomic>
#include <memory>
#include <string>
#include <thread>

namespace telmira::player {

class AlsaSeqMidiRenderer final : public Renderer {
public:
    // Opens the sequencer and connects to `port` ("client:port" or a client name; empty: the
    // first port that takes MIDI). Nothing with "Unable to open MIDI-out device" and the reason
    // when there is no sequencer or no such port.
    static std::unique_ptr<AlsaSeqMidiRenderer> create(std::unique_ptr<TMIDIParams> song,
                                                       const OutputFormat& format, bool loop,
                                                       const std::string& port, std::string* error);
    // Stops the player thread, switches every channel's sound off and closes the port.
    ~AlsaSeqMidiRenderer() override;
    AlsaSeqMidiRenderer(const AlsaSeqMidiRenderer&) = delete;
    AlsaSeqMidiRenderer& operator=(const AlsaSeqMidiRenderer&) = delete;

    // Silence while the player thread plays; 0 once it has finished.
    std::size_t Render(std::uint8_t* buffer, std::size_t bytes) override;

    struct Port;

private:
    AlsaSeqMidiRenderer() = default;
    void run();

    std::unique_ptr<TMIDIParams> song_;
    std::unique_ptr<Port> port_;
    OutputFormat format_;
    bool loop_ = false;
    std::atomic<bool> stopRequest_{false};
    std::atomic<bool> done_{false};
    std::thread thread_;
};

} // namespace telmira::player
