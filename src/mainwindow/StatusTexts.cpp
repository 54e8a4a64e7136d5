/*
 * Pulls an EPSG code out of coordinate reference text, returning empty before the parser runs when
 * the trimmed text is blank or only digits.
 */
#include "mainwindow/StatusTexts.h"

#include "import/EpsgCode.h"

#include <QRegularExpression>

namespace mainwindow {

std::optional<int> epsgCodeFromCoordinateReference(const QString& text)
{
    const QString trimmed = text.trimmed();
    static const QRegularExpression bareNumber(QStringLiteral("^\\d+$"));
    if (trimmed.isEmpty() || bareNumber.match(trimmed).hasMatch())
        return std::nullopt;
    return qirdata::parseEpsgCode(trimmed);
}

}  // namespace mainwindow
