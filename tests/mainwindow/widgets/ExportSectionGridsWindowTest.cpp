#include "SurveyExportFixture.h"

#include "common/ModalSteps.h"
#include "common/ReferenceCode.h"
#include "common/Screenshot.h"
#include "common/StandardErrorCapture.h"
#include "core/PerfLog.h"
#include "export/ui/ExportSectionGridsDialog.h"
#include "mainwindow/SectionColourMapping.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFile>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpression>
#include <QSet>
#include <QSvgRenderer>
#include <QTimer>

#include <gdal.h>

#include <vector>

#include <sys/stat.h>

namespace shelltest {
namespace sectiongridswindow {

using testsupport::StandardErrorCapture;

class ExportSectionGridsWindowTest : public SurveyExportWindowTest {
protected:
    // Answers the dialog with `setup`, then OK; records the boxes that end the run.
    void answer(const std::function<void(ui::ExportSectionGridsDialog&)>& setup)
    {
        testsupport::onModals([this, setup](QWidget* modal) {
            if (auto* box = qobject_cast<QMessageBox*>(modal)) {
                boxes << box->text();
                QTimer::singleShot(0, box, [box] { box->done(QMessageBox::Ok); });
                return true;
            }
            auto* dialog = qobject_cast<ui::ExportSectionGridsDialog*>(modal);
            if (!dialog || dialog->property("answered").toBool())
                return false;
            dialog->setProperty("answered", true);
            setup(*dialog);
            QTimer::singleShot(0, dialog, [dialog] {
                dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
            });
            return false;
        });
    }
    void choose(ui::ExportSectionGridsDialog& dialog, int format, int type, double cell, const QString& output)
    {
        dialog.findChild<QComboBox*>(QStringLiteral("sectionGridFormat"))->setCurrentIndex(format);
        auto* types = dialog.findChild<QComboBox*>(QStringLiteral("sectionGridOutputType"));
        if (format != ui::ExportSectionGridsDialog::GeoTiff)
            types->setCurrentIndex(types->findData(type));
        dialog.findChild<QDoubleSpinBox*>(QStringLiteral("sectionGridHorizontalCell"))->setValue(cell);
        dialog.findChild<QDoubleSpinBox*>(QStringLiteral("sectionGridVerticalCell"))->setValue(5);
        dialog.findChild<QLineEdit*>(QStringLiteral("sectionGridOutputFolder"))->setText(output);
    }
    QStringList boxes;
};

// Export > "Sections..." writes each loaded line as a grid with its station and section files,
// and one list naming the section files, all published together into the output folder.
TEST_F(ExportSectionGridsWindowTest, EachFormatWritesItsFilesThroughTheMenu)
{
    MainWindow* window = openSurvey(3, true);
    ASSERT_FALSE(folder.isEmpty());
    QAction* entry = exportMenuEntry(window, QStringLiteral("Sections..."));
    ASSERT_NE(entry, nullptr);
    EXPECT_TRUE(entry->isEnabled());

    using D = ui::ExportSectionGridsDialog;
    struct Case {
        int format;
        int type;
        QString folderName;
        QString report;
        QStringList suffixes;  // per line
        QString extra;         // one file for the run
    } cases[] = {
        {D::ErMapper, 1, "ers", "Exported 3 ERMapper sections (Log Resistivity) to ", {"_logRes.ers", "_logRes.stn", "_logRes.sct"},
         "section_grids_logRes.lst"},
        {D::Geosoft, 2, "grd", "Exported 3 Geosoft sections (Conductivity) to ", {"_cond.grd", "_cond.stn", "_cond.sct"},
         "section_grids_cond.lst"},
        {D::GeoTiff, 2, "tif", "Exported 3 GeoTIFF sections (Log Resistivity) to ", {"_logRes.tif", "_logRes.sct"},
         "section_grids_logRes.lst"},
        {D::Csv, 3, "csv", "Exported 3 CSV sections (Log Conductivity) to ", {"_logCond.csv"}, ""},
    };
    for (const Case& c : cases) {
        boxes.clear();
        const QString output = temp.filePath("out/" + c.folderName);
        QString defaultFolder;
        answer([&](D& dialog) {
            defaultFolder = dialog.findChild<QLineEdit*>(QStringLiteral("sectionGridOutputFolder"))->text();
            choose(dialog, c.format, c.type, 1, output);
            if (c.format == D::GeoTiff)
                testsupport::saveScreenshot(&dialog, QStringLiteral("export-sections-window-geotiff"));
        });
        entry->trigger();
        // The dialog stays for the next run of this project.
        auto* kept = window->findChild<ui::ExportSectionGridsDialog*>();
        ASSERT_NE(kept, nullptr);
        kept->setProperty("answered", false);
        ASSERT_EQ(boxes.size(), 1) << c.folderName.toStdString();
        EXPECT_TRUE(boxes.first().startsWith(c.report + QDir::toNativeSeparators(output))) << boxes.first().toStdString();
        if (c.format == D::ErMapper) {
            EXPECT_EQ(defaultFolder, QDir(folder).filePath("section_grids"));
        }
        const QStringList files = QDir(output).entryList(QDir::Files | QDir::Hidden);
        for (const QString& suffix : c.suffixes)
            EXPECT_EQ(files.filter(suffix).size(), 3) << suffix.toStdString() << " in " << files.join(' ').toStdString();
        if (!c.extra.isEmpty()) {
            EXPECT_TRUE(files.contains(c.extra)) << files.join(' ').toStdString();
        }
        EXPECT_TRUE(QDir(output).entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty())
            << "nothing staged is left behind";
    }

    // The ER Mapper grid reads back as Float32 with the section null.
    const QStringList grids = QDir(temp.filePath("out/ers")).entryList({"*.ers"}, QDir::Files);
    ASSERT_FALSE(grids.isEmpty());
    GDALAllRegister();
    GDALDatasetH ds = GDALOpen(QDir(temp.filePath("out/ers")).filePath(grids.first()).toUtf8().constData(), GA_ReadOnly);
    ASSERT_NE(ds, nullptr);
    GDALRasterBandH band = GDALGetRasterBand(ds, 1);
    EXPECT_EQ(GDALGetRasterDataType(band), GDT_Float32);
    int hasNoData = 0;
    EXPECT_NEAR(GDALGetRasterNoDataValue(band, &hasNoData), -99999.9, 1e-2);
    EXPECT_TRUE(hasNoData);
    GDALClose(ds);
}

// A line that cannot be gridded is reported and the run goes on with the next; when no line
// gives a file, nothing is delivered and each line's reason is listed.
TEST_F(ExportSectionGridsWindowTest, LinesThatCannotBeGriddedAreEachReported)
{
    MainWindow* window = openSurvey(3, false);
    ASSERT_FALSE(folder.isEmpty());
    QAction* entry = exportMenuEntry(window, QStringLiteral("Sections..."));
    ASSERT_NE(entry, nullptr);
    const QString output = temp.filePath("fine");
    answer([&](ui::ExportSectionGridsDialog& dialog) {
        choose(dialog, ui::ExportSectionGridsDialog::ErMapper, 1, 0.001, output);
    });
    entry->trigger();
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_TRUE(boxes.first().startsWith("No sections were exported.\n\nDetails:\n")) << boxes.first().toStdString();
    for (const char* line : {"Skipped line 1: ", "Skipped line 2: ", "Skipped line 3: "})
        EXPECT_TRUE(boxes.first().contains(QLatin1String(line))) << boxes.first().toStdString();
    EXPECT_TRUE(QDir(output).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());
}

// A line without CDI values (only its ribbon on the screen) is no section: the GeoTIFF export
// skips it and says so, and writes the others.
TEST_F(ExportSectionGridsWindowTest, ALineWithoutCdiValuesIsSkippedAndSaidSo)
{
    MainWindow* window = openSurvey(3, false);
    ASSERT_FALSE(folder.isEmpty());
    core::ProjectDataset dataset = window->dataModel()->dataset();
    ASSERT_EQ(dataset.lines.size(), 3);
    for (core::Station& station : dataset.lines[1].stations)
        station.layers.clear();
    dataset.lines[1].cells.clear();
    window->dataModel()->replaceDataset(dataset);
    QAction* entry = exportMenuEntry(window, QStringLiteral("Sections..."));
    ASSERT_NE(entry, nullptr);
    const QString output = temp.filePath("tif");
    answer([&](ui::ExportSectionGridsDialog& dialog) { choose(dialog, ui::ExportSectionGridsDialog::GeoTiff, 1, 1, output); });
    entry->trigger();
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_TRUE(boxes.first().startsWith("Exported 2 GeoTIFF sections")) << boxes.first().toStdString();
    EXPECT_TRUE(boxes.first().contains("Skipped line 2: it has no CDI values.")) << boxes.first().toStdString();
    EXPECT_EQ(QDir(output).entryList({"*.tif"}, QDir::Files).size(), 2);
}

// The colour of a GeoTIFF pixel, read back through GDAL.
QList<QRgb> tiffColours(const QString& path, QSize* size)
{
    QList<QRgb> colours;
    GDALDatasetH ds = GDALOpen(path.toUtf8().constData(), GA_ReadOnly);
    if (!ds || GDALGetRasterCount(ds) < 4) {
        if (ds)
            GDALClose(ds);
        return colours;
    }
    const int w = GDALGetRasterXSize(ds);
    const int h = GDALGetRasterYSize(ds);
    *size = QSize(w, h);
    std::vector<unsigned char> rgba(std::size_t(w) * h * 4);
    int bands[4] = {1, 2, 3, 4};
    if (GDALDatasetRasterIO(ds, GF_Read, 0, 0, w, h, rgba.data(), w, h, GDT_Byte, 4, bands, 4, GSpacing(4) * w, 1)
        == CE_None) {
        for (std::size_t i = 0; i < rgba.size(); i += 4)
            colours << qRgba(rgba[i], rgba[i + 1], rgba[i + 2], rgba[i + 3]);
    }
    GDALClose(ds);
    return colours;
}

// Section GeoTIFFs stand in the project's reference, and the lines of one run share one colour
// stretch, stated once by one legend with the values' units. The run works out those colours (a
// stretch of every line) off the GUI thread: pressing OK leaves the window turning.
TEST_F(ExportSectionGridsWindowTest, GeoTiffSectionsCarryTheProjectReferenceAndShareOneStretch)
{
    MainWindow* window = openSurvey(3, false);
    ASSERT_FALSE(folder.isEmpty());
    QAction* entry = exportMenuEntry(window, QStringLiteral("Sections..."));
    ASSERT_NE(entry, nullptr);
    const QString output = temp.filePath("tif");
    answer([&](ui::ExportSectionGridsDialog& dialog) {
        choose(dialog, ui::ExportSectionGridsDialog::GeoTiff, 1, 1, output);
        dialog.findChild<QCheckBox*>(QStringLiteral("sectionGridGcps"))->setChecked(true);
    });
    // The control points of each section are a diagnostic: nothing of them reaches the terminal.
    StandardErrorCapture terminal(temp.filePath("stderr.txt"));
    const QString csv = temp.filePath(QStringLiteral("perf.csv"));
    perf::setPerfCsvPath(csv);
    entry->trigger();
    perf::setPerfCsvPath(QString());
    const QString printed = terminal.text();
    QFile perfLog(csv);
    ASSERT_TRUE(perfLog.open(QIODevice::ReadOnly));
    const QStringList colouring =
        QString::fromUtf8(perfLog.readAll()).split('\n', Qt::SkipEmptyParts).filter(QStringLiteral(",export.sections.colours,"));
    ASSERT_EQ(colouring.size(), 1);
    EXPECT_NE(colouring.first().section(QLatin1Char(','), 3, 3), QStringLiteral("main")) << colouring.first().toStdString();
    EXPECT_FALSE(printed.contains(QStringLiteral("GCP"))) << printed.toStdString();
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_TRUE(boxes.first().startsWith("Exported 3 GeoTIFF sections")) << boxes.first().toStdString();
    const QStringList tiffs = QDir(output).entryList({"*.tif"}, QDir::Files, QDir::Name);
    ASSERT_EQ(tiffs.size(), 3);
    EXPECT_EQ(QDir(output).entryList({"*legend.svg"}, QDir::Files), QStringList{"cdi_legend.svg"});
    QFile legendFile(QDir(output).filePath("cdi_legend.svg"));
    ASSERT_TRUE(legendFile.open(QIODevice::ReadOnly));
    const QString legend = QString::fromUtf8(legendFile.readAll());
    EXPECT_TRUE(legend.contains(">log10(ohm-m)</text>")) << "the units, not a placeholder";
    // The lowest and highest colours of the legend's bar.
    const QRegularExpression stop(QStringLiteral("stop-color=\"#([0-9a-fA-F]{6})\""));
    QStringList stops;
    for (auto it = stop.globalMatch(legend); it.hasNext();)
        stops << it.next().captured(1).toLower();
    ASSERT_GE(stops.size(), 2);
    // The legend's bar is the sections' colour map, lowest value first.
    QStringList palette;
    for (const QRgb c : mainwindow::loadSectionPalette(store().sectionGroup(), store().defaultSectionLut()))
        palette << QStringLiteral("%1").arg(c & 0xffffff, 6, 16, QLatin1Char('0'));
    EXPECT_EQ(stops, palette);

    GDALAllRegister();
    int reachLowest = 0;
    QList<QImage> pictures;
    for (const QString& name : tiffs) {
        const QString path = QDir(output).filePath(name);
        GDALDatasetH ds = GDALOpen(path.toUtf8().constData(), GA_ReadOnly);
        ASSERT_NE(ds, nullptr);
        EXPECT_EQ(GDALGetGCPCount(ds), 3) << name.toStdString();
        EXPECT_EQ(testsupport::epsgOfWkt(GDALGetGCPProjection(ds)), 28355) << name.toStdString();
        GDALClose(ds);
        QSize size;
        const QList<QRgb> colours = tiffColours(path, &size);
        ASSERT_FALSE(colours.isEmpty());
        QSet<QString> seen;
        for (QRgb c : colours) {
            if (qAlpha(c) == 255)
                seen.insert(QStringLiteral("%1").arg(c & 0xffffff, 6, 16, QLatin1Char('0')));
        }
        reachLowest += seen.contains(stops.first()) ? 1 : 0;
        QImage image(size, QImage::Format_ARGB32);
        for (int i = 0; i < colours.size(); ++i)
            image.setPixel(i % size.width(), i / size.width(), colours[i]);
        pictures << image;
    }
    // Stretched line by line, every section would reach the bottom of the bar; shared, only the
    // line holding the run's lowest value does.
    EXPECT_GE(reachLowest, 1);
    EXPECT_LT(reachLowest, int(tiffs.size()));

    // The picture: the three sections one above the other beside their one legend.
    const QString shots = qEnvironmentVariable("TESSARON_SCREENSHOT_DIR");
    if (!shots.isEmpty()) {
        // Each section side by side at the same size, so their colours compare at a glance.
        const QSize tile(300, 520);
        QImage sheet(int(pictures.size()) * (tile.width() + 10) + 340, tile.height() + 20, QImage::Format_ARGB32);
        sheet.fill(Qt::white);
        QPainter painter(&sheet);
        for (qsizetype i = 0; i < pictures.size(); ++i)
            painter.drawImage(QRect(QPoint(10 + int(i) * (tile.width() + 10), 10), tile), pictures[i]);
        const int width = int(pictures.size()) * (tile.width() + 10) + 10;
        QSvgRenderer(QDir(output).filePath("cdi_legend.svg")).render(&painter, QRectF(width, 10, 320, 520));
        painter.end();
        QDir().mkpath(shots);
        sheet.save(QDir(shots).filePath("export-sections-geotiff-shared-legend.png"));
    }
}

// The dialog keeps a user's choices per project folder: another project starts from its own
// defaults and never offers the first project's output folder.
// Without a DOI record in the Auxiliary table the survey's own DOI channel offers the cutout, and
// the grids written with it hold more null cells than the same grids without it.
TEST_F(ExportSectionGridsWindowTest, TheSurveysDoiChannelMasksTheGridsWithoutAnAuxiliaryRecord)
{
    MainWindow* window = openSurvey(2, false);
    ASSERT_FALSE(folder.isEmpty());
    QAction* entry = exportMenuEntry(window, QStringLiteral("Sections..."));
    ASSERT_NE(entry, nullptr);
    GDALAllRegister();
    qint64 values = 0;
    const auto nullCells = [&](bool cutout) {
        const QString output = temp.filePath(cutout ? "doi/cut" : "doi/plain");
        bool offered = false;
        answer([&](ui::ExportSectionGridsDialog& dialog) {
            auto* doi = dialog.findChild<QCheckBox*>(QStringLiteral("sectionGridUseDoi"));
            offered = doi->isEnabled() && doi->isChecked();
            doi->setChecked(cutout);
            choose(dialog, ui::ExportSectionGridsDialog::ErMapper, 1, 1, output);
        });
        entry->trigger();
        if (auto* kept = window->findChild<ui::ExportSectionGridsDialog*>())
            kept->setProperty("answered", false);
        EXPECT_TRUE(offered) << "the DOI box is enabled and ticked";
        qint64 nulls = 0;
        const QStringList grids = QDir(output).entryList({"*.ers"}, QDir::Files);
        EXPECT_EQ(grids.size(), 2) << output.toStdString();
        for (const QString& name : grids) {
            GDALDatasetH ds = GDALOpen(QDir(output).filePath(name).toUtf8().constData(), GA_ReadOnly);
            EXPECT_NE(ds, nullptr);
            if (!ds)
                continue;
            GDALRasterBandH band = GDALGetRasterBand(ds, 1);
            const int w = GDALGetRasterBandXSize(band);
            const int h = GDALGetRasterBandYSize(band);
            std::vector<float> cells(std::size_t(w) * std::size_t(h));
            EXPECT_EQ(GDALRasterIO(band, GF_Read, 0, 0, w, h, cells.data(), w, h, GDT_Float32, 0, 0), CE_None);
            int hasNoData = 0;
            const double noData = GDALGetRasterNoDataValue(band, &hasNoData);
            for (float v : cells) {
                const bool null = std::abs(double(v) - noData) < 1e-3;
                nulls += null ? 1 : 0;
                values += cutout && !null ? 1 : 0;
            }
            GDALClose(ds);
        }
        return nulls;
    };
    const qint64 cut = nullCells(true);
    const qint64 plain = nullCells(false);
    EXPECT_GT(cut, plain) << "cells below the DOI become null";
    EXPECT_GT(values, 0) << "cells above the DOI keep their values";
}

TEST_F(ExportSectionGridsWindowTest, EachProjectFolderKeepsItsOwnChoices)
{
    MainWindow* window = openSurvey(1, false);
    ASSERT_FALSE(folder.isEmpty());
    QAction* entry = exportMenuEntry(window, QStringLiteral("Sections..."));
    ASSERT_NE(entry, nullptr);
    const QString second = temp.filePath("second");
    QDir().mkpath(second);
    struct Run {
        QString project;
        QString offered;  // the folder the dialog shows
        QString chosen;
    } runs[] = {
        {folder, QDir(folder).filePath("section_grids"), temp.filePath("first-out")},
        {second, QDir(second).filePath("section_grids"), temp.filePath("second-out")},
        {folder, temp.filePath("first-out"), temp.filePath("first-out")},
    };
    QList<ui::ExportSectionGridsDialog*> dialogs;
    for (const Run& run : runs) {
        store().setProjectFolder(run.project);
        boxes.clear();
        QString offered;
        ui::ExportSectionGridsDialog* shown = nullptr;
        answer([&](ui::ExportSectionGridsDialog& dialog) {
            shown = &dialog;
            offered = dialog.findChild<QLineEdit*>(QStringLiteral("sectionGridOutputFolder"))->text();
            dialog.findChild<QLineEdit*>(QStringLiteral("sectionGridOutputFolder"))->setText(run.chosen);
        });
        entry->trigger();
        ASSERT_NE(shown, nullptr);
        shown->setProperty("answered", false);
        dialogs << shown;
        EXPECT_EQ(offered, run.offered);
        ASSERT_EQ(boxes.size(), 1);
        EXPECT_TRUE(boxes.first().startsWith("Exported 1 ERMapper sections")) << boxes.first().toStdString();
    }
    EXPECT_NE(dialogs[0], dialogs[1]);
    EXPECT_EQ(dialogs[0], dialogs[2]);
    store().setProjectFolder(folder);
}

// The colours of a legend's bar.
QSet<QString> legendColours(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QRegularExpression stop(QStringLiteral("stop-color=\"#([0-9a-fA-F]{6})\""));
    QSet<QString> stops;
    for (auto it = stop.globalMatch(QString::fromUtf8(file.readAll())); it.hasNext();)
        stops.insert(it.next().captured(1).toLower());
    return stops;
}

// Every opaque pixel of the GeoTIFF takes one of `colours`.
void expectDrawnIn(const QString& tiff, const QSet<QString>& colours)
{
    QSize size;
    QSet<QString> seen;
    for (const QRgb pixel : tiffColours(tiff, &size)) {
        if (qAlpha(pixel) == 255)
            seen.insert(QStringLiteral("%1").arg(pixel & 0xffffff, 6, 16, QLatin1Char('0')));
    }
    EXPECT_FALSE(seen.isEmpty()) << tiff.toStdString();
    EXPECT_FALSE(colours.isEmpty()) << tiff.toStdString();
    EXPECT_TRUE(colours.contains(seen)) << tiff.toStdString() << ": colours the legend lacks: "
                                        << QStringList((seen - colours).values()).join(' ').toStdString();
}

// With each line stretched by its own histogram, each line has its own legend in its own colours.
TEST_F(ExportSectionGridsWindowTest, EqualisedSectionsEachCarryTheLegendOfTheirOwnColours)
{
    MainWindow* window = openSurvey(3, false);
    ASSERT_FALSE(folder.isEmpty());
    store().io().setValue(settings::Scope::Project, QStringLiteral("section/histogramEqualized"), true);
    QAction* entry = exportMenuEntry(window, QStringLiteral("Sections..."));
    ASSERT_NE(entry, nullptr);
    const QString output = temp.filePath("equalised");
    answer([&](ui::ExportSectionGridsDialog& dialog) {
        choose(dialog, ui::ExportSectionGridsDialog::GeoTiff, 1, 1, output);
        dialog.findChild<QCheckBox*>(QStringLiteral("sectionGridUseDoi"))->setChecked(false);
    });
    entry->trigger();
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_TRUE(boxes.first().contains("\nColour legends: one *_legend.svg per line.")) << boxes.first().toStdString();
    const QStringList tiffs = QDir(output).entryList({"*.tif"}, QDir::Files, QDir::Name);
    ASSERT_EQ(tiffs.size(), 3);
    QList<QSet<QString>> legends;
    for (const QString& tiff : tiffs) {
        legends << legendColours(QDir(output).filePath(QFileInfo(tiff).completeBaseName() + "_legend.svg"));
        expectDrawnIn(QDir(output).filePath(tiff), legends.last());
    }
    EXPECT_FALSE(QFileInfo::exists(QDir(output).filePath("cdi_legend.svg")));
}

// The output folder holds exactly the files of each exported line and of the run, the list
// names the section files in it, and the report's own names are there.
TEST_F(ExportSectionGridsWindowTest, TheOutputHoldsExactlyTheFilesOfEachLineAndTheRun)
{
    MainWindow* window = openSurvey(3, false);
    ASSERT_FALSE(folder.isEmpty());
    QAction* entry = exportMenuEntry(window, QStringLiteral("Sections..."));
    ASSERT_NE(entry, nullptr);
    using D = ui::ExportSectionGridsDialog;
    const struct {
        int format;
        int type;
        bool single;
        QString name;
        QStringList suffixes;  // per line, after "_<kind>"
        QStringList run;       // once for the run
    } cases[] = {
        {D::ErMapper, 1, false, "ers", {".ers", "", ".stn", ".sct"}, {"section_grids_logRes.lst"}},
        {D::Geosoft, 2, false, "grd", {".grd", ".stn", ".sct"}, {"section_grids_cond.lst"}},
        {D::GeoTiff, 2, false, "tif", {".tif", ".stn", ".sct"}, {"section_grids_logRes.lst", "cdi_legend.svg"}},
        {D::Csv, 3, false, "csv", {".csv"}, {}},
        {D::Csv, 3, true, "one-csv", {}, {"section_grids_logCond.csv"}},
    };
    for (const auto& c : cases) {
        boxes.clear();
        const QString output = temp.filePath("exact/" + c.name);
        answer([&](D& dialog) {
            choose(dialog, c.format, c.type, 1, output);
            dialog.findChild<QCheckBox*>(QStringLiteral("sectionGridSingleCsv"))->setChecked(c.single);
            // Without the cut-out every opaque pixel takes a colour of the map as it is.
            dialog.findChild<QCheckBox*>(QStringLiteral("sectionGridUseDoi"))->setChecked(false);
        });
        entry->trigger();
        window->findChild<D*>()->setProperty("answered", false);
        ASSERT_EQ(boxes.size(), 1) << c.name.toStdString();
        const QString report = boxes.first();
        const QStringList files = QDir(output).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
        const std::string where = c.name.toStdString() + ": " + files.join(' ').toStdString();

        // The lines' names: from the list of section files, or the CSV files of a CSV run.
        QStringList bases;
        QString listed;
        for (const QString& run : c.run) {
            if (!run.endsWith(".lst"))
                continue;
            QFile list(QDir(output).filePath(run));
            ASSERT_TRUE(list.open(QIODevice::ReadOnly)) << where;
            QStringList rows = QString::fromUtf8(list.readAll()).split('\n', Qt::SkipEmptyParts);
            ASSERT_EQ(rows.size(), 4) << where;
            EXPECT_TRUE(rows.takeFirst().startsWith("[Section baseline definition list] Version; 1.0 ")) << where;
            for (const QString& row : rows) {
                const QFileInfo sct(QDir::fromNativeSeparators(row));
                EXPECT_EQ(sct.absolutePath(), QFileInfo(output).absoluteFilePath()) << row.toStdString();
                EXPECT_TRUE(sct.isFile()) << row.toStdString();
                bases << sct.completeBaseName();
            }
            listed = run;
        }
        if (c.format == D::Csv && !c.single) {
            for (const QString& f : files)
                bases << QFileInfo(f).completeBaseName();
        }
        ASSERT_EQ(bases.size(), c.single ? 0 : 3) << where;
        QStringList expected = c.run;
        for (const QString& base : bases) {
            for (const QString& suffix : c.suffixes)
                expected << base + suffix;
        }
        expected.sort();
        EXPECT_EQ(files, expected) << where;

        if (!listed.isEmpty()) {
            EXPECT_TRUE(report.contains("\nSection list: " + QDir::toNativeSeparators(QDir(output).filePath(listed))))
                << report.toStdString();
        }
        if (c.single) {
            EXPECT_TRUE(report.contains("\nCombined CSV: " + QDir::toNativeSeparators(QDir(output).filePath(c.run.first()))))
                << report.toStdString();
        }
        if (c.format != D::GeoTiff)
            continue;
        EXPECT_TRUE(report.contains("\nColour legend: cdi_legend.svg")) << report.toStdString();
        // Every section is drawn in the legend's colours.
        const QSet<QString> stops = legendColours(QDir(output).filePath("cdi_legend.svg"));
        for (const QString& base : bases)
            expectDrawnIn(QDir(output).filePath(base + ".tif"), stops);
    }
}


// An ER Mapper grid's data file has no suffix: a file of that name in the output folder that is
// not part of an earlier grid there stays as it was, and that line is reported instead; the
// export's own earlier grids are replaced on the next run.
TEST_F(ExportSectionGridsWindowTest, AGridsDataFileNeverReplacesAFileOfAnotherKind)
{
    MainWindow* window = openSurvey(3, false);
    ASSERT_FALSE(folder.isEmpty());
    QAction* entry = exportMenuEntry(window, QStringLiteral("Sections..."));
    ASSERT_NE(entry, nullptr);
    const QString output = temp.filePath("sections é");
    ASSERT_TRUE(QDir().mkpath(output));
    const QString foreign = QDir(output).filePath("Line_800020_cond");
    {
        QFile file(foreign);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("user's notes\n");
    }
    const auto run = [&] {
        boxes.clear();
        answer([&](ui::ExportSectionGridsDialog& dialog) { choose(dialog, ui::ExportSectionGridsDialog::ErMapper, 2, 1, output); });
        entry->trigger();
        window->findChild<ui::ExportSectionGridsDialog*>()->setProperty("answered", false);
    };

    run();
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_TRUE(boxes.first().startsWith("Exported 2 ERMapper sections (Conductivity) to ")) << boxes.first().toStdString();
    EXPECT_TRUE(boxes.first().contains("Failed to export line 2 grid: " + QDir::toNativeSeparators(foreign)
                                       + " already exists and is not part of an earlier grid of that name. Remove it or choose another "
                                         "name."))
        << boxes.first().toStdString();
    QFile kept(foreign);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("user's notes\n"));
    kept.close();
    for (const char* name : {"Line_800020_cond.ers", "Line_800020_cond.stn", "Line_800020_cond.sct"})
        EXPECT_FALSE(QFileInfo::exists(QDir(output).filePath(name))) << name;
    EXPECT_TRUE(QFileInfo(QDir(output).filePath("Line_800010_cond")).size() > 0);

    // Without the stranger every line is written, and a second run replaces the first one's grids.
    ASSERT_TRUE(QFile::remove(foreign));
    for (int pass = 0; pass < 2; ++pass) {
        run();
        ASSERT_EQ(boxes.size(), 1);
        EXPECT_TRUE(boxes.first().startsWith("Exported 3 ERMapper sections (Conductivity) to ")) << boxes.first().toStdString();
        EXPECT_FALSE(boxes.first().contains("Warnings")) << boxes.first().toStdString();
    }
}

// A FIFO where the run would put one of its files is refused saying what it is, as every other
// writer says it, and nothing of the run is published.
TEST_F(ExportSectionGridsWindowTest, AFifoAtAnOutputNameIsNamedAsAFifo)
{
    MainWindow* window = openSurvey(2, false);
    ASSERT_FALSE(folder.isEmpty());
    QAction* entry = exportMenuEntry(window, QStringLiteral("Sections..."));
    ASSERT_NE(entry, nullptr);
    const QString output = temp.filePath("sections");
    ASSERT_TRUE(QDir().mkpath(output));
    const QString fifo = QDir(output).filePath("section_grids_cond.lst");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    answer([&](ui::ExportSectionGridsDialog& dialog) { choose(dialog, ui::ExportSectionGridsDialog::ErMapper, 2, 1, output); });
    entry->trigger();
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes.first().toStdString(), ("Not a regular file (a FIFO): " + QDir::toNativeSeparators(fifo)).toStdString());
    EXPECT_EQ(QDir(output).entryList(QDir::Files | QDir::System | QDir::Hidden), QStringList{"section_grids_cond.lst"});
    EXPECT_TRUE(QFileInfo(fifo).exists() && !QFileInfo(fifo).isFile());
}

}  // namespace sectiongridswindow
}  // namespace shelltest
