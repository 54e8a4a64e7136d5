/*
 * Checks the fixed shell of the main window: how its splitters are built and limited, that moving
 * a handle stores the layout, and that the auxiliary table gives up old colours on a palette
 * change. The widgets are found by object name in a window made by the fixture, so the names are
 * part of what is tested. Splitter states are read back from the project settings as Base64 text.
 */
#include "ColumnFixture.h"

#include "common/Screenshot.h"

#include <QApplication>
#include <QHeaderView>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <QTableWidget>

using columntest::ColumnTest;

namespace {

// Searches the window's whole widget tree, so nested splitters are found too. Null when the name
// is absent, which callers assert on where they depend on it.
QSplitter* splitter(MainWindow* window, const char* name)
{
    return window->findChild<QSplitter*>(QString::fromLatin1(name));
}

}  // namespace

TEST_F(ColumnTest, ShellColumnsTheirLimitsAndTheCentreOrder)
{
    MainWindow* window = makeWindow(true, QSize(1600, 900));
    QSplitter* shell = splitter(window, "MainShellSplitter");
    ASSERT_TRUE(shell);
    EXPECT_EQ(shell->orientation(), Qt::Horizontal);
    ASSERT_EQ(shell->count(), 3);
    EXPECT_EQ(shell->widget(0)->objectName(), QStringLiteral("LeftControls"));
    EXPECT_EQ(shell->widget(1)->objectName(), QStringLiteral("CenterPanels"));
    EXPECT_EQ(shell->widget(2)->objectName(), QStringLiteral("RightControls"));
    // The outer columns cannot be dragged to nothing, unlike the centre panels, for which the
    // opposite is expected below.
    EXPECT_FALSE(shell->childrenCollapsible());

    // Both side columns obey the same rules and differ only in their names, so failures print the
    // column.
    for (const auto& [column, scrollName] : {std::pair{"LeftControls", "SectionLeftControlsScroll"},
                                             std::pair{"RightControls", "SectionRightControlsScroll"}}) {
        QSplitter* side = splitter(window, column);
        ASSERT_TRUE(side) << column;
        EXPECT_EQ(side->orientation(), Qt::Vertical) << column;
        EXPECT_GE(side->minimumWidth(), 325) << column;
        EXPECT_EQ(side->handleWidth(), 4) << column;
        auto* scroll = side->findChild<QScrollArea*>(QString::fromLatin1(scrollName));
        ASSERT_TRUE(scroll) << scrollName;
        EXPECT_EQ(side->indexOf(scroll), 0) << column;
        EXPECT_FALSE(side->isCollapsible(0)) << column;
        EXPECT_TRUE(scroll->widgetResizable()) << column;
        EXPECT_EQ(scroll->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff) << column;
        EXPECT_EQ(scroll->verticalScrollBarPolicy(), Qt::ScrollBarAsNeeded) << column;
        EXPECT_EQ(scroll->frameShape(), QFrame::NoFrame) << column;
    }

    QSplitter* centre = splitter(window, "CenterPanels");
    EXPECT_TRUE(centre->childrenCollapsible());
    // These positions are the indices into the sizes read below: 2 is the line context, and 0, 1
    // and 3 are the visible panels.
    EXPECT_EQ(window->shellPanels().fixedShellPanelOrder(), (QStringList{"profile", "lineplot", "linecontext", "section"}));
    QWidget* lineContext = window->shellPanels().fixedShellPanelByName(QStringLiteral("linecontext"));
    EXPECT_TRUE(lineContext->isHidden());
    const QList<int> shares = centre->sizes();
    // QSplitter gives a hidden widget no space, so the three other panels share the height
    // equally. Two pixels are allowed for rounding to whole pixels.
    EXPECT_EQ(shares[2], 0);
    EXPECT_LE(std::abs(shares[0] - shares[1]), 2);
    EXPECT_LE(std::abs(shares[0] - shares[3]), 2);
}

TEST_F(ColumnTest, DraggingEitherSplitterStoresTheShell)
{
    MainWindow* window = makeWindow(true, QSize(1600, 900));
    for (const auto& [name, key] : {std::pair{"MainShellSplitter", "fixedShell/outerSplitterState"},
                                    std::pair{"CenterPanels", "fixedShell/centerSplitterState"}}) {
        // A value no splitter state could equal, so the later match proves that the move wrote the
        // setting.
        store().io().setValue(settings::Scope::Project, QString::fromLatin1(key), QStringLiteral("stale"));
        QSplitter* split = splitter(window, name);
        QList<int> sizes = split->sizes();
        // What one panel gains the next one loses, so the total is unchanged and the splitter need
        // not rescale the sizes.
        sizes[0] += 40;
        sizes[1] -= 40;
        split->setSizes(sizes);
        // setSizes() does not send this signal, only a dragged handle does, so the test sends it
        // by hand.
        emit split->splitterMoved(sizes[0], 1);
        EXPECT_EQ(store().io().value(settings::Scope::Project, QString::fromLatin1(key)).toString(),
                  QString::fromLatin1(split->saveState().toBase64()))
            << name;
    }
}

TEST_F(ColumnTest, AuxiliaryTableTakesTheNewPaletteAfterAThemeChange)
{
    MainWindow* window = makeWindow(false);
    auto* table = window->findChild<QTableWidget*>(QStringLiteral("AuxiliaryTable"));
    ASSERT_TRUE(table);
    // Colours the table took under the previous theme.
    QPalette stale = table->palette();
    stale.setColor(QPalette::Base, Qt::red);
    stale.setColor(QPalette::Button, Qt::red);
    // The viewport and the header get the stale palette directly. A palette set on a widget itself
    // wins over what it would inherit, so refreshing the table alone would leave these two red.
    for (QWidget* part : {static_cast<QWidget*>(table), table->viewport(),
                          static_cast<QWidget*>(table->horizontalHeader())})
        part->setPalette(stale);

    QEvent change(QEvent::ApplicationPaletteChange);
    // sendEvent() returns only after the window has handled the event, so the colours can be
    // checked straight away.
    QCoreApplication::sendEvent(window, &change);
    const QColor base = QApplication::palette().color(QPalette::Base);
    EXPECT_EQ(table->palette().color(QPalette::Base), base);
    EXPECT_EQ(table->viewport()->palette().color(QPalette::Base), base);
    EXPECT_EQ(table->horizontalHeader()->palette().color(QPalette::Button),
              QApplication::palette().color(QPalette::Button));
    // Without automatic filling Qt would not paint the background from the palette, and the right
    // colour would not be seen.
    EXPECT_TRUE(table->viewport()->autoFillBackground());
    EXPECT_TRUE(table->horizontalHeader()->autoFillBackground());
}
