/*
 * Checks how a TilvaneWindow saves, loads and lists viewpoints, through its menu, by drag and drop
 * and by direct calls. Dialogs and message boxes block the call that opens them, so a test first
 * arms a step that will answer the next one and then triggers the action. The history is read from
 * the menu or from viewpointHistory(), newest first, and lasts beyond a window through the project
 * settings that the fixture's base class provides.
 */
#include "common/ModalSteps.h"
#include "common/ProjectSettingsTest.h"
#include "common/Screenshot.h"

#include "grid/widgets/TilvaneWindow.h"
#include "heatmap/widgets/PlanMapRasterWidget.h"
#include "LatticeGridRecord.h"
#include "ProcessingMenu.h"

#include <QApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

namespace {

// The menu is refilled when it is about to open, so the signal is sent by hand; without it the
// texts would be those of the last refill. Code that uses the menu's actions afterwards relies on
// this call too.
QStringList historyTexts(TilvaneWindow& w)
{
    emit w.recentViewpointsMenu()->aboutToShow();
    QStringList out;
    for (QAction* a : w.recentViewpointsMenu()->actions())
        out.append(a->text());
    return out;
}

// Answers the next file dialog with `path`.
void answerFileDialog(const QString& path, QString* title)
{
    // Has to be armed before the menu entry is triggered, because trigger() returns only after the
    // dialog has closed.
    testsupport::actOnModals({[path, title](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        if (!dialog)
            return;
        *title = dialog->windowTitle();
        // "fileNameEdit" is the object name of the name field in Qt's own file dialog, so this
        // works with that dialog and not with a native one.
        dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(path);
        // done() is protected in QFileDialog but public in QDialog, hence the cast; being virtual,
        // it still runs the file dialog's version. Going past accept() skips the checks made there
        // on the typed name.
        static_cast<QDialog*>(dialog)->done(QDialog::Accepted);
    }});
}

// Reads the next message box into `text` and closes it.
void readBox(QString* text)
{
    // Returns false for a window that is not a message box, and true once the box has been read
    // and closed.
    testsupport::onModals([text](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        if (!box)
            return false;
        *text = box->windowTitle() + QLatin1Char('|') + box->text();
        box->accept();
        return true;
    });
}

// Writes raw bytes, valid viewpoint or not, unlike the window's method of the same name. A short
// write counts as a failure.
bool writeViewpointFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

class TilvaneWindowViewpointsTest : public testsupport::ProjectSettingsTest {
protected:
    void TearDown() override
    {
        // Drops a step that no dialog has used up, so it cannot answer one in a later test.
        testsupport::disarmModalSteps();
        ProjectSettingsTest::TearDown();
    }

    // A window showing a 1000 m square grid at (0..1000, 0..1000).
    static void showGrid(TilvaneWindow& w)
    {
        // Each value is column times row, from 0 to 81, on 10 x 10 cells of 100 m.
        QList<float> values(100);
        for (int i = 0; i < values.size(); ++i)
            values[i] = float((i % 10) * (i / 10));
        w.resize(900, 650);
        w.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
        w.addGridRecord(gridtest::latticeGridRecord(QStringLiteral("square"), 0.0, 1000.0, 100.0, 10, 10, values), true);
        // Waits up to five seconds for the first view to be drawn, since viewRect() reads that
        // view and the tests compare its rectangle.
        ASSERT_TRUE(QTest::qWaitFor([&w] { return w.mapViews().first()->hasContent(); }, 5000));
    }
    static QRectF viewRect(TilvaneWindow& w) { return w.mapViews().first()->viewRect(); }
};

TEST_F(TilvaneWindowViewpointsTest, SaveAndLoadThroughTheViewMenuKeepTheHistory)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    TilvaneWindow w(TilvaneWindow::standaloneOptions(QString(), QString(), false));
    QMenu* view = testsupport::windowMenu(w, QStringLiteral("&View"));
    ASSERT_TRUE(view);
    EXPECT_EQ(historyTexts(w), QStringList{"No recent viewpoints"});

    // Nothing shown: nothing to save.
    QString box;
    readBox(&box);
    testsupport::menuEntry(view, QStringLiteral("Save viewpoint\u2026"))->trigger();
    EXPECT_EQ(box, "Save viewpoint|No active map view bounds are available to save.");

    showGrid(w);
    w.zoomToRect(QRectF(200, 200, 300, 300), nullptr, true);
    // Taken from the view and not from the rectangle asked for, as the view's shape need not match
    // it.
    const QRectF saved = viewRect(w);
    QString title;
    // A name without a suffix gets ".tvw"; the second save below shows that ".json" is kept as it
    // is.
    answerFileDialog(dir.filePath(QStringLiteral("north")), &title);
    testsupport::menuEntry(view, QStringLiteral("Save viewpoint\u2026"))->trigger();
    EXPECT_EQ(title, "Save viewpoint");
    const QString north = dir.filePath(QStringLiteral("north.tvw"));
    ASSERT_TRUE(QFileInfo::exists(north));
    EXPECT_EQ(w.statusBar()->currentMessage(), "Saved viewpoint: " + QDir::toNativeSeparators(north));
    answerFileDialog(dir.filePath(QStringLiteral("north.json")), &title);
    testsupport::menuEntry(view, QStringLiteral("Save viewpoint\u2026"))->trigger();
    EXPECT_TRUE(QFileInfo::exists(dir.filePath(QStringLiteral("north.json"))));
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("north.json.tvw"))));
    EXPECT_EQ(historyTexts(w), (QStringList{"north.json", "north.tvw"}));

    // Back to the saved view from elsewhere, chosen in the load dialog.
    w.zoomToRect(QRectF(600, 600, 200, 200), nullptr, true);
    answerFileDialog(north, &title);
    testsupport::menuEntry(view, QStringLiteral("Load viewpoint\u2026"))->trigger();
    EXPECT_EQ(title, "Load viewpoint");
    EXPECT_EQ(w.statusBar()->currentMessage(), "Loaded viewpoint: " + QDir::toNativeSeparators(north));
    // The saved view, kept to the grid.
    const QPointF centre = saved.intersected(QRectF(0, 0, 1000, 1000)).center();
    EXPECT_NEAR(viewRect(w).center().x(), centre.x(), 1e-6);
    EXPECT_NEAR(viewRect(w).center().y(), centre.y(), 1e-6);
    // Loading moves an entry to the front without listing it twice.
    EXPECT_EQ(historyTexts(w), (QStringList{"north.tvw", "north.json"}));
    EXPECT_EQ(w.viewpointHistory().first(), QDir::cleanPath(north));

    // A failed load moves nothing and keeps the history's order.
    const QString broken = dir.filePath(QStringLiteral("broken.tvw"));
    // minX equals maxX, so the width is zero and the bounds are refused although the y range is
    // fine.
    ASSERT_TRUE(writeViewpointFile(broken, R"({"bounds": {"minX": 5, "maxX": 5, "minY": 0, "maxY": 9}})"));
    const QRectF before = viewRect(w);
    readBox(&box);
    EXPECT_FALSE(w.loadViewpointFile(broken, true));
    EXPECT_EQ(box, "Load viewpoint|Viewpoint bounds are invalid.");
    EXPECT_EQ(viewRect(w), before);
    EXPECT_EQ(historyTexts(w), (QStringList{"north.tvw", "north.json"}));

    // A deleted file stays listed and reports itself when chosen.
    ASSERT_TRUE(QFile::remove(north));
    EXPECT_EQ(historyTexts(w), (QStringList{"north.tvw (missing)", "north.json"}));
    EXPECT_EQ(w.recentViewpointsMenu()->actions().first()->toolTip(), QDir::toNativeSeparators(QDir::cleanPath(north)));
    readBox(&box);
    w.recentViewpointsMenu()->actions().first()->trigger();
    EXPECT_EQ(box, "Load viewpoint|Viewpoint file not found: " + QDir::toNativeSeparators(QDir::cleanPath(north)));
    // The menu was never popped up, so it needs its size set before the capture.
    w.recentViewpointsMenu()->adjustSize();
    testsupport::saveScreenshot(w.recentViewpointsMenu(), QStringLiteral("grid-viewpoint-history"));

    // A new window reads the history back.
    TilvaneWindow again(TilvaneWindow::standaloneOptions(QString(), QString(), false));
    EXPECT_EQ(again.viewpointHistory(), w.viewpointHistory());
}

TEST_F(TilvaneWindowViewpointsTest, DroppedViewpointKeepsToTheGridsAndAFailedWriteSaysSo)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    TilvaneWindow w(TilvaneWindow::standaloneOptions(QString(), QString(), false));
    showGrid(w);

    // Wholly outside the grid: the views go to the grid's extent. Dropped in upper case.
    const QString outside = dir.filePath(QStringLiteral("far.TVW"));
    // Shares no point with the grid at 0 to 1000, and the upper-case suffix shows that case does
    // not matter for a drop.
    ASSERT_TRUE(writeViewpointFile(outside, R"({"bounds": {"minX": 5000, "maxX": 6000, "minY": 5000, "maxY": 6000}})"));
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(outside)});
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&w, &enter);
    ASSERT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    // Cleared first, so an accepted event can only be the result of handling it.
    drop.setAccepted(false);
    QApplication::sendEvent(&w, &drop);
    EXPECT_TRUE(drop.isAccepted());
    // The view may show more than the grid but not less; the margin of 1e-6 absorbs rounding.
    EXPECT_TRUE(viewRect(w).adjusted(-1e-6, -1e-6, 1e-6, 1e-6).contains(QRectF(0, 0, 1000, 1000)));
    EXPECT_EQ(w.viewpointHistory(), QStringList{QDir::cleanPath(outside)});

    // Overlapping: the overlap is shown.
    const QString overlap = dir.filePath(QStringLiteral("overlap.tvw"));
    // Here the bounds sit inside a "view" object, a second layout the loader reads.
    ASSERT_TRUE(writeViewpointFile(overlap, R"({"view": {"bounds": {"minX": 800, "maxX": 1400, "minY": -300, "maxY": 200}}})"));
    ASSERT_TRUE(w.loadViewpointFile(overlap, false));
    const QRectF shown = viewRect(w);
    // x from 800 to 1400 meets the grid in 800 to 1000, centre 900; y from -300 to 200 meets it in
    // 0 to 200, centre 100.
    EXPECT_NEAR(shown.center().x(), 900.0, 1e-6);
    EXPECT_NEAR(shown.center().y(), 100.0, 1e-6);
    EXPECT_TRUE(w.records()[w.currentIndex()].viewStateValid);
    // The record keeps the bounds as read, not cut to the grid: width 1400 - 800 = 600, height 200
    // + 300 = 500.
    EXPECT_EQ(w.records()[w.currentIndex()].viewRect, QRectF(800, -300, 600, 500));

    // A folder in the way of the file: the failure text, no "Saved".
    const QString blocker = dir.filePath(QStringLiteral("file"));
    // A plain file stands where the path needs a folder, so opening "file/v.tvw" fails.
    ASSERT_TRUE(writeViewpointFile(blocker, "x"));
    QString error;
    EXPECT_FALSE(w.writeViewpointFile(blocker + QStringLiteral("/v.tvw"), &error));
    EXPECT_EQ(error, "Unable to open file for writing: " + QDir::toNativeSeparators(blocker + "/v.tvw"));
    // An earlier viewpoint is replaced whole.
    ASSERT_TRUE(w.writeViewpointFile(overlap, &error)) << error.toStdString();
    EXPECT_TRUE(w.loadViewpointFile(overlap, false));
}

}  // namespace
