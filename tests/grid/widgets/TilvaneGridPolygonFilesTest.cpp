// The Digitising panel's polygon files and its Clip grid / Set null inside, driven through the
// real window's buttons with every question answered as a user would.
#include "../ClipFixtures.h"
#include "HeldClipRun.h"
#include "LoadedGridRecord.h"

#include "common/ModalSteps.h"
#include "common/ProjectSettingsTest.h"
#include "common/Screenshot.h"
#include "common/SurveyGrids.h"

#include "grid/DigitisingEditor.h"
#include "grid/widgets/TilvaneWindow.h"
#include "gridrecord/DigitisingFiles.h"
#include "gridrecord/GridLoad.h"
#include "settings/AppSettings.h"
#include "ui/common/widgets/ExportCrsChooser.h"
#include "ui/common/widgets/CollapsiblePanel.h"
#include "common/MessageBoxButtons.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QDragEnterEvent>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QProgressDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QUrl>

#include <gdal.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace {

// How the modal windows of one command are answered; what they said is kept.
struct PolygonFileAnswers {
    // Doubles as the file picked for loading and the name typed for saving, since both go through
    // a file dialog.
    QString file;                  // typed into the file dialog; empty cancels it
    QString filter;                // the filter chosen there (empty keeps the first)
    // Compared with the text of the chooser's radio buttons. When no text matches, the option
    // already selected there is accepted.
    QString crsChoice = QStringLiteral("Unreferenced");  // empty cancels the chooser
    // The button pressed in every message box. A box without this button is closed with done(0)
    // instead, so the default also gets past plain notices.
    QMessageBox::StandardButton question = QMessageBox::Yes;
    bool sawFileDialog = false;
    bool sawChooser = false;
    // Appended to and never cleared here, so a struct used for two commands holds the boxes of
    // both.
    QStringList boxes;             // "title|text" of every message box
    QString boxPicture;            // the first box is pictured under this name when set
};

// The bar's message as the window shows it, with room for all of it, and its picture.
void expectShownStatus(TilvaneWindow& w, const QString& text, const QString& picture)
{
    // Finds the label by its object name because the text held by QStatusBar itself does not show
    // where, or whether, it is painted.
    auto* shown = w.statusBar()->findChild<QLabel*>(QStringLiteral("TilvaneStatusBarPanelToggleSpacer"));
    ASSERT_TRUE(shown) << "no label shows the status bar's messages";
    // The bar may update through later events, so this waits up to five seconds while events run.
    // An ASSERT here ends this helper but not the test that called it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown->isVisible() && shown->text() == text; }, 5000))
        << shown->text().toStdString();
    // text() gives the whole string even when the label is too narrow to paint it, so the width is
    // compared with the measured text as well.
    EXPECT_GE(shown->contentsRect().width(), shown->fontMetrics().horizontalAdvance(text));
    // The label's rectangle is moved into the bar's coordinates, because a label wide enough for
    // its text could still lie partly outside the bar.
    const QRect onBar(shown->mapTo(w.statusBar(), QPoint(0, 0)), shown->size());
    EXPECT_TRUE(w.statusBar()->rect().contains(onBar));
    testsupport::saveScreenshot(w.statusBar(), picture);
}

// The top visible modal window, looked for among every top-level widget: the active modal
// widget alone may name a window that is no longer shown.
QWidget* visiblePolygonModal()
{
    // A hidden active modal is passed over, and the search then goes on through the other
    // top-level widgets.
    if (QWidget* active = QApplication::activeModalWidget(); active && active->isVisible())
        return active;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->isModal())
            return w;
    return nullptr;
}

// Starts a timer chain that answers modal windows and returns at once. Call it before the click
// that opens them: exec() blocks the clicking code, but its nested event loop still runs these
// timers. The struct is held by plain pointer, so it has to outlive the polling; callers disarm
// before it goes out of scope.
void answerPolygonModals(PolygonFileAnswers* a)
{
    const auto handle = [a](QWidget* modal) {
        // The order of the casts matters. QFileDialog and QMessageBox are both QDialogs, so the
        // general QDialog branch has to come last or it would take them for the projection
        // chooser.
        if (auto* dialog = qobject_cast<QFileDialog*>(modal)) {
            a->sawFileDialog = true;
            if (a->file.isEmpty()) {
                // Queued, so the dialog closes from its own event loop after this timer callback
                // has returned. The accept calls below work the same way.
                QMetaObject::invokeMethod(dialog, "reject", Qt::QueuedConnection);
                return false;
            }
            if (!a->filter.isEmpty())
                dialog->selectNameFilter(a->filter);
            testsupport::chooseFile(dialog, a->file);
            QMetaObject::invokeMethod(dialog, "accept", Qt::QueuedConnection);
            return false;
        }
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            // Title and text are stored before the button is pressed, since the press ends the
            // box.
            a->boxes << box->windowTitle() + QLatin1Char('|') + box->text();
            // The exchange empties the name as it is used, so a second box in the same command
            // does not overwrite the picture of the first.
            if (!a->boxPicture.isEmpty())
                testsupport::saveScreenshot(box, std::exchange(a->boxPicture, QString()));
            if (box->button(a->question))
                box->button(a->question)->click();
            else
                box->done(0);
            return false;
        }
        if (auto* dialog = qobject_cast<QDialog*>(modal)) {
            // The progress window is a QDialog too. Without this test it would be counted as a
            // chooser and accepted in the middle of the run.
            if (dialog->objectName() == QLatin1String("DigitisingGridClipProgress"))
                return false;
            // Any dialog that reaches this point is taken for the projection chooser, so
            // sawChooser also turns true for an unexpected plain dialog.
            a->sawChooser = true;
            if (a->crsChoice.isEmpty()) {
                QMetaObject::invokeMethod(dialog, "reject", Qt::QueuedConnection);
                return false;
            }
            for (auto* radio : dialog->findChildren<QRadioButton*>())
                if (radio->text() == a->crsChoice)
                    radio->setChecked(true);
            QMetaObject::invokeMethod(dialog, "accept", Qt::QueuedConnection);
            return false;
        }
        return false;
    };
    // The function captures its own shared pointer, so it is still there for the timers after
    // answerPolygonModals has returned.
    auto poll = std::make_shared<std::function<void()>>();
    // The generation at arming time is the stop signal: once the current number differs, the next
    // tick returns without touching the answers or setting another timer.
    const int generation = testsupport::modalStepsGeneration();
    *poll = [poll, handle, generation] {
        if (generation != testsupport::modalStepsGeneration())
            return;
        if (QWidget* modal = visiblePolygonModal())
            handle(modal);
        // Re-armed after each look, so one call answers several windows in turn, such as file
        // dialog, overwrite question and projection chooser.
        QTimer::singleShot(10, *poll);
    };
    QTimer::singleShot(10, *poll);
}

// Gives null when no child has that object name, so the name has to match one that the window
// sets.
QToolButton* panelButton(TilvaneWindow& w, const char* name)
{
    return w.findChild<QToolButton*>(QString::fromLatin1(name));
}

// Bounds in map units with the transform they came from. gt follows GDAL's order: gt[0] and gt[3]
// are the origin corner, gt[1] and gt[5] the cell width and height.
struct GridExtent {
    double minX = 0, maxX = 0, minY = 0, maxY = 0;
    std::array<double, 6> gt{};
    double nodata = 0;
    // While this is false, nodata is just 0 and says nothing about the grid.
    bool hasNodata = false;
};

// Reads the written file back from disk rather than asking the window. The rotation terms gt[2]
// and gt[4] play no part, so the bounds hold for grids aligned with the axes.
GridExtent gridExtent(const QString& path)
{
    const clipfixtures::ReadGrid g = clipfixtures::readGrid(path);
    GridExtent e;
    e.gt = g.transform;
    const double w = g.columns * e.gt[1];
    const double h = g.rows * e.gt[5];
    // Minimum and maximum are worked out because a cell size may be negative, as gt[5] is in a
    // north-up grid. With gt[3] = 1000, ten rows and gt[5] = -5, h is -50, which gives minY 950
    // and maxY 1000.
    e.minX = std::min(e.gt[0], e.gt[0] + w);
    e.maxX = std::max(e.gt[0], e.gt[0] + w);
    e.minY = std::min(e.gt[3], e.gt[3] + h);
    e.maxY = std::max(e.gt[3], e.gt[3] + h);
    // Looks at the first band alone, and an empty list counts as having no null value.
    e.hasNodata = !g.noData.empty() && g.noData[0].has_value();
    e.nodata = e.hasNodata ? *g.noData[0] : 0.0;
    return e;
}

// A pentagon inside the middle of the extent.
QList<QPointF> middlePentagon(const GridExtent& e)
{
    // For an extent of 0 to 100 both ways, the centre is 50,50 and the radii are 25, giving
    // (50,75), (75,57.5), (65,25), (35,25) and (25,57.5). The shape stays within the middle half,
    // so a clip has cells to crop on every side. The first point is not repeated at the end.
    const double cx = (e.minX + e.maxX) / 2;
    const double cy = (e.minY + e.maxY) / 2;
    const double rx = (e.maxX - e.minX) / 4;
    const double ry = (e.maxY - e.minY) / 4;
    return {{cx, cy + ry}, {cx + rx, cy + ry * 0.3}, {cx + rx * 0.6, cy - ry}, {cx - rx * 0.6, cy - ry},
            {cx - rx, cy + ry * 0.3}};
}

// Gives each test a temporary folder with its own copy of a survey grid, and the helpers that open
// a window on it and run a save. Tests often write straight into the window's editor and then call
// updateDigitisingControls so that the buttons follow.
class GridPolygonFiles : public testsupport::ProjectSettingsTest {
protected:
    void SetUp() override
    {
        ProjectSettingsTest::SetUp();
        GDALAllRegister();
        // The remembered projection mode is cleared so that a choice made in one test does not
        // preselect the chooser in the next.
        ui::resetRememberedExportCrsModeForTesting();
        const testsupport::SurveyGrids& grids = testsupport::surveyGrids(QStringLiteral(TESSARON_GMT_WORKER));
        ASSERT_TRUE(grids.ok) << grids.error.toStdString();
        // The digit in the folder name matters: the automatic clip names expected below, such as
        // mag7C.tif, take their 7 from it.
        ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("Block7")));
        source = dir.filePath(QStringLiteral("Block7/mag.tif"));
        // Clips are written beside their source, so working on a copy keeps them in the temporary
        // folder and leaves the shared survey grid alone.
        ASSERT_TRUE(QFile::copy(grids.magTif, source));
    }
    void TearDown() override
    {
        // A failed ASSERT returns from a test before its own disarm call, leaving a chain that
        // points at a destroyed local struct. Disarming here ends that chain before the base class
        // tears down.
        testsupport::disarmModalSteps();
        ProjectSettingsTest::TearDown();
    }
    static grid::GridRecord recordFor(const QString& path, bool visible)
    {
        return gridtest::loadedGridRecord(path, visible);
    }
    // A standalone window showing the source grid.
    std::unique_ptr<TilvaneWindow> openWindow()
    {
        auto w = std::make_unique<TilvaneWindow>(TilvaneWindow::standaloneOptions(QString(), QString(), false));
        w->resize(1300, 900);
        w->show();
        // EXPECT rather than ASSERT, because gtest's ASSERT macros need a function that returns
        // void and this one returns the window.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(w.get()));
        // addGridRecord supplies the index, so the new grid is made current wherever it lands in
        // the list.
        w->setCurrentGridIndex(w->addGridRecord(recordFor(source, true), true));
        w->renderVisibleGrids();
        QCoreApplication::processEvents();
        return w;
    }
    // The click returns once the save and its dialogs are finished, so callers can check files and
    // answers straight away. Disarming afterwards lets the answers be a local variable of the
    // caller.
    void save(TilvaneWindow& w, PolygonFileAnswers* answers)
    {
        answerPolygonModals(answers);
        panelButton(w, "TilvaneDigitisingSaveButton")->click();
        testsupport::disarmModalSteps();
    }
    QString file(const QString& name) const { return dir.filePath(name); }

    // gtest builds a new fixture for each test, so every test starts with an empty folder, and the
    // folder goes away with the fixture.
    QTemporaryDir dir;
    QString source;
};

TEST_F(GridPolygonFiles, SaveReloadAndClipThroughThePanel)
{
    auto w = openWindow();
    const GridExtent extent = gridExtent(source);
    // A reference to the window's own editor, not a copy: what the test writes here is what the
    // buttons act on, and what the buttons do can be read here.
    grid::DigitisingEditor& d = w->digitising();
    // Nothing drawn: only Load is on.
    EXPECT_TRUE(panelButton(*w, "TilvaneDigitisingLoadButton")->isEnabled());
    for (const char* off : {"TilvaneDigitisingSaveButton", "TilvaneDigitisingReloadButton",
                            "TilvaneDigitisingUnloadButton", "TilvaneDigitisingClipButton"})
        EXPECT_FALSE(panelButton(*w, off)->isEnabled()) << off;

    // A pending polygon (drawn, not closed yet) is committed by Save and written.
    d.pendingPolygon.points = middlePentagon(extent);
    // The polygon was put in directly, without the mouse handling, so the buttons have to be told
    // to look again.
    w->updateDigitisingControls();
    EXPECT_TRUE(panelButton(*w, "TilvaneDigitisingSaveButton")->isEnabled());
    EXPECT_FALSE(panelButton(*w, "TilvaneDigitisingClipButton")->isEnabled());  // in memory only
    PolygonFileAnswers answers;
    answers.file = file(QStringLiteral("Block7/digitised_polygons.gpkg"));
    answers.crsChoice = QStringLiteral("Local metres");
    save(*w, &answers);
    EXPECT_TRUE(answers.sawChooser);
    EXPECT_TRUE(answers.boxes.isEmpty()) << answers.boxes.join('\n').toStdString();
    ASSERT_TRUE(QFileInfo::exists(answers.file));
    EXPECT_EQ(w->digitisingSavedLabel()->text(), QStringLiteral("Last saved: digitised_polygons.gpkg"));
    EXPECT_EQ(w->statusBar()->currentMessage(), QStringLiteral("Saved 1 digitising path(s) to digitised_polygons.gpkg"));
    // The setting keeps the full path, while the label shows the file name alone.
    EXPECT_EQ(w->settingValue(QStringLiteral("tilvane/digitisingLastSavedPath")).toString(), answers.file);
    EXPECT_TRUE(d.fileBacked);
    // A save also drops the undo history, including the steps behind the pending polygon it
    // committed.
    EXPECT_TRUE(d.undoStack.isEmpty());
    EXPECT_TRUE(panelButton(*w, "TilvaneDigitisingReloadButton")->isEnabled());
    EXPECT_TRUE(panelButton(*w, "TilvaneDigitisingClipButton")->isEnabled());
    EXPECT_TRUE(panelButton(*w, "TilvaneDigitisingSetNullInsideButton")->isEnabled());
    testsupport::saveScreenshot(w->digitisingPanel(), QStringLiteral("grid-polygon-panel-saved"));

    // Unload, then Reload brings the polygon back from the file, numbered from 1 and active.
    panelButton(*w, "TilvaneDigitisingUnloadButton")->click();
    // Unload empties the editor, so the polygon seen after Reload can only have come from the
    // file.
    EXPECT_TRUE(d.polygons.isEmpty());
    EXPECT_FALSE(panelButton(*w, "TilvaneDigitisingClipButton")->isEnabled());
    EXPECT_EQ(w->statusBar()->currentMessage(), QStringLiteral("Unloaded digitising polygons"));
    // Deliberately out of step. If Reload carried on from the old counter the polygon would be
    // number 40; numbering afresh gives 1 and leaves 2 as the next.
    d.nextPolygonId = 40;
    panelButton(*w, "TilvaneDigitisingReloadButton")->click();
    ASSERT_EQ(d.polygons.size(), 1);
    EXPECT_EQ(d.polygons[0].id, 1);
    EXPECT_EQ(d.activePolygonId, 1);
    EXPECT_EQ(d.nextPolygonId, 2);
    // The same five points as drawn, with no closing point added on the way through the file.
    EXPECT_EQ(d.polygons[0].points.size(), 5);
    EXPECT_TRUE(d.fileBacked);
    EXPECT_TRUE(panelButton(*w, "TilvaneDigitisingClipButton")->isEnabled());

    // Clip grid: a new file beside the source, named from the folder's digits.
    PolygonFileAnswers clipAnswers;
    answerPolygonModals(&clipAnswers);
    panelButton(*w, "TilvaneDigitisingClipButton")->click();
    testsupport::disarmModalSteps();
    // Made up of the source's base name mag, the folder's digit 7 and a C.
    const QString clipped = file(QStringLiteral("Block7/mag7C.tif"));
    ASSERT_TRUE(QFileInfo::exists(clipped)) << clipAnswers.boxes.join('\n').toStdString();
    EXPECT_TRUE(clipAnswers.boxes.isEmpty()) << clipAnswers.boxes.join('\n').toStdString();
    EXPECT_EQ(w->statusBar()->currentMessage(), QStringLiteral("Clipped 1 displayed grid(s)"));
    // Shown where the user reads it: QStatusBar itself would paint it left of the zoom buttons,
    // in no room at all.
    expectShownStatus(*w, QStringLiteral("Clipped 1 displayed grid(s)"), QStringLiteral("tilvane-clip-grids-status"));
    const GridExtent out = gridExtent(clipped);
    EXPECT_DOUBLE_EQ(out.gt[1], extent.gt[1]);
    EXPECT_DOUBLE_EQ(out.gt[5], extent.gt[5]);
    EXPECT_EQ(out.hasNodata, extent.hasNodata);
    // Cropped to the kept cells, on the source's lattice.
    EXPECT_GT(out.minX, extent.minX);
    EXPECT_LT(out.maxX, extent.maxX);
    // The distance between the two origins, counted in cells. With cells of 50 and an origin moved
    // from 1000 to 1150 the shift is 3, a whole number; a move to 1160 would give 3.2 and fail,
    // since the cells would no longer line up.
    const double shift = (out.gt[0] - extent.gt[0]) / extent.gt[1];
    EXPECT_NEAR(shift, std::round(shift), 1e-6);

    // A second run replaces the output by name.
    const QDateTime first = QFileInfo(clipped).lastModified();
    // The struct from the first run is used again. Its box list was empty, so the check below
    // still covers both runs.
    answerPolygonModals(&clipAnswers);
    panelButton(*w, "TilvaneDigitisingClipButton")->click();
    testsupport::disarmModalSteps();
    EXPECT_TRUE(clipAnswers.boxes.isEmpty());
    // Not a strict comparison, because two quick writes can carry the same timestamp. The missing
    // "(1)" file is the firmer sign that the name was used again.
    EXPECT_GE(QFileInfo(clipped).lastModified(), first);
    EXPECT_FALSE(QFileInfo::exists(file(QStringLiteral("Block7/mag7C (1).tif"))));

    // The picture: the source beside its clipped copy read back from the written file.
    w->setCurrentGridIndex(w->addGridRecord(recordFor(clipped, true), true));
    w->renderVisibleGrids();
    QCoreApplication::processEvents();
    testsupport::saveScreenshot(w.get(), QStringLiteral("grid-polygon-clip"));
}

TEST_F(GridPolygonFiles, SaveNamesFormatsAndQuestions)
{
    auto w = openWindow();
    grid::DigitisingEditor& d = w->digitising();
    const GridExtent extent = gridExtent(source);
    // Polygon 2 is an open path with one point, too short to be written, so every save below
    // should report one path although the editor holds two.
    d.polygons = {{1, middlePentagon(extent), false}, {2, {{extent.minX, extent.minY}}, true}};
    d.nextPolygonId = 3;
    w->updateDigitisingControls();

    // One save each: the name typed, the filter selected, the file expected, whether a projection
    // is asked for, and the geometry type to check, where -1 skips that check.
    struct Case {
        const char* typed;
        const char* filter;
        const char* written;
        bool asksProjection;
        int layerType;  // read back: Shapefiles hold line strings
    };
    // x takes its extension from the filter. y.SHP already has a supported one, which wins over
    // the GeoPackage filter and keeps its capitals. The .txt of z.txt is not supported, so .gpkg
    // is added after it. The DXF save asks for no projection.
    const Case cases[] = {{"x", "MapInfo TAB (*.tab)", "x.tab", true, -1},
                          {"y.SHP", "GeoPackage (*.gpkg)", "y.SHP", true, wkbLineString},
                          {"z.txt", "GeoPackage (*.gpkg)", "z.txt.gpkg", true, -1},
                          {"v", "AutoCAD DXF (*.dxf)", "v.dxf", false, -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        PolygonFileAnswers a;
        a.file = file(QLatin1String(c.typed));
        a.filter = QLatin1String(c.filter);
        // Each case writes a name not used before, so an overwrite question would show up as an
        // unexpected box.
        save(*w, &a);
        const QString written = file(QLatin1String(c.written));
        EXPECT_TRUE(QFileInfo::exists(written));
        EXPECT_EQ(a.sawChooser, c.asksProjection);
        EXPECT_TRUE(a.boxes.isEmpty()) << a.boxes.join('\n').toStdString();
        // The too-short open path is left out of the file and of the count.
        EXPECT_EQ(w->statusBar()->currentMessage(),
                  QStringLiteral("Saved 1 digitising path(s) to %1").arg(QLatin1String(c.written)));
        if (c.layerType >= 0) {
            GDALDatasetH ds = GDALOpenEx(written.toUtf8().constData(), GDAL_OF_VECTOR, nullptr, nullptr, nullptr);
            ASSERT_TRUE(ds);
            // wkbFlatten removes the Z and M variants of the type, so a line string with heights
            // would match as well.
            EXPECT_EQ(wkbFlatten(OGR_L_GetGeomType(GDALDatasetGetLayer(ds, 0))), c.layerType);
            GDALClose(ds);
        }
    }

    // Declining the overwrite or cancelling the projection writes nothing and changes nothing.
    const QString taken = file(QStringLiteral("taken.gpkg"));
    // Plain bytes, not a real GeoPackage, so the comparison further down shows at once if anything
    // was written to the file.
    clipfixtures::writeBytes(taken, "earlier");
    const QString labelBefore = w->digitisingSavedLabel()->text();
    PolygonFileAnswers decline;
    decline.file = taken;
    decline.question = QMessageBox::No;
    save(*w, &decline);
    // ASSERT, because the next check reads the first element.
    ASSERT_EQ(decline.boxes.size(), 1);
    EXPECT_EQ(decline.boxes[0], QStringLiteral("Save digitising|%1 already exists. Overwrite it?")
                                    .arg(QDir::toNativeSeparators(taken)));
    // The overwrite question comes before the projection chooser, so a No ends the command without
    // a second window.
    EXPECT_FALSE(decline.sawChooser);
    PolygonFileAnswers cancel;
    cancel.file = taken;
    // The question keeps its default Yes here, so the overwrite is agreed to and the chooser is
    // then cancelled. The old bytes must survive even then: agreeing to overwrite does not touch
    // the file until the projection is chosen.
    cancel.crsChoice.clear();
    save(*w, &cancel);
    EXPECT_TRUE(cancel.sawChooser);
    EXPECT_EQ(clipfixtures::fileBytes(taken), QByteArray("earlier"));
    EXPECT_EQ(w->digitisingSavedLabel()->text(), labelBefore);

    // A TAB beside a GDF survey.dat: one question names the survey, No is the default and keeps it.
    const QString survey = file(QStringLiteral("survey.dat"));
    clipfixtures::writeBytes(survey, "DATA 800010 1.0\n");
    // No has to come first. The Yes round replaces survey.dat and creates survey.tab, after which
    // the No round would no longer find the starting state it checks.
    for (const QMessageBox::StandardButton answer : {QMessageBox::No, QMessageBox::Yes}) {
        PolygonFileAnswers beside;
        // Typed without an extension, so the filter turns it into survey.tab. A MapInfo TAB set
        // keeps its attributes in a .dat of the same base name, which is how the survey file gets
        // in the way.
        beside.file = file(QStringLiteral("survey"));
        beside.filter = QStringLiteral("MapInfo TAB (*.tab)");
        beside.question = answer;
        if (answer == QMessageBox::No)
            beside.boxPicture = QStringLiteral("digitising-save-replaces-other-files");
        save(*w, &beside);
        ASSERT_EQ(beside.boxes.size(), 1);
        EXPECT_EQ(beside.boxes[0],
                  QStringLiteral("Save digitising|Saving %1 would replace these files, which are not part of an earlier "
                                 "MapInfo TAB set:\n%2\nReplace them?")
                      .arg(QDir::toNativeSeparators(file(QStringLiteral("survey.tab"))),
                           QDir::toNativeSeparators(survey)));
        // Compares two truth values, so one line covers both rounds: the bytes are unchanged
        // exactly when the answer was No.
        EXPECT_EQ(clipfixtures::fileBytes(survey) == QByteArray("DATA 800010 1.0\n"), answer == QMessageBox::No);
        EXPECT_EQ(QFileInfo::exists(file(QStringLiteral("survey.tab"))), answer == QMessageBox::Yes);
    }

    // A file-backed JSON is proposed as the target; the chosen filter's extension is appended.
    const QString json = file(QStringLiteral("subset.json"));
    clipfixtures::writeBytes(json, R"({"polygons":[[[0,0],[10,0],[10,10]]]})");
    ASSERT_TRUE(w->loadDigitisingFile(json, false));
    QString proposed;
    // A handler of its own instead of answerPolygonModals, because the name proposed by the dialog
    // has to be read before the dialog is rejected. Nothing is saved.
    testsupport::onModals([&](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        if (!dialog)
            return false;
        // value(0) gives an empty string when nothing is selected, and the comparisons below then
        // fail instead of reading past the end.
        proposed = dialog->selectedFiles().value(0);
        QMetaObject::invokeMethod(dialog, "reject", Qt::QueuedConnection);
        return true;
    });
    panelButton(*w, "TilvaneDigitisingSaveButton")->click();
    testsupport::disarmModalSteps();
    // Qt's own dialog may show the chosen filter's suffix in place of the file's.
    EXPECT_EQ(QFileInfo(proposed).absolutePath(), QFileInfo(json).absolutePath());
    EXPECT_EQ(QFileInfo(proposed).completeBaseName(), QStringLiteral("subset"));
}

TEST_F(GridPolygonFiles, LoadingFilesDropsAndFailures)
{
    auto w = openWindow();
    grid::DigitisingEditor& d = w->digitising();
    const QString json = file(QStringLiteral("bounds.json"));
    // The two polygons use the two accepted ways of writing a point: a pair of numbers, and an
    // object with east and north.
    clipfixtures::writeBytes(json, R"({"schema":"tessaron.project-subset.polygon.v1","polygons":[)"
                                   R"([[0,0],[10,0],[10,10]],[{"east":20,"north":20},{"east":30,"north":20},{"east":30,"north":30}]]})");
    PolygonFileAnswers a;
    a.file = json;
    answerPolygonModals(&a);
    panelButton(*w, "TilvaneDigitisingLoadButton")->click();
    testsupport::disarmModalSteps();
    EXPECT_TRUE(a.boxes.isEmpty()) << a.boxes.join('\n').toStdString();
    ASSERT_EQ(d.polygons.size(), 2);
    // The last polygon loaded becomes the active one.
    EXPECT_EQ(d.activePolygonId, 2);
    EXPECT_EQ(w->digitisingSavedLabel()->text(), QStringLiteral("Last saved: bounds.json"));

    // A file type the panel does not read.
    const QString text = file(QStringLiteral("notes.txt"));
    clipfixtures::writeBytes(text, "x");
    PolygonFileAnswers wrong;
    wrong.file = text;
    answerPolygonModals(&wrong);
    panelButton(*w, "TilvaneDigitisingLoadButton")->click();
    testsupport::disarmModalSteps();
    EXPECT_EQ(wrong.boxes, QStringList{"Load digitising|Only .gpkg, .tab, .shp, .dxf, and .json files are supported."});

    // A file that yields nothing keeps the polygons and the label but becomes the current file.
    const QString empty = file(QStringLiteral("empty.json"));
    // Valid JSON, but with two points it falls short of the three a polygon needs.
    clipfixtures::writeBytes(empty, R"({"points":[[0,0],[1,1]]})");
    PolygonFileAnswers nothing;
    nothing.file = empty;
    answerPolygonModals(&nothing);
    panelButton(*w, "TilvaneDigitisingLoadButton")->click();
    testsupport::disarmModalSteps();
    EXPECT_EQ(nothing.boxes, QStringList{"Load digitising|Subset JSON must contain at least one polygon with three or "
                                         "more valid points."});
    EXPECT_EQ(d.polygons.size(), 2);
    EXPECT_EQ(w->digitisingSavedLabel()->text(), QStringLiteral("Last saved: bounds.json"));
    EXPECT_EQ(w->settingValue(QStringLiteral("tilvane/digitisingLastSavedPath")).toString(), empty);

    // Reload of a file that has gone.
    QFile::remove(empty);
    PolygonFileAnswers gone;
    answerPolygonModals(&gone);
    panelButton(*w, "TilvaneDigitisingReloadButton")->click();
    testsupport::disarmModalSteps();
    EXPECT_EQ(gone.boxes, QStringList{"Load digitising|No recently saved digitising file was found."});

    // A DXF dropped on the window loads.
    const QString dxf = file(QStringLiteral("drop.dxf"));
    QString error;
    // One closed triangle and one open line of two points, so that the closed or open state can be
    // followed through the file.
    ASSERT_TRUE(grid::writeDigitisingDxf({{{{0, 0}, {5, 0}, {5, 5}}, false}, {{{1, 1}, {2, 3}}, true}}, dxf, &error))
        << error.toStdString();
    // The drag and drop events keep a pointer to this object, so it has to stay alive until both
    // have been handled.
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(dxf)});
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w.get(), &enter);
    ASSERT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    // Cleared first, so that an accepted drop can only be the work of the window's handler.
    drop.setAccepted(false);
    PolygonFileAnswers dropped;
    answerPolygonModals(&dropped);
    QApplication::sendEvent(w.get(), &drop);
    testsupport::disarmModalSteps();
    EXPECT_TRUE(drop.isAccepted());
    EXPECT_TRUE(dropped.boxes.isEmpty()) << dropped.boxes.join('\n').toStdString();
    // There were two polygons before the drop as well. The open flags and the label are what show
    // that the DXF's paths took their place.
    ASSERT_EQ(d.polygons.size(), 2);
    EXPECT_FALSE(d.polygons[0].open);
    EXPECT_TRUE(d.polygons[1].open);
    EXPECT_EQ(w->digitisingSavedLabel()->text(), QStringLiteral("Last saved: drop.dxf"));
}

TEST_F(GridPolygonFiles, DockedWindowReadsPolygonsIntoTheProjectReference)
{
    // Set before the window is created, so the project reference is there when the file is loaded.
    settings::AppSettings::instance().setCoordinateReference(QStringLiteral("EPSG:28355"));
    // A WGS 84 square near 147 E, 42 S, in MGA zone 55.
    const QString gpkg = file(QStringLiteral("wgs84.gpkg"));
    clipfixtures::writeGpkg(gpkg, {{"areas", {QStringLiteral("POLYGON((147 -42,147.01 -42,147.01 -41.99,147 -41.99,147 -42))")}}},
                            4326);
    TilvaneWindow w(TilvaneWindow::dockedOptions(nullptr));
    // This window is never shown, so its set-up is asked for directly.
    w.ensureInitialised();
    ASSERT_TRUE(w.loadDigitisingFile(gpkg, false));
    const grid::DigitisingEditor& d = w.digitising();
    ASSERT_EQ(d.polygons.size(), 1);
    const QPointF p = d.polygons[0].points.first();
    // 147 E is the central meridian of zone 55, where the easting is 500000. The square is 0.01
    // degrees wide, about 830 m at this latitude, so a margin of 1000 m fits whichever corner
    // comes first. Untransformed degrees would give 147 and fail.
    EXPECT_GT(p.x(), 500000 - 1000);
    EXPECT_LT(p.x(), 500000 + 1000);
    // Northings in the southern zones count down from 10000000 at the equator, and 42 S lies about
    // 4650 km south of it, which gives roughly 5350000.
    EXPECT_GT(p.y(), 5300000);
    EXPECT_LT(p.y(), 5400000);
    // Docked in Tessaron the clip commands stay off even with a file-backed set and a grid shown.
    w.addGridRecord(recordFor(source, true), true);
    w.updateDigitisingControls();
    EXPECT_FALSE(panelButton(w, "TilvaneDigitisingClipButton")->isEnabled());
}

TEST_F(GridPolygonFiles, ClipRefusalsHiddenGridsAndPartialFailures)
{
    auto w = openWindow();
    grid::DigitisingEditor& d = w->digitising();
    const GridExtent extent = gridExtent(source);
    // Presses one button and returns the boxes it raised, so each refusal is a single comparison.
    // The answers live inside the lambda, which is why it disarms before returning.
    const auto run = [&](const char* button, const QString& picture = {}) {
        PolygonFileAnswers a;
        a.boxPicture = picture;
        answerPolygonModals(&a);
        panelButton(*w, button)->click();
        testsupport::disarmModalSteps();
        return a.boxes;
    };
    d.fileBacked = true;  // as after a load, so the buttons are live
    // An open path only, although it crosses the whole grid: clipping needs a closed outline.
    d.polygons = {{1, {{extent.minX, extent.minY}, {extent.maxX, extent.maxY}}, true}};
    w->updateDigitisingControls();
    EXPECT_EQ(run("TilvaneDigitisingClipButton"),
              QStringList{"Clip grid|No closed polygons are available for clipping."});
    EXPECT_EQ(run("TilvaneDigitisingSetNullInsideButton"),
              QStringList{"Set null inside|No closed polygons are available for clipping."});

    // With a closed polygon present, the refusals that follow can only be about the suffix. The
    // open path stays in the list and does not block the run.
    d.polygons.append({2, middlePentagon(extent), false});
    auto* autoName = w->findChild<QCheckBox*>(QStringLiteral("TilvaneDigitisingAutoClipNameCheck"));
    auto* suffix = w->findChild<QLineEdit*>(QStringLiteral("TilvaneDigitisingCustomClipSuffixEdit"));
    autoName->setChecked(false);
    // Spaces alone count as no suffix.
    suffix->setText(QStringLiteral("   "));
    EXPECT_EQ(run("TilvaneDigitisingClipButton"),
              QStringList{"Clip grid|Enter a clip suffix or re-enable Auto clip name."});
    // The last of these has no separator in it, but is refused with the same message as the other
    // two.
    for (const char* bad : {"../up", "a\\b", ".."}) {
        suffix->setText(QLatin1String(bad));
        EXPECT_EQ(run("TilvaneDigitisingClipButton"),
                  QStringList{"Clip grid|The clip suffix must not contain path separators."})
            << bad;
    }
    // None of the refused runs left a file behind.
    EXPECT_EQ(QDir(dir.filePath(QStringLiteral("Block7"))).entryList(QDir::Files), QStringList{"mag.tif"});

    // A hidden grid is neither clipped nor counted; a contour file without its grid fails by name.
    const QString hidden = file(QStringLiteral("Block7/hidden.tif"));
    ASSERT_TRUE(QFile::copy(source, hidden));
    w->addGridRecord(recordFor(hidden, false), false);
    const QString con = file(QStringLiteral("Block7/orphan.con"));
    clipfixtures::writeBytes(con, "contours");
    // The record is built from the path alone and then made visible by hand, since there is no
    // grid beside the contour file to load.
    grid::GridRecord conRecord = grid::initialiseRecordForPath(con, false);
    conRecord.visible = true;
    w->addGridRecord(conRecord, false);
    suffix->setText(QStringLiteral("_cut"));
    // The warning naming the failed grid is pictured as shown.
    const QStringList partial =
        run("TilvaneDigitisingSetNullInsideButton", QStringLiteral("grid-polygon-clip-partial"));
    ASSERT_EQ(partial.size(), 1);
    // Two grids are displayed, mag.tif and orphan.con, and one succeeds. The hidden one is missing
    // from both numbers.
    EXPECT_EQ(partial[0], QStringLiteral("Set null inside|Set null inside 1 of 2 displayed grid(s).\n\n%1: Unable to "
                                         "open source grid for clipping.")
                              .arg(QDir::toNativeSeparators(con)));
    EXPECT_TRUE(QFileInfo::exists(file(QStringLiteral("Block7/mag_cut.tif"))));
    EXPECT_FALSE(QFileInfo::exists(file(QStringLiteral("Block7/hidden_cut.tif"))));
    // The status bar counts the successes alone, while the box also gives the total.
    EXPECT_EQ(w->statusBar()->currentMessage(), QStringLiteral("Set null inside 1 displayed grid(s)"));
    // Every displayed grid failing: only the failure lines, the status bar left alone.
    w->setRecordVisible(0, false);
    // A marker text: if the failed run wrote any message, this would be gone.
    w->statusBar()->showMessage(QStringLiteral("before"));
    EXPECT_EQ(run("TilvaneDigitisingClipButton"),
              QStringList{QStringLiteral("Clip grid|%1: Unable to open source grid for clipping.")
                              .arg(QDir::toNativeSeparators(con))});
    EXPECT_EQ(w->statusBar()->currentMessage(), QStringLiteral("before"));
}

TEST_F(GridPolygonFiles, CancellingTheProgressWindowStopsBeforeTheNextGrid)
{
    auto w = openWindow();
    const QString second = file(QStringLiteral("Block7/second.tif"));
    ASSERT_TRUE(QFile::copy(source, second));
    w->addGridRecord(recordFor(second, true), false);
    grid::DigitisingEditor& d = w->digitising();
    d.fileBacked = true;
    // The second grid is a copy of the source, so this pentagon would clip both. If the second has
    // no output, that is due to the cancel and not to the polygon.
    d.polygons = {{1, middlePentagon(gridExtent(source)), false}};
    w->updateDigitisingControls();

    // The run is held before the second grid until the progress window has shown and been cancelled.
    gridtest::HeldClipRun hold(1);
    bool cancelled = false;
    auto poll = std::make_shared<std::function<void()>>();
    *poll = [&, poll] {
        auto* progress = w->findChild<QProgressDialog*>(QStringLiteral("DigitisingGridClipProgress"));
        // Both conditions are needed. Held means the first grid is done and the second not begun;
        // visible means there is a window whose button a user could press.
        if (hold.held() && progress && progress->isVisible()) {
            EXPECT_EQ(progress->windowTitle(), QStringLiteral("Clip grid"));
            if (auto* button = progress->findChild<QPushButton*>())
                button->click();
            cancelled = true;
            // Released after the button press, so the cancel is already in place when the run goes
            // on to decide about the second grid.
            hold.release();
            return;
        }
        QTimer::singleShot(10, *poll);
    };
    QTimer::singleShot(0, *poll);
    PolygonFileAnswers answers;
    // Runs alongside the poll above. It passes over the progress window by its object name, so it
    // does not close what this test wants to cancel, and it records any box that appears.
    answerPolygonModals(&answers);
    panelButton(*w, "TilvaneDigitisingClipButton")->click();
    testsupport::disarmModalSteps();

    // Set only after the progress window was seen, so this also shows that the window came up.
    EXPECT_TRUE(cancelled);
    EXPECT_TRUE(QFileInfo::exists(file(QStringLiteral("Block7/mag7C.tif"))));
    EXPECT_FALSE(QFileInfo::exists(file(QStringLiteral("Block7/second7C.tif"))));
    // Cancelling is not reported as a failure: no box, and the status bar counts the one grid that
    // was finished.
    EXPECT_TRUE(answers.boxes.isEmpty()) << answers.boxes.join('\n').toStdString();
    EXPECT_EQ(w->statusBar()->currentMessage(), QStringLiteral("Clipped 1 displayed grid(s)"));
    // The window takes a new run afterwards.
    EXPECT_TRUE(panelButton(*w, "TilvaneDigitisingClipButton")->isEnabled());
}

// A quick run (all grids done before the progress window's show delay) beside an in-memory
// difference grid: the progress window never comes up over the result box, the in-memory grid is
// named in it, and the window takes input afterwards.
TEST_F(GridPolygonFiles, AQuickClipWithAnInMemoryGridLeavesNoProgressOverTheResult)
{
    // Small grids, so the whole run ends well inside the delay.
    const QString first = file(QStringLiteral("Block7/tiny.tif"));
    const QString second = file(QStringLiteral("Block7/second.tif"));
    clipfixtures::writeGrid(first, {});
    // Written with the same defaults as the first, so the pentagon taken from the first grid's
    // extent fits both.
    clipfixtures::writeGrid(second, {});
    auto w = std::make_unique<TilvaneWindow>(TilvaneWindow::standaloneOptions(QString(), QString(), false));
    w->resize(1300, 900);
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
    w->setCurrentGridIndex(w->addGridRecord(recordFor(first, true), true));
    w->addGridRecord(recordFor(second, true), false);
    w->createDifferenceGrid(false);
    // ASSERT, because record 2, the difference grid, is read on the next line.
    ASSERT_EQ(w->records().size(), 3);
    const QString diffPath = w->records()[2].path;
    // The path is a label and not a file on disk, which is why clipping cannot open it as a
    // source.
    ASSERT_TRUE(diffPath.startsWith(QStringLiteral("[Diff]"))) << diffPath.toStdString();
    // All three are switched on explicitly, so the result has to speak of three displayed grids.
    for (int i = 0; i < 3; ++i)
        w->setRecordVisible(i, true);
    w->renderVisibleGrids();
    grid::DigitisingEditor& d = w->digitising();
    d.fileBacked = true;
    d.polygons = {{1, middlePentagon(gridExtent(first)), false}};
    w->updateDigitisingControls();

    // This test does its own polling, because answerPolygonModals would close the result box at
    // once and leave no time for a late progress window to appear over it.
    QStringList boxes;
    bool progressOverBox = false;
    // Left invalid until the box is first seen, so the 700 ms below are measured from then and not
    // from the click.
    QElapsedTimer boxShown;
    QElapsedTimer overall;
    overall.start();
    auto poll = std::make_shared<std::function<void()>>();
    *poll = [&, poll] {
        // Never hang the suite: after ten seconds every modal window is closed.
        if (overall.elapsed() > 10000) {
            // Returning without another timer ends the polling as well. No box text has been
            // stored if this happens first, so the size check after the loop fails.
            for (QWidget* top : QApplication::topLevelWidgets())
                if (auto* dialog = qobject_cast<QDialog*>(top); dialog && dialog->isVisible())
                    dialog->done(0);
            return;
        }
        QMessageBox* box = nullptr;
        // Every top-level window is searched, since a progress window lying over the box could be
        // the active modal one.
        for (QWidget* top : QApplication::topLevelWidgets())
            if (auto* b = qobject_cast<QMessageBox*>(top); b && b->isVisible())
                box = b;
        if (box) {
            if (!boxShown.isValid())
                boxShown.start();
            // Looked at on every pass while the box is up, so a progress window that appears
            // briefly is still noticed.
            for (QWidget* top : QApplication::topLevelWidgets())
                if (auto* progress = qobject_cast<QProgressDialog*>(top); progress && progress->isVisible())
                    progressOverBox = true;
            // Well past the progress window's 300 ms show delay.
            if (boxShown.elapsed() > 700) {
                boxes << box->windowTitle() + QLatin1Char('|') + box->text();
                testsupport::saveScreenshot(box, QStringLiteral("tilvane-clip-in-memory-result"));
                testsupport::clickButton(box, QMessageBox::Ok);
                // No further timer: the box has been answered and the click handler can return.
                return;
            }
        }
        QTimer::singleShot(10, *poll);
    };
    QTimer::singleShot(0, *poll);
    // Clicked from inside a running event loop, as a user's click is: the result box's loop is then
    // a nested one, where objects deleted later are not deleted.
    QEventLoop outer;
    QTimer::singleShot(0, &outer, [&] {
        // Returns after the run is over and the result box closed, so quit() is reached when
        // everything is done and exec() below comes back.
        panelButton(*w, "TilvaneDigitisingClipButton")->click();
        outer.quit();
    });
    outer.exec();

    EXPECT_FALSE(progressOverBox);
    ASSERT_EQ(boxes.size(), 1);
    // The in-memory grid is named by its label exactly as stored, without the separator conversion
    // used for real paths.
    EXPECT_EQ(boxes[0], QStringLiteral("Clip grid|Clipped 2 of 3 displayed grid(s).\n\n%1: Unable to open source grid "
                                       "for clipping.")
                            .arg(diffPath));
    EXPECT_TRUE(QFileInfo::exists(file(QStringLiteral("Block7/tiny7C.tif"))));
    EXPECT_TRUE(QFileInfo::exists(file(QStringLiteral("Block7/second7C.tif"))));
    // Nothing modal is left, now or after the show delay, and the window takes another run.
    QTest::qWait(400);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    for (QWidget* top : QApplication::topLevelWidgets())
        EXPECT_FALSE(qobject_cast<QProgressDialog*>(top) && top->isVisible());
    EXPECT_TRUE(panelButton(*w, "TilvaneDigitisingClipButton")->isEnabled());
    EXPECT_EQ(w->statusBar()->currentMessage(), QStringLiteral("Clipped 2 displayed grid(s)"));
    testsupport::saveScreenshot(w.get(), QStringLiteral("tilvane-clip-in-memory-after"));
}

}  // namespace
