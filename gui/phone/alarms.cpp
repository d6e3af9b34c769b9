#include "gui/phone/alarms.h"

#include "gui/frame/linkbridge.h"
#include "gui/frame/mainform.h"
#include "gui/phone/alarmeditor.h"
#include "gui/phone/alarmform.h"

#include <QPointer>

namespace telmira {

std::unique_ptr<TAlarmEditor> CreateAlarmEditor(TMainForm& form, int name) {
    TLinkBridge& bridge = form.LinkBridge();
    auto editor = std::make_unique<TAlarmEditor>(name, form.Ini(), bridge.Link(), &form);
    bridge.SetAlarmEditor(editor.get());
    QPointer<TLinkBridge> guard(&bridge);
    TAlarmEditor* self = editor.get();
    QObject::connect(editor.get(), &QObject::destroyed, [guard] {
        if (guard)
            guard->SetAlarmEditor(nullptr);
    });
    QObject::connect(&bridge, &TLinkBridge::linkStateChanged, editor.get(),
                     [self](bool connected) { self->LinkStateChanged(connected); });
    editor->Start();
    return editor;
}

void OpenAlarmEditor(TMainForm& form, int name) {
    std::unique_ptr<TAlarmEditor> editor = CreateAlarmEditor(form, name);
    editor->exec();
}

TAlarmForm* AlarmFormOf(TMainForm& form) {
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
