#pragma once
// Pictures from the program's built-in XPM files. Qt reads an XPM file through
// its image reader, which loads every image-format plugin (and their libraries)
// to find one for it; a pixmap made from XPM data in memory needs none of them.
#include <QPixmap>
#include <QString>

namespace toolkit::internal {

// The picture in an XPM file, such as a resource; a null pixmap when the file
// cannot be read.
QPixmap pictureFromXpm(const QString& path);

}  // namespace toolkit::internal
