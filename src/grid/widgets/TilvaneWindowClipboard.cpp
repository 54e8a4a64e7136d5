/*
 * Puts the map view or a drawing of one grid on the system clipboard. The view is copied as
 * pixels, either as it looks or over a transparent background. The histogram and colour bar
 * commands both pass through copyGridSvgToClipboard, which picks a record, collects its colours
 * and values and hands a writer function to copyWrittenSvg. That helper goes through a temporary
 * file because the writers take a path. Image copies report in the status bar, while SVG failures
 * open a message box.
 */
#include "grid/widgets/TilvaneWindow.h"

#include "ui/common/widgets/LightThemeGrab.h"
#include "gridrecord/GridColourBar.h"
#include "heatmap/widgets/PlanMapRasterWidget.h"
#include "processing/LegendFiles.h"
#include "ui/common/widgets/ClipboardSvg.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QMessageBox>
#include <QPixmap>
#include <QTemporaryDir>

#include <functional>

namespace {

constexpr int kCopyStatusMs = 3000;

QString clipboardTitle()
{
    return QStringLiteral("Clipboard");
}

// Writes the SVG through `write` into a temporary folder (removed with it), reads it back and
// puts it on the clipboard; `kind` names it in the boxes. False after a box.
bool copyWrittenSvg(QWidget* parent, const QString& fileName, const QString& kind,
                    const std::function<bool(const QString& path, QString* error)>& write)
{
    // Declared before the QFile below, so it is destroyed after it: the file is closed by the time
    // the folder is removed.
    const QTemporaryDir folder;
    if (!folder.isValid()) {
        QMessageBox::warning(parent, clipboardTitle(), QStringLiteral("Unable to prepare temporary export folder."));
        return false;
    }
    const QString path = QDir(folder.path()).filePath(fileName);
    QString error;
    if (!write(path, &error)) {
        // A writer may fail without giving a reason; blank text becomes "unknown error" so the box
        // never ends after the colon.
        const QString reason = error.trimmed();
        QMessageBox::warning(parent, clipboardTitle(),
                             QStringLiteral("Failed to generate %1 SVG: %2")
                                 .arg(kind, reason.isEmpty() ? QStringLiteral("unknown error") : reason));
        return false;
    }
    QFile file(path);
    // A file that can't be opened is passed on as empty data, and putSvgOnClipboard decides the
    // outcome.
    const QByteArray svg = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    if (!ui::putSvgOnClipboard(svg)) {
        QMessageBox::warning(parent, clipboardTitle(), QStringLiteral("Failed to copy %1 SVG to clipboard.").arg(kind));
        return false;
    }
    return true;
}

}  // namespace

// Prefers the current record, even a hidden one, as long as it has something to draw. Otherwise
// the first visible record with data is used: with current index 2 empty and records 0 hidden and
// 1 visible, the result is 1. Returns -1 when none fits.
int TilvaneWindow::activeCopyRecordIndex() const
{
    if (m_currentIndex >= 0 && m_currentIndex < m_records.size() && m_records[m_currentIndex].hasRenderableData())
        return m_currentIndex;
    for (int i = 0; i < m_records.size(); ++i) {
        if (m_records[i].visible && m_records[i].hasRenderableData())
            return i;
    }
    return -1;
}

bool TilvaneWindow::collectColourBarData(const GridRecord& record, QList<QRgb>* colours, double* lower,
                                         double* upper, QList<double>* sampleValues, QList<double>* tickValues,
                                         QString* title) const
{
    // All output pointers are required; one null pointer ends the call before anything is written.
    if (!colours || !lower || !upper || !sampleValues || !tickValues || !title)
        return false;
    return grid::collectColourBarData(record, colourTableForRecord(record, true), colours, lower, upper,
                                      sampleValues, tickValues, title);
}

void TilvaneWindow::copyViewToClipboard()
{
    if (!m_mapView)
        return;
    auto* application = qobject_cast<QApplication*>(QCoreApplication::instance());
    QPixmap pixmap;
    // The light theme needs the QApplication object. Without it, or with the option off, the view
    // is grabbed in its present look.
    if (lightThemeOnCopyEnabled() && application) {
        pixmap = grabWithLightTheme(application, [this] { return m_mapView->grab(); });
        updatePanelToggleIcons();
    } else {
        pixmap = m_mapView->grab();
    }
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (pixmap.isNull() || !clipboard) {
        showStatus(QStringLiteral("Unable to copy current view"), kCopyStatusMs);
        return;
    }
    clipboard->setPixmap(pixmap, QClipboard::Clipboard);
    showStatus(QStringLiteral("Copied current view to clipboard"), kCopyStatusMs);
}

void TilvaneWindow::copyTransparentViewToClipboard()
{
    if (!m_mapView)
        return;
    // The format needs an alpha channel to keep unpainted areas transparent. A view of zero size
    // gives a null image, caught below.
    QImage image(m_mapView->size(), QImage::Format_ARGB32_Premultiplied);
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (image.isNull() || !clipboard) {
        showStatus(QStringLiteral("Unable to copy transparent view"), kCopyStatusMs);
        return;
    }
    // A new QImage holds undefined pixels, so it must be cleared before the children are drawn
    // over it.
    image.fill(Qt::transparent);
    // Children only: whatever the view leaves unpainted stays transparent.
    m_mapView->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    clipboard->setImage(image, QClipboard::Clipboard);
    showStatus(QStringLiteral("Copied transparent view to clipboard"), kCopyStatusMs);
}

void TilvaneWindow::copyHistogramSvgToClipboard()
{
    copyGridSvgToClipboard(std::nullopt);
}

void TilvaneWindow::copyColourBarSvgToClipboard(Qt::Orientation orientation)
{
    copyGridSvgToClipboard(orientation);
}

// An empty orientation means the histogram; a set one means a colour bar lying that way. Both
// share the record choice, the data collection and the clipboard step.
void TilvaneWindow::copyGridSvgToClipboard(std::optional<Qt::Orientation> colourBar)
{
    const bool histogram = !colourBar;
    const int index = activeCopyRecordIndex();
    if (index < 0) {
        QMessageBox::information(this, clipboardTitle(),
                                 histogram ? QStringLiteral("No loaded grid is available for histogram export.")
                                           : QStringLiteral("No loaded grid is available for scalebar export."));
        return;
    }
    QList<QRgb> colours;
    double lower = 0.0;
    double upper = 1.0;
    QList<double> values;
    QList<double> ticks;
    QString title;
    collectColourBarData(m_records[index], &colours, &lower, &upper, &values, &ticks, &title);
    const bool equalised = m_records[index].equalize;
    // Comparing an empty optional with a value gives false, so this is also false for the
    // histogram.
    const bool horizontal = colourBar == Qt::Horizontal;
    const QString label = QStringLiteral("Grid value");
    const QString units = QStringLiteral("[Units]");
    // Captures locals by reference, which holds because copyWrittenSvg calls it before returning
    // and doesn't keep it.
    const auto write = [&](const QString& path, QString* error) {
        if (histogram)
            return processing::writeHistogramSvg(path, values, colours, lower, upper, label, equalised, error, title,
                                                 units);
        return processing::writeLegendSvg(path, colours, lower, upper, label, horizontal ? 1 : 0, ticks, error,
                                          title, units);
    };
    // Names the file inside the temporary folder only; it is gone once the copy is done.
    const QString fileName = histogram    ? QStringLiteral("histogram.svg")
                             : horizontal ? QStringLiteral("scalebar_h.svg")
                                          : QStringLiteral("scalebar_v.svg");
    // copyWrittenSvg has already shown a box when it returns false, so no status message follows.
    if (!copyWrittenSvg(this, fileName, histogram ? QStringLiteral("histogram") : QStringLiteral("scalebar"), write))
        return;
    showStatus(histogram    ? QStringLiteral("Copied histogram SVG to clipboard")
               : horizontal ? QStringLiteral("Copied horizontal scalebar SVG to clipboard")
                            : QStringLiteral("Copied vertical scalebar SVG to clipboard"),
               kCopyStatusMs);
}
