#include "common/ProjectSettingsTest.h"

#include "grid/widgets/TilvaneWindow.h"

#include <QApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QMimeData>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

namespace {

class TilvaneWindowDropsTest : public testsupport::ProjectSettingsTest {
protected:
    void SetUp() override
    {
        ProjectSettingsTest::SetUp();
        ASSERT_TRUE(dir.isValid());
    }
    // An empty file at `relative` in the test folder; its absolute path.
    QString touch(const QString& relative)
    {
        const QString path = dir.filePath(relative);
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        return QFileInfo(path).absoluteFilePath();
    }
    static QList<QUrl> urls(const QStringList& paths)
    {
        QList<QUrl> out;
        for (const QString& p : paths)
            out.append(p.contains(QLatin1String("://")) ? QUrl(p) : QUrl::fromLocalFile(p));
        return out;
    }
    // Whether the window takes a drag of these paths at its start.
    static bool dragAccepted(TilvaneWindow& w, const QStringList& paths)
    {
        QMimeData mime;
        mime.setUrls(urls(paths));
        QDragEnterEvent event(QPoint(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        event.setAccepted(false);
        QApplication::sendEvent(&w, &event);
        return event.isAccepted();
    }
    // A drag that enters the window and is dropped; true when the window took the drop.
    static bool drop(TilvaneWindow& w, const QStringList& paths, bool ctrl = false)
    {
        QMimeData mime;
        mime.setUrls(urls(paths));
        const Qt::KeyboardModifiers modifiers = ctrl ? Qt::ControlModifier : Qt::NoModifier;
        // The application hands a drop to the widget that took the drag's entry.
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, modifiers);
        QApplication::sendEvent(&w, &enter);
        if (!enter.isAccepted())
            return false;
        QDropEvent event(QPointF(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, modifiers);
        event.setAccepted(false);
        QApplication::sendEvent(&w, &event);
        return event.isAccepted();
    }
    static QStringList names(const TilvaneWindow& w)
    {
        QStringList out;
        for (const grid::GridRecord& r : w.records())
            out.append(QDir(QFileInfo(r.path).path()).dirName() + QLatin1Char('/') + QFileInfo(r.path).fileName());
        return out;
    }
    static QString currentName(const TilvaneWindow& w)
    {
        return w.currentIndex() < 0 ? QString() : QFileInfo(w.records()[w.currentIndex()].path).fileName();
    }

    QTemporaryDir dir;
};

TEST_F(TilvaneWindowDropsTest, WhatADragMayCarry)
{
    const QString grid = touch(QStringLiteral("a/one.ers"));
    const QString folder = dir.filePath(QStringLiteral("a"));
    const QString text = touch(QStringLiteral("a/notes.txt"));
    TilvaneWindow docked(TilvaneWindow::dockedOptions(nullptr));
    TilvaneWindow standalone(TilvaneWindow::standaloneOptions(QString(), QString(), false));
    const struct {
        const char* name;
        TilvaneWindow* window;
        QStringList paths;
        bool accepted;
    } cases[] = {
        {"docked: a folder alone", &docked, {folder}, false},
        {"docked: a folder with a grid", &docked, {folder, grid}, true},
        {"standalone: a folder", &standalone, {folder}, true},
        {"a text file", &standalone, {text}, false},
        {"only remote files", &standalone, {QStringLiteral("https://example.org/one.ers")}, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(dragAccepted(*c.window, c.paths), c.accepted) << c.name;
        if (!c.accepted) {
            EXPECT_FALSE(drop(*c.window, c.paths)) << c.name;
        }
    }
    EXPECT_TRUE(standalone.records().isEmpty());
}

TEST_F(TilvaneWindowDropsTest, WorkingFolderModeOpensTheFoldersOfDroppedGrids)
{
    for (const char* name : {"work/a1.ers", "work/a2.grd", "other/b1.ers", "other/b2.ers", "other/b3.tif",
                             "con/mag.ers", "con/mag.tif", "con/mag.con"})
        touch(QString::fromLatin1(name));
    TilvaneWindow w(TilvaneWindow::standaloneOptions(dir.filePath(QStringLiteral("work")), QString(), false));
    w.openWorkingFolder(dir.filePath(QStringLiteral("work")), QString(), true);
    ASSERT_EQ(names(w), (QStringList{"work/a1.ers", "work/a2.grd"}));

    // One grid from anywhere joins the list and is selected; dropped again, it is selected, not
    // listed twice.
    EXPECT_TRUE(drop(w, {dir.filePath(QStringLiteral("other/b1.ers"))}));
    EXPECT_EQ(names(w), (QStringList{"work/a1.ers", "work/a2.grd", "other/b1.ers"}));
    EXPECT_EQ(currentName(w), QStringLiteral("b1.ers"));
    w.setCurrentGridIndex(0);
    EXPECT_TRUE(drop(w, {dir.filePath(QStringLiteral("other/b1.ers"))}));
    EXPECT_EQ(w.records().size(), 3);
    EXPECT_EQ(currentName(w), QStringLiteral("b1.ers"));

    // A contour file stands for its grid: .grd, then .ers, before .tif.
    EXPECT_TRUE(drop(w, {dir.filePath(QStringLiteral("con/mag.con"))}));
    EXPECT_EQ(currentName(w), QStringLiteral("mag.ers"));

    // Two grids of another folder: the list becomes that folder, the last dropped selected.
    EXPECT_TRUE(drop(w, {dir.filePath(QStringLiteral("other/b2.ers")), dir.filePath(QStringLiteral("other/b1.ers"))}));
    EXPECT_EQ(names(w), (QStringList{"other/b1.ers", "other/b2.ers", "other/b3.tif"}));
    EXPECT_EQ(currentName(w), QStringLiteral("b1.ers"));

    // Two grids of the working folder itself: the list stays and takes what appeared since.
    touch(QStringLiteral("other/b4.ers"));
    EXPECT_TRUE(drop(w, {dir.filePath(QStringLiteral("other/b1.ers")), dir.filePath(QStringLiteral("other/b3.tif"))}));
    EXPECT_EQ(names(w), (QStringList{"other/b1.ers", "other/b2.ers", "other/b3.tif", "other/b4.ers"}));
    EXPECT_EQ(currentName(w), QStringLiteral("b3.tif"));

    // "Other" is another folder than "other" here: its grids replace the list.
    touch(QStringLiteral("Other/c1.ers"));
    touch(QStringLiteral("Other/c2.ers"));
    EXPECT_TRUE(drop(w, {dir.filePath(QStringLiteral("Other/c1.ers")), dir.filePath(QStringLiteral("Other/c2.ers"))}));
    EXPECT_EQ(names(w), (QStringList{"Other/c1.ers", "Other/c2.ers"}));

    // A dropped folder replaces the list too.
    EXPECT_TRUE(drop(w, {dir.filePath(QStringLiteral("work"))}));
    EXPECT_EQ(names(w), (QStringList{"work/a1.ers", "work/a2.grd"}));
    EXPECT_EQ(currentName(w), QStringLiteral("a1.ers"));
}

TEST_F(TilvaneWindowDropsTest, ControlAddsAndShowsWithoutClearing)
{
    for (const char* name : {"work/a1.ers", "more/A.ers", "more/a.ers", "folder/f1.ers"})
        touch(QString::fromLatin1(name));
    TilvaneWindow w(TilvaneWindow::standaloneOptions(QString(), QString(), false));
    w.openWorkingFolder(dir.filePath(QStringLiteral("work")), QString(), true);
    // A.ers and a.ers are two files: both are listed and shown.
    EXPECT_TRUE(drop(w, {dir.filePath(QStringLiteral("more/A.ers")), dir.filePath(QStringLiteral("more/a.ers")),
                         dir.filePath(QStringLiteral("folder"))},
                     true));
    EXPECT_EQ(names(w), (QStringList{"work/a1.ers", "more/A.ers", "more/a.ers", "folder/f1.ers"}));
    for (int i = 1; i < 4; ++i)
        EXPECT_TRUE(w.records()[i].visible) << i;
    EXPECT_EQ(currentName(w), QStringLiteral("a.ers"));
}

TEST_F(TilvaneWindowDropsTest, TheDockedWindowAddsDroppedGridsToItsList)
{
    const QString one = touch(QStringLiteral("g/one.ers"));
    const QString two = touch(QStringLiteral("g/two.grd"));
    TilvaneWindow w(TilvaneWindow::dockedOptions(nullptr));
    EXPECT_TRUE(drop(w, {one, dir.filePath(QStringLiteral("g")), two}));
    EXPECT_EQ(names(w), (QStringList{"g/one.ers", "g/two.grd"}));
    EXPECT_EQ(currentName(w), QStringLiteral("two.grd"));
    w.clearGridRecords();
    EXPECT_TRUE(w.records().isEmpty());
    EXPECT_EQ(w.currentIndex(), -1);
}

}  // namespace
