#pragma once

#include "frame/replyaddressee.h"

#include <cstdint>

class QString;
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
    // The tools window with a key ("NotebookButton", "Lost", "IncomingOutgoing", ...).
    virtual void OpenTools(const QString& key) = 0;
    // An item of the caller window's menu that needs the panel (its line switches, display
    // reset and the answering machine's recording): true when the panel ran it.
    virtual bool CallerWindowItem(int tag) = 0;
    // The archive's new-call marks: the incoming and outgoing archive buttons blink while set.
    virtual void SetNewCallMarks(bool incoming, bool outgoing) = 0;
    // The close-to-tray setting: the close and tray buttons say what they will do.
    virtual void SetCloseHidesToTray(bool hides) = 0;
};

} // namespace telmira
