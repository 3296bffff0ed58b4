#pragma once
// A D-Bus session bus of its own: dbus-daemon with a configuration in a
// temporary folder, listening on a socket there. Made before the QApplication;
// start() points DBUS_SESSION_BUS_ADDRESS of this process at it, so Qt's
// session bus is this one and never the desktop's. The destructor stops it.
// Made as a system bus, it stands for the machine's instead, through
// DBUS_SYSTEM_BUS_ADDRESS, for the programs this process starts.
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

class SessionBus {
public:
    enum class Kind { Session, System };
    explicit SessionBus(Kind kind = Kind::Session) : kind_(kind) {}
    ~SessionBus();
    SessionBus(const SessionBus&) = delete;
    SessionBus& operator=(const SessionBus&) = delete;

    // Starts the bus. Gives an empty text when it runs, otherwise why not.
    QString start();
    QString address() const { return address_; }

private:
    Kind kind_;
    QTemporaryDir dir_;
    QProcess daemon_;
    QString address_;
};
