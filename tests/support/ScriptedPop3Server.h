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
