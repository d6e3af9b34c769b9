/*
 * Plays a MIDI song by sending its events as ALSA sequencer events. Port turns the short and long
 * MidiOut messages into events sent directly to the subscribers of its single output port. create
 * opens the client, makes the port and connects it to a target port. It then starts a thread that
 * feeds a MidiSequencer against the wall clock. Render only gives the audio engine silence, and
 * returns 0 once that thread has set done_. The destructor asks the thread to stop and joins it.
 * The Port member is destroyed afterwards and closes the client.
 */
#include "player/alsaseqplayer.h"

#include "player/midirenderer.h"

#include <alsa/asoundlib.h>

#include <chrono>
#include <cstring>
#include <vector>

namespace telmira::player {

struct AlsaSeqMidiRenderer::Port final : MidiOut {
    snd_seq_t* seq = nullptr;
    int port = -1;

    // seq is nulled by create when snd_seq_open fails, so only an opened client is closed here.
    ~Port() override {
        if (seq)
            snd_seq_close(seq);
    }

    // Every event goes out from our port to its subscribers (the connected target), unqueued and
    // bypassing the output buffer, so it is sent at once.
    void output(snd_seq_event_t& ev) {
        snd_seq_ev_set_source(&ev, port);
        snd_seq_ev_set_subs(&ev);
        snd_seq_ev_set_direct(&ev);
        snd_seq_event_output_direct(seq, &ev);
    }

    void shortMessage(std::uint8_t status, std::uint8_t d1, std::uint8_t d2) override {
        snd_seq_event_t ev;
        snd_seq_ev_clear(&ev);
        // The low nibble of the status is the channel and the high nibble the message type; e.g.
        // 0x93 is note-on on channel 3.
        const int channel = status & 0x0F;
        switch (status & 0xF0) {
        case 0x80:
            snd_seq_ev_set_noteoff(&ev, channel, d1, d2);
            break;
        case 0x90:
            snd_seq_ev_set_noteon(&ev, channel, d1, d2);
            break;
        case 0xA0:
            snd_seq_ev_set_keypress(&ev, channel, d1, d2);
            break;
        case 0xB0:
            snd_seq_ev_set_controller(&ev, channel, d1, d2);
            break;
        case 0xC0:
            snd_seq_ev_set_pgmchange(&ev, channel, d1);
            break;
        case 0xD0:
            snd_seq_ev_set_chanpress(&ev, channel, d1);
            break;
        case 0xE0:
            // Joins the two 7-bit bytes into 0 to 16383 and centres the value; e.g. d1 0, d2 0x40
            // give 8192 - 8192 = 0.
            snd_seq_ev_set_pitchbend(&ev, channel, (d1 | (d2 << 7)) - 8192);
            break;
        // Status bytes 0xF0 and above are not sent.
        default:
            return;
        }
        output(ev);
    }

    void longMessage(const std::uint8_t* data, std::size_t size) override {
        // set_sysex takes a non-const pointer, so the const data is copied; the copy lives until
        // output has sent the event.
        std::vector<std::uint8_t> copy(data, data + size);
        snd_seq_event_t ev;
        snd_seq_ev_clear(&ev);
        snd_seq_ev_set_sysex(&ev, static_cast<unsigned>(copy.size()), copy.data());
        output(ev);
    }
};

namespace {

// The first port of another client that takes MIDI (a synthesizer), not the system's own.
bool firstMidiPort(snd_seq_t* seq, snd_seq_addr_t& address) {
    snd_seq_client_info_t* client;
    snd_seq_port_info_t* port;
    snd_seq_client_info_alloca(&client);
    snd_seq_port_info_alloca(&port);
    snd_seq_client_info_set_client(client, -1);
    const int self = snd_seq_client_id(seq);
    // Starting from client -1 visits every client in turn; the system client and this client are
    // skipped.
    while (snd_seq_query_next_client(seq, client) >= 0) {
        const int id = snd_seq_client_info_get_client(client);
        if (id == SND_SEQ_CLIENT_SYSTEM || id == self)
            continue;
        snd_seq_port_info_set_client(port, id);
        snd_seq_port_info_set_port(port, -1);
        while (snd_seq_query_next_port(seq, port) >= 0) {
            // A port qualifies only if it can be written and subscribed to for writing, and is
            // typed as a generic MIDI port.
            const unsigned caps = SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE;
            if ((snd_seq_port_info_get_capability(port) & caps) == caps &&
                (snd_seq_port_info_get_type(port) & SND_SEQ_PORT_TYPE_MIDI_GENERIC)) {
                address = *snd_seq_port_info_get_addr(port);
                return true;
            }
        }
    }
    return false;
}

} // namespace

std::unique_ptr<AlsaSeqMidiRenderer> AlsaSeqMidiRenderer::create(std::unique_ptr<TMIDIParams> song,
                                                                 const OutputFormat& format,
                                                                 bool loop, const std::string& port,
                                                                 std::string* error) {
    // Every failure sets *error and returns null; r is then destroyed, and its Port closes the
    // client if one was opened.
    const auto failed = [error](const std::string& why) {
        if (error)
            *error = std::string(kMidiOutError) + ": " + why;
        return nullptr;
    };
    std::unique_ptr<AlsaSeqMidiRenderer> r(new AlsaSeqMidiRenderer);
    r->port_ = std::make_unique<Port>();
    Port& p = *r->port_;
    if (snd_seq_open(&p.seq, "default", SND_SEQ_OPEN_OUTPUT, 0) < 0) {
        // Nulled so that ~Port does not close a handle that was never opened.
        p.seq = nullptr;
        return failed("this machine has no ALSA sequencer");
    }
    snd_seq_set_client_name(p.seq, "Telmira preview");
    p.port = snd_seq_create_simple_port(
        p.seq, "MIDI out", SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ,
        SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);
    if (p.port < 0)
        return failed("the sequencer refuses a port");
    snd_seq_addr_t target{};
    if (port.empty()) {
        if (!firstMidiPort(p.seq, target))
            return failed("no sequencer port takes MIDI");
    } else if (snd_seq_parse_address(p.seq, &target, port.c_str()) < 0) {
        return failed("no sequencer port \"" + port + "\"");
    }
    if (snd_seq_connect_to(p.seq, p.port, target.client, target.port) < 0)
        return failed("the sequencer port " + std::to_string(target.client) + ":" +
                      std::to_string(target.port) + " does not connect");
    r->song_ = std::move(song);
    r->format_ = format;
    // Looping is allowed only for a song of positive duration, so an empty song cannot repeat its
    // pass endlessly.
    r->loop_ = loop && r->song_->duration > 0;
    // The thread uses a raw pointer; the destructor joins it before any member the thread uses is
    // destroyed.
    r->thread_ = std::thread([raw = r.get()] { raw->run(); });
    return r;
}

AlsaSeqMidiRenderer::~AlsaSeqMidiRenderer() {
    stopRequest_ = true;
    if (thread_.joinable())
        thread_.join();
}

void AlsaSeqMidiRenderer::run() {
    using Clock = std::chrono::steady_clock;
    MidiSequencer sequencer(*song_, port_.get());
    bool failed = false;
    do {
        // begin gives the song time, in ms, at which this pass starts; now adds the wall time
        // elapsed since.
        const double passStart = sequencer.begin();
        const auto started = Clock::now();
        while (!stopRequest_) {
            const double now =
                passStart +
                std::chrono::duration<double, std::milli>(Clock::now() - started).count();
            // A non-empty result is an error text; it ends this pass and prevents any further
            // loop.
            if (!sequencer.runUntil(now).empty()) {
                failed = true; // a damaged track stops playback
                break;
            }
            const auto next = sequencer.nextTime();
            // No further event, so the pass is over.
            if (!next)
                break;
            // Wake for the next event, at most 100 ms ahead, in steps of 1 ms.
            const double wait = std::min(*next - now, 100.0);
            if (wait > 0)
                std::this_thread::sleep_for(
                    std::chrono::microseconds(static_cast<long long>(std::min(wait, 1.0) * 1000)));
        }
        // Runs after every pass, whether it ended, failed or was stopped.
        sequencer.silence();
    } while (loop_ && !stopRequest_ && !failed);
    // The pause and the drain come before done_, so Render reports the end only after the last
    // events have been sent out.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    snd_seq_drain_output(port_->seq);
    done_ = true;
}

std::size_t AlsaSeqMidiRenderer::Render(std::uint8_t* buffer, std::size_t bytes) {
    if (done_)
        return 0;
    // 8-bit samples are unsigned, so their silence is 128; 16-bit silence is 0.
    const std::uint8_t zero = format_.bits == 8 ? 128 : 0;
    std::memset(buffer, zero, bytes);
    const auto frameBytes = static_cast<std::size_t>(format_.channels * format_.bits / 8);
    // Rounds down to whole frames; e.g. 1003 bytes of 16-bit stereo give 1000.
    return bytes / frameBytes * frameBytes;
}

} // namespace telmira::player
