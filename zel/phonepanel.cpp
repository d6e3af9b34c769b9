/*
 * Installs the phone panel on the main window: a factory that builds `TForm10` with its callbacks,
 * and a handler chained onto `numbers.shown`. The factory stores each panel it makes in the shared
 * `panel` pointer, which the tools window and the handler read. The handler runs any earlier
 * handler first. It then looks up the caller of each reported number, shows it on the panel, and
 * brings the panel forward unless the old-style popup is on. Callbacks hold the form through a
 * `QPointer` and do nothing once it is gone.
 */
#include "zel/phonepanel.h"

#include "contacts/codedirectory.h"
#include "contacts/datamodule.h"
#include "contacts/findcaller.h"
#include "contacts/numbers.h"
#include "contacts/splitnumber.h"
#include "frame/startup.h"
#include "gui/frame/mainform.h"
#include "gui/frame/settingsdialog.h"
#include "gui/phone/alarms.h"
#include "gui/phone/instrumentwindow.h"
#include "gui/phone/phonepanel.h"
#include "link/dispatch.h"
#include "link/linkshared.h"
#include "zel/phonebook.h"

namespace telmira::app {

void InstallPhonePanel(MainWindowServices& window, std::shared_ptr<contacts::TCodeDirectory> codes,
                       TablesGetter tables, std::shared_ptr<QPointer<TForm10>> panel) {
    // Each call makes a new panel owned by the form and replaces `*panel` with it.
    window.phonePanel = [codes, tables, panel](TMainForm& form) -> PhonePanelHost* {
        QPointer<TMainForm> owner(&form);
        StartState& state = form.State();
        TForm10::Services services;
        // The link pointer is taken once, at creation, whereas `dial` reads `owner->Link()` again
        // at every call.
        services.link = form.Link();
        services.ini = &form.Ini();
        services.workDir = state.workDir;
        services.numberFilter = [](const QString& text) {
            return contacts::NumberFilter(text, QLatin1Char('*'));
        };
        // Returns false when the form or its link is gone. Otherwise the number is split against
        // the directory with the home area read at this call.
        services.dial = [owner, codes](const QString& number) {
            if (!owner || !owner->Link())
                return false;
            const HomeArea home = owner->State().home;
            link::NumberSplitter split = [codes, home](const QString& n) {
                const contacts::SplitResult parts =
                    contacts::SplitNumberWithExtension(n, true, home, *codes);
                return link::NumberParts{parts.country, parts.city, parts.local, parts.extension};
            };
            return link::DialNumber(
                *owner->Link(), number, link::kNamePhonePanel,
                {home.countryCode, home.cityCode, home.international, home.longDistance}, split);
        };
        services.autoDial = state.autoDial;
        bool number = false;
        // The setting is trimmed and parsed. " 7 " gives 7, while an empty or non-numeric text
        // gives -1.
        const int length = state.autoDialLength.trimmed().toInt(&number);
        services.autoDialLength = number ? length : -1;
        // Passes the panel as a raw pointer, which is null when the panel has been destroyed.
        services.openTools = [owner, panel](const QString& key) {
            if (owner)
                OpenInstrumentWindow(*owner, key, panel->data());
        };
        // Contact id 0 opens a new contact prefilled with the number. `openContact` passes an id
        // with an empty number instead.
        services.newContact = [owner, codes, tables](const QString& number) {
            if (owner)
                OpenContactCardFrom(owner, codes, tables, 0, number);
        };
        services.openContact = [owner, codes, tables](qint64 id) {
            if (owner)
                OpenContactCardFrom(owner, codes, tables, id, QString());
        };
        services.phoneSettingsOpen = [owner] {
            return owner && owner->ToolTabs().Tool(QStringLiteral("PhoneSetup")) != nullptr;
        };
        services.hideToTray = [owner] {
            if (owner)
                owner->hideToTray();
        };
        services.closeApplication = [owner] {
            if (owner)
                owner->CloseApplication();
        };
        services.alarms = [owner] {
            if (owner)
                OpenAlarmEditor(*owner, kAlarmsFromPanel);
        };
        services.settings = [owner] {
            if (owner)
                owner->ShowSettingsDialog(false);
        };
        // When the mode is not switchable, `modeSwitch` stays an empty function.
        if (state.modeSwitchable)
            services.modeSwitch = [owner] {
                if (owner)
                    owner->SwitchMode();
            };
        services.about = [owner] {
            if (owner)
                owner->ShowAboutWindow();
        };
        services.help = [owner] {
            if (owner)
                owner->ShowHelpPage();
        };
        auto* made = new TForm10(std::move(services), &form);
        *panel = made;
        return made;
    };

    // Every number the phone reports is shown on the panel with its caller.
    auto previousShown = window.numbers.shown;
    // Runs after the handler installed earlier, which is called first.
    window.numbers.shown = [codes, tables, panel, previousShown](TMainForm& form,
                                                                 const link::NumberEvent& event,
                                                                 const QString& shown) {
        if (previousShown)
            previousShown(form, event, shown);
        // With no panel existing, nothing is shown.
        if (!*panel)
            return;
        // `home` is a reference into the form's state, so it follows any change made by the
        // previous handler.
        const HomeArea& home = form.State().home;
        const contacts::SplitResult parts =
            contacts::SplitNumberWithExtension(event.number, true, home, *codes);
        // The extension is dropped, so the lookup and the texts ignore it.
        const QString full = parts.country + parts.city + parts.local;
        std::optional<contacts::FoundCaller> found;
        if (contacts::TDataModule1* open = tables())
            found = contacts::FindCaller(*open, full);
        const contacts::CallerTexts texts = contacts::CallerTextsFor(
            found, full, parts.country, parts.city, parts.local, *codes, home);
        // `caller.number` is the text as the link showed it, not `full`. `ShowCaller` receives
        // `!event.dialled`, which is true for a number the phone reported rather than one dialled
        // from here.
        phone::CallerDisplay caller;
        caller.number = shown;
        caller.name = texts.name;
        caller.place = texts.place;
        caller.numberLine = texts.number;
        caller.note = texts.note;
        caller.photo = texts.photo;
        caller.record = texts.contactId;
        (*panel)->ShowCaller(caller, !event.dialled);
        // With the old-style popup on, the panel gets the caller but is not brought forward.
        if (!form.State().oldStylePopupWindow)
            form.PresentPhonePanelForCall();
    };
}

} // namespace telmira::app
