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

#include <algorithm>
#include <cmath>

namespace ui {

namespace {

using detail::reportFailure;

QString trOutput(const char* text)
{
    return QCoreApplication::translate("ui::ReportOutput", text);
}

}  // namespace

namespace {

// A PDF writer prints a number with a fixed count of digits and cuts the rest, so a cell's far
// edge (corner plus size) can differ from its neighbour's near edge in the last digit; a viewer
// that aligns the cells to pixels may then round the two apart and leave a blank pixel column.
// Edges on a 1/16-pixel grid print exactly below 100,000 px; they move by at most 1/32 px.
QRectF onPrintableGrid(const QRectF& rect)
{
    const auto snap = [](double v) { return std::round(v * 16.0) / 16.0; };
    const double left = snap(rect.left()), top = snap(rect.top());
    return {left, top, snap(rect.right()) - left, snap(rect.bottom()) - top};
}

}  // namespace

void drawReportCellPasses(QPainter& painter, const QList<ReportCellPass>& passes)
{
    // Outside a raster image each cell is a fill of its own: viewers align a fill of one
    // rectangle to whole device pixels, so sub-pixel cells tile without seams, but blend a fill
    // of several at its edges, which shows white between columns.
    const bool raster = painter.paintEngine() && painter.paintEngine()->type() == QPaintEngine::Raster;
    for (const ReportCellPass& pass : passes) {
        painter.save();
        painter.setClipRect(pass.clipRect, Qt::IntersectClip);
        if (!pass.clipPath.isEmpty())
            painter.setClipPath(pass.clipPath, Qt::IntersectClip);
        painter.setRenderHint(QPainter::Antialiasing, false);
        painter.setPen(Qt::NoPen);
        const qsizetype count = std::min(pass.rects.size(), pass.colours.size());
        for (qsizetype i = 0; i < count;) {
            const QRgb colour = pass.colours.at(i);
            qsizetype end = i + 1;
            while (end < count && pass.colours.at(end) == colour)
                ++end;
            painter.setBrush(QColor::fromRgba(colour));
            if (raster) {
                painter.drawRects(pass.rects.constData() + i, int(end - i));
            } else {
                for (; i < end; ++i) {
                    const QRectF rect = onPrintableGrid(pass.rects.at(i));
                    painter.drawRects(&rect, 1);
                }
            }
            i = end;
        }
        painter.restore();
    }
}

void drawReportPicture(QPainter& painter, const SectionMapReport& report)
{
    // Playing a recording scales it by the device's resolution over its own; this undoes that,
    // so the recording and the cells both land in device pixels.
    const QPaintDevice* device = painter.device();
    const double sx = double(report.picture.logicalDpiX()) / device->logicalDpiX();
    const double sy = double(report.picture.logicalDpiY()) / device->logicalDpiY();
    const auto play = [&painter, sx, sy](const QPicture& picture) {
        painter.save();
        painter.scale(sx, sy);
        painter.drawPicture(0, 0, picture);
        painter.restore();
    };
    play(report.picture);
    for (const ReportCellLayer& layer : report.cellLayers) {
        drawReportCellPasses(painter, layer.passes);
        play(layer.after);
    }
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
