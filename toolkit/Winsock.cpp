#include "toolkit/Winsock.h"

#include "toolkit/CodePage.h"
#include "toolkit/internal/Events.h"
#include "toolkit/internal/TestHooks.h"

#include <QTcpSocket>

namespace toolkit {

struct Winsock::Impl {
    QTcpSocket socket;
};

Winsock::Winsock() : d(std::make_unique<Impl>()) {
    QObject::connect(&d->socket, &QTcpSocket::readyRead, &d->socket, [this] {
        // Data that arrives while a message box is open comes as one arrival afterwards,
        // unless the connection was closed meanwhile.
        internal::deliverWhenFree(this, [this] {
            if (const qint64 waiting = d->socket.bytesAvailable(); waiting > 0)
                internal::fire(DataArrival, static_cast<qint32>(qMin<qint64>(waiting, INT32_MAX)));
        });
    });
}

Winsock::~Winsock() { internal::forget(this); }

void Winsock::Close() {
    internal::forget(this);
    d->socket.abort();
}

void Winsock::Connect(const QString& host, int port) {
    d->socket.abort();
    port = internal::testHooks().portRedirects.value(port, port);
    d->socket.connectToHost(host, static_cast<quint16>(port));
}

void Winsock::GetData(QString& data) { data = fromAnsi(d->socket.readAll()); }

void Winsock::SendData(const QString& data) { d->socket.write(toAnsi(data)); }

}  // namespace toolkit
