/*
 * Hooks the phone book into the main window: it registers a factory for the "NoteBook" tool,
 * builds the callbacks a contact card needs, and chains a handler onto `numbers.shown`. That
 * handler runs any earlier handler first. It then splits each reported number, looks up its
 * caller, puts the name on the link bridge and in a desktop notification, and may show a caller
 * window that is created once and kept in a shared `QPointer`. Every callback holds the main form
 * through a `QPointer`, so it does nothing once the form is gone. It asks `tables()` at each call,
 * so a closed database only makes the lookup or the action skip.
 */
#include "zel/phonebook.h"

#include "contacts/codedirectory.h"
#include "contacts/datamodule.h"
#include "contacts/findcaller.h"
#include "contacts/splitnumber.h"
#include "frame/startup.h"
#include "frame/zelsettings.h"
#include "gui/contacts/callerwindow.h"
#include "gui/contacts/notebook.h"
#include "gui/contacts/transferwindow.h"
#include "gui/contacts/vcfexchangedialog.h"
#include "gui/frame/linkbridge.h"
#include "gui/frame/mainform.h"
#include "gui/frame/phonepanelhost.h"
#include "link/commandrecord.h"
#include "link/dispatch.h"
#include "link/linkshared.h"

#include <QPointer>

namespace telmira::app {
namespace {

// Aggregate initialisation, so the four home-area fields must stay in the member order of
// `link::DialSettings`.
link::DialSettings dialSettings(const HomeArea& home) {
    return {home.countryCode, home.cityCode, home.international, home.longDistance};
}

// Every callback captures the form as a `QPointer`. A card that outlives the main window therefore
// reports the link as down, cannot dial, and writes no settings. `codes` is captured by value in
// `dial`, so the directory stays alive while the card holds that callback.
contacts::ContactCardContext cardContext(TMainForm& form,
                                         const std::shared_ptr<contacts::TCodeDirectory>& codes) {
    contacts::ContactCardContext card;
    card.codes = codes.get();
    // Copied once when the card is built, whereas `dial` reads the home area again at each call.
    card.origin = form.State().home;
    QPointer<TMainForm> window(&form);
    // All three must hold: the window still exists, it has a link, and the link's `connected` flag
    // is set.
    card.linkUp = [window] { return window && window->Link() && window->Link()->connected.load(); };
    card.queue = [window](const contacts::MelodyCommand& command) {
        if (window && window->Link())
            window->Link()->AppendCommand({command.name, command.command, command.parameters});
    };
    // Returns false without a window or link, so the card can tell that dialling failed. Otherwise
    // the number is split against the directory and dialled under the phone-book tool's name.
    card.dial = [window, codes](const QString& number) {
        if (!window || !window->Link())
            return false;
        const HomeArea home = window->State().home;
        // The splitter keeps the home area as it was when this dial began, so each call uses the
        // current setting.
        link::NumberSplitter split = [codes, home](const QString& n) {
            const contacts::SplitResult parts =
                contacts::SplitNumberWithExtension(n, true, home, *codes);
            return link::NumberParts{parts.country, parts.city, parts.local, parts.extension};
        };
        return link::DialNumber(*window->Link(), number, link::kNamePhoneBookTool,
                                dialSettings(home), split);
    };
    card.panelExists = [window] { return window && window->PhonePanel() != nullptr; };
    // The picture folder is read when the card is built and written back through
    // `pictureFolderChosen` whenever the user picks one.
    card.pictureFolder = readLastPictureFolder(form.Ini());
    card.pictureFolderChosen = [window](const QString& folder) {
        if (window)
            writeLastPictureFolder(window->Ini(), folder);
    };
    return card;
}

} // namespace

bool OpenContactCardFrom(QWidget* parent, const std::shared_ptr<contacts::TCodeDirectory>& codes,
                         const TablesGetter& tables, qint64 contactId, const QString& number) {
    // `window()` gives the top-level widget of `parent`, and `qobject_cast` yields null when that
    // is not a `TMainForm`. Both that case and a closed database return false without opening
    // anything.
    auto* form = parent ? qobject_cast<TMainForm*>(parent->window()) : nullptr;
    contacts::TDataModule1* db = tables ? tables() : nullptr;
    if (!form || !db)
        return false;
    return contacts::OpenContactCard(parent, *db, contactId, number, cardContext(*form, codes));
}

void InstallPhoneBook(MainWindowServices& window, std::shared_ptr<contacts::TCodeDirectory> codes,
                      TablesGetter tables) {
    window.tools.insert(
        QStringLiteral("NoteBook"),
        [codes, tables](ToolContext& tool) -> std::unique_ptr<TMyTabControl> {
            // With the database closed, no tool is made and the factory returns null.
            contacts::TDataModule1* open = tables();
            if (!open)
                return nullptr;
            contacts::NoteBookServices services;
            services.card = cardContext(tool.mainForm, codes);
            services.startContactId = readNoteBookContact(tool.ini);
            // The same settings key feeds `startContactId`, so the notebook reopens at the contact
            // that was current last.
            SettingsFile* ini = &tool.ini;
            services.currentContactChanged = [ini](qint64 id) { writeNoteBookContact(*ini, id); };
            // Exchange with the phone and with vCard files.
            QPointer<TMainForm> form(&tool.mainForm);
            services.exportToPhone = [form, tables, codes](QWidget* parent) {
                // Each exchange checks the tables and the form when it is triggered, not when the
                // tool was built. With the database closed or no link, the exchange silently does
                // nothing. vCard export needs neither form nor link, and vCard import needs the
                // form only for its home area.
                if (contacts::TDataModule1* db = tables(); db && form && form->Link())
                    contacts::ExportContactsToPhone(parent, *db, *form->Link(), form->State().home,
                                                    *codes);
            };
            services.importFromPhone = [form, tables, codes](QWidget* parent) {
                if (contacts::TDataModule1* db = tables(); db && form && form->Link())
                    contacts::ImportContactsFromPhone(parent, *db, *form->Link(),
                                                      form->State().home, *codes);
            };
            services.exportToVCard = [tables](QWidget* parent) {
                if (contacts::TDataModule1* db = tables())
                    contacts::ExportContactsToVcf(parent, *db);
            };
            services.importFromVCard = [form, tables, codes](QWidget* parent) {
                if (contacts::TDataModule1* db = tables(); db && form)
                    contacts::ImportContactsFromVcf(parent, *db, form->State().home, *codes);
            };
            return std::make_unique<contacts::TMyNoteBook>(*open, std::move(services));
        });

    // The caller window, made on first use and kept until the end.
    auto popup = std::make_shared<QPointer<contacts::TForm8>>();
    // The handler installed before this one is kept and called first, so installing several
    // handlers stacks them in install order.
    auto previousShown = window.numbers.shown;
    window.numbers.shown = [codes, tables, popup, previousShown](TMainForm& form,
                                                                 const link::NumberEvent& event,
                                                                 const QString& shown) {
        if (previousShown)
            previousShown(form, event, shown);
        StartState& state = form.State();
        // The extension is left out of `full`, so the caller lookup and the texts go by country,
        // city and local number only.
        const contacts::SplitResult parts =
            contacts::SplitNumberWithExtension(event.number, true, state.home, *codes);
        const QString full = parts.country + parts.city + parts.local;
        std::optional<contacts::FoundCaller> found;
        // `found` stays empty while the database is closed, and `CallerTextsFor` then builds the
        // texts from the number parts alone.
        if (contacts::TDataModule1* db = tables())
            found = contacts::FindCaller(*db, full);
        const contacts::CallerTexts texts = contacts::CallerTextsFor(
            found, full, parts.country, parts.city, parts.local, *codes, state.home);
        form.LinkBridge().ShowCallerName(texts.name);
        contacts::NotifyDesktop(texts, shown, event.dialled);
        // The caller window is shown only when `showPopupWindow` is set and either tool mode or
        // the old-style popup is on. For example, with `toolMode` false, `oldStylePopupWindow`
        // false and `showPopupWindow` true, the handler returns here after the name and
        // notification.
        if (!(state.toolMode || state.oldStylePopupWindow) || !state.showPopupWindow)
            return;
        // Made on first need as a child of the form. If it is destroyed, the `QPointer` turns null
        // and the next number makes a new one.
        if (!*popup) {
            QPointer<TMainForm> owner(&form);
            contacts::TForm8::Services services;
            services.linkUp = [owner] {
                return owner && owner->Link() && owner->Link()->connected.load();
            };
            services.lineState = [owner] {
                contacts::CallerLineState line;
                if (owner && owner->Link()) {
                    line.status1 = owner->Link()->status1.load();
                    line.answeringMachine = owner->Link()->answeringMachine.load();
                }
                line.panelExists = owner && owner->PhonePanel() != nullptr;
                return line;
            };
            services.panelItem = [owner](int tag) {
                return owner && owner->PhonePanel() && owner->PhonePanel()->CallerWindowItem(tag);
            };
            services.queue = [owner](const contacts::CallerCommand& command) {
                if (owner && owner->Link())
                    owner->Link()->AppendCommand(
                        {command.name, command.command, command.parameters});
            };
            services.openContact = [owner, codes, tables](qint64 id, const QString& number) {
                contacts::TDataModule1* db = tables();
                if (!owner || !db)
                    return;
                // A negative id is turned into 0, which opens a new contact prefilled with
                // `number`.
                contacts::OpenContactCard(owner, *db, id < 0 ? 0 : id, number,
                                          cardContext(*owner, codes));
            };
            services.clearLastDialled = [owner] {
                if (owner)
                    owner->LinkBridge().ClearLastDialledNumber();
            };
            // The position is stored in the form's state, so the next `ShowCaller` places the
            // window where the user left it.
            services.moved = [owner](const QPoint& at) {
                if (owner) {
                    owner->State().popupLeft = at.x();
                    owner->State().popupTop = at.y();
                }
            };
            *popup = new contacts::TForm8(std::move(services), &form);
        }
        (*popup)->ShowCaller(texts, shown, full, event.dialled,
                             QPoint(state.popupLeft, state.popupTop));
    };
}

} // namespace telmira::app
