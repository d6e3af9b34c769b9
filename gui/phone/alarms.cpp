/*
 * Connects the alarm windows to the main form's link bridge. makeEditor registers a new list
 * window with the bridge for the alarm replies and link-state changes, and unregisters it when it
 * is destroyed. Its callers start the window and either return it or run it modally and free it.
 * AlarmFormOf creates the alarm window once as a direct child of the form, and InstallAlarms sends
 * each alarmReceived buffer to it.
 */
#include "gui/phone/alarms.h"

#include "gui/frame/linkbridge.h"
#include "gui/frame/mainform.h"
#include "gui/phone/alarmeditor.h"
#include "gui/phone/alarmform.h"
#include "link/linkshared.h"
#include "project/descriptions.h"

#include <QPointer>

namespace telmira {

namespace {

// The list window over `form`, taking the replies while it exists; not yet reading.
std::unique_ptr<TAlarmEditor> makeEditor(TMainForm& form, int name) {
    TLinkBridge& bridge = form.LinkBridge();
    auto editor = std::make_unique<TAlarmEditor>(name, form.Ini(), bridge.Link(), &form);
    bridge.SetAlarmEditor(editor.get());
    // Guards the unregistering lambda: if the bridge is destroyed before the editor, the pointer
    // reads null and nothing is called.
    QPointer<TLinkBridge> guard(&bridge);
    TAlarmEditor* self = editor.get();
    QObject::connect(editor.get(), &QObject::destroyed, [guard] {
        if (guard)
            guard->SetAlarmEditor(nullptr);
    });
    // The editor is the connection's context, so the forwarding ends when the editor is destroyed
    // and `self` is not used after that.
    QObject::connect(&bridge, &TLinkBridge::linkStateChanged, editor.get(),
                     [self](bool connected) { self->LinkStateChanged(connected); });
    return editor;
}

} // namespace

std::unique_ptr<TAlarmEditor> CreateAlarmEditor(TMainForm& form, int name) {
    std::unique_ptr<TAlarmEditor> editor = makeEditor(form, name);
    editor->Start();
    return editor;
}

void OpenServiceAreaEditor(TMainForm& form) {
    link::LinkShared* link = form.LinkBridge().Link();
    // With no link the phone counts as disconnected and the model code is 0.
    const bool linkUp = link && link->connected.load();
    const SetupSection section =
        ReadConnectedPhoneSection(form.Ini(), form.State().workDir, linkUp,
                                  link ? link->modelCode.load() : 0, QStringLiteral("ServiceArea"));
    if (!section.errorText.isEmpty()) {
        form.ShowError(section.errorText);
        return;
    }
    QStringList captions;
    for (const ServiceAreaCell& cell : ServiceAreaCells(section.lines))
        captions << cell.name;
    std::unique_ptr<TAlarmEditor> editor = makeEditor(form, kAlarmsFromSettings);
    editor->SetServiceArea(QStringLiteral(" Редактор служебной области записной книжки"), captions);
    editor->Start();
    // Blocks until the window closes; the unique_ptr then frees it, and its destroyed signal
    // clears the bridge's pointer.
    editor->exec();
}

void OpenAlarmEditor(TMainForm& form, int name) {
    std::unique_ptr<TAlarmEditor> editor = CreateAlarmEditor(form, name);
    editor->exec();
}

TAlarmForm* AlarmFormOf(TMainForm& form) {
    // The first call parents the new window to the form, so later calls find the same window among
    // its direct children.
    auto* window = form.findChild<TAlarmForm*>(QString(), Qt::FindDirectChildrenOnly);
    if (!window)
        window = new TAlarmForm(form.Ini(), &form);
    return window;
}

void InstallAlarms(TMainForm& form) {
    TMainForm* owner = &form;
    QObject::connect(&form.LinkBridge(), &TLinkBridge::alarmReceived, &form,
                     [owner](const QByteArray& buffer) { AlarmFormOf(*owner)->ShowAlarm(buffer); });
}

} // namespace telmira
