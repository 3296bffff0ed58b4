#pragma once
#include <QFont>

namespace toolkit::internal {

// The font of a family and size in points, regular weight. Families of the
// system the settings were designed on are replaced by metric-compatible
// families that this desktop has.
QFont fontFor(const QString& family, double points);

// The font that windows and their controls use unless told otherwise.
QFont defaultFont();

}  // namespace toolkit::internal
