/*
 * Escapes an outside value in one pass over its characters, noting on the way whether the result
 * must stand in quotes.
 */
#include "web/LogValue.h"

namespace web {

QString logValue(QStringView value)
{
    QString out;
    out.reserve(value.size() + 2);
    bool quote = value.isEmpty();
    for (const QChar c : value) {
        const char16_t u = c.unicode();
        switch (u) {
        // The backslash is doubled too, or a typed \n would read the same as an escaped line
        // break.
        case u'\\': out += QLatin1String("\\\\"); continue;
        case u'"': out += QLatin1String("\\\""); quote = true; continue;
        case u'\n': out += QLatin1String("\\n"); continue;
        case u'\r': out += QLatin1String("\\r"); continue;
        case u'\t': out += QLatin1String("\\t"); continue;
        case u' ':
        case u'=': quote = true; break;
        default: break;
        }
        if (u < 0x20 || u == 0x7f)
            out += QStringLiteral("\\x%1").arg(uint(u), 2, 16, QLatin1Char('0'));
        else if ((u >= 0x80 && u < 0xa0) || u == 0x2028 || u == 0x2029)
            out += QStringLiteral("\\u{%1}").arg(uint(u), 4, 16, QLatin1Char('0'));
        else
            out += c;
    }
    // The value a=b comes back in quotes, while a tab between two letters becomes \t without them.
    return quote ? u'"' + out + u'"' : out;
}

}  // namespace web
