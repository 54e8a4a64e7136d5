#include "WindowFixture.h"

#include "mainwindow/commands/LineOrderCommands.h"

#include <QAction>
#include <QComboBox>
#include <QMenu>

using shelltest::WindowTest;

namespace {

QAction* viewMenuEntry(MainWindow* window, const QString& text)
{
    for (QAction* action : window->findChild<QMenu*>(QStringLiteral("ViewMenu"))->actions())
        if (action->text() == text)
            return action;
    return nullptr;
}

// The selector lists `count` lines; nothing is selected.
QComboBox* listLines(MainWindow* window, int count)
{
    auto* combo = window->findChild<QComboBox*>(QStringLiteral("ActiveSurveyLineCombo"));
    const QSignalBlocker block(combo);
    combo->clear();
    for (int i = 0; i < count; ++i)
        combo->addItem(QStringLiteral("L%1").arg(100 + i), QStringLiteral("line-%1").arg(i));
    combo->setCurrentIndex(-1);
    combo->setEnabled(count > 0);
    return combo;
}

TEST_F(WindowTest, F3AndF4StepThroughTheLinesAndStopAtTheEnds)
{
    MainWindow* window = makeWindow(false);
    QAction* previous = viewMenuEntry(window, QStringLiteral("Previous Line"));
    QAction* next = viewMenuEntry(window, QStringLiteral("Next Line"));
    ASSERT_TRUE(previous && next);
    EXPECT_EQ(previous->shortcut(), QKeySequence(Qt::Key_F3));
    EXPECT_EQ(next->shortcut(), QKeySequence(Qt::Key_F4));
    EXPECT_EQ(previous->shortcutContext(), Qt::ApplicationShortcut);
    EXPECT_TRUE(previous->isEnabled() && next->isEnabled());

    // No lines: nothing happens.
    QComboBox* combo = listLines(window, 0);
    previous->trigger();
    next->trigger();
    EXPECT_EQ(combo->currentIndex(), -1);

    const struct {
        int lines;
        int from;
        QAction* action;
        int to;
    } steps[] = {
        {3, -1, previous, 0},  // nothing selected: the first line
        {3, -1, next, 0},
        {3, 0, previous, 0},   // at the first: stays
        {3, 0, next, 1},
        {3, 1, previous, 0},
        {3, 1, next, 2},
        {3, 2, next, 2},       // at the last: stays
        {1, 0, next, 0},
        {1, 0, previous, 0},
    };
    for (const auto& s : steps) {
        combo = listLines(window, s.lines);
        {
            const QSignalBlocker block(combo);
            combo->setCurrentIndex(s.from);
        }
        s.action->trigger();
        EXPECT_EQ(combo->currentIndex(), s.to) << s.lines << " lines, from " << s.from << " "
                                               << s.action->text().toStdString();
    }
    // The step reached the selection handler: the active line is stored.
    combo = listLines(window, 3);
    next->trigger();
    EXPECT_EQ(store().activeLine(), QStringLiteral("line-0"));
}

TEST_F(WindowTest, AutoFitFitsTheSectionsOnceTheNewLineIsDrawn)
{
    MainWindow* window = makeWindow(false);
    QAction* next = viewMenuEntry(window, QStringLiteral("Next Line"));
    QAction* autoFit = viewMenuEntry(window, QStringLiteral("Auto fit"));
    const auto fits = [this] { return fakes.log->count(QStringLiteral("fitVisibleSections")); };
    listLines(window, 3);
    fakes.sections->populated = mainwindow::SectionSlotView{};

    // Without "Auto fit": no fit.
    next->trigger();
    settle(120);
    EXPECT_EQ(fits(), 0);

    // With it, while the new line is still rendering: the fit waits for the render, then runs once.
    autoFit->setChecked(true);
    fakes.sections->rendering = true;
    next->trigger();
    settle(200);
    EXPECT_EQ(fits(), 0);
    fakes.sections->rendering = false;
    settle(200);
    EXPECT_EQ(fits(), 1);
    EXPECT_FALSE(window->commandModules().lineOrderCommands().applyPendingAutoFit());  // consumed

    // A step that goes nowhere clears a pending fit.
    fakes.sections->rendering = true;
    next->trigger();  // to the last line
    next->trigger();  // at the last: nothing, and no fit later
    fakes.sections->rendering = false;
    settle(200);
    EXPECT_EQ(fits(), 1);
}

}  // namespace
