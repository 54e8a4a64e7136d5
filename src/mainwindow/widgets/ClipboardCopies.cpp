// Pictures of the program for reports: snapshots, legend pictures and colour bars on the
// clipboard, and the Folder Explorer command beside them.
#include "mainwindow/widgets/MainWindow.h"

#include "app/ui/ApplicationTheme.h"
#include "core/DataModel.h"
#include "export/LegendSvg.h"
#include "mainwindow/panels/LegendPicture.h"
#include "platform/DesktopLaunchers.h"
#include "settings/AppSettings.h"
#include "settings/DisplayDataType.h"
#include "settings/SettingsKeys.h"
#include "ui/common/widgets/ThemedIconButtons.h"
#include "ui/common/widgets/ThemedIcons.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFileInfo>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QTableWidget>

#include <cmath>
#include "mainwindow/widgets/WindowHelpers.h"

namespace {

constexpr int kStatusTimeout = 3000;

using mainwindow::windowhelpers::io;

bool lightThemeOnCopy()
{
    return io().value(settings::Scope::Application, QString(settings::keys::LightThemeOnCopy), false).toBool();
}

void processPaintEvents()
{
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

}  // namespace

void MainWindow::copyWidgetSnapshot(QWidget* widget, const QString& success, const QString& failure, bool cropMenuBar)
{
    if (!widget) {
        showTransientStatus(failure, kStatusTimeout);
        return;
    }
    QPixmap pixmap;
    auto* application = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (lightThemeOnCopy() && application) {
        const QString userTheme =
            io().value(settings::Scope::Application, QString(settings::keys::ThemeMode), QStringLiteral("system"))
                .toString()
                .trimmed();
        applyApplicationTheme(application, ApplicationThemeMode::Light);
        processPaintEvents();
        pixmap = mainwindow::grabWidgetPixmap(widget);
        applyApplicationTheme(application, parseApplicationThemeMode(userTheme));
        processPaintEvents();
        ui::refreshThemedIcons(this);
    } else {
        pixmap = mainwindow::grabWidgetPixmap(widget);
    }
    if (cropMenuBar && widget == this && menuWidget() && menuBar()->isVisible()) {
        const int barHeight = qRound(menuBar()->height() * pixmap.devicePixelRatio());
        if (barHeight > 0 && barHeight < pixmap.height())
            pixmap = pixmap.copy(0, barHeight, pixmap.width(), pixmap.height() - barHeight);
    }
    if (pixmap.isNull()) {
        showTransientStatus(failure, kStatusTimeout);
        return;
    }
    if (QClipboard* clipboard = QGuiApplication::clipboard()) {
        clipboard->setPixmap(pixmap, QClipboard::Clipboard);
        showTransientStatus(success, kStatusTimeout);
    }
}

void MainWindow::copyLegendPixmap(const QList<ui::ProfileLegendEntry>& entries, const QString& title,
                                  const QString& success, const QString& failure)
{
    const QPixmap pixmap = mainwindow::renderLegendPixmap(entries, title, lightThemeOnCopy());
    if (pixmap.isNull()) {
        showTransientStatus(failure, kStatusTimeout);
        return;
    }
    if (QClipboard* clipboard = QGuiApplication::clipboard()) {
        clipboard->setPixmap(pixmap, QClipboard::Clipboard);
        showTransientStatus(success, kStatusTimeout);
    }
}

void MainWindow::copyProfileLegend()
{
    QList<ui::ProfileLegendEntry> entries;
    if (m_profileWindow) {
        for (const ui::ProfileLegendEntry& entry : m_profileWindow->legendEntries()) {
            if (!entry.label.trimmed().isEmpty())
                entries.append(entry);
        }
    }
    copyLegendPixmap(entries, tr("Profile legend"), tr("Copied profile legend to clipboard"),
                     tr("No visible profile lines to include in legend"));
}

void MainWindow::copySectionAuxiliaryLegend()
{
    QList<ui::ProfileLegendEntry> entries;
    for (const AuxiliaryRecord& record : m_auxiliaryRecords) {
        const QString name = record.field.trimmed();
        if (!record.visible || name.isEmpty())
            continue;
        QPen pen(record.colour.isValid() ? record.colour : QColor(200, 200, 200));
        pen.setStyle(Qt::SolidLine);
        pen.setWidthF(2.2);
        entries.append({name, pen, Qt::NoBrush});
    }
    copyLegendPixmap(entries, tr("Section auxiliary legend"), tr("Copied section auxiliary legend to clipboard"),
                     tr("No visible section auxiliary lines to copy"));
}

void MainWindow::copyColourbarSvg(const QList<QRgb>& colours, double minimum, double maximum, const QString& dataType,
                                  int orientation, const QList<double>& ticks, const QString& success,
                                  const QString& failure)
{
    if (colours.isEmpty() || !std::isfinite(minimum) || !std::isfinite(maximum)) {
        showTransientStatus(failure, kStatusTimeout);
        return;
    }
    QString error;
    const QString svg =
        exporting::buildLegendSvg(colours, minimum, maximum, dataType, orientation, ticks, &error, QString(),
                                  QStringLiteral("[Units]"));
    if (svg.isEmpty()) {
        const QString reason = error.trimmed().isEmpty() ? tr("unknown error") : error.trimmed();
        QMessageBox::warning(this, tr("Clipboard"), tr("Failed to generate colourbar SVG: %1").arg(reason));
        return;
    }
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (svg.trimmed().isEmpty() || !clipboard) {
        QMessageBox::warning(this, tr("Clipboard"), tr("Failed to copy colourbar SVG to clipboard."));
        return;
    }
    auto* mime = new QMimeData;
    mime->setData(QStringLiteral("image/svg+xml"), svg.toUtf8());
    mime->setText(svg);
    clipboard->setMimeData(mime, QClipboard::Clipboard);
    showTransientStatus(success, kStatusTimeout);
}

void MainWindow::copySectionColourbar(bool horizontal)
{
    if (!m_dataModel || m_dataModel->lineCount() == 0) {
        showTransientStatus(tr("No project data is available for its colourbar"), kStatusTimeout);
        return;
    }
    const std::optional<int> line = m_neighbours.sections->firstDisplayedSectionLine();
    if (!line) {
        showTransientStatus(tr("No displayed CDI section is available for its colourbar"), kStatusTimeout);
        return;
    }
    QList<QRgb> colours;
    double minimum = 0.0;
    double maximum = 0.0;
    QString error;
    if (!m_neighbours.sections->sectionColourMapping(*line, &colours, &minimum, &maximum, &error)) {
        QMessageBox::warning(this, tr("Clipboard"), error);
        return;
    }
    const QString dataType = settings::section::displayDataTypeName(
        settings::AppSettings::instance().sectionGroup().displayDataType);
    copyColourbarSvg(colours, minimum, maximum, dataType, horizontal ? 1 : 0, {},
                     tr("Copied section colourbar to clipboard"), tr("Unable to copy section colourbar"));
}

void MainWindow::copyMapColourbar(bool horizontal)
{
    if (!m_planMapWindow) {
        showTransientStatus(tr("Map view is not available"), kStatusTimeout);
        return;
    }
    QList<QRgb> colours;
    double minimum = 0.0;
    double maximum = 0.0;
    QList<double> ticks;
    QString dataType;
    if (!m_planMapWindow->colourbarState(&colours, &minimum, &maximum, &ticks, &dataType)) {
        showTransientStatus(tr("Unable to copy map colourbar"), kStatusTimeout);
        return;
    }
    copyColourbarSvg(colours, minimum, maximum, dataType, horizontal ? 1 : 0, ticks,
                     horizontal ? tr("Copied map colourbar (horizontal) to clipboard")
                                : tr("Copied map colourbar (vertical) to clipboard"),
                     tr("Unable to copy map colourbar"));
}

void MainWindow::openProjectFolderInExplorer()
{
    const QString folder = projectFolder().trimmed();
    if (folder.isEmpty()) {
        QMessageBox::information(this, tr("Folder Explorer"), tr("No project folder is open. Open a project first."));
        return;
    }
    if (QFileInfo(folder).isDir()) {
        showInExplorer(folder);
        return;
    }
    QMessageBox::warning(this, tr("Folder Explorer"),
                         tr("The project folder no longer exists:\n%1\n\nIt may have been moved or deleted. Use "
                            "Project > Open Project... to choose its new location.")
                             .arg(QDir::toNativeSeparators(folder)));
}

void MainWindow::styleTableHeaderItem(QTableWidget* table, int column, const QString& iconPath, const QColor& colour)
{
    if (!table)
        return;
    QTableWidgetItem* header = table->horizontalHeaderItem(column);
    if (!header)
        return;
    header->setData(Qt::DecorationRole, ui::ThemedIcons::instance().icon(iconPath, 0));
    header->setForeground(QBrush(colour));
}
