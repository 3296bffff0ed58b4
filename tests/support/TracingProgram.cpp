/*
 * Makes an executable shell script in a temporary folder and learns through files beside it what
 * it was started with. The script leaves `trace`, which traced() and trace() look for, and letGo()
 * makes the `go` that a waiting script polls for.
 */
#include "TracingProgram.h"

#include <QDir>
#include <QFile>

TracingProgram::TracingProgram() : folder_(dir_.path() + "/mail programs") {
    QDir().mkpath(folder_);
    QFile script(path());
    script.open(QIODevice::WriteOnly);
    // The trace is written whole under another name and then renamed, so that
    // it is never read half written.
    script.write(QStringLiteral("#!/bin/sh\n"
                                "cd \"%1\"\n"
                                "if [ \"$1\" = wait ]; then\n"
                                "  echo started > trace\n"
                                "  while [ ! -e go ]; do sleep 0.02; done\n"
                                "fi\n"
                                "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > trace.part\n"
                                "mv trace.part trace\n")
                     .arg(folder_)
                     .toUtf8());
    // Linux refuses to run a file that is still open for writing, so the script is closed before
    // it can be started.
    script.close();
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

QString TracingProgram::commandLine(const QString& arguments) const {
    return "\"" + path() + "\"" + (arguments.isEmpty() ? QString() : " " + arguments);
}

// After a start with "wait" this is true as soon as "started" is written, before the arguments are
// there.
bool TracingProgram::traced() const { return QFile::exists(folder_ + "/trace"); }

QString TracingProgram::trace() const {
    QFile file(folder_ + "/trace");
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

void TracingProgram::letGo() const { QFile(folder_ + "/go").open(QIODevice::WriteOnly); }
