#include "common/ProjectSettingsTest.h"
#include "common/Screenshot.h"
#include "common/SurveyGrids.h"

#include "grid/widgets/TilvaneWindow.h"
#include "gridrecord/GridLoad.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

namespace {

QAction* menuEntry(TilvaneWindow& w, const QString& menuTitle, const QString& text)
{
    auto* bar = qobject_cast<QMenuBar*>(w.menuWidget());
    if (!bar)
        return nullptr;
    for (QAction* top : bar->actions()) {
        if (top->text() != menuTitle || !top->menu())
            continue;
        for (QAction* a : top->menu()->actions()) {
            if (a->text() == text)
                return a;
        }
    }
    return nullptr;
}

class TilvaneWindowExportsTest : public testsupport::ProjectSettingsTest {
protected:
    void SetUp() override
    {
        ProjectSettingsTest::SetUp();
        const testsupport::SurveyGrids& grids = testsupport::surveyGrids(QStringLiteral(TESSARON_GMT_WORKER));
        ASSERT_TRUE(grids.ok) << grids.error.toStdString();
        survey = grids;
    }

    // A loaded grid, or only its entry when `load` is false (the window loads it when needed).
    static grid::GridRecord recordFor(const QString& path, bool load, bool visible)
    {
        grid::GridRecord record = grid::initialiseRecordForPath(path, false);
        if (load) {
            QString error;
            grid::LoadOptions options;
            options.generateHistogramSidecar = false;
            EXPECT_TRUE(grid::loadGridFile(path, &record, &error, record.grdFlavor, options)) << error.toStdString();
        }
        record.visible = visible;
        return record;
    }

    testsupport::SurveyGrids survey;
};

}  // namespace

TEST_F(TilvaneWindowExportsTest, DetailsReportsTheShownGridsInAReadOnlyDialog)
{
    TilvaneWindow w(TilvaneWindow::standaloneOptions(QString(), QString(), false));
    w.resize(1000, 700);
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    w.addGridRecord(recordFor(survey.magErs, true, true), false);
    w.addGridRecord(recordFor(survey.elevationErs, true, false), false);
    w.addGridRecord(recordFor(survey.magGeosoft, false, true), false);
    w.addGridRecord(recordFor(QDir::temp().filePath("tessaron-no-such-grid.ers"), false, true), false);

    QAction* details = menuEntry(w, QStringLiteral("&File"), QStringLiteral("Details\u2026"));
    ASSERT_TRUE(details);
    ASSERT_TRUE(details->isEnabled());

    QString title;
    QString text;
    bool readOnly = false;
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        title = dialog->windowTitle();
        if (auto* view = dialog->findChild<QPlainTextEdit*>()) {
            text = view->toPlainText();
            readOnly = view->isReadOnly();
        }
        testsupport::saveScreenshot(dialog, QStringLiteral("grid-details"));
        dialog->reject();
    });
    details->trigger();

    EXPECT_EQ(title, "Grid Details");
    EXPECT_TRUE(readOnly);
    EXPECT_TRUE(text.startsWith("GRID DETAILS\n------------\n"));
    EXPECT_EQ(text.count("Grid File Name:"), 3);
    EXPECT_TRUE(text.contains("Grid File Name:  survey_MagTMI\n")) << text.toStdString();
    EXPECT_FALSE(text.contains("survey_Elevation"));
    // The unloaded Geosoft grid is loaded on the way and read from its header.
    EXPECT_TRUE(text.contains("Grid File Name:  survey_MagTMI_geosoft\n")) << text.toStdString();
    EXPECT_TRUE(text.contains("  Storage Type;    Geosoft\n"));
    EXPECT_TRUE(text.contains("  Compression;     Geosoft uncompressed\n"));
    EXPECT_TRUE(w.records()[2].loaded);
    EXPECT_TRUE(text.contains("  LoadError;      ")) << text.toStdString();
    EXPECT_EQ(text.count("STATISTICS"), 2);

    // The docked window offers no report.
    TilvaneWindow docked(TilvaneWindow::dockedOptions(nullptr));
    EXPECT_FALSE(menuEntry(docked, QStringLiteral("&File"), QStringLiteral("Details\u2026")));
}
