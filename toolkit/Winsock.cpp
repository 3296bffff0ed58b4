#include "toolkit/Winsock.h"

#include "toolkit/CodePage.h"
#include "toolkit/internal/Events.h"
#include "toolkit/internal/TestHooks.h"

#include <QTcpSocket>
#include <QTimer>

namespace toolkit {

struct Winsock::Impl {
    QTcpSocket socket;
    QTimer answerTimer;
    QString host;
    // A connection asked for, and nothing received on it yet.
    bool awaitingAnswer = false;
    // Keys of the two kinds of waiting delivery, so that an error never replaces data.
    const char errorSource = 0;
};

namespace {

Winsock::Failure failureOf(QAbstractSocket::SocketError error) {
    switch (error) {
        case QAbstractSocket::HostNotFoundError:
            return Winsock::Failure::HostNotFound;
        case QAbstractSocket::ConnectionRefusedError:
            return Winsock::Failure::Refused;
        case QAbstractSocket::RemoteHostClosedError:
            return Winsock::Failure::Dropped;
        case QAbstractSocket::SocketTimeoutError:
            return Winsock::Failure::NoAnswer;
        default:
            return Winsock::Failure::Other;
    }
}

}  // namespace

Winsock::Winsock() : d(std::make_unique<Impl>()) {
    d->answerTimer.setSingleShot(true);

    auto reportFailure = [this](Failure failure, const QString& description) {
        d->awaitingAnswer = false;
        d->answerTimer.stop();
        internal::deliverWhenFree(
            &d->errorSource, [this, failure, description] { internal::fire(Error, failure, description); });
    };

    QObject::connect(&d->socket, &QTcpSocket::readyRead, &d->socket, [this] {
        d->awaitingAnswer = false;
        d->answerTimer.stop();
        // Data that arrives while a message box is open comes as one arrival afterwards,
        // unless the connection was closed meanwhile.
        internal::deliverWhenFree(this, [this] {
            if (const qint64 waiting = d->socket.bytesAvailable(); waiting > 0)
                internal::fire(DataArrival, static_cast<qint32>(qMin<qint64>(waiting, INT32_MAX)));
        });
    });
    QObject::connect(&d->socket, &QAbstractSocket::errorOccurred, &d->socket,
                     [this, reportFailure](QAbstractSocket::SocketError error) {
                         reportFailure(failureOf(error), d->socket.errorString());
                     });
    QObject::connect(&d->answerTimer, &QTimer::timeout, &d->socket, [this, reportFailure] {
        d->socket.abort();
        reportFailure(Failure::NoAnswer,
                      QStringLiteral("no answer within %1 s").arg(d->answerTimer.interval() / 1000.0));
    });
}

Winsock::~Winsock() {
    internal::forget(this);
    internal::forget(&d->errorSource);
}

void Winsock::Close() {
    const bool unanswered = d->awaitingAnswer;
    d->awaitingAnswer = false;
    d->answerTimer.stop();
    internal::forget(this);
    internal::forget(&d->errorSource);
    d->socket.abort();
    if (unanswered)
        internal::deliverWhenFree(&d->errorSource, [this] {
            internal::fire(Error, Failure::NoAnswer,
                           QStringLiteral("no answer before the connection was closed"));
        });
}

void Winsock::Connect(const QString& host, int port) {
    d->socket.abort();
    d->host = host;
    port = internal::testHooks().portRedirects.value(port, port);
    d->awaitingAnswer = true;
    d->answerTimer.start(internal::testHooks().answerTimeoutMs.value_or(answerTimeoutMs));
    d->socket.connectToHost(host, static_cast<quint16>(port));
}

void Winsock::GetData(QString& data) { data = fromAnsi(d->socket.readAll()); }

void Winsock::SendData(const QString& data) {
    d->socket.write(toAnsi(data));
    d->socket.flush();
}

QString Winsock::RemoteHost() const { return d->host; }

}  // namespace toolkit
