/*
 * Opens ER Mapper headers through the window's own File menu and checks the records that result.
 * Headers are written under the fixture's temporary folder, the file chooser is answered by a test
 * hook, and the record is examined once its load has ended. Damaged headers must either give the
 * values of an undamaged one or a refusal naming the header and the field, while unusual but
 * readable forms are compared with GDAL's own reading. Records pile up in one window during a
 * test, so the loops hide each one after checking it.
 */
#include "common/DamagedErsHeaders.h"
#include "common/ErsHeaderForms.h"
#include "common/FifoRescue.h"
#include "common/ProjectSettingsTest.h"
#include "common/Screenshot.h"
#include "common/SurveyGrids.h"

#include "grid/widgets/TilvaneWindow.h"
#include "gridrecord/IpRuleApply.h"
#include "heatmap/widgets/PlanMapRasterWidget.h"
#include "ui/common/widgets/FileDialogsTestHook.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

#include <sys/stat.h>

namespace {

class TilvaneErMapperHeadersTest : public testsupport::ProjectSettingsTest {
protected:
    // A shown window whose grid folder is `dir`, where each test writes its headers.
    void SetUp() override
    {
        // The base fixture is set up before the window is built, and TearDown undoes the two in
        // reverse.
        ProjectSettingsTest::SetUp();
        ASSERT_TRUE(dir.isValid());
        window = std::make_unique<TilvaneWindow>(TilvaneWindow::standaloneOptions(dir.path(), QString(), false));
        window->resize(1100, 760);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }
    void TearDown() override
    {
        // Destroys the window while the base fixture's setup and the temporary folder still exist;
        // the folder goes later, with the fixture's members.
        window.reset();
        ProjectSettingsTest::TearDown();
    }

    // File ▸ Open… answered with `path`; the record it adds, once its load has ended.
    const grid::GridRecord* open(TilvaneWindow& w, const QString& path)
    {
        // Stays null when the File menu or its entry is missing, which the caller sees as a null
        // record.
        QAction* entry = nullptr;
        for (QAction* top : qobject_cast<QMenuBar*>(w.menuWidget())->actions()) {
            if (top->text() == QStringLiteral("&File") && top->menu()) {
                for (QAction* a : top->menu()->actions()) {
                    if (a->text() == QStringLiteral("&Open\u2026"))
                        entry = a;
                }
            }
        }
        if (!entry)
            return nullptr;
        // The count before the trigger is also the index the new record will have.
        const qsizetype before = w.records().size();
        // Has to be in place before the trigger, which is what brings up the chooser.
        ui::filedialogs::answerNextChooserForTests(
            [path](ui::filedialogs::DialogMode, const QString&) { return QStringList{path}; });
        entry->trigger();
        // The record must be in the list as soon as the trigger returns; its load may still be
        // running.
        if (w.records().size() != before + 1)
            return nullptr;
        const int index = int(before);
        // A refused file also ends up loaded, with its reason in loadError, so callers must check
        // that text. The wait runs the event loop and looks the record up afresh on every poll.
        if (!QTest::qWaitFor([&] { return w.records()[index].loaded; }, 60000))
            return nullptr;
        // Points into the window's list, so use it before the next open, which adds a record and
        // may move the others.
        return &w.records()[index];
    }

    QTemporaryDir dir;
    std::unique_ptr<TilvaneWindow> window;
};

TEST_F(TilvaneErMapperHeadersTest, OpenReadsEachHeaderAsItsOwnValuesOrShowsTheRefusalNamingTheField)
{
    TilvaneWindow& w = *window;

    const grid::GridRecord* pristine =
        open(w, testsupport::writeErsCase(dir.filePath(QStringLiteral("pristine")), QStringLiteral("a"), {}));
    ASSERT_TRUE(pristine);
    ASSERT_EQ(pristine->loadError, QString());
    // Copied out now, because the opens below may move the record behind `pristine`.
    const QList<double> own = grid::gridRecordValues(*pristine, 0);
    ASSERT_EQ(own.size(), testsupport::kErsColumns * testsupport::kErsRows);

    int row = 0;
    for (const testsupport::ErsCase& c : testsupport::damagedErsCases()) {
        SCOPED_TRACE(c.name);
        // Every case is named "a", so the counter gives each its own folder and keeps one case's
        // files from overwriting another's.
        const QString path = testsupport::writeErsCase(dir.filePath(QStringLiteral("case%1").arg(row++)),
                                                       QStringLiteral("a"), c);
        const grid::GridRecord* record = open(w, path);
        ASSERT_TRUE(record);
        // A case without a field is one the reader must cope with: no error, and the same values
        // as the pristine grid.
        if (c.field.isEmpty()) {
            EXPECT_EQ(record->loadError, QString());
            EXPECT_EQ(grid::gridRecordValues(*record, 0), own);
        } else {
            EXPECT_TRUE(record->loadError.contains(path + QStringLiteral(" does not describe its data: ")))
                << record->loadError.toStdString();
            EXPECT_TRUE(record->loadError.contains(c.refusal)) << record->loadError.toStdString();
            EXPECT_FALSE(record->hasRenderableData());
        }
        w.setRecordVisible(int(w.records().size()) - 1, false);
    }

    // The survey's magnetic grid beside a copy that lost its CellType line: the copy's view
    // says why it shows nothing.
    const testsupport::SurveyGrids& survey = testsupport::surveyGrids(QStringLiteral(TESSARON_GMT_WORKER));
    ASSERT_TRUE(survey.ok) << survey.error.toStdString();
    // Leaves the survey grid and its copy as the records on show for the title check and the
    // screenshot.
    for (int i = 0; i < w.records().size(); ++i)
        w.setRecordVisible(i, false);
    const QString copy = dir.filePath(QStringLiteral("survey/survey_MagTMI_copy.ers"));
    QDir().mkpath(QFileInfo(copy).absolutePath());
    QFile header(survey.magErs);
    ASSERT_TRUE(header.open(QIODevice::ReadOnly));
    QByteArray text = header.readAll();
    testsupport::replaceErsLine(text, "CellType", {});
    QFile damaged(copy);
    ASSERT_TRUE(damaged.open(QIODevice::WriteOnly) && damaged.write(text) == text.size());
    // Closing flushes the header to disk before the window reads it.
    damaged.close();
    // Dropping the four characters of ".ers" gives the data file's name; with the data copied too,
    // the missing line is the one difference from the survey's grid.
    ASSERT_TRUE(QFile::copy(survey.magErs.left(survey.magErs.size() - 4), copy.left(copy.size() - 4)));
    ASSERT_TRUE(open(w, survey.magErs));
    const grid::GridRecord* refused = open(w, copy);
    ASSERT_TRUE(refused);
    EXPECT_TRUE(refused->loadError.endsWith(copy + QStringLiteral(" does not describe its data: CellType is missing.")))
        << refused->loadError.toStdString();
    // The title is polled for up to ten seconds, since the view may be updated after the load has
    // ended.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            for (const heatmap::PlanMapRasterWidget* view : w.mapViews()) {
                if (view->isVisible() && view->title().contains(QStringLiteral("CellType is missing")))
                    return true;
            }
            return false;
        },
        10000));
    EXPECT_TRUE(w.infoLabel()->text().contains(QStringLiteral("failed to load"))) << w.infoLabel()->text().toStdString();
    testsupport::saveScreenshot(&w, QStringLiteral("tilvane-ermapper-header-refused"));
}

TEST_F(TilvaneErMapperHeadersTest, OpenReadsHeaderFormsOtherProgramsWriteAsGdalReadsThem)
{
    TilvaneWindow& w = *window;
    int row = 0;
    for (const testsupport::ErsCase& c : testsupport::ersHeaderForms()) {
        SCOPED_TRACE(c.name);
        const QString path = testsupport::writeErsCase(dir.filePath(QStringLiteral("form%1").arg(row++)),
                                                       QStringLiteral("a"), c);
        // GDAL reads the same file directly, so the expected size, values and placement come from
        // it and not from the case.
        const testsupport::GdalErsReading gdal = testsupport::gdalErsReading(path);
        ASSERT_TRUE(gdal.opened);
        const grid::GridRecord* record = open(w, path);
        ASSERT_TRUE(record);
        ASSERT_EQ(record->loadError, QString());
        EXPECT_EQ(record->columns, gdal.columns);
        EXPECT_EQ(record->rows, gdal.rows);
        const QList<double> values = grid::gridRecordValues(*record, 0);
        // Must hold before the loop, which indexes both lists by the same `i`.
        ASSERT_EQ(values.size(), gdal.values.size());
        for (qsizetype i = 0; i < values.size(); ++i) {
            // The record's doubles are narrowed to GDAL's float before comparing. A NaN on either
            // side counts as a difference, and the loop stops at the first one to keep the failure
            // short.
            if (float(values[i]) != gdal.values[i]) {
                ADD_FAILURE() << "cell " << i << ": " << values[i] << " where GDAL reads " << gdal.values[i];
                break;
            }
        }
        EXPECT_EQ(record->hasGeoTransform, gdal.placed);
        if (gdal.placed) {
            EXPECT_EQ(record->geoTransform, gdal.geoTransform);
        }
        // The counter has already moved on, so 1 means the first form.
        if (row == 1)
            testsupport::saveScreenshot(&w, QStringLiteral("tilvane-ermapper-header-with-comments"));
        w.setRecordVisible(int(w.records().size()) - 1, false);
    }

    // A data file on a pipe: refused naming it, never opened.
    const QString piped = testsupport::writeErsCase(dir.filePath(QStringLiteral("piped")), QStringLiteral("a"), {});
    const QString data = dir.filePath(QStringLiteral("piped/a"));
    // mkfifo fails on an existing path, so the regular data file has to go first.
    ASSERT_TRUE(QFile::remove(data));
    ASSERT_EQ(::mkfifo(QFile::encodeName(data).constData(), 0600), 0);
    // Opening a pipe for reading blocks until a writer comes, so the rescue is set up before the
    // window gets the header.
    testsupport::FifoRescue rescue(data);
    const grid::GridRecord* refused = open(w, piped);
    ASSERT_TRUE(refused);
    EXPECT_TRUE(refused->loadError.endsWith(
        piped + QStringLiteral(" does not describe its data: its data file %1 is not a regular file.").arg(data)))
        << refused->loadError.toStdString();
    // GDAL's general failure text would mean the refusal came from the raster open and not from
    // the check of the data file.
    EXPECT_FALSE(refused->loadError.contains(QStringLiteral("Unable to open raster with GDAL")));
    EXPECT_FALSE(rescue.readerCameBy());
}

}  // namespace
