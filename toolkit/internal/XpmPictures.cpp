#include "toolkit/internal/XpmPictures.h"

#include <QFile>
#include <vector>

namespace toolkit::internal {

QPixmap pictureFromXpm(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // The XPM data are the file's quoted strings, taken as Qt's own reader
    // takes them: from one double quote to the next.
    const QByteArray text = file.readAll();
    std::vector<QByteArray> strings;
    for (qsizetype open = text.indexOf('"'); open >= 0;) {
        const qsizetype close = text.indexOf('"', open + 1);
        if (close < 0)
            break;
        strings.push_back(text.mid(open + 1, close - open - 1));
        open = text.indexOf('"', close + 1);
    }
    std::vector<const char*> lines;
    for (const QByteArray& string : strings)
        lines.push_back(string.constData());
    if (lines.empty())
        return {};
    return QPixmap::fromImage(QImage(lines.data()));
}

}  // namespace toolkit::internal
