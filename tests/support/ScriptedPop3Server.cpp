#include "ScriptedPop3Server.h"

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
