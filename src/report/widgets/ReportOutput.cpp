#include "report/widgets/ReportOutput.h"

#include "report/ReportErrors.h"
#include "report/SectionMapLayout.h"
#include "report/widgets/SectionMapRenderer.h"

#include <QCoreApplication>
#include <QIODevice>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

#include <cmath>

namespace ui {

namespace {

using detail::reportFailure;

QString trOutput(const char* text)
{
    return QCoreApplication::translate("ui::ReportOutput", text);
}

}  // namespace

void drawReportPicture(QPainter& painter, const SectionMapReport& report)
{
    painter.save();
    const QPaintDevice* device = painter.device();
    painter.scale(double(report.picture.logicalDpiX()) / device->logicalDpiX(),
                  double(report.picture.logicalDpiY()) / device->logicalDpiY());
    painter.drawPicture(0, 0, report.picture);
    painter.restore();
}

bool writeLayoutPdf(QIODevice* device, const SectionMapReport& report, QString* error)
{
    if (error)
        error->clear();
    if (!device || !device->isWritable() || report.picture.isNull() || report.pixelSize.isEmpty() || report.dpi <= 0)
        return reportFailure(error, trOutput("Invalid PDF destination, report or DPI."));
    if (!layoutRenderPixelLimits(report.pixelSize.width(), report.pixelSize.height(), error))
        return false;
    QPdfWriter writer(device);
    writer.setResolution(report.dpi);
    writer.setTitle(trOutput("Tessaron Layout"));
    const QSizeF millimetres(report.pixelSize.width() * 25.4 / report.dpi,
                             report.pixelSize.height() * 25.4 / report.dpi);
    const QPageSize pageSize(millimetres, QPageSize::Millimeter, QString(), QPageSize::ExactMatch);
    const QPageLayout pageLayout(pageSize, QPageLayout::Portrait, QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter,
                                 QMarginsF(0, 0, 0, 0));
    if (!writer.setPageLayout(pageLayout))
        return reportFailure(error, trOutput("Cannot configure the custom PDF page size."));
    QPainter painter;
    if (!painter.begin(&writer))
        return reportFailure(error, trOutput("Cannot start PDF rendering."));
    drawReportPicture(painter, report);
    if (!painter.end())
        return reportFailure(error, trOutput("Cannot finish PDF rendering."));
    return true;
}

QImage renderReportImage(const SectionMapReport& report)
{
    if (report.picture.isNull() || report.pixelSize.isEmpty())
        return {};
    QImage image(report.pixelSize, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
        return {};
    const int dotsPerMetre = int(std::round(report.dpi / 0.0254));
    image.setDotsPerMeterX(dotsPerMetre);
    image.setDotsPerMeterY(dotsPerMetre);
    image.fill(Qt::white);
    QPainter painter(&image);
    drawReportPicture(painter, report);
    painter.end();
    return image;
}

}  // namespace ui
