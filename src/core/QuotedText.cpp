#include "core/QuotedText.h"

QString stripEnclosingQuotes(const QString& text)
{
    QString result = text.trimmed();
    if (result.size() > 1) {
        const QChar first = result.front();
        if ((first == u'"' || first == u'\'') && result.back() == first)
            result = result.mid(1, result.size() - 2).trimmed();
    }
    return result;
}
