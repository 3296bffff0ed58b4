#pragma once
// A small program in a temporary folder whose name has a space. It writes each
// of its arguments on a line of the file `trace` beside it. Given "wait" as its
// first argument, it first writes "started" to `trace` and waits for the file
// `go` before writing its arguments.
#include <QString>
#include <QTemporaryDir>

class TracingProgram {
public:
    TracingProgram();

    QString folder() const { return folder_; }
    QString path() const { return folder_ + "/my mailer"; }
    // The command line that starts it with these arguments.
    QString commandLine(const QString& arguments = {}) const;
    bool traced() const;
    QString trace() const;
    void letGo() const;

private:
    QTemporaryDir dir_;
    QString folder_;
};
