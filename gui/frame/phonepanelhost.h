#pragma once

#include "frame/replyaddressee.h"

#include <cstdint>

class QWidget;

// What the main window and its link bridge ask of the phone panel, the application's face in
// phone mode. The panel lives in gui/phone; the frame knows it only through this.
namespace telmira {

class PhonePanelHost : public ReplyAddressee {
public:
    ~PhonePanelHost() override = default;
    // The panel's window.
    virtual QWidget* Window() = 0;
    // Event 12: one step of the automatic dialling.
    virtual void CheckAutoDialList() = 0;
    // Event 62 with Status1.
    virtual void ShowStatus1(std::uint8_t status1) = 0;
    // Event 63 with the previous and the current Status0.
    virtual void ShowStatus0(std::uint8_t previous, std::uint8_t current) = 0;
    // The answering-machine refresh: true when the panel is free to read the summary.
    virtual bool BeginAnsweringMachineSummary() = 0;
    // The phone's variables changed: the panel re-reads its volumes.
    virtual void UpdateVars() = 0;
    // The link came up or was lost.
    virtual void LinkStateChanged(bool connected) = 0;
};

} // namespace telmira
