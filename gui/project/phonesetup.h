#pragma once

#include "gui/project/varlist.h"

namespace telmira {

struct ToolContext;

// The phone settings page (tool PhoneSetup, "Управление телефоном") and the answering-machine
// settings page (tool AutoSetup, "Настройки автоответчика"): built from the connected phone's
// description, they show the phone's live settings and write every change straight into the
// phone's RAM. They never touch the project and are never marked changed.
class TPhoneSetup : public TVarList {
    Q_OBJECT
public:
    TPhoneSetup(SettingsFile& ini, link::LinkShared* link, QObject* parent = nullptr);
    ~TPhoneSetup() override;

    // Lines are TPhoneString; the current line is PhoneSetup/CurrentPhoneString.
    void ReadVars(const QStringList& records, const QStringList& values) override;
    // A settings page is never changed.
    void SetChanged(bool changed) override;
    bool WritesToPhone() const override { return true; }
    void LinkStateChanged(bool connected) override;
    // The phone reports changed variables: the page reads them again.
    void PhoneVariablesChanged() override;

    int ModelCode() const { return modelCode_; }
    void SetModelCode(int code) { modelCode_ = code; }
    QAction* UpdateCommand() const { return phoneAction_; }

    // The Update button "Обновить данные из ОЗУ телефона": reads the answering-machine page
    // when it is open, else the phone settings page.
    static void PressUpdate();

    // The open procedures: the section of the connected phone's description, or its error
    // message in a box (no page then).
    static std::unique_ptr<TMyTabControl> Open(ToolContext& context, bool answeringMachine);

protected:
    TPhoneSetup(SettingsFile& ini, link::LinkShared* link, pages::PageKind kind,
                const QString& toolName, QObject* parent);
    TVarString* MakeString(int index, QWidget* parent) override;
    void RememberCurrent(int index) override;
    void ReplyHandled() override;

private:
    int modelCode_ = 0;
};

class TAutoSetup : public TPhoneSetup {
    Q_OBJECT
public:
    TAutoSetup(SettingsFile& ini, link::LinkShared* link, QObject* parent = nullptr);
    ~TAutoSetup() override;
};

} // namespace telmira
