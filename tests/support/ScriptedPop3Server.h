#pragma once
// A POP3 server on loopback that plays a script of reply bytes and records
// every byte that clients sent. The first reply goes out when a client
// connects, each next one when the client has sent a complete line; each reply
// is written on its own, so the client sees it as one arrival.
#include <QByteArray>
#include <QList>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

class ScriptedPop3Server : public QObject {
public:
    explicit ScriptedPop3Server(QList<QByteArray> replies = {});

    int port() const { return server_.serverPort(); }
    // Replaces the replies still to be sent.
    void setReplies(QList<QByteArray> replies) { replies_ = std::move(replies); }
    // Sends bytes now on the latest connection, outside the script.
    void send(const QByteArray& bytes);
    // Sends the bytes one at a time, each on its own, a few milliseconds apart.
    void drip(const QByteArray& bytes);
    // Keeps sending the bytes over and over on the latest connection while the
    // client takes them, up to the total; returns what went out. It stops once
    // the client has taken nothing for a second.
    qint64 flood(const QByteArray& bytes, qint64 total);
    // Ends the latest connection: closes it, or resets it (an RST instead of a FIN).
    void closeClient();
    void resetClient();
    // Everything clients sent, over all connections, and the lines of it.
    QByteArray received() const { return received_; }
    QList<QByteArray> receivedLines() const;
    int connections() const { return connections_; }
    // Whether the latest connection is still open from the client's side.
    bool clientConnected() const;

private:
    void sendNextReply();

    QTcpServer server_;
    QPointer<QTcpSocket> client_;
    QList<QByteArray> replies_;
    QByteArray received_;
    QByteArray pendingLine_;
    int connections_ = 0;
};
