#include "NotificationDaemon.h"

#include <QDBusError>

namespace {
const QString service = QStringLiteral("org.freedesktop.Notifications");
const QString path = QStringLiteral("/org/freedesktop/Notifications");
}  // namespace

NotificationDaemon::NotificationDaemon()
    : connection_(QDBusConnection::connectToBus(QDBusConnection::SessionBus, "notification-daemon")) {}

NotificationDaemon::~NotificationDaemon() {
    connection_.unregisterService(service);
    connection_.unregisterObject(path);
    QDBusConnection::disconnectFromBus(connection_.name());
}

QString NotificationDaemon::start() {
    if (!connection_.isConnected())
        return "cannot reach the session bus: " + connection_.lastError().message();
    if (!connection_.registerObject(path, this, QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals))
        return "cannot export the notification service: " + connection_.lastError().message();
    if (!connection_.registerService(service))
        return "cannot own " + service + ": " + connection_.lastError().message();
    return {};
}

uint NotificationDaemon::Notify(const QString&, uint, const QString&, const QString& summary, const QString& body,
                                const QStringList&, const QVariantMap&, int) {
    notices.append({summary, body});
    return static_cast<uint>(notices.size());
}

QString NotificationDaemon::GetServerInformation(QString& vendor, QString& version, QString& specVersion) {
    vendor = QStringLiteral("pelmora tests");
    version = QStringLiteral("1");
    specVersion = QStringLiteral("1.2");
    return QStringLiteral("notification-daemon");
}

QStringList NotificationDaemon::GetCapabilities() { return {QStringLiteral("body")}; }

void NotificationDaemon::CloseNotification(uint) {}
