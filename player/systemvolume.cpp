/*
 * Drives an ALSA simple mixer element that the object holds as void* and casts back through
 * mixerOf and elementOf. open() attaches to a card, picks the first of Master or PCM that has a
 * playback volume, records its range and hooks the mixer's poll descriptors to Qt socket
 * notifiers. handleEvents then lets ALSA refresh its values and reports the position. setPosition
 * and position map between track-bar positions and raw channel values through the volume curve,
 * reading the current channels so their balance is kept.
 */
#include "player/systemvolume.h"

#include "player/volumecurve.h"

#include <QSocketNotifier>

#include <alsa/asoundlib.h>

namespace telmira::player {

namespace {

snd_mixer_t* mixerOf(void* p) {
    return static_cast<snd_mixer_t*>(p);
}
snd_mixer_elem_t* elementOf(void* p) {
    return static_cast<snd_mixer_elem_t*>(p);
}

} // namespace

SystemVolume::SystemVolume(QObject* parent) : QObject(parent) {}

SystemVolume::~SystemVolume() {
    close();
}

// The notifiers are dropped before the mixer is closed, so none is left watching a descriptor of a
// closed mixer. Clearing mixer_ makes available() false again.
void SystemVolume::close() {
    notifiers_.clear();
    if (mixer_)
        snd_mixer_close(mixerOf(mixer_));
    mixer_ = nullptr;
    element_ = nullptr;
    controlName_.clear();
}

std::string SystemVolume::open(const std::string& card) {
    // Closing first means a failed open leaves no control behind, and every later call does
    // nothing.
    close();
    snd_mixer_t* mixer = nullptr;
    if (int rc = snd_mixer_open(&mixer, 0); rc < 0)
        return std::string("No mixer: ") + snd_strerror(rc);
    // Each step runs only if the previous one succeeded. The first negative code is the one
    // reported, and the mixer is closed before returning.
    int rc = snd_mixer_attach(mixer, card.c_str());
    if (rc >= 0)
        rc = snd_mixer_selem_register(mixer, nullptr, nullptr);
    if (rc >= 0)
        rc = snd_mixer_load(mixer);
    if (rc < 0) {
        snd_mixer_close(mixer);
        return "No mixer on \"" + card + "\": " + snd_strerror(rc);
    }
    snd_mixer_elem_t* element = nullptr;
    // Master is tried before PCM, and an element without playback volume is skipped. controlName_
    // is set only on a match.
    for (const char* name : {"Master", "PCM"}) {
        snd_mixer_selem_id_t* id = nullptr;
        snd_mixer_selem_id_alloca(&id);
        snd_mixer_selem_id_set_index(id, 0);
        snd_mixer_selem_id_set_name(id, name);
        element = snd_mixer_find_selem(mixer, id);
        if (element && snd_mixer_selem_has_playback_volume(element)) {
            controlName_ = name;
            break;
        }
        element = nullptr;
    }
    if (!element) {
        snd_mixer_close(mixer);
        return "The mixer of \"" + card + "\" has no Master or PCM volume";
    }
    // minimum_ and maximum_ feed every later mapping in setPosition and position.
    snd_mixer_selem_get_playback_volume_range(element, &minimum_, &maximum_);
    mixer_ = mixer;
    element_ = element;
    // Changes made by other programs arrive on the mixer's descriptors.
    const int count = snd_mixer_poll_descriptors_count(mixer);
    // A count of zero or less gives an empty vector and no notifiers. Changes made by other
    // programs then raise no signal.
    std::vector<pollfd> fds(static_cast<std::size_t>(count > 0 ? count : 0));
    if (count > 0 &&
        snd_mixer_poll_descriptors(mixer, fds.data(), static_cast<unsigned>(count)) > 0)
        for (const pollfd& fd : fds) {
            auto notifier = std::make_unique<QSocketNotifier>(fd.fd, QSocketNotifier::Read);
            connect(notifier.get(), &QSocketNotifier::activated, this, &SystemVolume::handleEvents);
            notifiers_.push_back(std::move(notifier));
        }
    return {};
}

std::vector<long> SystemVolume::channels() const {
    std::vector<long> values;
    if (!element_)
        return values;
    // Values are collected in channel-id order, only for channels the element has. setPosition
    // walks the same order to pair each value with its channel.
    for (int c = 0; c <= SND_MIXER_SCHN_LAST; ++c) {
        const auto channel = static_cast<snd_mixer_selem_channel_id_t>(c);
        long value = 0;
        if (snd_mixer_selem_has_playback_channel(elementOf(element_), channel) &&
            snd_mixer_selem_get_playback_volume(elementOf(element_), channel, &value) >= 0)
            values.push_back(value);
    }
    return values;
}

bool SystemVolume::setPosition(int position) {
    if (!element_)
        return false;
    const std::vector<long> current = channels();
    const std::vector<long> next = volumeChannelsFor(position, minimum_, maximum_, current);
    std::size_t i = 0;
    bool ok = true;
    // A failed write turns ok false, but the remaining channels are still written. The loop stops
    // once every computed value has been used.
    for (int c = 0; c <= SND_MIXER_SCHN_LAST && i < next.size(); ++c) {
        const auto channel = static_cast<snd_mixer_selem_channel_id_t>(c);
        if (!snd_mixer_selem_has_playback_channel(elementOf(element_), channel))
            continue;
        ok =
            snd_mixer_selem_set_playback_volume(elementOf(element_), channel, next[i++]) >= 0 && ok;
    }
    return ok;
}

int SystemVolume::position() const {
    // With no control it reports 52, the quietest end of the track bar.
    return element_ ? volumePositionOf(minimum_, maximum_, channels()) : kVolumePositions;
}

void SystemVolume::handleEvents() {
    if (!mixer_)
        return;
    // ALSA takes in the pending events first, so the values position() reads are current. The
    // signal is emitted even when the position has not changed.
    snd_mixer_handle_events(mixerOf(mixer_));
    emit positionChanged(position());
}

} // namespace telmira::player
