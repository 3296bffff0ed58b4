#include "FakeLogind.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>

namespace {
const QString service = QStringLiteral("org.freedesktop.login1");
}

FakeLogind::FakeLogind(const QString& busAddress)
    : connection_(QDBusConnection::connectToBus(busAddress, QStringLiteral("fake-logind"))) {
    if (!connection_.isConnected() || !connection_.registerService(service))
        error_ = QStringLiteral("cannot take %1 on %2: %3")
                     .arg(service, busAddress, connection_.lastError().message());
}

FakeLogind::~FakeLogind() {
    connection_.unregisterService(service);
    QDBusConnection::disconnectFromBus(QStringLiteral("fake-logind"));
}

void FakeLogind::prepareForSleep(bool sleeping) {
    QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/login1"),
                                                     QStringLiteral("org.freedesktop.login1.Manager"),
                                                     QStringLiteral("PrepareForSleep"));
    signal << sleeping;
    connection_.send(signal);
}

void FakeLogind::suspendAndResume() {
    prepareForSleep(true);
    prepareForSleep(false);
}
