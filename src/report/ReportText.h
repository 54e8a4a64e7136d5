#pragma once

#include <QJsonObject>
#include <QString>

class QDate;

namespace ui {

// Fills the placeholders of a text item, ${name} or $(name[:format]), for one line: project,
// lineNumber, date (in reportData's dateFormat), lineAz, lineDirection and any reportData value
// (dotted names step into objects). lineAzimuth is NaN without a line; lineDirection is the
// line's direction arrow, empty without a line. Unknown names are left as written.
QString expandReportText(const QString& text, const QJsonObject& reportData, const QString& project,
                         const QString& lineName, const QDate& date, double lineAzimuth,
                         const QString& lineDirection);

}  // namespace ui
