#pragma once

#include <QImage>
#include <QString>

class QIODevice;
class QPainter;

namespace ui {

struct SectionMapReport;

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
