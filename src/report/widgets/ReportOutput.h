#pragma once

#include <QImage>
#include <QList>
#include <QString>

class QIODevice;
class QPainter;

namespace ui {

struct ReportCellPass;
struct SectionMapReport;

// Fills each pass's runs inside its clip, leaving the painter's state as it was.
void drawReportCellPasses(QPainter& painter, const QList<ReportCellPass>& passes);

// Draws the page with its top-left corner at the painter's origin, scaled between the picture's
// and the device's resolutions.
void drawReportPicture(QPainter& painter, const SectionMapReport& report);

// One PDF page of exactly the report's physical size into an open, writable device. The error is
// cleared on entry.
bool writeLayoutPdf(QIODevice* device, const SectionMapReport& report, QString* error = nullptr);

// The page rasterised at its pixel size, recording its dpi; null for an empty report or when the
// image cannot be allocated.
QImage renderReportImage(const SectionMapReport& report);

}  // namespace ui
