// SPDX-License-Identifier: GPL-3.0-or-later
// A notification service for the tests on a private session bus: takes the
// name org.freedesktop.Notifications, writes each notice it gets to the file
// given as its argument (app, icon, summary, body, actions; one line each
// field, "--" after each notice) and offers no actions.
#include <QCoreApplication>
#include <QDBusConnection>
#include <QFile>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

class Notifications : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    explicit Notifications(QString log) : log_(std::move(log)) {}

public slots:
    Q_SCRIPTABLE uint Notify(const QString& app, uint, const QString& icon, const QString& summary,
                             const QString& body, const QStringList& actions, const QVariantMap&, int) {
        QFile f(log_);
        if (f.open(QIODevice::Append)) {
            for (const QString& line : {app, icon, summary, body, actions.join(u','), QStringLiteral("--")})
                f.write((line + u'\n').toUtf8());
        }
        return ++count_;
    }
    Q_SCRIPTABLE QStringList GetCapabilities() { return {QStringLiteral("body")}; }
    Q_SCRIPTABLE QString GetServerInformation(QString& vendor, QString& version, QString& protocolVersion) {
        vendor = QStringLiteral("test");
        version = QStringLiteral("1");
        protocolVersion = QStringLiteral("1.2");
        return QStringLiteral("fake");
    }
    Q_SCRIPTABLE void CloseNotification(uint) {}

private:
    QString log_;
    uint count_ = 0;
};

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    if (argc < 2) return 2;
    Notifications service(QString::fromLocal8Bit(argv[1]));
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &service,
                            QDBusConnection::ExportScriptableSlots) ||
        !bus.registerService(QStringLiteral("org.freedesktop.Notifications")))
        return 1;
    return QCoreApplication::exec();
}

#include "fake_notifications.moc"
