/*
 * Removes one pair of enclosing quotes from a text, and adds CSV quoting to fields that need it.
 */
#include "core/QuotedText.h"

QString stripEnclosingQuotes(const QString& text)
{
    QString result = text.trimmed();
    // A lone quote character has no partner, so it is returned as it is.
    if (result.size() > 1) {
        const QChar first = result.front();
        if ((first == u'"' || first == u'\'') && result.back() == first)
            result = result.mid(1, result.size() - 2).trimmed();
    }
    return result;
}

namespace core {

QString quoteCsvField(const QString& text, CsvQuoting quoting)
{
    const bool needsQuotes = quoting == CsvQuoting::Always || text.contains(u',') || text.contains(u'"')
                             || text.contains(u'\n') || text.contains(u'\r');
    if (!needsQuotes)
        return text;
    QString quoted = text;
    // Doubling must come before the outer quotes are added, or those would be doubled too.
    quoted.replace(u'"', QStringLiteral("\"\""));
    return u'"' + quoted + u'"';
}

QString quoteCsvHeaderField(const QString& text)
{
    return quoteCsvField(text, text.contains(u' ') ? CsvQuoting::Always : CsvQuoting::WhenNeeded);
}

}  // namespace core
