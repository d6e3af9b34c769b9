/*
 * Sends the caller and dialled-number signals on a D-Bus connection. The broadcaster uses the bus
 * it was built with, or else the session bus, and BroadcastCaller uses the bus passed in. Both put
 * the signal on the incoming or dialled object path and send nothing while the bus is not
 * connected.
 */
#include "link/broadcast.h"

#include "link/numbercodes.h"

#include <QDBusConnection>
#include <QDBusMessage>

namespace telmira::link {

void DBusNumberBroadcaster::broadcast(const QString& number, bool dialled) {
    // A broadcaster built without a bus looks up the session bus again on every call.
    QDBusConnection bus = bus_ ? *bus_ : QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    QDBusMessage signal = QDBusMessage::createSignal(
        QString::fromLatin1(dialled ? kDialledPath : kIncomingPath),
        QString::fromLatin1(kBroadcastInterface), QString::fromLatin1(kBroadcastSignal));
    signal << broadcastNumberText(number);
    bus.send(signal);
}

void BroadcastCaller(QDBusConnection bus, const QString& number, const QString& name,
                     bool dialled) {
    if (!bus.isConnected())
        return;
    QDBusMessage signal = QDBusMessage::createSignal(
        QString::fromLatin1(dialled ? kDialledPath : kIncomingPath),
        QString::fromLatin1(kBroadcastInterface), QString::fromLatin1(kCallerSignal));
    // The number passes through broadcastNumberText as in NumberReceived, so both signals carry
    // the same number text, with the name as the second argument.
    signal << broadcastNumberText(number) << name;
    bus.send(signal);
}

} // namespace telmira::link
