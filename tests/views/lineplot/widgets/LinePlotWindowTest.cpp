/*
 * Drives a LinePlotWindow through its public calls and its child widgets, found by object name,
 * and checks that three views of the state agree: rows(), the curves in rowPlots(), and the JSON
 * text saved in the project. The fixture opens a project before a window exists, because a window
 * reads its rows from that text when it is constructed. After that, edits are expected to save at
 * once, while loading, refreshing and setting choices must leave the text alone. A curve provider
 * lambda stands in for real data and often records which channels were asked for.
 */
#include "core/Nan.h"
#include "views/lineplot/widgets/LinePlotWindow.h"

#include "common/ProjectSettingsTest.h"
#include "ui/common/widgets/QPlotWidget.h"
#include "maps/widgets/WorkspaceCursorView.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QSettings>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QColorDialog>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using core::kNaN;
using Window = LinePlotWindow;

class LinePlotWindowTest : public testsupport::ProjectSettingsTest {
protected:
    void SetUp() override
    {
        ProjectSettingsTest::SetUp();
        openProject(QStringLiteral("a"));
    }
    // Tells an absent key from a stored one, which savedText() cannot do because it returns an
    // empty string for an absent key.
    static bool saved() { return io().contains(settings::Scope::Project, QStringLiteral("linePlot/configuration")); }
    static QString savedText() { return projectValue(QStringLiteral("linePlot/configuration")).toString(); }
    // Bypasses the window, so call it before constructing one; the tests expect the constructor to
    // pick the text up.
    static void store(const QString& text)
    {
        io().setValue(settings::Scope::Project, QStringLiteral("linePlot/configuration"), text);
    }
    // The field editors now in the panel (deleted ones linger until the event loop runs).
    static QList<QFrame*> editors(Window& w)
    {
        // A null receiver runs the pending deleteLater() calls of every object, so frame pointers
        // from an earlier call may dangle if the editors were rebuilt since.
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QList<QFrame*> frames;
        // findChild() searches at all depths, so a StyledPanel frame wrapped around the editors
        // would be counted as one too. The result follows child order, which lets the tests treat
        // frames[0] as the first field.
        for (QFrame* frame : w.findChildren<QFrame*>())
            if (frame->frameShape() == QFrame::StyledPanel && frame->findChild<QComboBox*>(QStringLiteral("LinePlotFieldSelector")))
                frames.append(frame);
        return frames;
    }
};

TEST_F(LinePlotWindowTest, ConstructionChoicesAndRefreshNeverSave)
{
    // activeRow counts from 0, so 1 selects "Row 2". The first row is an empty object and must
    // still count as a row.
    store(QStringLiteral(R"({"activeRow":1,"rows":[{},{"channels":[{"source":"aux","name":"MagTMI"}]}]})"));
    // Flushes the text stored above; otherwise hasPendingChanges() below would report this write
    // instead of one made by the window.
    ASSERT_TRUE(settings::AppSettings::instance().save());
    Window w;
    w.setCurveProvider([](const Window::Channel&) { return Window::Curve{{{1, 2}, {2, 3}}, QStringLiteral("nT")}; });
    w.setFieldChoices(Window::Aux, {QStringLiteral("MagTMI")});
    w.setLineLabel(QStringLiteral("L1001"));
    w.refreshCurves();
    EXPECT_FALSE(io().hasPendingChanges());
    EXPECT_EQ(w.rows().size(), 2);
    EXPECT_EQ(w.activeRow(), 1);
    EXPECT_EQ(w.findChild<QSpinBox*>(QStringLiteral("LinePlotRowCount"))->value(), 2);
    EXPECT_EQ(w.findChild<QComboBox*>(QStringLiteral("LinePlotRowSelector"))->currentText(), QStringLiteral("Row 2"));
    EXPECT_EQ(w.rowPlots().size(), 2);
    // The legend name is built from source, channel name and the provider's unit: "Aux" + "MagTMI"
    // + "[nT]".
    EXPECT_EQ(w.rowPlots()[1].plot->graph(0)->name(), QStringLiteral("Aux MagTMI [nT]"));

    // This project has no stored text, so the window falls back to one empty row and must not
    // write that default.
    openProject(QStringLiteral("blank"));
    Window fresh;
    EXPECT_EQ(fresh.rows().size(), 1);
    EXPECT_TRUE(fresh.rows()[0].channels.isEmpty());
    EXPECT_FALSE(saved());
}

TEST_F(LinePlotWindowTest, EachProjectKeepsItsOwnRows)
{
    Window w;
    w.setFieldChoices(Window::Aux, {QStringLiteral("TxHeight"), QStringLiteral("MagTMI")});
    // The row is empty, so the field takes the first choice, TxHeight; the check on the saved text
    // relies on that.
    w.addField();
    w.findChild<QSpinBox*>(QStringLiteral("LinePlotRowCount"))->setValue(3);
    const QString first = savedText();
    ASSERT_TRUE(first.contains(QStringLiteral("TxHeight")));

    openProject(QStringLiteral("b"));
    w.reloadConfiguration();  // the main window does this when the project folder changes
    EXPECT_EQ(w.rows().size(), 1);
    EXPECT_TRUE(w.rows()[0].channels.isEmpty());
    EXPECT_EQ(w.rowPlots().size(), 1);
    EXPECT_FALSE(saved());
    // The first call takes TxHeight and the second the next unused name, so finding MagTMI in the
    // text shows that both fields were saved in this project.
    w.addField();
    w.addField();
    const QString second = savedText();
    EXPECT_TRUE(second.contains(QStringLiteral("MagTMI")));

    openProject(QStringLiteral("a"));
    // Compared before the reload, so it shows that the edits made in project b did not reach
    // project a. The same check after the reload shows that loading does not rewrite the text.
    EXPECT_EQ(savedText(), first);
    w.reloadConfiguration();
    EXPECT_EQ(w.rows().size(), 3);
    EXPECT_EQ(w.rows()[0].channels.size(), 1);
    EXPECT_EQ(savedText(), first);
    openProject(QStringLiteral("b"));
    EXPECT_EQ(savedText(), second);
}

TEST_F(LinePlotWindowTest, RowCountRemoveAndActiveRow)
{
    Window w;
    w.setFieldChoices(Window::Aux, {QStringLiteral("A")});
    auto* count = w.findChild<QSpinBox*>(QStringLiteral("LinePlotRowCount"));
    auto* selector = w.findChild<QComboBox*>(QStringLiteral("LinePlotRowSelector"));
    auto* legend = w.findChild<QCheckBox*>(QStringLiteral("LinePlotLegend"));
    count->setValue(3);
    EXPECT_EQ(w.rowPlots().size(), 3);
    // Rows count from 0 here, so this is "Row 3"; addField() and the legend box both act on the
    // active row.
    w.setActiveRow(2);
    w.addField();
    legend->setChecked(true);
    EXPECT_EQ(selector->currentText(), QStringLiteral("Row 3"));
    count->setValue(2);  // row 3 goes with its field; row 2 becomes active
    EXPECT_EQ(w.rows().size(), 2);
    EXPECT_EQ(w.activeRow(), 1);
    EXPECT_EQ(selector->count(), 2);
    count->setValue(3);
    // Growing again yields a default row: the field and legend flag of the dropped row 3 must not
    // come back.
    EXPECT_EQ(w.rows()[2], Window::Row{});
    EXPECT_EQ(w.activeRow(), 1);

    // Remove with several rows drops the active one and renumbers.
    w.setActiveRow(0);
    w.addField();
    w.removeActiveRow();
    EXPECT_EQ(w.rows().size(), 2);
    EXPECT_EQ(selector->itemText(0), QStringLiteral("Row 1"));
    EXPECT_EQ(selector->itemText(1), QStringLiteral("Row 2"));
    EXPECT_EQ(w.rowPlots().size(), 2);

    // With one row it clears the fields and keeps the legend.
    count->setValue(1);
    w.addField();
    legend->setChecked(true);
    w.removeActiveRow();
    // Stops the test here on a wrong count, since the next checks index rows()[0].
    ASSERT_EQ(w.rows().size(), 1);
    EXPECT_TRUE(w.rows()[0].channels.isEmpty());
    EXPECT_TRUE(w.rows()[0].showLegend);
    // Matches compact JSON, with no space after the colon; a change of output format would fail
    // here though the value is right.
    EXPECT_TRUE(savedText().contains(QStringLiteral(R"("showLegend":true)")));

    // Clicking a row plot edits that row.
    count->setValue(2);
    w.setActiveRow(0);
    // The window is shown before the click is sent to pixel (5, 5) of the second plot, so that the
    // plot has its place in the layout.
    w.show();
    QTest::mouseClick(w.rowPlots()[1].plot, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(w.activeRow(), 1);
    EXPECT_EQ(selector->currentText(), QStringLiteral("Row 2"));
    w.setActiveRow(7);  // clamped
    EXPECT_EQ(w.activeRow(), 1);
}

TEST_F(LinePlotWindowTest, AddFieldPicksTheNextNameAndColour)
{
    Window w;
    int asked = 0;
    w.setCurveProvider([&](const Window::Channel&) {
        ++asked;
        return Window::Curve{};
    });
    // No choices at all: an Aux field without a name, and no curve asked for.
    w.addField();
    ASSERT_EQ(w.rows()[0].channels.size(), 1);
    EXPECT_EQ(w.rows()[0].channels[0].source, int(Window::Aux));
    EXPECT_TRUE(w.rows()[0].channels[0].name.isEmpty());
    EXPECT_EQ(asked, 0);
    EXPECT_EQ(w.rowPlots()[0].plot->graph(0)->name(), QStringLiteral("Aux (no channel)"));
    // Empties the row again so that the names and colours below are counted from zero.
    w.removeField(0);
    EXPECT_TRUE(w.rows()[0].channels.isEmpty());

    w.setFieldChoices(Window::Aux, {QStringLiteral("A"), QStringLiteral("B")});
    // Names and colours advance separately: the third field finds both names used and returns to
    // "A", but still gets a third colour.
    const struct {
        const char* name;
        const char* colour;
    } expected[] = {{"A", "#1f77b4"}, {"B", "#d62728"}, {"A", "#2ca02c"}};
    for (int i = 0; i < 3; ++i)
        w.addField();
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(w.rows()[0].channels[i].name, QLatin1String(expected[i].name));
        EXPECT_EQ(w.rows()[0].channels[i].colour.name(), QLatin1String(expected[i].colour));
        EXPECT_EQ(w.rows()[0].channels[i].source, int(Window::Aux));
    }
    // One request for each added field: adding B or the second A must not fetch the earlier curves
    // again.
    EXPECT_EQ(asked, 3);
    for (int i = 3; i < 12; ++i)
        w.addField();
    // Ten colours used: the eleventh and twelfth fields take palette[count mod 10].
    EXPECT_EQ(w.rows()[0].channels[10].colour.name(), QStringLiteral("#1f77b4"));
    EXPECT_EQ(w.rows()[0].channels[11].colour.name(), QStringLiteral("#d62728"));
    EXPECT_EQ(editors(w).size(), 12);

    // After a Core field, Add field adds Core even without Core choices.
    Window::Channel core = w.rows()[0].channels[0];
    core.source = Window::Core;
    core.name.clear();
    // Replaces the last of twelve fields instead of appending, so the field added next has index
    // 12, as graph(12) below expects.
    w.updateChannel(11, core, true);
    w.addField();
    EXPECT_EQ(w.rows()[0].channels.last().source, int(Window::Core));
    EXPECT_TRUE(w.rows()[0].channels.last().name.isEmpty());
    EXPECT_EQ(w.rowPlots()[0].plot->graph(12)->name(), QStringLiteral("Core (no channel)"));
}

TEST_F(LinePlotWindowTest, FieldEditorsFollowTheChoices)
{
    const QString stored =
        QStringLiteral(R"({"rows":[{"channels":[{"source":"aux","name":"Gone"},{"source":"core","name":"core:dem"}]}]})");
    store(stored);
    Window w;
    QStringList asked;
    w.setCurveProvider([&](const Window::Channel& c) {
        asked.append(c.name);
        return Window::Curve{{{1, 1}}, {}};
    });
    w.setFieldChoices(Window::Aux, {QStringLiteral("TxHeight"), QStringLiteral("MagTMI")});
    w.setFieldChoices(Window::Core, {QStringLiteral("core:easting"), QStringLiteral("core:dem")});
    QList<QFrame*> frames = editors(w);
    ASSERT_EQ(frames.size(), 2);
    auto* auxField = frames[0]->findChild<QComboBox*>(QStringLiteral("LinePlotFieldSelector"));
    // A stored field the line lacks stays selected, listed first and marked.
    EXPECT_EQ(auxField->currentText(), QStringLiteral("Gone"));
    EXPECT_EQ(auxField->currentIndex(), 0);
    EXPECT_EQ(auxField->itemData(0, Qt::ToolTipRole).toString(), QStringLiteral("Not available in the current project"));
    auto* coreField = frames[1]->findChild<QComboBox*>(QStringLiteral("LinePlotFieldSelector"));
    // The selector shows a display text, while the channel keeps the key: "core:dem" appears as
    // "DEM". Compare stored names with the key, not with currentText().
    EXPECT_EQ(coreField->currentText(), QStringLiteral("DEM"));
    EXPECT_EQ(coreField->itemText(0), QStringLiteral("Easting"));

    // An equal list leaves the editors (and an open combo) alone.
    w.setFieldChoices(Window::Aux, {QStringLiteral("TxHeight"), QStringLiteral("MagTMI")});
    // Compares pointers, so editors rebuilt with the same contents would fail.
    EXPECT_EQ(editors(w), frames);
    EXPECT_EQ(savedText(), stored);

    coreField->setCurrentIndex(0);
    EXPECT_EQ(w.rows()[0].channels[1].name, QStringLiteral("core:easting"));
    EXPECT_EQ(asked.last(), QStringLiteral("core:easting"));
    EXPECT_TRUE(savedText().contains(QStringLiteral("core:easting")));

    // A source without choices empties the name and the curve without asking the provider.
    auto* source = frames[0]->findChildren<QComboBox*>().first();
    // The source selector is found by being the first combo box in the frame; this guards against
    // a changed child order.
    ASSERT_NE(source, auxField);
    const qsizetype before = asked.size();
    // Items carry the enum value as data, so the lookup does not depend on their order in the
    // list.
    source->setCurrentIndex(source->findData(int(Window::Tau)));
    EXPECT_EQ(w.rows()[0].channels[0].source, int(Window::Tau));
    EXPECT_TRUE(w.rows()[0].channels[0].name.isEmpty());
    EXPECT_EQ(auxField->count(), 0);
    EXPECT_EQ(asked.size(), before);
    EXPECT_TRUE(w.rowPlots()[0].curves[0].points.isEmpty());
    source->setCurrentIndex(source->findData(int(Window::Aux)));
    // The old name was cleared by the switch to Tau, so returning to Aux picks the first choice
    // and not "Gone".
    EXPECT_EQ(w.rows()[0].channels[0].name, QStringLiteral("TxHeight"));

    // The colour dialog: Cancel changes nothing, a chosen colour is kept and saved.
    auto* colourButton = frames[1]->findChildren<QToolButton*>().at(1);
    // The button was picked by position, so its tooltip confirms that it is the colour button
    // before the test clicks it.
    ASSERT_EQ(colourButton->toolTip(), QStringLiteral("Line colour"));
    const QString beforeColour = savedText();
    const QColor original = w.rows()[0].channels[1].colour;
    // Must be called before the click: click() does not return while the modal dialog is open, so
    // the queued timer fires in the dialog's own event loop and closes it. An invalid colour
    // stands for Cancel.
    const auto answer = [](const QColor& colour) {
        QTimer::singleShot(0, [colour] {
            auto* dialog = qobject_cast<QColorDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            if (colour.isValid()) {
                dialog->setCurrentColor(colour);
                dialog->accept();
            } else {
                dialog->reject();
            }
        });
    };
    answer(QColor());
    colourButton->click();
    EXPECT_EQ(w.rows()[0].channels[1].colour, original);
    EXPECT_EQ(savedText(), beforeColour);
    answer(QColor(QStringLiteral("#8c564b")));
    colourButton->click();
    EXPECT_EQ(w.rows()[0].channels[1].colour.name(), QStringLiteral("#8c564b"));
    EXPECT_TRUE(savedText().contains(QStringLiteral("#8c564b")));
    EXPECT_TRUE(colourButton->styleSheet().contains(QStringLiteral("#8c564b")));

    // The second radio button is the right axis; checking it from code must save just as a user's
    // click would.
    frames[1]->findChildren<QRadioButton*>().at(1)->setChecked(true);
    EXPECT_TRUE(w.rows()[0].channels[1].rightAxis);
    EXPECT_TRUE(savedText().contains(QStringLiteral(R"("axis":"right")")));
}

TEST_F(LinePlotWindowTest, LineLabelAndLeftPanel)
{
    Window w;
    auto* label = w.findChild<QWidget*>(QStringLiteral("LinePlotLeftPanel"))->findChild<QLabel*>();
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), QStringLiteral("No line"));
    w.setLineLabel(QStringLiteral("  L1001  "));
    EXPECT_EQ(label->text(), QStringLiteral("L1001"));
    // Blank text is trimmed to nothing and so counts as no line.
    w.setLineLabel(QStringLiteral("   "));
    EXPECT_EQ(label->text(), QStringLiteral("No line"));

    EXPECT_TRUE(w.isLeftPanelVisible());
    // Ownership passes to the caller: the panel comes back without a parent, and a second call has
    // nothing left to give.
    QWidget* panel = w.takeLeftPanel();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->parent(), nullptr);
    EXPECT_FALSE(w.isLeftPanelVisible());
    EXPECT_EQ(w.takeLeftPanel(), nullptr);
    // The panel still edits this window.
    panel->findChild<QSpinBox*>(QStringLiteral("LinePlotRowCount"))->setValue(2);
    EXPECT_EQ(w.rows().size(), 2);
    // Nothing else owns the panel now, and it is deleted while the window it edits is still alive.
    delete panel;
}

}  // namespace
