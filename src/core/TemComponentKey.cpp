#include "core/TemComponentKey.h"

QString normaliseTemComponentKey(const QString& text)
{
    const QString trimmed = text.trimmed();
    QString key;
    key.reserve(trimmed.size());
    for (const QChar c : trimmed) {
        if (c.isLetterOrNumber())
            key.append(c.toLower());
    }
    return key.isEmpty() ? QStringLiteral("tem") : key;
}

bool sameTemComponentKey(const QString& a, const QString& b)
{
    return normaliseTemComponentKey(a) == normaliseTemComponentKey(b);
}
