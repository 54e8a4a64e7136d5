// Export of the elevations behind the plan map's Terrarium basemap: the checks, the cell-size and
// file dialogs, the resampling with progress, the grid and its attribution sidecar.
#include "views/widgets/PlanMapWindow.h"

#include "grid/GridWriters.h"
#include "heatmap/widgets/PlanMapRasterWidget.h"
#include "maps/tiles/XyzTileService.h"
#include "settings/AppSettings.h"
#include "ui/common/widgets/FileDialogs.h"
#include "ui/common/widgets/InformationBox.h"
#include "views/TerrariumExport.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QLabel>
#include <QMessageBox>
#include <QProgressDialog>
#include <QVBoxLayout>

#include <ogr_spatialref.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

// Ties the number passed to the grid writer to the file extension it needs: 0 with .ers, 1 with
// .nc, 2 with .grd.
struct GridFormatChoice {
    quint32 format;
    QString extension;
};

// " metres" for a metre-based system, else " <GDAL's unit name>"; nothing without a name.
QString cellSizeSuffix(const OGRSpatialReference& srs)
{
    // GetLinearUnits returns the factor to metres and points name at text owned by srs, so the
    // text is copied into a QString here and never freed. A foot-based system gives a factor near
    // 0.3048 and falls through to its unit name.
    const char* name = nullptr;
    const double factor = srs.GetLinearUnits(&name);
    if (factor == 1.0)
        return PlanMapWindow::tr(" metres");
    const QString unit = QString::fromUtf8(name ? name : "").trimmed();
    return unit.isEmpty() ? QString() : QLatin1Char(' ') + unit;
}

}  // namespace

// Runs as a chain of early returns: state checks, cell size, file name, resampling, grid, sidecar.
// Nothing is written until resampling has finished, so cancelling at any earlier step leaves the
// disk untouched.
void PlanMapWindow::exportTerrariumGrid()
{
    // Held by value, because the server is still needed for the sidecar after several dialogs have
    // run their event loops.
    const std::optional<ui::XyzTileServer> server = selectedXyzServer();
    if (!server || !m_xyzService || !m_raster)
        return;
    const QString title = tr("Elevation export");
    if (const QString problem = ui::validateXyzTileServer(*server); !problem.isEmpty()) {
        QMessageBox::warning(this, title, problem);
        return;
    }
    // Only Terrarium tiles encode elevations in their pixels, and the resampler gets no projection
    // mode or theme, so other setups must be turned away here.
    if (server->encoding != ui::XyzTileServer::terrarium || server->mode != ui::XyzTileServer::web_mercator
        || !m_xyzService->theme().isEmpty()) {
        QMessageBox::warning(this, title, tr("Configure and select an unthemed Web Mercator Terrarium tile server."));
        return;
    }
    const int epsg = m_xyzService->projectEpsg();
    const QRectF area = m_raster->viewRect().normalized();
    OGRSpatialReference srs;
    // The EPSG code is tested before the import, and the import before IsProjected, which needs a
    // filled srs. Geographic systems are refused because the cell size is a length in linear
    // units. isValid also rejects a view of zero width or height.
    if (epsg <= 0 || srs.importFromEPSG(epsg) != OGRERR_NONE || !srs.IsProjected() || !area.isValid()) {
        QMessageBox::warning(this, title, tr("A valid projected project CRS and map view are required."));
        return;
    }
    // The cached tiles must cover the whole view. After a pan that has not finished loading, the
    // cached rectangle no longer contains the area and the export stops here.
    if (!m_xyzCheck || !m_xyzCheck->isChecked() || m_cachedElevationTiles.isEmpty()
        || !m_cachedElevationRect.contains(area)) {
        QMessageBox::information(
            this, title, tr("Enable XYZ tiles and wait for the current map view to finish loading before exporting."));
        return;
    }
    // A copy of the list, since the cache may be replaced while the dialogs below process events.
    // The check above guarantees it is not empty, which tiles.first() relies on.
    const QList<ui::MapTile> tiles = m_cachedElevationTiles;

    QDialog dialog(this);
    dialog.setObjectName(QStringLiteral("PlanMapTerrariumExportDialog"));
    dialog.setWindowTitle(tr("Export Terrarium elevation grid"));
    dialog.setMinimumWidth(440);
    auto* layout = new QVBoxLayout(&dialog);
    auto* intro = new QLabel(tr("Export the elevation tiles already loaded from %1 for this view (source zoom %2). "
                                "The grid stores elevations, not map colours or shading. Smaller grid cells do not "
                                "add source detail.")
                                 .arg(server->name)
                                 .arg(tiles.first().zoom),
                             &dialog);
    intro->setWordWrap(true);
    layout->addWidget(intro);
    auto* form = new QFormLayout;
    auto* cellSize = new QDoubleSpinBox(&dialog);
    cellSize->setObjectName(QStringLiteral("PlanMapTerrariumCellSize"));
    // Decimals come first because the spin box rounds its range to them: with the default two, a
    // minimum of 0.0001 would become 0. The range must in turn precede the value, or the default
    // maximum of 99.99 would clamp it.
    cellSize->setDecimals(4);
    cellSize->setRange(0.0001, 1e9);
    // Starts at one cell per screen pixel: a view 5000 units wide on a 1000 pixel widget gives 5.
    // The inner max avoids dividing by zero, the outer one keeps to the spin box minimum.
    cellSize->setValue(std::max(area.width() / std::max(1, m_raster->width()), 0.0001));
    cellSize->setSuffix(cellSizeSuffix(srs));
    form->addRow(tr("Grid cell size:"), cellSize);
    layout->addLayout(form);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(buttons);
    if (dialog.exec() != QDialog::Accepted)
        return;
    const double cell = cellSize->value();

    const QString ersFilter = tr("ER Mapper grid (*.ers)");
    const QString ncFilter = tr("NetCDF grid (*.nc)");
    const QString grdFilter = tr("Geosoft grid (*.grd)");
    QString selectedFilter = ersFilter;
    QString path = ui::filedialogs::getSaveFileNameNative(
        this, tr("Save elevation grid"), settings::AppSettings::instance().projectFolder(),
        QStringList{ersFilter, ncFilter, grdFilter}.join(QStringLiteral(";;")), &selectedFilter);
    if (path.isEmpty())
        return;
    // Any filter other than the NetCDF or Geosoft one falls back to ER Mapper.
    const GridFormatChoice choice = selectedFilter == ncFilter    ? GridFormatChoice{1, QStringLiteral(".nc")}
                                    : selectedFilter == grdFilter ? GridFormatChoice{2, QStringLiteral(".grd")}
                                                                  : GridFormatChoice{0, QStringLiteral(".ers")};
    // The chosen filter decides the format, not the typed name: "dem.nc" under the ER Mapper
    // filter becomes "dem.nc.ers". That name differs from the one picked in the file dialog, so
    // replacing an existing file has to be confirmed here.
    if (!path.endsWith(choice.extension, Qt::CaseInsensitive)) {
        path += choice.extension;
        if (QFileInfo::exists(path)
            && QMessageBox::question(this, tr("Replace grid"), tr("%1 already exists. Replace it?").arg(path),
                                     QMessageBox::Yes | QMessageBox::No)
                   != QMessageBox::Yes)
            return;
    }
    if (choice.format == 2
        && QMessageBox::warning(this, tr("Geosoft grid projection"),
                                tr("Geosoft grids contain projected coordinates but this format does not store the "
                                   "project CRS. Continue?"),
                                QMessageBox::Ok | QMessageBox::Cancel)
               != QMessageBox::Ok)
        return;

    QProgressDialog progress(tr("Resampling the map's elevation tiles..."), tr("Cancel"), 0, 100, this);
    progress.setObjectName(QStringLiteral("PlanMapTerrariumExportProgress"));
    progress.setWindowModality(Qt::WindowModal);
    // With no minimum duration, the setValue(0) below shows the dialog at once rather than after
    // an estimate of the time left.
    progress.setMinimumDuration(0);
    progress.setValue(0);
    const ui::TerrariumGridResult result = ui::resampleTerrariumGrid(
        tiles, epsg, area, cell, [&progress] { return progress.wasCanceled(); },
        [&progress](int done, int total) {
            // Widened to 64 bits before multiplying: 30,000,000 steps times 100 is 3,000,000,000,
            // which overflows a 32-bit int. A total of zero reports 0 instead of dividing by it.
            progress.setValue(total > 0 ? int(qint64(done) * 100 / total) : 0);
            // Lets a click on Cancel arrive while resampling occupies this thread, so the
            // wasCanceled callback can see it.
            QCoreApplication::processEvents();
        });
    // Tested before result.error, so a cancelled run ends without a warning.
    if (progress.wasCanceled())
        return;
    progress.close();
    if (!result.error.isEmpty()) {
        QMessageBox::warning(this, title, result.error);
        return;
    }

    GridWriteRequest request;
    request.outputPath = path;
    request.format = choice.format;
    // The order is west, east, south, north, then cell size, columns and rows. The extents come
    // from the result, not from the requested area.
    request.region = {result.west, result.east, result.south, result.north, result.cellSize, result.columns,
                      result.rows};
    request.noData = -99999.0;
    request.epsg = epsg;
    // Only a pointer is stored, so result must outlive the write.
    request.values = &result.values;
    QString error;
    if (!exportGridWithEpsg(request, &error)) {
        QMessageBox::warning(this, title, error);
        return;
    }
    // Written only once the grid exists. A failure here keeps the grid, and the message says so.
    if (!ui::writeTerrariumAttributionSidecar(path, *server, &error)) {
        QMessageBox::warning(this, title, tr("The grid was saved, but its attribution was not.\n%1").arg(error));
        return;
    }
    ui::showInformationWithExplorerButton(this, title,
                                          tr("Saved %1 and its attribution sidecar.").arg(QFileInfo(path).fileName()),
                                          path);
}
