#pragma once
// A TCP client. Text goes onto the connection, and comes off it, in code page 932.
#include <QString>
#include <functional>
#include <memory>

namespace toolkit {

class Winsock {
public:
    Winsock();
    ~Winsock();
    Winsock(const Winsock&) = delete;
    Winsock& operator=(const Winsock&) = delete;

    // Ends any open connection and drops what it had received; harmless when none is open.
    void Close();
    // Starts connecting and returns at once; what the server sends comes as DataArrival.
    void Connect(const QString& host, int port);
    // All data received and not yet fetched, as text.
    void GetData(QString& data);
    // Sends the text in order on the open connection.
    void SendData(const QString& data);

    // Raised whenever received data waits to be fetched.
    std::function<void(qint32 bytesTotal)> DataArrival;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

}  // namespace toolkit
