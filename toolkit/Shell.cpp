/*
 * Launches the first word of a split command line detached, with the rest as arguments.
 */
#include "toolkit/Shell.h"

#include <QProcess>

namespace toolkit {

bool Shell(const QString& commandLine, int /*windowStyle*/) {
    QStringList words = QProcess::splitCommand(commandLine);
    // A blank line gives no words, and takeFirst needs one.
    if (words.isEmpty())
        return false;
    const QString program = words.takeFirst();
    return QProcess::startDetached(program, words);
}

}  // namespace toolkit
