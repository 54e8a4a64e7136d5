#include "import/TextHelpers.h"

#include <QRegularExpression>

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

namespace qirdata {

QString collapseToFileNameCharacters(const QString& text)
{
    static const QRegularExpression invalid(QStringLiteral("[^A-Za-z0-9_-]+"));
    QString name = text;
    name.replace(invalid, QStringLiteral("_"));
    while (name.contains(QLatin1String("__")))
        name.replace(QLatin1String("__"), QLatin1String("_"));
    return name;
}

}  // namespace qirdata
