#include "mainwindow/KeyMatching.h"

#include <QList>

#include <algorithm>
#include <cmath>

namespace mainwindow {

QString normalizeKey(const QString& text)
{
    const QString lower = text.trimmed().toLower();
    QString key;
    key.reserve(lower.size());
    if (std::all_of(lower.cbegin(), lower.cend(), [](QChar c) { return c.unicode() < 0x80; })) {
        for (const QChar c : lower) {
            if (c.isLetterOrNumber())
                key.append(c);
        }
        return key;
    }
    // By code point, so letters outside the basic plane survive as their surrogate pairs.
    for (const char32_t c : lower.toUcs4()) {
        if (QChar::isLetter(c) || QChar::isDigit(c)) {
            if (QChar::requiresSurrogates(c)) {
                key.append(QChar(QChar::highSurrogate(c)));
                key.append(QChar(QChar::lowSurrogate(c)));
            } else {
                key.append(QChar(char16_t(c)));
            }
        }
    }
    return key;
}

bool approximatelyEqual(double a, double b)
{
    if (!std::isfinite(a) || !std::isfinite(b))
        return false;
    const double scale = std::max({1.0, std::abs(a), std::abs(b)});
    return std::abs(a - b) <= 1e-6 * scale;
}

}  // namespace mainwindow
