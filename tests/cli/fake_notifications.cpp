// SPDX-License-Identifier: GPL-3.0-or-later
// A notification service for the tests on a private session bus: takes the
// name org.freedesktop.Notifications (with actions, as desktops offer them)
// and writes each notice it gets to the file given as its first argument
// (app, icon, summary, body, actions, desktop-entry hint, the time in ms since
// the epoch; one line each field, "--" after each notice). The second
// argument says what becomes of a notice: "never" (default) it stays open,
// "at-once" it is closed before Notify answers, "later" it is closed after
// 3 s; with "gtk" the service also takes org.gtk.Notifications and writes
// "gtk", app id, notice id, title, default action, its target and the time;
// with "gtk-refuses" it answers every such notice with an error, as a desktop
// does that does not know the application.
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDateTime>
#include <QFile>
#include <QObject>
#include <QStringList>
#include <QTimer>
#include <QVariantMap>

namespace {

const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");

void record(const QString& log, const QStringList& fields) {
    QFile f(log);
    if (!f.open(QIODevice::Append)) return;
    for (const QString& line : fields + QStringList{QString::number(QDateTime::currentMSecsSinceEpoch()), "--"})
        f.write((line + u'\n').toUtf8());
}

void closeNotice(uint id) {
    QDBusConnection::sessionBus().send(QDBusMessage::createSignal(kPath, kInterface, QStringLiteral("NotificationClosed"))
                                       << id << uint{2});
}

}  // namespace

class Notifications : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    Notifications(QString log, QString mode) : log_(std::move(log)), mode_(std::move(mode)) {}

public slots:
    Q_SCRIPTABLE uint Notify(const QString& app, uint, const QString& icon, const QString& summary,
                             const QString& body, const QStringList& actions, const QVariantMap& hints, int) {
        record(log_, {app, icon, summary, body, actions.join(u','), hints.value("desktop-entry").toString()});
        const uint id = ++count_;
        if (mode_ == "at-once") closeNotice(id);
        if (mode_ == "later") QTimer::singleShot(3000, this, [id] { closeNotice(id); });
        return id;
    }
    Q_SCRIPTABLE QStringList GetCapabilities() { return {QStringLiteral("actions"), QStringLiteral("body")}; }
    Q_SCRIPTABLE QString GetServerInformation(QString& vendor, QString& version, QString& protocolVersion) {
        vendor = QStringLiteral("test");
        version = QStringLiteral("1");
        protocolVersion = QStringLiteral("1.2");
        return QStringLiteral("fake");
    }
    Q_SCRIPTABLE void CloseNotification(uint id) { closeNotice(id); }

private:
    QString log_, mode_;
    uint count_ = 0;
};

class GtkNotifications : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.gtk.Notifications")
public:
    GtkNotifications(QString log, bool refuses) : log_(std::move(log)), refuses_(refuses) {}

public slots:
    Q_SCRIPTABLE void AddNotification(const QString& app, const QString& id, const QVariantMap& notice) {
        if (refuses_) {
            sendErrorReply(QStringLiteral("org.gtk.Notifications.InvalidApp"),
                           QStringLiteral("The app by ID \"%1\" could not be found").arg(app));
            return;
        }
        record(log_, {QStringLiteral("gtk"), app, id, notice.value("title").toString(),
                      notice.value("default-action").toString(), notice.value("default-action-target").toString()});
    }
    Q_SCRIPTABLE void RemoveNotification(const QString&, const QString&) {}

private:
    QString log_;
    bool refuses_;
};

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    if (argc < 2) return 2;
    const QString log = QString::fromLocal8Bit(argv[1]);
    const QString mode = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QStringLiteral("never");
    Notifications service(log, mode);
    GtkNotifications gtk(log, mode == "gtk-refuses");
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (mode.startsWith("gtk") &&
        (!bus.registerObject(QStringLiteral("/org/gtk/Notifications"), &gtk, QDBusConnection::ExportScriptableSlots) ||
         !bus.registerService(QStringLiteral("org.gtk.Notifications"))))
        return 1;
    if (!bus.registerObject(kPath, &service, QDBusConnection::ExportScriptableSlots) ||
        !bus.registerService(QStringLiteral("org.freedesktop.Notifications")))
        return 1;
    return QCoreApplication::exec();
}

#include "fake_notifications.moc"
