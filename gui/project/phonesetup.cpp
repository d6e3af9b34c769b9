/*
 * Builds the phone settings and answering-machine settings pages on the variable page. Open reads
 * the connected phone's description section, builds a page from it and, while the link is up, asks
 * the phone for the live values at once. Every constructed page adds itself to a process-wide
 * list. The shared Update action scans that list, so PressUpdate reaches the answering-machine
 * page when one is open and otherwise the first live page. The Update action is disabled from the
 * moment a read is queued until ReplyHandled runs after the reply. LinkStateChanged turns the
 * action on and off with the link and rereads the values when the link returns.
 */
#include "gui/project/phonesetup.h"

#include "frame/settings.h"
#include "frame/zelsettings.h"
#include "gui/frame/mainform.h"
#include "gui/frame/mainwindowservices.h"
#include "gui/project/varstring.h"
#include "link/linkshared.h"
#include "project/descriptions.h"

#include <QAction>
#include <QApplication>
#include <QPointer>

namespace telmira {

namespace {

// The open settings pages, for the one Update button they share.
QList<QPointer<TPhoneSetup>>& openPages() {
    // A function-local static, so the list lives until the program exits. Its QPointer entries
    // turn null once a page object is gone, so every reader must test them.
    static QList<QPointer<TPhoneSetup>> pages;
    return pages;
}

} // namespace

TPhoneSetup::TPhoneSetup(SettingsFile& ini, link::LinkShared* link, QObject* parent)
    : TPhoneSetup(ini, link, pages::PageKind::PhoneSettings, QStringLiteral("PhoneSetup"), parent) {
}

TPhoneSetup::TPhoneSetup(SettingsFile& ini, link::LinkShared* link, pages::PageKind kind,
                         const QString& toolName, QObject* parent)
    : TVarList(ini, link, kind, toolName, parent) {
    phoneAction_ = new QAction(QStringLiteral("Обновить данные из ОЗУ телефона"), this);
    phoneAction_->setObjectName(QStringLiteral("UpdateSettingsCommand"));
    phoneAction_->setToolTip(QStringLiteral("Обновить данные из ОЗУ телефона"));
    phoneAction_->setIconText(QStringLiteral("Обновить"));
    // Starts disabled without a link or while it is down; LinkStateChanged enables it later.
    phoneAction_->setEnabled(link && link->connected.load());
    connect(phoneAction_, &QAction::triggered, this, &TPhoneSetup::PressUpdate);
    buildMenu(kind == pages::PageKind::AutoSettings ? QStringLiteral("Автоответчик")
                                                    : QStringLiteral("Телефон"));
    // Registered only after phoneAction_ exists, because PressUpdate uses the action of whichever
    // page it picks.
    openPages().append(this);
}

TPhoneSetup::~TPhoneSetup() {
    openPages().removeAll(QPointer<TPhoneSetup>(this));
    // Besides this page, any entries that have already turned null are dropped, so the list does
    // not grow with dead pointers.
    openPages().removeAll(QPointer<TPhoneSetup>());
}

TAutoSetup::TAutoSetup(SettingsFile& ini, link::LinkShared* link, QObject* parent)
    : TPhoneSetup(ini, link, pages::PageKind::AutoSettings, QStringLiteral("AutoSetup"), parent) {
    // The tool has no menu command to lend it its caption.
    SetCaption(QStringLiteral("Настройки автоответчика"));
}

TAutoSetup::~TAutoSetup() = default;

TVarString* TPhoneSetup::MakeString(int index, QWidget* parent) {
    return new TPhoneString(*this, index, parent);
}

void TPhoneSetup::ReadVars(const QStringList& records, const QStringList& values) {
    build(records, values);
    // The true argument selects the settings pages' stored current line. Unlike
    // TVarList::ReadVars, no scroll position is read or stored here.
    int current = readPageCurrentLine(Ini(), true);
    const int valid = model_.ValidCurrent(current);
    // -1 means nothing is stored. When the stored line is not valid for this description, the
    // model's choice replaces it and is written back, so the next open starts there.
    if (current == -1 || valid != current) {
        current = valid;
        writePageCurrentLine(Ini(), true, current);
    }
    model_.SetCurrent(current);
}

void TPhoneSetup::RememberCurrent(int index) {
    writePageCurrentLine(Ini(), true, index);
}

// The flag is ignored because these pages write straight into the phone and have nothing to save.
void TPhoneSetup::SetChanged(bool changed) {
    (void)changed;
}

void TPhoneSetup::LinkStateChanged(bool connected) {
    // The phone is away: there is nothing to update from.
    if (!connected) {
        phoneAction_->setEnabled(false);
        return;
    }
    // A page opened while the phone was away shows its values once the phone is back.
    phoneAction_->setEnabled(true);
    // UpdateVars does nothing if a read is already waiting on the link.
    UpdateVars();
}

void TPhoneSetup::PhoneVariablesChanged() {
    UpdateVars();
}

void TPhoneSetup::ReplyHandled() {
    // Called from TVarList::CommandReply after every reply.
    phoneAction_->setEnabled(true);
}

void TPhoneSetup::PressUpdate() {
    TPhoneSetup* target = nullptr;
    // Any live page is taken first, and any later answering-machine page overrides it. For
    // example, [phone, auto] gives auto, [auto, phone] keeps auto, and [phone1, phone2] gives
    // phone1.
    for (const QPointer<TPhoneSetup>& page : std::as_const(openPages()))
        if (page && (!target || page->Model().Kind() == pages::PageKind::AutoSettings))
            target = page;
    if (!target)
        return;
    // A busy cursor is set only while the link is up and no override cursor exists yet.
    // CommandReply pops every override again.
    if (target->Link() && target->Link()->connected.load() && !QApplication::overrideCursor())
        QApplication::setOverrideCursor(Qt::BusyCursor);
    target->UpdateVars();
    // The button stays off until the next reply reaches ReplyHandled or the link state changes.
    target->phoneAction_->setEnabled(false);
}

std::unique_ptr<TMyTabControl> TPhoneSetup::Open(ToolContext& context, bool answeringMachine) {
    link::LinkShared* link = context.link;
    const bool linkUp = link && link->connected.load();
    // 0 when there is no link or no model code has been reported. SetModelCode then falls back to
    // PhoneSetup/LastPhoneType, with 1 as the default.
    const int reported = link ? link->modelCode.load() : 0;
    const QString section =
        answeringMachine ? QStringLiteral("AutoSetup") : QStringLiteral("PhoneSetup");
    const SetupSection setup =
        ReadConnectedPhoneSection(context.ini, context.state.workDir, linkUp, reported, section);
    // A non-empty error text means no page: the message goes to the main form and the caller gets
    // nullptr.
    if (!setup.errorText.isEmpty()) {
        context.mainForm.ShowError(setup.errorText);
        return nullptr;
    }
    std::unique_ptr<TPhoneSetup> page = answeringMachine
                                            ? std::make_unique<TAutoSetup>(context.ini, link)
                                            : std::make_unique<TPhoneSetup>(context.ini, link);
    // No values are given, so the records' defaults fill the lines until the phone answers.
    page->ReadVars(setup.lines, {});
    if (answeringMachine && page->Model().Selectable(1))
        page->Model().SetCurrent(1);
    page->SetModelCode(reported != 0 ? reported
                                     : context.ini.ReadInteger(QStringLiteral("PhoneSetup"),
                                                               QStringLiteral("LastPhoneType"), 1));
    // The new page reads its own values (the shared Update button would read only the
    // answering-machine page while both are open).
    if (linkUp) {
        // Unlike PressUpdate, this sets the cursor even when one is already set. The restore loop
        // in CommandReply pops all of the stacked cursors.
        QApplication::setOverrideCursor(Qt::BusyCursor);
        page->UpdateVars();
        page->phoneAction_->setEnabled(false);
    }
    return page;
}

} // namespace telmira
