// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/DesktopNotice.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QEventLoop>
#include <QObject>
#include <QStringList>
#include <QTimer>
#include <QVariantMap>

namespace zelminor {

namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");

// Waits for the click on one notice or its closing, at most ten minutes
// (the timer's run then ends in any case).
class NoticeWaiter : public QObject {
    Q_OBJECT
public:
    NoticeWaiter(uint id, std::function<void()> onClick) : id_(id), onClick_(std::move(onClick)) {}
    void wait() {
        QDBusConnection bus = QDBusConnection::sessionBus();
        bus.connect(kService, kPath, kService, QStringLiteral("ActionInvoked"), this, SLOT(invoked(uint, QString)));
        bus.connect(kService, kPath, kService, QStringLiteral("NotificationClosed"), this, SLOT(closed(uint, uint)));
        QTimer::singleShot(10 * 60 * 1000, &loop_, &QEventLoop::quit);
        loop_.exec();
    }

public slots:
    void invoked(uint id, const QString& action) {
        if (id != id_ || action != QLatin1String("default")) return;
        onClick_();
        loop_.quit();
    }
    void closed(uint id, uint) {
        if (id == id_) loop_.quit();
    }

private:
    uint id_;
    std::function<void()> onClick_;
    QEventLoop loop_;
};

}  // namespace

bool showNotice(const Notice& notice) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface() || !bus.interface()->isServiceRegistered(kService).value()) return false;
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kService, QStringLiteral("Notify"));
    const QStringList actions = notice.onClick
                                    ? QStringList{QStringLiteral("default"), QStringLiteral("Änderungen anzeigen")}
                                    : QStringList{};
    QVariantMap hints;
    hints.insert(QStringLiteral("desktop-entry"), QStringLiteral(ZELMINOR_APP_ID));
    call << QStringLiteral("Ostrivane Zelminor") << uint{0} << notice.icon << notice.summary << notice.body << actions
         << hints << int{-1};
    const QDBusReply<uint> reply = bus.call(call, QDBus::Block, 5000);
    if (!reply.isValid()) return false;
    if (notice.onClick) {
        // Only a server that offers actions can report the click.
        const QDBusReply<QStringList> caps = bus.call(
            QDBusMessage::createMethodCall(kService, kPath, kService, QStringLiteral("GetCapabilities")), QDBus::Block,
            5000);
        if (caps.isValid() && caps.value().contains(QStringLiteral("actions")))
            NoticeWaiter(reply.value(), notice.onClick).wait();
    }
    return true;
}

}  // namespace zelminor

#include "DesktopNotice.moc"
