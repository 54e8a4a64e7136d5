/*
 * Checks how the stored subproject list becomes the entries of the selector combo, and what has to
 * succeed before choosing one switches the project. The tests write to the settings store directly
 * and then call refreshSelector(), since the combo is rebuilt from the store. Choices go in
 * through the combo's index or through selectEntry(), and the fakes' call log shows which steps
 * ran and in what order. Message boxes must be armed before the choice, because the texts are
 * compared right after it returns.
 */
#include "WindowFixture.h"
#include "mainwindow/commands/SubProjectCommands.h"

#include "common/ModalSteps.h"
#include "mainwindow/SubprojectList.h"

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QMessageBox>

namespace shelltest {
namespace {

class SubprojectSelectorTest : public WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        // Just these two folders exist. The "../missing" entry used below is therefore a folder
        // that is really absent.
        for (const char* name : {"child-a", "child-b"})
            QDir().mkpath(temp.filePath(QString::fromLatin1(name)));
    }

    // Unlike a fixture that resets its counters, this leaves earlier loads and calls in place.
    // Tests take their own baseline of the load count or clear the log before they compare.
    MainWindow* windowWithoutLoad()
    {
        MainWindow* window = makeWindow(false);
        fakes.load->runStandIn = false;
        return window;
    }
    QString sibling(const char* name) const { return temp.filePath(QString::fromLatin1(name)); }
    static QAction* viewAction(MainWindow* window, const QString& text)
    {
        // Searches all descendants and returns the first match, or null when no action has that
        // text.
        for (QAction* action : window->findChildren<QAction*>())
            if (action->text() == text)
                return action;
        return nullptr;
    }
    // The texts of the message boxes that came up, answered with their default button.
    void acceptNextBoxes(int count, QStringList* texts)
    {
        // The steps write through the caller's pointer when a box appears, so the list must still
        // be alive then.
        std::vector<std::function<void(QWidget*)>> steps;
        for (int i = 0; i < count; ++i)
            steps.push_back([texts](QWidget* modal) {
                if (auto* box = qobject_cast<QMessageBox*>(modal)) {
                    texts->append(box->windowTitle() + QLatin1Char('|') + box->text());
                    box->accept();
                }
            });
        testsupport::actOnModals(std::move(steps));
    }
};

TEST_F(SubprojectSelectorTest, ListDropsBlankAndParentEntriesKeepingOrderAndText)
{
    const QString parent = projectFolder();
    // The expected list also fixes the return value: what is dropped is the difference of the two
    // sizes. In the third case three entries become two, so the function must return 1.
    struct Case {
        QStringList stored;
        QStringList expected;
    };
    const Case cases[] = {
        {{QString(), QStringLiteral("  "), QStringLiteral(".")}, {}},
        {{parent, parent + QStringLiteral("/./"), QStringLiteral("../project")}, {}},
        {{QStringLiteral("../child-b"), QStringLiteral(" "), sibling("child-a")}, {QStringLiteral("../child-b"), sibling("child-a")}},
        // Another spelling of the parent's case names another folder here.
        {{QStringLiteral("../PROJECT")}, {QStringLiteral("../PROJECT")}},
    };
    for (const Case& c : cases) {
        // A copy, because the function edits the list in place.
        QStringList entries = c.stored;
        EXPECT_EQ(mainwindow::dropBlankAndParentEntries(entries, parent), c.stored.size() - c.expected.size());
        EXPECT_EQ(entries, c.expected) << c.stored.join(QLatin1Char(',')).toStdString();
    }

    MainWindow* window = windowWithoutLoad();
    store().setSubProjects({QStringLiteral("../child-a"), QStringLiteral("."), sibling("child-b")});
    // folders() applies the same filter to the store and keeps each entry as written, one relative
    // and one absolute. Turning them into full paths is left to resolvePath().
    EXPECT_EQ(window->commandModules().subProjects().folders(), (QStringList{QStringLiteral("../child-a"), sibling("child-b")}));
    EXPECT_EQ(window->commandModules().subProjects().resolvePath(QStringLiteral("../child-a")), sibling("child-a"));
    // Nothing creates "x", so the ".." has to be resolved without that folder being there.
    EXPECT_EQ(window->commandModules().subProjects().resolvePath(sibling("child-b") + QStringLiteral("/x/..")), sibling("child-b"));
    store().setSubProjectsDisabled(true);
    EXPECT_TRUE(window->commandModules().subProjects().enabledFolders().isEmpty());
    EXPECT_EQ(window->commandModules().subProjects().folders().size(), 2) << "the disabled flag does not touch the list itself";
}

TEST_F(SubprojectSelectorTest, SelectorShowsSelfAndEntriesWithoutSwitching)
{
    MainWindow* window = windowWithoutLoad();
    QComboBox* combo = window->commandModules().subProjects().selector();
    ASSERT_TRUE(combo);
    EXPECT_EQ(combo->objectName(), QStringLiteral("ActiveSubProjectCombo"));
    QAction* prior = viewAction(window, QStringLiteral("Prior Project"));
    QAction* next = viewAction(window, QStringLiteral("Next Project"));
    ASSERT_TRUE(prior && next);

    // Only blank and parent entries: nothing to offer.
    store().setSubProjects({QStringLiteral(" "), QStringLiteral(".")});
    window->commandModules().subProjects().refreshSelector();
    EXPECT_EQ(combo->count(), 0);
    EXPECT_EQ(combo->currentIndex(), -1);
    EXPECT_TRUE(combo->isHidden());
    EXPECT_FALSE(prior->isEnabled());
    EXPECT_FALSE(next->isEnabled());

    store().setSubProjects({QStringLiteral("../child-a"), sibling("child-b")});
    store().setActiveSubProject(sibling("child-b"));
    // The baseline is taken after the store is changed and before the rebuild, so the later check
    // covers the rebuild alone.
    const int loadsBefore = fakes.load->loads;
    window->commandModules().subProjects().refreshSelector();
    // The parent as "Self" and the two children.
    ASSERT_EQ(combo->count(), 3);
    EXPECT_EQ(combo->itemText(0), QStringLiteral("project (Self)"));
    EXPECT_EQ(combo->itemData(0).toString(), QStringLiteral("."));
    EXPECT_EQ(combo->itemData(0, Qt::ToolTipRole).toString(), QDir::toNativeSeparators(projectFolder()));
    EXPECT_EQ(combo->itemText(1), QStringLiteral("child-a"));
    // The item's data keeps the stored spelling, which is what gets written back as the active
    // entry. The tool tip carries the resolved path.
    EXPECT_EQ(combo->itemData(1).toString(), QStringLiteral("../child-a"));
    EXPECT_EQ(combo->itemData(1, Qt::ToolTipRole).toString(), QDir::toNativeSeparators(sibling("child-a")));
    // Entries are shifted by one for "Self": child-b is at position 1 in the list and so at index
    // 2 in the combo.
    EXPECT_EQ(combo->currentIndex(), 2);
    EXPECT_EQ(combo->toolTip(), QDir::toNativeSeparators(sibling("child-b")));
    EXPECT_FALSE(combo->isHidden());
    EXPECT_FALSE(window->commandModules().subProjects().label()->isHidden());
    EXPECT_TRUE(prior->isEnabled());
    EXPECT_TRUE(next->isEnabled());
    // If signals stayed blocked after a rebuild, a later choice in the combo would go unheard.
    EXPECT_FALSE(combo->signalsBlocked());
    EXPECT_EQ(fakes.load->loads, loadsBefore) << "a rebuild never switches the project";

    // The active entry matches exactly; another case or an unknown entry shows "Self".
    for (const QString& active : {QStringLiteral("../CHILD-A"), QStringLiteral("elsewhere"), QString()}) {
        store().setActiveSubProject(active);
        window->commandModules().subProjects().refreshSelector();
        EXPECT_EQ(combo->currentIndex(), 0) << active.toStdString();
    }

    // The list still has two entries here; the flag alone empties and hides the selector.
    store().setSubProjectsDisabled(true);
    window->commandModules().subProjects().refreshSelector();
    EXPECT_EQ(combo->count(), 0);
    EXPECT_TRUE(combo->isHidden());
    EXPECT_TRUE(window->commandModules().subProjects().label()->isHidden());
    EXPECT_FALSE(next->isEnabled());
}

TEST_F(SubprojectSelectorTest, ChoosingAnEntrySwitchesOnlyWhenTheOpenProjectLetsGo)
{
    MainWindow* window = windowWithoutLoad();
    QComboBox* combo = window->commandModules().subProjects().selector();
    store().setSubProjects({QStringLiteral("../child-a"), QStringLiteral("../missing")});
    store().setActiveSubProject(QStringLiteral("."));
    window->commandModules().subProjects().refreshSelector();
    // Pending work is finished before the baseline is read, or a late load would be counted
    // against a refused switch.
    settle();
    const int loads = fakes.load->loads;
    fakes.log->calls.clear();

    // A folder that is gone: warned, and the stored entry is shown again.
    QStringList boxes;
    acceptNextBoxes(1, &boxes);
    // Changing the index emits the combo's signal as a user's choice does. Index 2 is
    // "../missing".
    combo->setCurrentIndex(2);
    EXPECT_EQ(boxes, QStringList{QStringLiteral("Subproject|Project folder does not exist:\n%1")
                                     .arg(QDir::toNativeSeparators(sibling("missing")))});
    // The combo had already moved to 2, so it has to be set back to the entry that is still
    // active.
    EXPECT_EQ(combo->currentIndex(), 0);
    EXPECT_EQ(fakes.load->loads, loads);

    // Digitised surfaces that cannot be written keep the project open and store nothing.
    fakes.digitising->flushError = QStringLiteral("disk full");
    boxes.clear();
    acceptNextBoxes(1, &boxes);
    // This folder exists, so the choice passes the folder check and gets as far as the flush.
    combo->setCurrentIndex(1);
    EXPECT_EQ(boxes, QStringList{QStringLiteral("Subproject|Unable to save digitising data. The project was not switched.")});
    EXPECT_EQ(store().activeSubProject(), QStringLiteral("."));
    EXPECT_EQ(combo->currentIndex(), 0);
    EXPECT_EQ(fakes.load->loads, loads);

    // A refused annotation commit stops the switch silently, before anything is flushed.
    fakes.digitising->flushError.clear();
    fakes.digitising->annotationsCommit = false;
    fakes.log->calls.clear();
    // No box is armed, as none is expected. The log holding a single call shows that neither the
    // flush nor the load was reached.
    EXPECT_FALSE(window->commandModules().subProjects().selectEntry(1));
    EXPECT_EQ(fakes.log->calls, QStringList{QStringLiteral("applyAnnotationEdits")});
    EXPECT_EQ(fakes.load->loads, loads);

    // An accepted switch commits, flushes, stores the entry, then reloads.
    fakes.digitising->annotationsCommit = true;
    // Emptied so that the comparison below covers this switch alone and fixes the order: edits are
    // committed before the flush, and both come before the load.
    fakes.log->calls.clear();
    combo->setCurrentIndex(1);
    EXPECT_EQ(fakes.log->calls,
              (QStringList{QStringLiteral("applyAnnotationEdits"), QStringLiteral("flushAll"), QStringLiteral("loadData")}));
    EXPECT_EQ(store().activeSubProject(), QStringLiteral("../child-a"));
    EXPECT_EQ(combo->toolTip(), QDir::toNativeSeparators(sibling("child-a")));

    // Choosing the folder that is open stores the entry and reloads nothing.
    fakes.load->loadedFolder = sibling("child-a");
    // Sets the active entry back so that the check after the call can see it being stored again.
    store().setActiveSubProject(QStringLiteral("."));
    fakes.log->calls.clear();
    // Called directly because the combo still stands at index 1, and setting the same index again
    // would emit no signal. The empty log shows that even the annotation commit is skipped.
    EXPECT_TRUE(window->commandModules().subProjects().selectEntry(1));
    EXPECT_EQ(store().activeSubProject(), QStringLiteral("../child-a"));
    EXPECT_TRUE(fakes.log->calls.isEmpty()) << fakes.log->calls.join(QLatin1Char(',')).toStdString();
    EXPECT_EQ(combo->currentIndex(), 1);
    // -1 is the index of a combo without a selection; it is refused.
    EXPECT_FALSE(window->commandModules().subProjects().selectEntry(-1));
}

}  // namespace
}  // namespace shelltest
