#include "ScriptedPop3Server.h"

#include <sys/socket.h>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTest>

ScriptedPop3Server::ScriptedPop3Server(QList<QByteArray> replies) : replies_(std::move(replies)) {
    server_.listen(QHostAddress::LocalHost, 0);
    connect(&server_, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket* socket = server_.nextPendingConnection()) {
            ++connections_;
            client_ = socket;
            pendingLine_.clear();
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] {
                const QByteArray bytes = socket->readAll();
                received_ += bytes;
                if (socket != client_)
                    return;
                pendingLine_ += bytes;
                while (pendingLine_.contains("\r\n")) {
                    pendingLine_.remove(0, pendingLine_.indexOf("\r\n") + 2);
                    sendNextReply();
                }
            });
            sendNextReply();
        }
    });
}

void ScriptedPop3Server::send(const QByteArray& bytes) {
    if (client_) {
        client_->write(bytes);
        client_->flush();
    }
}

void ScriptedPop3Server::drip(const QByteArray& bytes) {
    for (char byte : bytes) {
        send(QByteArray(1, byte));
        QTest::qWait(5);
    }
}

qint64 ScriptedPop3Server::flood(const QByteArray& bytes, qint64 total) {
    qint64 sent = 0;
    QElapsedTimer stalled;
    stalled.start();
    while (client_ && sent < total && stalled.elapsed() < 1000) {
        if (client_->bytesToWrite() < bytes.size()) {
            client_->write(bytes);
            sent += bytes.size();
            stalled.restart();
        }
        client_->waitForBytesWritten(50);
        QCoreApplication::processEvents();
    }
    return sent;
}

void ScriptedPop3Server::closeClient() {
    if (client_)
        client_->disconnectFromHost();
}

void ScriptedPop3Server::resetClient() {
    if (!client_)
        return;
    // With a zero linger time the kernel ends the connection with a reset.
    const linger abortive{1, 0};
    setsockopt(int(client_->socketDescriptor()), SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
    client_->abort();
}

QList<QByteArray> ScriptedPop3Server::receivedLines() const {
    QList<QByteArray> lines = received_.split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

bool ScriptedPop3Server::clientConnected() const {
    return client_ && client_->state() == QAbstractSocket::ConnectedState;
}

void ScriptedPop3Server::sendNextReply() {
    if (!replies_.isEmpty())
        send(replies_.takeFirst());
}
