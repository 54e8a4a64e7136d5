/*
 * Runs Grid Sample on small surveys with rasters generated over their stations and checks the
 * outcome in three places: the data model, the archive on disk and the project log. The fixture's
 * helpers write a raster whose cell values can be computed for any station, queue the dialog's
 * answers and record each message box. Answers have to be armed before the action is triggered,
 * and the recorded boxes pile up until a test clears them. Byte snapshots of the archive taken
 * before a run show whether that run touched it.
 */
#include "ReprocessWindowFixture.h"

#include "common/ErsHeaderForms.h"
#include "common/FileBytes.h"
#include "common/FifoRescue.h"
#include "common/ModalSteps.h"
#include "common/Screenshot.h"
#include "core/DataModel.h"
#include "core/Paths.h"
#include "core/archive/ArchiveDataset.h"
#include "core/archive/ArchiveWriteHook.h"
#include "core/archive/Manifest.h"
#include "mainwindow/project/ProjectController.h"
#include "common/MessageBoxButtons.h"

#include <QAction>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <gdal.h>
#include <ogr_srs_api.h>

#include <cmath>
#include <functional>
#include <limits>
#include <vector>

#include <sys/stat.h>

namespace shelltest {
namespace {

// Callers unpack this with structured bindings, which go by position, so the order of the members
// must stay as it is.
struct StationExtent {
    double minX, maxX, minY, maxY;
};

// The eastings and northings every station of the survey lies within.
StationExtent stationExtent(const core::ProjectDataset& dataset)
{
    // The bounds start inverted, minima at the largest double and maxima at its negative, so the
    // first station replaces all four. A survey without stations returns them still inverted.
    double minX = std::numeric_limits<double>::max(), maxX = -minX, minY = minX, maxY = -minX;
    for (const core::Line& line : dataset.lines)
        for (const core::Station& s : line.stations) {
            minX = std::min(minX, s.easting);
            maxX = std::max(maxX, s.easting);
            minY = std::min(minY, s.northing);
            maxY = std::max(maxY, s.northing);
        }
    return {minX, maxX, minY, maxY};
}

// A 3 x 3 GeoTIFF laid over the survey with a margin; cell (column, row) holds 200 + 10 row + column.
struct SurveyRaster {
    QString path;
    double west = 0, north = 0, cellX = 0, cellY = 0;
    double valueAt(double x, double y) const
    {
        // Columns count eastwards from `west`, rows southwards from `north`. With west 0, north
        // 300 and cells of 100, the point (250, 120) is in column 2 and row floor(1.8) = 1, which
        // gives 212. There is no bounds check: the point has to lie on the raster.
        const int column = int(std::floor((x - west) / cellX));
        const int row = int(std::floor((north - y) / cellY));
        return 200.0 + 10.0 * row + column;
    }
};

class GridSampleWindowTest : public ReprocessWindowTest {
protected:
    void TearDown() override
    {
        // The failure hook outlives a test, so it is cleared here as well, for a test that ends
        // early on a failed assertion.
        core::archive::setLineWriteFailureForTests({});
        ReprocessWindowTest::TearDown();
    }
    static QAction* entry(MainWindow* window) { return window->findChild<QAction*>(QStringLiteral("actionGridSample")); }

    SurveyRaster writeSurveyRaster(const core::ProjectDataset& dataset, int epsg = 0)
    {
        const auto [minX, maxX, minY, maxY] = stationExtent(dataset);
        SurveyRaster raster;
        raster.path = temp.filePath(QStringLiteral("dem.tif"));
        // The raster reaches 50 units beyond the stations on each side. Eastings from 1000 to 1200
        // give west 950 and cells of (200 + 100) / 3 = 100, so the raster spans 950 to 1250 and no
        // station sits on its outer edge. The margin also keeps the cell size above zero when all
        // stations share one easting or northing.
        raster.west = minX - 50.0;
        raster.north = maxY + 50.0;
        raster.cellX = (maxX - minX + 100.0) / 3.0;
        raster.cellY = (maxY - minY + 100.0) / 3.0;
        GDALAllRegister();
        GDALDatasetH ds = GDALCreate(GDALGetDriverByName("GTiff"), raster.path.toUtf8().constData(), 3, 3, 1,
                                     GDT_Float32, nullptr);
        // GDAL's order is west edge, cell width, rotation, north edge, rotation, cell height; the
        // height is negative because rows run southwards.
        double gt[6] = {raster.west, raster.cellX, 0.0, raster.north, 0.0, -raster.cellY};
        GDALSetGeoTransform(ds, gt);
        // With `epsg` 0 the file carries no coordinate reference. GDAL keeps its own copy of the
        // reference, so the handle can be released right after it is set.
        if (epsg) {
            OGRSpatialReferenceH srs = OSRNewSpatialReference(nullptr);
            OSRImportFromEPSG(srs, epsg);
            GDALSetSpatialRef(ds, srs);
            OSRDestroySpatialReference(srs);
        }
        std::vector<float> cells(9);
        // Cells are stored row by row and agree with valueAt(): index 5 is row 1, column 2, hence
        // 212. Such small whole numbers are exact in 32-bit floats, which lets the tests compare
        // sampled values for equality.
        for (int i = 0; i < 9; ++i)
            cells[size_t(i)] = float(200 + 10 * (i / 3) + i % 3);
        EXPECT_EQ(GDALRasterIO(GDALGetRasterBand(ds, 1), GF_Write, 0, 0, 3, 3, cells.data(), 3, 3, GDT_Float32, 0, 0),
                  CE_None);
        // Closing writes out what is still buffered, so it has to happen before the application
        // opens the file.
        GDALClose(ds);
        return raster;
    }

    // Fills the dialog with each step in turn and presses OK (a refused step brings a warning
    // that is recorded, then the next step); Yes, else OK, on every box.
    void answer(std::vector<std::function<void(QDialog*)>> steps)
    {
        // The steps are shared so that they outlive this function and every copy of the callback
        // uses up the same list.
        auto remaining = std::make_shared<std::vector<std::function<void(QDialog*)>>>(std::move(steps));
        testsupport::onModals([this, remaining](QWidget* modal) {
            if (auto* dialog = qobject_cast<QDialog*>(modal);
                dialog && dialog->objectName() == QStringLiteral("GridSampleDialog")) {
                // `pending` covers the time between filling in a step and its queued click, so the
                // callback does not consume the next step too early. Once the steps have run out,
                // the dialog is left alone.
                if (remaining->empty() || dialog->property("pending").toBool())
                    return false;
                dialogSeen = true;
                remaining->front()(dialog);
                remaining->erase(remaining->begin());
                QCoreApplication::processEvents();
                if (remaining->empty())
                    testsupport::saveScreenshot(dialog, QStringLiteral("grid-sample-dialog"));
                dialog->setProperty("pending", true);
                QTimer::singleShot(0, dialog, [dialog] {
                    // Cleared before the click: if the dialog refuses the choice and stays open,
                    // the callback can fill in the next step after the warning is answered.
                    dialog->setProperty("pending", false);
                    dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
                });
                return false;
            }
            auto* box = qobject_cast<QMessageBox*>(modal);
            if (!box || box->property("answered").toBool())
                return false;
            box->setProperty("answered", true);
            boxes.append(box->text());
            // Runs after the text is recorded but before a button is pressed, so a test can change
            // the project while the question is still open.
            if (onBox)
                onBox(box);
            if (box->icon() == QMessageBox::Question && box->text().startsWith(QStringLiteral("Apply sampled")))
                testsupport::saveScreenshot(box, QStringLiteral("grid-sample-confirmation"));
            // The buttons are listed in order of preference. Setting `refresh` to false turns only
            // the question about updating all views to No.
            if (!refresh && box->text().endsWith(QStringLiteral("update all views?")))
                testsupport::clickButtonLater(box, {QMessageBox::No, QMessageBox::Ok});
            else
                testsupport::clickButtonLater(box, {QMessageBox::Yes, QMessageBox::Ok});
            return false;
        });
    }
    // Targets are positions in the dialog's list: 0 is the elevation, 1 an existing aux field, 2 a
    // new one; `name` matters only for the last two. The arguments are captured by value because
    // the step runs later, when the dialog is up.
    static std::function<void(QDialog*)> choose(const QString& path, int target, const QString& name = {})
    {
        return [path, target, name](QDialog* dialog) {
            dialog->findChild<QLineEdit*>(QStringLiteral("gridSamplePath"))->setText(path);
            dialog->findChild<QComboBox*>(QStringLiteral("gridSampleTarget"))->setCurrentIndex(target);
            if (target == 1) {
                auto* fields = dialog->findChild<QComboBox*>(QStringLiteral("gridSampleAuxField"));
                // A name that is not in the list yields index -1, which leaves the combo box with
                // nothing selected.
                fields->setCurrentIndex(fields->findText(name));
            }
            if (target == 2)
                dialog->findChild<QLineEdit*>(QStringLiteral("gridSampleNewField"))->setText(name);
        };
    }
    // Reads the files anew rather than asking the data model, so it shows what was really written.
    core::ProjectDataset readArchive() const
    {
        core::ProjectDataset dataset;
        core::archive::Manifest manifest;
        std::error_code ec;
        EXPECT_TRUE(core::archive::loadArchiveDataset(core::toFsPath(folder), dataset, manifest, ec)) << ec.message();
        return dataset;
    }
    QString history() const
    {
        return QString::fromUtf8(testsupport::readFileBytes(QDir(folder).filePath(QStringLiteral("project.log"))));
    }
    // Returns null when the station has no series of that name. The pointer leads into the
    // station, so it is good only as long as the dataset is.
    static const core::StationSeries* channel(const core::Station& station, const QString& name)
    {
        for (const core::StationSeries& series : station.series)
            if (series.name == name)
                return &series;
        return nullptr;
    }

    QStringList boxes;
    // Sees each box before it is answered.
    std::function<void(QMessageBox*)> onBox;
    // Set once the dialog has been given a step and not reset by answer(), so a test that expects
    // no dialog has to clear it first.
    bool dialogSeen = false;
    bool refresh = true;
};

// With only some lines in memory, every line is read, sampled into its RL and written back;
// the project is then read again from the archive. Sampling the same grid again finds nothing
// to change and leaves the files alone.
TEST_F(GridSampleWindowTest, ElevationOfEveryLineIsWrittenBackAndReloaded)
{
    MainWindow* window = openSurvey(5, 20);
    ASSERT_FALSE(folder.isEmpty());
    // Copied before lines are unloaded and RLs overwritten: the expected values, station counts
    // and layer shifts below all come from this state.
    const core::ProjectDataset before = window->dataModel()->dataset();
    const SurveyRaster raster = writeSurveyRaster(before);
    QAction* action = entry(window);
    ASSERT_NE(action, nullptr);
    ASSERT_TRUE(action->isEnabled());
    unloadFrom(window, 2);

    answer({choose(raster.path, 0)});
    action->trigger();
    ASSERT_EQ(boxes.size(), 2) << boxes.join(QLatin1Char('|')).toStdString();
    qint64 stations = 0;
    for (const core::Line& line : before.lines)
        stations += line.stations.size();
    // The box shows the count in the locale's format, so it is formatted the same way here. The
    // same number stands for valid samples and for overwritten values, because the raster covers
    // every station and each already has an elevation.
    const QString sampled = QLocale().toString(stations);
    EXPECT_EQ(boxes[0], QStringLiteral("Apply sampled values from:\n%1\n\nTarget: Core: Elevation RL\nStations with "
                                       "valid samples: %2\nExisting values to overwrite: %2\n\nContinue?")
                            .arg(raster.path, sampled));
    EXPECT_TRUE(boxes[1].startsWith(QStringLiteral("Grid sampling complete.\n\nUpdated "))) << boxes[1].toStdString();
    EXPECT_TRUE(boxes[1].endsWith(QStringLiteral(" lines.\n\nRefresh the project now to update all views?")))
        << boxes[1].toStdString();
    EXPECT_TRUE(history().contains(QStringLiteral("; grid=%1; target=Elevation; saved to project archive").arg(raster.path)))
        << history().toStdString();

    const core::ProjectDataset written = readArchive();
    ASSERT_EQ(written.lines.size(), before.lines.size());
    for (int l = 0; l < written.lines.size(); ++l) {
        const QList<core::Station>& old = before.lines[l].stations;
        const QList<core::Station>& now = written.lines[l].stations;
        ASSERT_EQ(now.size(), old.size()) << l;
        for (int s = 0; s < now.size(); ++s) {
            const double expected = raster.valueAt(old[s].easting, old[s].northing);
            EXPECT_EQ(now[s].rl, expected) << l << " " << s;
            ASSERT_EQ(now[s].layers.size(), old[s].layers.size());
            // Layers move with their station, keeping their depth below it: when RL goes from 100
            // to 212, a top at 90 is expected at 202.
            for (int k = 0; k < now[s].layers.size(); ++k)  // layer bounds are stored as 32-bit floats
                EXPECT_NEAR(now[s].layers[k].top, old[s].layers[k].top + expected - old[s].rl, 1e-3);
        }
    }
    // The refresh read the project again from the archive.
    const auto* controller = window->projectController();
    // The reload goes on after trigger() returns, so the second run has to wait until loading and
    // hydration are over.
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return controller->firstLoadCompleted() && !controller->hydrationRunning(); }, 20000));

    boxes.clear();
    // Taken after the first run has written, so the comparison at the end covers the second run
    // alone.
    const QHash<QString, QByteArray> files = archiveFiles();
    answer({choose(raster.path, 0)});
    action->trigger();
    ASSERT_EQ(boxes.size(), 2) << boxes.join(QLatin1Char('|')).toStdString();
    // The confirmation is still asked on a repeat; only the closing box tells that the sampled
    // values equal the present ones.
    EXPECT_EQ(boxes[1], QStringLiteral("No values required updating."));
    EXPECT_EQ(archiveFiles(), files);
}

// The dialog keeps itself open until the choice is complete; a new aux field on a project not
// opened from an archive stays in memory, and the history says so.
TEST_F(GridSampleWindowTest, NewAuxFieldOnAProjectNotFromAnArchive)
{
    MainWindow* window = openSurvey(3, 20);
    ASSERT_FALSE(folder.isEmpty());
    const SurveyRaster raster = writeSurveyRaster(window->dataModel()->dataset());
    // Dropping the manifest makes the project count as not opened from an archive, although the
    // files are still on disk and can be compared afterwards.
    window->dataModel()->setManifest(std::nullopt);
    const QHash<QString, QByteArray> files = archiveFiles();

    // Four incomplete choices bring a warning each, and the fifth is accepted and adds the
    // confirmation and the result: six boxes. Blank text counts as no entry, while spaces around a
    // valid path do no harm.
    answer({choose(QStringLiteral("  "), 0), choose(temp.filePath(QStringLiteral("missing.tif")), 0),
            choose(raster.path, 2, QStringLiteral(" ")), choose(raster.path, 1, QString()),
            choose(QStringLiteral(" %1 ").arg(raster.path), 2, QStringLiteral("DemSampled"))});
    entry(window)->trigger();
    ASSERT_EQ(boxes.size(), 6) << boxes.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(boxes.mid(0, 4), (QStringList{QStringLiteral("Select a grid file."), QStringLiteral("Grid file does not exist."),
                                            QStringLiteral("Enter a name for the new aux field."),
                                            QStringLiteral("Select an existing aux field.")}));
    EXPECT_TRUE(boxes[4].contains(QStringLiteral("\n\nTarget: DemSampled\n"))) << boxes[4].toStdString();
    // A new field has no earlier values, so the confirmation has no line about overwriting.
    EXPECT_FALSE(boxes[4].contains(QStringLiteral("overwrite")));
    EXPECT_TRUE(boxes[5].endsWith(QStringLiteral(" lines.\n\nProject was not opened from an archive; export the project "
                                                 "archive to persist changes.")))
        << boxes[5].toStdString();
    EXPECT_TRUE(history().contains(QStringLiteral("; target=DemSampled; session-only: Project was not opened from an "
                                                  "archive; export the project archive to persist changes.")))
        << history().toStdString();
    EXPECT_EQ(archiveFiles(), files);
    for (const core::Line& line : window->dataModel()->dataset().lines)
        for (const core::Station& station : line.stations) {
            const core::StationSeries* sampled = channel(station, QStringLiteral("DemSampled"));
            ASSERT_NE(sampled, nullptr);
            EXPECT_EQ(sampled->samples.constFirst().y(), raster.valueAt(station.easting, station.northing));
            // The source is the bare file name, without its folder.
            EXPECT_EQ(sampled->source, QStringLiteral("dem.tif"));
        }
}

// A write failing part-way keeps the edit in memory, leaves the archive as it was and says so;
// the history records the edit as session-only.
TEST_F(GridSampleWindowTest, FailedWriteKeepsTheEditInMemory)
{
    MainWindow* window = openSurvey(4, 20);
    ASSERT_FALSE(folder.isEmpty());
    const SurveyRaster raster = writeSurveyRaster(window->dataModel()->dataset());
    const QHash<QString, QByteArray> files = archiveFiles();
    // Failing at one line in the middle, not at the start, makes the file comparison below
    // meaningful: nothing from the lines handled before it may show up in the archive.
    core::archive::setLineWriteFailureForTests([](int line) {
        return line == 2 ? std::make_error_code(std::errc::no_space_on_device) : std::error_code();
    });
    answer({choose(raster.path, 0)});
    entry(window)->trigger();
    core::archive::setLineWriteFailureForTests({});

    ASSERT_EQ(boxes.size(), 2) << boxes.join(QLatin1Char('|')).toStdString();
    // Text and number are taken from the same error code that the hook returns, so the expected
    // message follows the platform's wording.
    const QString failure = QStringLiteral("Failed to export project archive: %1 (%2)")
                                .arg(QString::fromStdString(std::make_error_code(std::errc::no_space_on_device).message()))
                                .arg(int(std::errc::no_space_on_device));
    EXPECT_TRUE(boxes[1].contains(QStringLiteral("\n\nWarning: %1").arg(failure))) << boxes[1].toStdString();
    EXPECT_TRUE(boxes[1].endsWith(QStringLiteral("\nChanges remain in memory until archive export succeeds.\n\nExport the "
                                                 "changes before refreshing the project to update all views.")))
        << boxes[1].toStdString();
    EXPECT_TRUE(history().contains(QStringLiteral("; target=Elevation; session-only: %1").arg(failure)))
        << history().toStdString();
    EXPECT_EQ(archiveFiles(), files);
    // The archive kept its old content, yet the model in memory holds the sampled elevation.
    const core::Station& first = window->dataModel()->dataset().lines[0].stations[0];
    EXPECT_EQ(first.rl, raster.valueAt(first.easting, first.northing));
}

// Refusals before any change: a grid in another coordinate reference than the project's, a
// project that changed while the question was open, and a line of the archive that cannot be
// read (named, before the dialog).
TEST_F(GridSampleWindowTest, RefusesBeforeAnyChange)
{
    MainWindow* window = openSurvey(4, 20);
    ASSERT_FALSE(folder.isEmpty());
    const SurveyRaster raster = writeSurveyRaster(window->dataModel()->dataset(), 28354);
    store().setCoordinateReference(QStringLiteral("EPSG:28355"));
    // An unchanged revision shows that the refused run did not touch the model at all, not merely
    // that its values look the same.
    const quint64 revision = window->dataModel()->datasetRevision();
    answer({choose(raster.path, 0)});
    entry(window)->trigger();
    EXPECT_EQ(boxes, QStringList{QStringLiteral("Grid dem.tif and the project use different coordinate references.")});
    EXPECT_EQ(window->dataModel()->datasetRevision(), revision);

    // With the references now equal, the run gets past that check and reaches the question.
    store().setCoordinateReference(QStringLiteral("EPSG:28354"));
    boxes.clear();
    const QHash<QString, QByteArray> files = archiveFiles();
    // Putting the same dataset back alters no value, yet the run must take it as a change and give
    // up, even though the question is then answered with Yes.
    onBox = [window](QMessageBox* box) {
        if (box->text().startsWith(QStringLiteral("Apply sampled")))
            window->dataModel()->replaceDataset(window->dataModel()->dataset());
    };
    answer({choose(raster.path, 0)});
    entry(window)->trigger();
    // Cleared so that the replacement does not happen again in the run that follows.
    onBox = {};
    ASSERT_EQ(boxes.size(), 2) << boxes.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(boxes[1], QStringLiteral("The project changed while Grid Sample was running; nothing was changed."));
    const core::Station& first = window->dataModel()->dataset().lines[0].stations[0];
    EXPECT_NE(first.rl, raster.valueAt(first.easting, first.northing));
    EXPECT_EQ(archiveFiles(), files);

    ASSERT_FALSE(damageLineBlob(3).isEmpty());
    // The snapshot is taken after the damage, so it is the damaged archive that has to stay as it
    // is.
    const QHash<QString, QByteArray> damaged = archiveFiles();
    unloadFrom(window, 2);
    // Read after the unloading, so that only a change made by the run itself can make a
    // difference.
    const quint64 unloaded = window->dataModel()->datasetRevision();
    boxes.clear();
    // The earlier runs of this test have set the flag.
    dialogSeen = false;
    answer({choose(raster.path, 0)});
    entry(window)->trigger();
    EXPECT_FALSE(dialogSeen);
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_TRUE(boxes[0].startsWith(QStringLiteral("Line "))) << boxes[0].toStdString();
    EXPECT_TRUE(boxes[0].contains(QStringLiteral("could not be loaded"))) << boxes[0].toStdString();
    EXPECT_EQ(archiveFiles(), damaged);
    EXPECT_EQ(window->dataModel()->datasetRevision(), unloaded);
}

// ER Mapper headers as other programs write them, laid over the survey: Processing > Grid Sample
// writes each station's RL as GDAL's own driver reads the cell under it; a header GDAL places
// nowhere (MetersX/MetersY) is refused as a grid of no place, one in degrees as one of another
// reference; a data file on a pipe is refused naming it, never opened.
TEST_F(GridSampleWindowTest, ErMapperHeaderFormsAreSampledAsGdalReadsThem)
{
    MainWindow* window = openSurvey(3, 20);
    ASSERT_FALSE(folder.isEmpty());
    const core::ProjectDataset before = window->dataModel()->dataset();
    const auto [minX, maxX, minY, maxY] = stationExtent(before);
    // The forms' registration and cells moved over the survey with a margin.
    const auto overSurvey = [&](const QString& header) {
        QByteArray text = testsupport::readFileBytes(header);
        // Seventeen significant digits bring a double back exactly from its text, so GDAL and the
        // application get the same georeferencing.
        const auto number = [](double v) { return QByteArray::number(v, 'g', 17); };
        // The texts must match exactly, tab included; a header without one of them keeps what it
        // has. The margin is the same 50 units as in writeSurveyRaster().
        text.replace("Eastings\t= 500000", "Eastings\t= " + number(minX - 50.0));
        text.replace("Northings\t= 7001000", "Northings\t= " + number(maxY + 50.0));
        text.replace("Xdimension\t= 10", "Xdimension\t= " + number((maxX - minX + 100.0) / testsupport::kErsColumns));
        text.replace("Ydimension\t= 10", "Ydimension\t= " + number((maxY - minY + 100.0) / testsupport::kErsRows));
        QFile file(header);
        return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(text) == text.size();
    };
    // The forms are on GDA94 / MGA zone 55, one of them in GDA94's degrees.
    store().setCoordinateReference(QStringLiteral("EPSG:28355"));
    QAction* action = entry(window);
    ASSERT_NE(action, nullptr);
    int row = 0;
    for (const testsupport::ErsCase& c : testsupport::ersHeaderForms()) {
        SCOPED_TRACE(c.name);
        // Each form gets a folder of its own while the file name stays the same, which is why the
        // message below can name a.ers.
        const QString header =
            testsupport::writeErsCase(temp.filePath(QStringLiteral("form%1").arg(row++)), QStringLiteral("a"), c);
        ASSERT_TRUE(overSurvey(header));
        const testsupport::GdalErsReading gdal = testsupport::gdalErsReading(header);
        ASSERT_TRUE(gdal.opened);
        // The cell under each station as GDAL places it, none when outside.
        QList<std::optional<float>> expected;
        bool anyInside = false;
        for (const core::Line& line : before.lines)
            for (const core::Station& s : line.stations) {
                const auto& gt = gdal.geoTransform;
                // Only the origin and cell size are used, so this holds for grids without
                // rotation. The cell height gt[5] is negative for a north-up grid: with gt[3] =
                // 7000 and gt[5] = -10, a northing of 6975 gives 2.5 and so row 2.
                const double column = std::floor((s.easting - gt[0]) / gt[1]);
                const double line_ = std::floor((s.northing - gt[3]) / gt[5]);
                const bool inside =
                    gdal.placed && column >= 0 && column < gdal.columns && line_ >= 0 && line_ < gdal.rows;
                anyInside = anyInside || inside;
                // One entry per station, in the order of lines and stations, with an empty one for
                // a station outside the grid; the check after the run walks the archive in the
                // same order.
                expected.append(inside ? std::optional<float>(gdal.values[qsizetype(line_) * gdal.columns + qsizetype(column)])
                                       : std::nullopt);
            }
        const QHash<QString, QByteArray> files = archiveFiles();
        boxes.clear();
        answer({choose(header, 0)});
        action->trigger();
        // A refused form brings a single box and no confirmation, and the archive must be byte for
        // byte as before.
        if (!gdal.placed) {
            EXPECT_EQ(boxes, QStringList{QStringLiteral("Raster is missing georeferencing (geotransform).")});
            EXPECT_EQ(archiveFiles(), files);
            continue;
        }
        if (QByteArray(c.name).startsWith("degrees")) {
            EXPECT_EQ(boxes, QStringList{QStringLiteral("Grid a.ers and the project use different coordinate references.")});
            EXPECT_EQ(archiveFiles(), files);
            continue;
        }
        // At least one station has to lie on the grid, or the value check below would compare
        // nothing.
        ASSERT_TRUE(anyInside);
        ASSERT_EQ(boxes.size(), 2) << boxes.join(QLatin1Char('|')).toStdString();
        const auto* controller = window->projectController();
        // The run has reloaded the project; the next form may start only when that is done.
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return controller->firstLoadCompleted() && !controller->hydrationRunning(); }, 20000));
        const core::ProjectDataset written = readArchive();
        qsizetype at = 0;
        for (const core::Line& line : written.lines) {
            for (const core::Station& s : line.stations) {
                // The index moves on for stations without an expected value too, which keeps both
                // lists in step. The message prints it after the increment, so it counts from 1
                // over all lines.
                const std::optional<float> value = expected.value(at++);
                if (value) {
                    EXPECT_EQ(s.rl, double(*value)) << line.name.toStdString() << " station " << at;
                }
            }
        }
    }

    const QString piped = testsupport::writeErsCase(temp.filePath(QStringLiteral("piped")), QStringLiteral("a"), {});
    const QString data = temp.filePath(QStringLiteral("piped/a"));
    // The header stays as written; only the data file it refers to is swapped for a pipe of the
    // same name.
    ASSERT_TRUE(QFile::remove(data));
    // Opening a pipe for reading normally blocks until a writer appears, so a run that tried to
    // open the data could hang. The refusal must therefore come from the kind of file alone, and
    // `rescue` reports whether a reader turned up.
    ASSERT_EQ(::mkfifo(QFile::encodeName(data).constData(), 0600), 0);
    testsupport::FifoRescue rescue(data);
    const QHash<QString, QByteArray> files = archiveFiles();
    boxes.clear();
    answer({choose(piped, 0)});
    action->trigger();
    ASSERT_EQ(boxes.size(), 1) << boxes.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(boxes[0].contains(
        piped + QStringLiteral(" does not describe its data: its data file %1 is not a regular file.").arg(data)))
        << boxes[0].toStdString();
    EXPECT_FALSE(rescue.readerCameBy());
    EXPECT_EQ(archiveFiles(), files);
}

}  // namespace
}  // namespace shelltest
