// The system volume control: ALSA's simple mixer element "Master" (else "PCM") of the default
// card, driven by the track-bar positions of the volume curve.
#pragma once

#include "player/volumecurve.h"

#include <QObject>

#include <memory>
#include <string>
#include <vector>

class QSocketNotifier;

namespace telmira::player {

class SystemVolume : public QObject {
    Q_OBJECT
public:
    explicit SystemVolume(QObject* parent = nullptr);
    ~SystemVolume() override;

    // Selects the control on `card`; the reason when there is none (the volume then stays as
    // it is and every call below does nothing).
    std::string open(const std::string& card = "default");
    virtual bool available() const { return mixer_ != nullptr; }
    const std::string& controlName() const { return controlName_; }

    // Applies track-bar position 0..52 (0 loudest). The three calls are virtual so that a
    // window can be tried without a sound card.
    virtual bool setPosition(int position);
    // The position the control's current values stand for; 52 when there is no control.
    virtual int position() const;

signals:
    // The control was changed, here or by another program.
    void positionChanged(int position);

private:
    void close();
    void handleEvents();
    std::vector<long> channels() const;

    void* mixer_ = nullptr;   // snd_mixer_t*
    void* element_ = nullptr; // snd_mixer_elem_t*
    long minimum_ = 0;
    long maximum_ = 0;
    std::string controlName_;
    std::vector<std::unique_ptr<QSocketNotifier>> notifiers_;
};

} // namespace telmira::player
