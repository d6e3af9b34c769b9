// The preview player: the play list, play / stop / clear, the set-up of each file type and the
// wave-out engine that plays the current entry's renderer on the output device.
#pragma once

#include "player/outputdevice.h"
#include "player/playlistitem.h"
#include "player/renderertable.h"
#include "player/waveoutengine.h"

#include <memory>
#include <string>
#include <vector>

class QObject;

namespace telmira::player {

class PreviewPlayer {
public:
    // Plays on `device` (ALSA's "default" when null) with the renderers of `renderers`.
    explicit PreviewPlayer(std::unique_ptr<OutputDevice> device = nullptr,
                           RendererTable renderers = defaultRenderers());
    ~PreviewPlayer();
    PreviewPlayer(const PreviewPlayer&) = delete;
    PreviewPlayer& operator=(const PreviewPlayer&) = delete;

    // Where the end message (WaveOutEngine::kEndEvent, 1029) is posted.
    void setEndReceiver(QObject* receiver) { engine_.setEndReceiver(receiver); }
    RendererTable& renderers() { return renderers_; }

    struct Added {
        int index = -1;    // the new entry, -1 when nothing was added
        std::string error; // why not
    };
    // Bytes from memory under a nominal file name, whose extension gives the type.
    Added addBytes(std::vector<std::uint8_t> bytes, const std::string& nominalName);
    // A file, which must exist; "name:N" names sub-item N of the file.
    Added addFile(const std::string& name);

    int count() const { return static_cast<int>(items_.size()); }
    const TPlayListItem& item(int index) const { return items_[static_cast<std::size_t>(index)]; }
    std::string title(int index) const { return itemTitle(item(index)); }

    // Stops what plays, loads the entry, applies its type's set-up and starts its renderer. The
    // reason when nothing plays (the entry's error code says more where the entry is at fault;
    // a missing sound device is one message and leaves the player stopped).
    std::string play(int index, bool fullQuality);
    void stop();
    // Stops and disposes of every entry.
    void clear();

    // Playback runs and has not reached its end.
    bool playing() const { return engine_.running() && !engine_.finished(); }
    int current() const { return current_; }
    const PlaySetup& setup() const { return setup_; }
    WaveOutEngine& engine() { return engine_; }
    // The current entry's renderer (null when nothing was started); parameters change under
    // engine().lock().
    Renderer* renderer() { return renderer_.get(); }

private:
    std::unique_ptr<OutputDevice> device_;
    RendererTable renderers_;
    WaveOutEngine engine_;
    std::vector<TPlayListItem> items_;
    std::unique_ptr<Renderer> renderer_;
    PlaySetup setup_;
    int current_ = -1;
};

} // namespace telmira::player
