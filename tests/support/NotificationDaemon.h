#pragma once
// A desktop notification service of the test's own: it owns
// org.freedesktop.Notifications on the session bus and keeps the notices that
// programs send it, as a notification daemon would show them.
#include <QDBusConnection>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

class NotificationDaemon : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    NotificationDaemon();
    ~NotificationDaemon() override;

    // Takes the name on the session bus. Gives an empty text when it did, otherwise why not.
    QString start();

    struct Notice {
        QString summary, body;
    };
    QList<Notice> notices;

public slots:
    uint Notify(const QString& appName, uint replacesId, const QString& appIcon, const QString& summary,
                const QString& body, const QStringList& actions, const QVariantMap& hints, int timeout);
    QString GetServerInformation(QString& vendor, QString& version, QString& specVersion);
    QStringList GetCapabilities();
    void CloseNotification(uint id);

signals:
    void NotificationClosed(uint id, uint reason);
    void ActionInvoked(uint id, const QString& actionKey);

private:
    QDBusConnection connection_;
};
