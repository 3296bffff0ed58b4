#include "toolkit/internal/Fonts.h"

#include <QHash>

namespace toolkit::internal {

QFont fontFor(const QString& family, double points) {
    // The IPA fonts are drawn to the metrics of these Japanese families.
    static const QHash<QString, QString> replacements = {
        {QStringLiteral("ＭＳ Ｐゴシック"), QStringLiteral("IPAPGothic")},
        {QStringLiteral("ＭＳ ゴシック"), QStringLiteral("IPAGothic")},
        {QStringLiteral("ＭＳ Ｐ明朝"), QStringLiteral("IPAPMincho")},
        {QStringLiteral("ＭＳ 明朝"), QStringLiteral("IPAMincho")},
    };
    QFont font(replacements.value(family, family));
    font.setPointSizeF(points);
    font.setWeight(QFont::Normal);
    return font;
}

QFont defaultFont() { return fontFor(QStringLiteral("ＭＳ Ｐゴシック"), 9); }

}  // namespace toolkit::internal
