/*
 * Turns any text into a file name part by regex replacement.
 */
#include "import/TextHelpers.h"

#include <QRegularExpression>

namespace qirdata {

QString collapseToFileNameCharacters(const QString& text)
{
    static const QRegularExpression invalid(QStringLiteral("[^A-Za-z0-9_-]+"));
    QString name = text;
    name.replace(invalid, QStringLiteral("_"));
    // "a _b" is "a__b" after the regex, hence this pass.
    while (name.contains(QLatin1String("__")))
        name.replace(QLatin1String("__"), QLatin1String("_"));
    return name;
}

}  // namespace qirdata
