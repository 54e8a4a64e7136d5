/*
 * Drives the spatial overlay panel with clicks, drops and signals and checks it against the
 * SpatialOverlayModel it is given. Model changes have to show up in the rows, while clicks, drops
 * and the context menu have to act back on the model or the desktop. The fixture supplies files in
 * a temporary folder, the list of rows and the MIME data for drops. Steps that answer a modal box
 * or a popup menu are set up before the event that opens it, because such a window can hold the
 * caller in its own event loop.
 */
#include "maps/overlays/widgets/SpatialOverlayPanel.h"

#include "maps/overlays/SpatialOverlayModel.h"

#include "common/ModalSteps.h"
#include "common/Screenshot.h"
#include "common/UrlRecorder.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <gtest/gtest.h>

namespace {

class SpatialOverlayPanelTest : public testing::Test {
protected:
    // Runs even after a failed ASSERT has left the test early, so steps armed for a box that did
    // not open cannot act on a window of the next test.
    void TearDown() override { testsupport::disarmModalSteps(); }

    // Creates an empty file, enough for tests that look only at names and paths. EXPECT is used
    // because the ASSERT macros need a function returning void.
    QString touch(const QString& name)
    {
        const QString path = dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        return path;
    }
    QList<QWidget*> rows(const ui::SpatialOverlayPanel& panel)
    {
        // The panel is not shown in these tests, so isVisible() would be false for every row.
        // isHidden() tells whether the row itself is hidden.
        QList<QWidget*> visible;
        for (QWidget* row : panel.findChildren<QWidget*>(QStringLiteral("SpatialOverlayRow")))
            if (!row->isHidden())
                visible.append(row);
        return visible;
    }
    // The caller owns the result. Drag and drop events only point to their MIME data, so it must
    // outlive them; the drop test keeps it in a unique_ptr.
    static QMimeData* urls(const QStringList& paths)
    {
        auto* mime = new QMimeData;
        QList<QUrl> list;
        for (const QString& p : paths)
            list.append(QUrl::fromLocalFile(p));
        mime->setUrls(list);
        return mime;
    }
    // Deleted with the fixture object, which GoogleTest makes anew for each test, so a name such
    // as lines.gpkg can be used again without a clash.
    QTemporaryDir dir;
};

TEST_F(SpatialOverlayPanelTest, WithoutModelOnlyTheAddButton)
{
    ui::SpatialOverlayPanel panel(nullptr);
    EXPECT_EQ(panel.objectName(), QStringLiteral("SpatialOverlayPanel"));
    auto* add = panel.findChild<QPushButton*>(QStringLiteral("SpatialOverlayAddButton"));
    ASSERT_NE(add, nullptr);
    EXPECT_EQ(add->text(), QStringLiteral("Add spatial file..."));
    // No label at all means neither the empty-list hint nor a row name is built for a null model.
    EXPECT_TRUE(panel.findChildren<QLabel*>().isEmpty());
    add->click();  // no dialog, nothing happens
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST_F(SpatialOverlayPanelTest, RowsFollowTheModel)
{
    core::SpatialOverlayModel model;
    ui::SpatialOverlayPanel panel(&model);
    // The lookup by type alone works only while the list is empty and the hint is the panel's one
    // label. Once a row exists, labels are found by object name.
    auto* empty = panel.findChild<QLabel*>();
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->text(), QStringLiteral("No spatial files. Use Add spatial file... or drop a file onto the map."));
    EXPECT_FALSE(empty->isEnabled());
    panel.setDropTargetName(QStringLiteral("the line context map"));
    // No event loop runs here, so objects given to deleteLater() would stay among the children.
    // Delivering the deferred deletes by hand keeps a replaced hint label out of the count below.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_EQ(panel.findChildren<QLabel*>().size(), 1);
    EXPECT_TRUE(panel.findChild<QLabel*>()->text().endsWith(QStringLiteral("onto the line context map.")));
    EXPECT_TRUE(panel.findChild<QPushButton*>()->toolTip().endsWith(QStringLiteral("dropped onto the line context map.")));

    const QString path = touch("lines.gpkg");
    ASSERT_TRUE(model.addEntry(path, nullptr));
    // Nothing has run the event loop since addEntry(), so the row has to exist as soon as that
    // call returns.
    QList<QWidget*> r = rows(panel);
    ASSERT_EQ(r.size(), 1);
    for (const char* name : {"SpatialOverlayRemoveButton", "SpatialOverlayColourButton", "SpatialOverlayOrderButton"})
        EXPECT_NE(r[0]->findChild<QToolButton*>(QString::fromLatin1(name)), nullptr) << name;
    EXPECT_EQ(r[0]->findChild<QToolButton*>(QStringLiteral("SpatialOverlayRemoveButton"))->text(), QString(QChar(0x2715)));
    // These pointers are used until the row is removed, through two toggles and a change of
    // availability. The panel therefore has to update the row in place; deleting and rebuilding it
    // would leave them dangling.
    auto* check = r[0]->findChild<QCheckBox*>(QStringLiteral("SpatialOverlayEnabledCheck"));
    auto* label = r[0]->findChild<QLabel*>(QStringLiteral("SpatialOverlayNameLabel"));
    ASSERT_TRUE(check && label);
    EXPECT_TRUE(check->isChecked());
    EXPECT_EQ(label->text(), QStringLiteral("lines.gpkg"));
    EXPECT_EQ(label->toolTip(), path);
    EXPECT_EQ(check->toolTip(), QStringLiteral("Show lines.gpkg on the map"));
    QStringList menu;
    for (QAction* a : r[0]->findChild<QToolButton*>(QStringLiteral("SpatialOverlayOrderButton"))->menu()->actions())
        menu.append(a->text());
    EXPECT_EQ(menu, QStringList({"Move to top", "Move up", "Move down", "Move to bottom"}));

    // One model change per toggle, and the model's answer does not toggle it back.
    QSignalSpy changed(&model, &core::SpatialOverlayModel::entryChanged);
    check->click();
    EXPECT_EQ(changed.count(), 1);
    EXPECT_FALSE(model.entries().at(0).enabled);
    EXPECT_FALSE(check->isChecked());
    check->click();
    EXPECT_EQ(changed.count(), 2);
    EXPECT_TRUE(model.entries().at(0).enabled);

    // An unavailable file is shown, struck out and switched off.
    model.setEntryAvailable(0, false);
    EXPECT_EQ(label->text(), QStringLiteral("lines.gpkg (unavailable)"));
    EXPECT_TRUE(label->font().strikeOut());
    EXPECT_FALSE(label->isEnabled());
    // The box shows enabled and available together: the entry is still enabled in the model, but
    // with its file unavailable the box is unchecked and cannot be clicked.
    EXPECT_FALSE(check->isChecked());
    EXPECT_FALSE(check->isEnabled());
    EXPECT_EQ(check->toolTip(), QStringLiteral("File not found: ") + path);
    EXPECT_EQ(label->toolTip(), path + QStringLiteral("\nFile not found"));
    EXPECT_TRUE(model.entries().at(0).enabled);  // the update wrote nothing back

    r[0]->findChild<QToolButton*>(QStringLiteral("SpatialOverlayRemoveButton"))->click();
    EXPECT_TRUE(model.entries().isEmpty());
}

TEST_F(SpatialOverlayPanelTest, DropsAddSpatialFilesOnly)
{
    core::SpatialOverlayModel model;
    ui::SpatialOverlayPanel panel(&model);
    QWidget map;
    // Events sent to the plain map widget now reach the panel's model, although the two widgets
    // have no parent or child relation.
    ui::installDropTarget(&panel, &map);
    EXPECT_TRUE(map.acceptDrops());
    const QString text = touch("notes.txt");
    const QString shp = touch("lines.shp");

    std::unique_ptr<QMimeData> onlyText(urls({text}));
    QDragEnterEvent refused(QPoint(5, 5), Qt::CopyAction, onlyText.get(), Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&map, &refused);
    EXPECT_FALSE(refused.isAccepted());

    // One usable file is enough for the drag to be accepted. Of the two dropped here, notes.txt is
    // passed over and lines.shp becomes the single entry.
    std::unique_ptr<QMimeData> both(urls({text, shp}));
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, both.get(), Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&map, &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, both.get(), Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&map, &drop);
    EXPECT_TRUE(drop.isAccepted());
    ASSERT_EQ(model.entries().size(), 1);
    EXPECT_EQ(model.entries().at(0).displayName(), QStringLiteral("lines.shp"));

    // The same file again is refused with a warning naming it.
    QString warning;
    // Has to be armed before the drop, since the box is answered while sendEvent() is still
    // running. If no box opens, warning stays empty and the comparison below fails.
    testsupport::actOnModals({[&warning](QWidget* modal) {
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            warning = box->windowTitle() + QLatin1Char('|') + box->text();
            box->accept();
        }
    }});
    std::unique_ptr<QMimeData> again(urls({shp}));
    // Qt delivers a drop to the widget that accepted the preceding drag enter, so this drop needs
    // an enter event of its own.
    QDragEnterEvent enterAgain(QPoint(5, 5), Qt::CopyAction, again.get(), Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&map, &enterAgain);
    QDropEvent duplicate(QPointF(5, 5), Qt::CopyAction, again.get(), Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&map, &duplicate);
    EXPECT_EQ(warning, QStringLiteral("Add spatial overlay files|%1 is already in the overlay list.").arg(shp));
    EXPECT_EQ(model.entries().size(), 1);
}

TEST_F(SpatialOverlayPanelTest, ShowInFileManagerReachesTheDesktop)
{
    testsupport::UrlRecorder recorder({QStringLiteral("file")});
    // Done before the panel acts, so that the request takes the route this test expects: a file
    // URL that ends up in the recorder.
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    core::SpatialOverlayModel model;
    ui::SpatialOverlayPanel panel(&model);
    const QString path = touch("zones.tab");
    ASSERT_TRUE(model.addEntry(path, nullptr));
    // value(0) gives a null pointer for an empty list, so a missing row is reported by the ASSERT
    // instead of indexing out of range.
    QWidget* row = rows(panel).value(0);
    ASSERT_NE(row, nullptr);
    QString shown;
    // Fires while the emit below is still held by the open menu. Without a popup, shown stays
    // empty and the check after the emit fails.
    QTimer::singleShot(20, [&shown] {
        if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
            shown = menu->actions().value(0)->text();
            menu->actions().value(0)->trigger();
            // Triggering an action from code does not close the menu, so it is closed here to let
            // the emit return.
            menu->close();
        }
    });
    emit row->customContextMenuRequested(QPoint(2, 2));
    EXPECT_EQ(shown, QStringLiteral("Show in File Manager"));
    ASSERT_EQ(recorder.urls.size(), 1);
    // The folder is opened, not the file: for zones.tab in the temporary folder the URL is that of
    // the folder itself.
    EXPECT_EQ(recorder.urls[0], QUrl::fromLocalFile(dir.path()));
}

TEST_F(SpatialOverlayPanelTest, PictureOfFourFilesOneUnavailable)
{
    core::SpatialOverlayModel model;
    for (const char* name : {"flight_lines.gpkg", "tenements.shp", "drainage.tab", "infrastructure.dxf"})
        ASSERT_TRUE(model.addEntry(touch(QString::fromLatin1(name)), nullptr));
    model.setEntryEnabled(2, false);
    model.setEntryAvailable(3, false);
    // Built after the model was filled, so the rows come from entries already there, unlike in the
    // other tests, where they follow later changes.
    ui::SpatialOverlayPanel panel(&model);
    panel.resize(300, 160);
    testsupport::saveScreenshot(&panel, QStringLiteral("spatial-overlay-panel"));
    // The disabled and the unavailable file keep their rows, so all four are counted.
    EXPECT_EQ(rows(panel).size(), 4);
}

}  // namespace
