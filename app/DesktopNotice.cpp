// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/DesktopNotice.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QStringList>
#include <QVariantMap>

namespace zelminor {

namespace {

// Delivers a notice over the session bus, trying up to two services in turn. A notice that opens
// the program goes to the GTK service first, and the freedesktop service gets it when the first is
// absent or gives no proper reply. Other notices go straight to the freedesktop service. Both
// calls block for their reply, so a true result means that a service answered without an error.
const QString kAppId = QStringLiteral(ZELMINOR_APP_ID);
// Holds for each call: if both services hang, the two calls together wait up to 10 s.
constexpr int kCallTimeoutMs = 5000;

// The desktop keeps the notice and, on a click, calls the action on the
// program's bus name, starting it when it does not run.
bool addGtkNotification(QDBusConnection& bus, const Notice& notice) {
    const QString service = QStringLiteral("org.gtk.Notifications");
    if (!bus.interface()->isServiceRegistered(service).value()) return false;
    QVariantMap n;
    n.insert(QStringLiteral("title"), notice.summary);
    if (!notice.body.isEmpty()) n.insert(QStringLiteral("body"), notice.body);
    if (!notice.action.isEmpty()) {
        // The "app." prefix marks an application-wide action, so "aenderungen" is sent as
        // "app.aenderungen".
        n.insert(QStringLiteral("default-action"), QStringLiteral("app.") + notice.action);
        n.insert(QStringLiteral("default-action-target"), notice.actionTarget);
    }
    QDBusMessage call = QDBusMessage::createMethodCall(service, QStringLiteral("/org/gtk/Notifications"), service,
                                                       QStringLiteral("AddNotification"));
    call << kAppId << notice.id << n;
    // An error here (a desktop that does not know the desktop file) leaves the other way.
    return bus.call(call, QDBus::Block, kCallTimeoutMs).type() == QDBusMessage::ReplyMessage;
}

bool notify(QDBusConnection& bus, const Notice& notice) {
    const QString service = QStringLiteral("org.freedesktop.Notifications");
    QDBusMessage call = QDBusMessage::createMethodCall(service, QStringLiteral("/org/freedesktop/Notifications"),
                                                       service, QStringLiteral("Notify"));
    QStringList actions;
    QVariantMap hints;
    if (notice.opensProgram) {
        // The list alternates key and label; the key "default" stands for a click on the notice
        // itself.
        if (!notice.action.isEmpty()) actions = {QStringLiteral("default"), notice.actionLabel};
        hints.insert(QStringLiteral("desktop-entry"), kAppId);
    }
    // QtDBus derives the call's signature from the C++ types, so the unsigned 0 and the signed -1
    // must keep theirs.
    call << QStringLiteral("Ostrivane Zelminor") << uint{0} << notice.icon << notice.summary << notice.body << actions
         << hints << int{-1};
    return bus.call(call, QDBus::Block, kCallTimeoutMs).type() == QDBusMessage::ReplyMessage;
}

}  // namespace

bool showNotice(const Notice& notice) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface()) return false;
    return (notice.opensProgram && addGtkNotification(bus, notice)) || notify(bus, notice);
}

}  // namespace zelminor
