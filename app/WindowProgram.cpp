// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/WindowProgram.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QStringList>
#include <QTimer>
#include <QVariantList>
#include <QVariantMap>

#include <memory>

namespace zelminor {

namespace {

const QString kAppId = QStringLiteral(ZELMINOR_APP_ID);
const QString kInterface = QStringLiteral("org.freedesktop.Application");
// Started by the bus, the program waits this long for the call it was started for.
constexpr int kServeTimeoutMs = 30'000;

QString objectPath() { return u'/' + QString(kAppId).replace(u'.', u'/').replace(u'-', u'_'); }

QString keyOf(const NetworkInfo& network) {
    return QString::fromUtf8(network.key.data(), static_cast<qsizetype>(network.key.size()));
}

// The one window, made on the first request.
class WindowHost {
public:
    explicit WindowHost(WindowProgram program) : program_(std::move(program)) {}
    bool hasWindow() const { return window_ != nullptr; }
    void take(const NetworkInfo* network) {
        if (!window_) window_ = std::make_unique<TForm1>(program_.form);
        if (network) window_->showChangesOf(*network);
        window_->setWindowState(window_->windowState() & ~Qt::WindowMinimized);
        window_->show();
        // Offscreen (tests) nothing can be raised.
        if (QGuiApplication::platformName() != QLatin1String("offscreen")) {
            window_->raise();
            window_->activateWindow();
        }
        if (program_.shown) program_.shown(*window_);
    }

private:
    WindowProgram program_;
    std::unique_ptr<TForm1> window_;
};

// org.freedesktop.Application as the desktop calls it. Each request is
// answered at once and carried out afterwards, so that a message box the
// window may open does not hold the caller.
class DesktopApplication : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Application")
public:
    explicit DesktopApplication(WindowHost& host) : host_(host) {}

public slots:
    Q_SCRIPTABLE void Activate(const QVariantMap& platform_data) { later(nullptr, platform_data); }
    // The program opens no files: an open is an activation.
    Q_SCRIPTABLE void Open([[maybe_unused]] const QStringList& uris, const QVariantMap& platform_data) {
        later(nullptr, platform_data);
    }
    Q_SCRIPTABLE void ActivateAction(const QString& action_name, const QVariantList& parameter,
                                     const QVariantMap& platform_data) {
        const QString& action = action_name;
        if (action != QLatin1String(kChangesAction)) {
            sendErrorReply(QDBusError::NotSupported, QStringLiteral("Unbekannte Aktion: ") + action);
            return;
        }
        QVariant value = parameter.size() == 1 ? parameter.front() : QVariant();
        if (value.metaType() == QMetaType::fromType<QDBusVariant>()) value = value.value<QDBusVariant>().variant();
        const NetworkInfo* network = value.metaType() == QMetaType::fromType<QString>()
                                         ? networkByKey(value.toString().toStdString())
                                         : nullptr;
        if (!network) {
            sendErrorReply(
                QDBusError::InvalidArgs,
                QStringLiteral("Die Aktion \"%1\" braucht den Namen eines Netzwerks (superclix oder adcell).")
                    .arg(action));
            return;
        }
        later(network, platform_data);
    }

private:
    void later(const NetworkInfo* network, const QVariantMap& platformData) {
        // The desktop's token lets the window come to the front (Wayland's
        // xdg-activation); Qt's Wayland plugin takes it from the environment
        // when the window asks to be activated.
        QString token = platformData.value(QStringLiteral("activation-token")).toString();
        if (token.isEmpty()) token = platformData.value(QStringLiteral("desktop-startup-id")).toString();
        QTimer::singleShot(0, this, [this, network, token] {
            if (!token.isEmpty()) {
                qputenv("XDG_ACTIVATION_TOKEN", token.toUtf8());
                qputenv("DESKTOP_STARTUP_ID", token.toUtf8());
            }
            host_.take(network);
        });
    }
    WindowHost& host_;
};

// Hands the request to the window that runs; false when it did not answer.
bool handOver(QDBusConnection& bus, WindowRequest request, const NetworkInfo* network) {
    const bool changes = request == WindowRequest::ShowChanges && network;
    QDBusMessage call = QDBusMessage::createMethodCall(
        kAppId, objectPath(), kInterface, changes ? QStringLiteral("ActivateAction") : QStringLiteral("Activate"));
    if (changes) call << QString::fromLatin1(kChangesAction) << QVariantList{keyOf(*network)};
    call << QVariantMap{};
    call.setAutoStartService(false);
    return bus.call(call, QDBus::Block, 10'000).type() == QDBusMessage::ReplyMessage;
}

}  // namespace

int runWindowProgram(WindowProgram program, WindowRequest request, const NetworkInfo* network) {
    const bool onTheBus = program.onTheBus;
    WindowHost host(std::move(program));
    DesktopApplication application(host);
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (onTheBus && bus.isConnected() && bus.interface()) {
        if (request != WindowRequest::ServeDesktop && bus.interface()->isServiceRegistered(kAppId).value() &&
            handOver(bus, request, network))
            return 0;
        // The object before the name: the bus delivers the call it started the program for once the name is taken.
        // Without the name (two starts at once) the window works all the same.
        bus.registerObject(objectPath(), &application, QDBusConnection::ExportScriptableSlots);
        if (!bus.registerService(kAppId) && request == WindowRequest::ServeDesktop) return 0;
    }
    if (request == WindowRequest::ServeDesktop) {
        QTimer::singleShot(kServeTimeoutMs, qApp, [&host] {
            if (!host.hasWindow()) QCoreApplication::quit();
        });
    } else {
        host.take(request == WindowRequest::ShowChanges ? network : nullptr);
    }
    return QApplication::exec();
}

}  // namespace zelminor

#include "WindowProgram.moc"
