#include "toolkit/Winsock.h"

#include "toolkit/CodePage.h"
#include "toolkit/internal/Events.h"
#include "toolkit/internal/Pop3Negotiation.h"
#include "toolkit/internal/ServerAddress.h"
#include "toolkit/internal/TestHooks.h"

#include <fcntl.h>
#include <unistd.h>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTimer>
#include <optional>
#include <utility>

namespace toolkit {

namespace {

// POP3 over TLS from the first byte; every other port starts in the clear.
constexpr int implicitTlsPort = 995;

// How far a connection has come on its way to the dialogue.
enum class Stage {
    Connecting,    // the TCP connection is being made
    Greeting,      // connected in the clear, the greeting awaited
    Capabilities,  // CAPA sent
    StartTls,      // STLS sent
    Handshake,     // TLS being set up
    Dialogue,      // whatever arrives goes to the dialogue
    Ended,         // closed or failed: nothing more until the next Connect
};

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

QString fingerprintOf(const std::optional<QSslCertificate>& certificate) {
    if (!certificate || certificate->isNull())
        return QStringLiteral("no certificate received");
    return QStringLiteral("certificate SHA-256 fingerprint ") +
           QString::fromLatin1(certificate->digest(QCryptographicHash::Sha256).toHex(':').toUpper());
}

// The system's trusted authorities, and those a test adds.
QSslConfiguration tlsConfiguration() {
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    const QList<QByteArray>& added = internal::testHooks().trustedAuthorities;
    if (!added.isEmpty()) {
        QList<QSslCertificate> authorities = QSslConfiguration::systemCaCertificates();
        for (const QByteArray& pem : added)
            authorities += QSslCertificate::fromData(pem);
        configuration.setCaCertificates(authorities);
    }
    return configuration;
}

}  // namespace

struct Winsock::Impl {
    Winsock& owner;
    // A connection starts on a plain TCP socket, and moves to the TLS socket
    // when the server takes up STLS; on port 995 it is made on the TLS socket.
    // That socket is made only then: making one loads the TLS library and its
    // Qt backend, which a server without TLS never needs.
    QTcpSocket plain;
    std::unique_ptr<QSslSocket> secure;
    QTcpSocket* socket = &plain;  // the one the connection is on
    QTimer answerTimer;
    QString host;
    QString verifyName;  // the host name the certificate must bear
    Stage stage = Stage::Ended;
    bool implicitTls = false;
    // Counts the calls of Connect, so that a late report knows its own.
    quint64 attempts = 0;
    // A connection asked for, and nothing handed to the dialogue yet.
    bool awaitingAnswer = false;
    // The server's reply that the socket layer is reading for itself.
    QByteArray reply;
    // The greeting, kept for the dialogue until the connection is handed over.
    QByteArray greeting;
    // Why the certificate was refused, and the certificate itself.
    QString certificateProblem;
    // Kept empty until there is one: even an empty certificate loads the TLS library.
    std::optional<QSslCertificate> certificate;
    // Keys of the two kinds of waiting delivery, so that an error never replaces data.
    const char errorSource = 0;

    explicit Impl(Winsock& owner) : owner(owner) {}

    void reportFailure(Failure failure, const QString& description) {
        stage = Stage::Ended;
        awaitingAnswer = false;
        answerTimer.stop();
        internal::deliverWhenFree(&errorSource, [this, failure, description] {
            internal::fire(owner.Error, failure, description);
        });
    }

    // The connection cannot be made safely: nothing more goes out on it.
    void failTls(const QString& reason) {
        socket->abort();
        reportFailure(Failure::TlsFailed, reason);
    }

    // Data that arrives while a message box is open comes as one arrival
    // afterwards (up to the limit), unless the connection was closed meanwhile.
    void deliverArrival() {
        awaitingAnswer = false;
        answerTimer.stop();
        internal::deliverWhenFree(&owner, [this] {
            if (const qint64 waiting = greeting.size() + socket->bytesAvailable(); waiting > 0)
                internal::fire(owner.DataArrival, static_cast<qint32>(qMin<qint64>(waiting, INT32_MAX)));
        });
    }

    void beginDialogue() {
        stage = Stage::Dialogue;
        if (!greeting.isEmpty() || socket->bytesAvailable() > 0)
            deliverArrival();
    }

    void send(const QByteArray& command) {
        socket->write(command);
        socket->flush();
    }

    // Before the dialogue: a positive greeting is answered with CAPA, and an
    // offer of STLS is taken up. The dialogue gets the greeting once the
    // connection is as safe as the server allows.
    void negotiate() {
        reply += socket->readAll();
        // The answers to CAPA and STLS are a few short lines; a server that keeps
        // sending in their place would grow this buffer without end.
        if (reply.size() > readLimit && (stage == Stage::Capabilities || stage == Stage::StartTls)) {
            socket->abort();
            return reportFailure(Failure::Other,
                                 QStringLiteral("the server's answer to CAPA or STLS is too long"));
        }
        switch (stage) {
            case Stage::Greeting:
                greeting = std::exchange(reply, {});
                if (!internal::isWholePositiveGreeting(greeting))
                    return beginDialogue();
                stage = Stage::Capabilities;
                return send("CAPA\r\n");
            case Stage::Capabilities:
                switch (internal::stlsOffered(reply)) {
                    case internal::Answer::Incomplete:
                        return;
                    case internal::Answer::No:
                        reply.clear();
                        return beginDialogue();
                    case internal::Answer::Yes:
                        reply.clear();
                        stage = Stage::StartTls;
                        return send("STLS\r\n");
                }
                return;
            case Stage::StartTls:
                switch (internal::stlsAccepted(reply)) {
                    case internal::Answer::Incomplete:
                        return;
                    case internal::Answer::No:
                        return failTls(QStringLiteral("the server offered STLS and then refused it: ") +
                                       QString::fromLatin1(reply.left(reply.indexOf("\r\n"))));
                    case internal::Answer::Yes:
                        reply.clear();
                        stage = Stage::Handshake;
                        return startTlsOnConnection();
                }
                return;
            default:
                reply.clear();
        }
    }

    void connected() {
        if (stage != Stage::Connecting)
            return;
        stage = implicitTls ? Stage::Handshake : Stage::Greeting;
    }

    void failed(QAbstractSocket::SocketError error) {
        if (stage == Stage::Ended)
            return;
        if (stage == Stage::StartTls || stage == Stage::Handshake) {
            if ((!certificate || certificate->isNull()) && socket == secure.get())
                certificate = secure->peerCertificate();
            const QString reason = certificateProblem.isEmpty() ? socket->errorString() : certificateProblem;
            return reportFailure(Failure::TlsFailed,
                                 QStringLiteral("%1 (%2)").arg(reason, fingerprintOf(certificate)));
        }
        reportFailure(failureOf(error), socket->errorString());
    }

    void certificateRefused(const QList<QSslError>& errors) {
        QStringList reasons;
        for (const QSslError& error : errors)
            reasons.append(error.errorString());
        certificateProblem = reasons.join(QStringLiteral("; "));
        certificate = secure->peerCertificate();
    }

    // Reports of a socket the connection is no longer on are of no concern.
    void listenTo(QTcpSocket& source) {
        // The socket stops reading from the connection once it holds this much, so
        // a peer that keeps sending while arrivals are held is held back by TCP.
        source.setReadBufferSize(readLimit);
        QObject::connect(&source, &QAbstractSocket::connected, &source, [this, &source] {
            if (socket == &source)
                connected();
        });
        QObject::connect(&source, &QAbstractSocket::readyRead, &source, [this, &source] {
            if (socket != &source)
                return;
            if (stage == Stage::Dialogue)
                deliverArrival();
            else
                negotiate();
        });
        QObject::connect(&source, &QAbstractSocket::errorOccurred, &source,
                         [this, &source](QAbstractSocket::SocketError error) {
                             if (socket == &source)
                                 failed(error);
                         });
    }

    QSslSocket& secureSocket() {
        if (!secure) {
            secure = std::make_unique<QSslSocket>();
            listenTo(*secure);
            QObject::connect(secure.get(), &QSslSocket::encrypted, secure.get(), [this] {
                if (socket == secure.get())
                    beginDialogue();
            });
            QObject::connect(secure.get(), &QSslSocket::sslErrors, secure.get(),
                             [this](const QList<QSslError>& errors) { certificateRefused(errors); });
        }
        secure->setSslConfiguration(tlsConfiguration());
        secure->setPeerVerifyName(verifyName);
        return *secure;
    }

    // STLS taken up: the TLS socket takes the connection over from the plain
    // one, through a copy of its descriptor, as closing the plain socket's own
    // only closes that descriptor, not the connection.
    void startTlsOnConnection() {
        QSslSocket& tls = secureSocket();
        const int descriptor = fcntl(static_cast<int>(plain.socketDescriptor()), F_DUPFD_CLOEXEC, 0);
        socket = &tls;
        plain.abort();
        if (descriptor < 0 || !tls.setSocketDescriptor(descriptor)) {
            if (descriptor >= 0)
                ::close(descriptor);
            return failTls(QStringLiteral("the connection could not be handed to TLS"));
        }
        tls.startClientEncryption();
    }
};

Winsock::Winsock() : d(std::make_unique<Impl>(*this)) {
    d->answerTimer.setSingleShot(true);
    d->listenTo(d->plain);

    QObject::connect(&d->answerTimer, &QTimer::timeout, &d->answerTimer, [this] {
        d->socket->abort();
        d->reportFailure(Failure::NoAnswer,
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
    d->stage = Stage::Ended;
    d->answerTimer.stop();
    internal::forget(this);
    internal::forget(&d->errorSource);
    d->socket->abort();
    d->reply.clear();
    d->greeting.clear();
    if (unanswered)
        internal::deliverWhenFree(&d->errorSource, [this] {
            internal::fire(Error, Failure::NoAnswer,
                           QStringLiteral("no answer before the connection was closed"));
        });
}

void Winsock::Connect(const QString& host, int port) {
    d->socket->abort();
    d->host = host;
    d->reply.clear();
    d->greeting.clear();
    d->certificateProblem.clear();
    d->certificate.reset();
    const std::optional<internal::ServerAddress> address = internal::parseServerAddress(host, port);
    if (!address) {
        // Reported as an event afterwards, like every other failure, unless
        // the connection is closed or asked for again first.
        d->stage = Stage::Connecting;
        QTimer::singleShot(0, &d->answerTimer, [this, attempt = ++d->attempts] {
            if (d->attempts == attempt && d->stage == Stage::Connecting)
                d->reportFailure(Failure::BadAddress,
                                 QStringLiteral("not a host, host:port or [IPv6 address]:port "
                                                "with a port from 1 to 65535"));
        });
        return;
    }

    ++d->attempts;
    d->implicitTls = address->port == implicitTlsPort;
    const int redirected = internal::testHooks().portRedirects.value(address->port, address->port);
    d->stage = Stage::Connecting;
    d->awaitingAnswer = true;
    d->answerTimer.start(internal::testHooks().answerTimeoutMs.value_or(answerTimeoutMs));
    d->verifyName = address->host;
    if (d->implicitTls) {
        QSslSocket& tls = d->secureSocket();
        d->socket = &tls;
        tls.connectToHostEncrypted(address->host, static_cast<quint16>(redirected), address->host);
    } else {
        d->socket = &d->plain;
        d->plain.connectToHost(address->host, static_cast<quint16>(redirected));
    }
}

void Winsock::GetData(QString& data) {
    data = fromAnsi(std::exchange(d->greeting, {}) + d->socket->readAll());
}

void Winsock::SendData(const QString& data) { d->send(toAnsi(data)); }

QString Winsock::RemoteHost() const { return d->host; }

bool Winsock::Busy() const { return d->stage != Stage::Ended; }

}  // namespace toolkit
