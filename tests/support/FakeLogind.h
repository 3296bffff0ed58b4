#pragma once
// logind as a program sees it at a suspend: the name org.freedesktop.login1 on
// the system bus and the Manager's signal PrepareForSleep, true as the machine
// goes to sleep and false once it has woken. Nothing else of logind is there.
#include <QDBusConnection>
#include <QString>

class FakeLogind {
public:
    // Takes the name on the bus at that address; error() says why when it cannot.
    explicit FakeLogind(const QString& busAddress);
    ~FakeLogind();
    FakeLogind(const FakeLogind&) = delete;
    FakeLogind& operator=(const FakeLogind&) = delete;

    QString error() const { return error_; }
    void prepareForSleep(bool sleeping);
    // PrepareForSleep(true), then PrepareForSleep(false).
    void suspendAndResume();

private:
    QDBusConnection connection_;
    QString error_;
};
