/*
 * Checks how the subprojects dialog stores, orders and protects its list of folders. The fixture
 * builds a parent folder with nested runs and siblings on disk, since the dialog tells folders
 * from files and resolves different spellings of one path. Folders enter through the constructor,
 * addFolders or a drop, and each test compares subprojectFolders() with the expected entries
 * afterwards. Moves, removal and the disabled switch are driven through the buttons, the list
 * selection and direct calls.
 */
#include "common/ModalSteps.h"
#include "common/Screenshot.h"
#include "export/ui/SubprojectsDialog.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QListWidget>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

namespace {

using ui::SubprojectsDialog;

// Drag events reach the viewport's filter as a real drag would deliver them.
struct DropTarget : SubprojectsDialog {
    using SubprojectsDialog::SubprojectsDialog;
    // Returns what the filter returns, true when it consumed the event. Calling the filter from a
    // subclass avoids the need for a real drag and works where eventFilter is not public.
    bool deliver(QEvent* event)
    {
        return eventFilter(findChild<QListWidget*>("SubprojectFolders")->viewport(), event);
    }
};

struct SubprojectsDialogTest : ::testing::Test {
    QTemporaryDir dir;
    QString parent;
    void SetUp() override
    {
        parent = dir.filePath("Survey");
        // mkpath also creates the Inversions level between. The single letters become siblings of
        // Survey, so relative to the parent they read "../A" and so on.
        for (const char* name : {"Survey", "Survey/Inversions/Run1", "Survey/Inversions/Run2", "Other", "A", "B", "C", "D"})
            QDir().mkpath(dir.filePath(name));
        // Opening for writing is enough to create the empty file, which serves as the path that is
        // not a folder.
        QFile file(dir.filePath("note.txt"));
        file.open(QIODevice::WriteOnly);
    }
    static QListWidget* list(SubprojectsDialog& d) { return d.findChild<QListWidget*>("SubprojectFolders"); }
    static QPushButton* button(SubprojectsDialog& d, const char* name) { return d.findChild<QPushButton*>(name); }
    static QStringList texts(SubprojectsDialog& d)
    {
        QStringList out;
        for (int i = 0; i < list(d)->count(); ++i)
            out << list(d)->item(i)->text();
        return out;
    }
    // The caller owns the result. It must outlive any drop event built on it, because the event
    // keeps just the pointer.
    static QMimeData* drag(const QStringList& paths)
    {
        auto* mime = new QMimeData;
        QList<QUrl> urls;
        for (const QString& path : paths)
            urls << QUrl::fromLocalFile(path);
        mime->setUrls(urls);
        return mime;
    }
};

TEST_F(SubprojectsDialogTest, AddedFoldersAreStoredRelativeOnceAndNeverTheParent)
{
    SubprojectsDialog d(parent, {dir.filePath("Other")}, false);
    ASSERT_TRUE(QFile::link(parent, dir.filePath("parentLink")));
    QStringList warnings;
    testsupport::actOnModals({[&](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        warnings << box->windowTitle() + "|" + box->text();
        box->accept();
    }});
    // Of seven paths two are added. The parent is passed over in both forms, with a trailing slash
    // and through the link; Other and the second Run1 are already listed under another spelling;
    // note.txt raises the one warning. Run1 lies below the parent and A beside it, hence
    // "Inversions/Run1" and "../A".
    d.addFolders({parent + "/", dir.filePath("parentLink"), parent + "/Inversions/Run1", dir.filePath("note.txt"),
                  dir.filePath("Other/../Other"), dir.filePath("Survey/./Inversions/Run1"), dir.filePath("A")});
    // Absolute constructor entries keep their form; added ones are relative with forward slashes.
    EXPECT_EQ(d.subprojectFolders(), (QStringList{dir.filePath("Other"), "Inversions/Run1", "../A"}));
    EXPECT_EQ(texts(d), (QStringList{"Other", "Run1", "A"}));
    EXPECT_EQ(warnings, QStringList{"Manage subprojects|Not a folder: " + QDir::toNativeSeparators(dir.filePath("note.txt"))});
    // A folder listed already, written differently, makes its row current.
    d.addFolders({dir.filePath("Survey/Inversions/../Inversions/Run1")});
    // Rows are Other, Run1, A, so the repeated Run1 selects row 1 and the count stays at 3.
    EXPECT_EQ(list(d)->currentRow(), 1);
    EXPECT_EQ(d.subprojectFolders().size(), 3);
}

TEST_F(SubprojectsDialogTest, DropsCarryOnlyLocalFolders)
{
    DropTarget d(parent, {}, false);
    struct Case {
        QStringList paths;
        QStringList expected;
    };
    // One plain file voids the whole set instead of being filtered out, and the order B, A is
    // kept, not sorted.
    const Case cases[] = {
        {{dir.filePath("A"), dir.filePath("B"), dir.filePath("note.txt")}, {}},
        {{dir.filePath("B"), dir.filePath("A")}, {dir.filePath("B"), dir.filePath("A")}},
        {{}, {}},
    };
    for (const Case& c : cases) {
        std::unique_ptr<QMimeData> mime(drag(c.paths));
        EXPECT_EQ(SubprojectsDialog::localFoldersFromMimeData(mime.get()), c.expected);
    }
    QMimeData web;
    web.setUrls({QUrl("https://example.org/folder")});
    EXPECT_TRUE(SubprojectsDialog::localFoldersFromMimeData(&web).isEmpty());

    // A drop of two folders adds both in drop order; a mixed drop adds nothing.
    std::unique_ptr<QMimeData> mixed(drag({dir.filePath("C"), dir.filePath("note.txt")}));
    QDropEvent refused(QPointF(5, 5), Qt::CopyAction, mixed.get(), Qt::LeftButton, Qt::NoModifier);
    // The refused drop is consumed too, so it does not go on to the list widget's own drop
    // handling.
    EXPECT_TRUE(d.deliver(&refused));
    std::unique_ptr<QMimeData> two(drag({dir.filePath("B"), dir.filePath("A")}));
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, two.get(), Qt::LeftButton, Qt::NoModifier);
    EXPECT_TRUE(d.deliver(&drop));
    EXPECT_TRUE(drop.isAccepted());
    EXPECT_EQ(d.subprojectFolders(), (QStringList{"../B", "../A"}));
}

TEST_F(SubprojectsDialogTest, MovingKeepsBlocksTogetherAndStopsAtTheEdges)
{
    const QStringList entries{"../A", "../B", "../C", "../D"};
    SubprojectsDialog d(parent, entries, false);
    QListWidget* l = list(d);
    // Rows 1 and 2 are B and C. Moving up takes A from above the pair to below it, and the
    // selection has to travel with the moved rows.
    l->item(1)->setSelected(true);
    l->item(2)->setSelected(true);
    button(d, "MoveSubprojectsUp")->click();
    EXPECT_EQ(d.subprojectFolders(), (QStringList{"../B", "../C", "../A", "../D"}));
    EXPECT_TRUE(l->item(0)->isSelected() && l->item(1)->isSelected());
    EXPECT_FALSE(button(d, "MoveSubprojectsUp")->isEnabled());
    // Called directly because the button is now disabled: the method must hold the edge by itself
    // and not let B and C swap places.
    d.moveSelection(-1);
    EXPECT_EQ(d.subprojectFolders(), (QStringList{"../B", "../C", "../A", "../D"}));
    testsupport::saveScreenshot(&d, "manage-subprojects");

    SubprojectsDialog three(parent, {"../A", "../B", "../C"}, false);
    // A and C are selected and moved down. C is already last and stays, while A changes places
    // with B, giving B, A, C.
    list(three)->item(0)->setSelected(true);
    list(three)->item(2)->setSelected(true);
    three.moveSelection(1);
    EXPECT_EQ(three.subprojectFolders(), (QStringList{"../B", "../A", "../C"}));
}

TEST_F(SubprojectsDialogTest, DisabledKeepsTheListAndLocksEditing)
{
    DropTarget d(parent, {"../A", "../B"}, true);
    list(d)->item(0)->setSelected(true);
    for (const char* name : {"AddSubproject", "RemoveSubproject", "MoveSubprojectsUp", "MoveSubprojectsDown", "CopyParentSettings"})
        EXPECT_FALSE(button(d, name)->isEnabled()) << name;
    EXPECT_FALSE(list(d)->isEnabled());
    // The lock covers calls from code as well as the widgets, so this folder must not appear in
    // the list.
    d.addFolders({dir.filePath("C")});
    std::unique_ptr<QMimeData> mime(drag({dir.filePath("C")}));
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
    // Set to ignored first, so an accepted state afterwards could come only from the filter.
    enter.ignore();
    d.deliver(&enter);
    EXPECT_FALSE(enter.isAccepted());
    EXPECT_EQ(d.subprojectFolders(), (QStringList{"../A", "../B"}));
    EXPECT_TRUE(d.subprojectsDisabled());

    d.findChild<QCheckBox*>("SubprojectsDisabled")->setChecked(false);
    EXPECT_TRUE(button(d, "CopyParentSettings")->isEnabled());
    EXPECT_TRUE(button(d, "RemoveSubproject")->isEnabled());
    QSignalSpy copy(&d, &SubprojectsDialog::copyParentSettingsRequested);
    button(d, "CopyParentSettings")->click();
    ASSERT_EQ(copy.size(), 1);
    EXPECT_EQ(copy.at(0).at(0).toStringList(), (QStringList{"../A", "../B"}));
    // The first click removes the selected A. Nothing is selected after that, so the second click
    // must leave B in place.
    button(d, "RemoveSubproject")->click();
    button(d, "RemoveSubproject")->click();
    EXPECT_EQ(d.subprojectFolders(), QStringList{"../B"});
}

}  // namespace
