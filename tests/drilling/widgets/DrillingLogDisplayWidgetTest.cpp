/*
 * Checks the table in which channels from several log sources are restyled together. `Widget`
 * gives the model one loaded hole, builds the display on it and exposes the table and the status
 * label. The tests then edit cells, press Apply and compare the model's configuration with what it
 * was before. Edits stay in the table until Apply, which either writes each row back to the
 * channels sharing its key or refuses and says why in the status label. The last test covers
 * sources whose saved styles disagree and a model destroyed before its widget.
 */
#include "common/Screenshot.h"
#include "drilling/DrillingFixtures.h"
#include "drilling/DrillingModel.h"
#include "drilling/widgets/DrillingLogDisplayWidget.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableWidget>
#include <gtest/gtest.h>

namespace {

using namespace core::drilling;

// `field` is the column in the file and `name` the shown name; an empty `field` uses the name for
// both. The Cu in % passes CuPct because its source already has a Cu in ppm.
Channel named(const QString& name, const QString& units, bool numeric = true, const QString& field = {})
{
    Channel c = drilltest::channel(field.isEmpty() ? name : field, numeric);
    c.name = name;
    c.units = units;
    return c;
}

// Two log sources: Cu in ppm in both (differently written), Au in g/t and a text Lith in the
// first, Cu in % and a disabled Zn in the second.
Configuration twoSources()
{
    Configuration c;
    // " cu" in ppm and "Cu" in ppm end up under one key, so letter case and outer spaces do not
    // count. Units do: "Cu" in % gets a row of its own.
    c.sources = {drilltest::collarSource("/data/collars.csv"),
                 drilltest::intervalLogSource("/data/assays-a.csv",
                                              {named("Cu", "ppm"), named("Au", "g/t"), named("Lith", "", false)}),
                 drilltest::intervalLogSource("/data/assays-b.csv", {named(" cu", "ppm"), named("Cu", "%", true, "CuPct"),
                                                                     named("Zn", "ppm")})};
    c.sources[2].channels[2].enabled = false;
    return c;
}

struct Widget {
    // Declared before `widget`, so it is destroyed after it and the widget never outlives its
    // model in this fixture.
    Model model;
    std::unique_ptr<ui::DrillingLogDisplayWidget> widget;
    QTableWidget* table = nullptr;
    QLabel* status = nullptr;

    explicit Widget(const Configuration& configuration)
    {
        LoadResult loaded;
        Hole h;
        h.id = "DH1";
        h.depth = 100.0;
        loaded.holes = {h};
        // The load result goes in before the widget is built, so the constructor already finds the
        // channels to make rows from.
        model.applyLoadResult(configuration, loaded);
        widget = std::make_unique<ui::DrillingLogDisplayWidget>(&model);
        table = widget->findChild<QTableWidget*>(QStringLiteral("DrillingLogDisplay"));
        status = widget->findChild<QLabel*>(QStringLiteral("DrillingLogDisplayStatus"));
    }
    int rowOf(const QString& text) const
    {
        // Rows are found by their label, units included, so the tests do not depend on the row
        // order. A label that is absent gives -1.
        for (int r = 0; r < table->rowCount(); ++r)
            if (table->item(r, 0)->text() == text)
                return r;
        return -1;
    }
    // The cast is unchecked, so the column has to be one that holds a combo box; the tests pass 2
    // and 3.
    QComboBox* combo(int row, int column) const { return static_cast<QComboBox*>(table->cellWidget(row, column)); }
    void apply() { widget->findChild<QPushButton*>(QStringLiteral("DrillingApplyLogDisplay"))->click(); }
};

}  // namespace

TEST(DrillingLogDisplayWidget, OneRowPerChannelKeyAcrossSources)
{
    Widget w(twoSources());
    ASSERT_EQ(w.table->rowCount(), 4);  // Cu [ppm], Au [g/t], Lith, Cu [%]; Zn is disabled
    const int cu = w.rowOf("Cu [ppm]");
    ASSERT_GE(cu, 0);
    EXPECT_GE(w.rowOf("Cu [%]"), 0);
    const QString tip = w.table->item(cu, 0)->toolTip();
    EXPECT_TRUE(tip.contains("/data/assays-a.csv") && tip.contains("/data/assays-b.csv")) << tip.toStdString();

    // A text channel: colour bars only; its scale cells are fixed, Invert is not.
    const int lith = w.rowOf("Lith");
    // Column 2 chooses between colour bars and a line. Text can only be drawn as bars, hence one
    // entry here against two for Au.
    EXPECT_EQ(w.combo(lith, 2)->count(), 1);
    EXPECT_EQ(w.combo(w.rowOf("Au [g/t]"), 2)->count(), 2);
    for (const int column : {4, 6, 7, 8})
        EXPECT_EQ(w.table->item(lith, column)->flags(), Qt::NoItemFlags) << column;
    EXPECT_TRUE(w.table->item(lith, 5)->flags() & Qt::ItemIsUserCheckable);

    // Apply restyles both Cu ppm channels, keeps the loaded holes and leaves Zn alone.
    const LoadResult before = w.model.loadResult();
    w.widget->selectChannel(core::drilling::channelKey(named("Cu", "ppm")));
    // Index 2 in column 3 is the right side. With the colour bars left as they are in column 2,
    // the two together make RightColour.
    w.combo(cu, 3)->setCurrentIndex(2);
    // Typed once in the shared row, the width has to reach the Cu ppm channel of both log sources.
    w.table->item(cu, 9)->setText("12.5");
    w.apply();
    const Configuration& after = w.model.configuration();
    EXPECT_EQ(after.sources[1].channels[0].style, ChannelStyle::RightColour);
    EXPECT_EQ(after.sources[2].channels[0].style, ChannelStyle::RightColour);
    EXPECT_EQ(after.sources[2].channels[0].width, 12.5);
    EXPECT_EQ(after.sources[2].channels[1].width, 8.0);  // Cu in % is another channel
    // Zn is disabled and has no row, so Apply must leave all its fields alone; a freshly built
    // configuration serves as the reference.
    EXPECT_EQ(after.sources[2].channels[2], twoSources().sources[2].channels[2]);
    EXPECT_EQ(w.model.holes().size(), 1);
    EXPECT_EQ(w.model.loadResult().holes.size(), before.holes.size());
    EXPECT_EQ(w.status->text(),
              QStringLiteral("Shared channel display updated for all sources and holes without reloading."));
    EXPECT_FALSE(w.status->isHidden());
    EXPECT_EQ(w.widget->selectedChannelKey(), core::drilling::channelKey(named("Cu", "ppm")));
}

TEST(DrillingLogDisplayWidget, RefusedAppliesChangeNothing)
{
    const QString finite = "Minimum, maximum, metre width and border pixel width must be finite numbers.";
    struct Case {
        const char* name;
        std::function<void(Widget&)> edit;
        QString status;  // a prefix
    };
    const Case cases[] = {
        {"line on the trace",
         [](Widget& w) { w.combo(w.rowOf("Au [g/t]"), 2)->setCurrentIndex(1); },
         "Choose Left or Right for a line."},
        {"letters", [](Widget& w) { w.table->item(w.rowOf("Au [g/t]"), 7)->setText("abc"); }, finite},
        {"infinite", [](Widget& w) { w.table->item(w.rowOf("Au [g/t]"), 8)->setText("inf"); }, finite},
        {"empty manual range",
         [](Widget& w) {
             const int r = w.rowOf("Au [g/t]");
             // The label cell keeps the channel key under Qt::UserRole. Manual limits go to the
             // current row, so the channel has to be selected first.
             w.widget->selectChannel(w.table->item(r, 0)->data(Qt::UserRole).toString());
             // Both limits are finite and pass the number check. The refusal comes from the range
             // 5 to 5 being empty, hence the other message.
             w.widget->setManualLimits(5.0, 5.0);
         },
         "Could not apply display: "},
        {"log of zero",
         [](Widget& w) {
             const int r = w.rowOf("Au [g/t]");
             w.table->item(r, 4)->setCheckState(Qt::Checked);
             w.table->item(r, 6)->setCheckState(Qt::Checked);
             // Zero has no logarithm. The value counts because the log box (column 4) and the
             // manual range box (column 6) are both checked above.
             w.table->item(r, 7)->setText("0");
         },
         "Could not apply display: "},
        {"thin border", [](Widget& w) { w.table->item(w.rowOf("Lith"), 12)->setText("0.2"); },
         "Could not apply display: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own model and widget, so a refused edit cannot leak into the next
        // case.
        Widget w(twoSources());
        const Configuration before = w.model.configuration();
        // The spy starts before the edit, so a count of 0 covers typing in the cells as well as
        // the refused Apply.
        QSignalSpy changes(&w.model, &Model::changed);
        c.edit(w);
        w.apply();
        EXPECT_TRUE(w.status->text().startsWith(c.status)) << w.status->text().toStdString();
        EXPECT_EQ(changes.count(), 0);
        EXPECT_EQ(w.model.configuration(), before);
    }
}

TEST(DrillingLogDisplayWidget, MixedStylesNoticeAndModelLifetime)
{
    Configuration mixed = twoSources();
    // The other Cu ppm channel keeps the default width of 8, so one key now has two saved styles.
    mixed.sources[2].channels[0].width = 20.0;
    Widget w(mixed);
    EXPECT_FALSE(w.status->isHidden());
    EXPECT_TRUE(w.status->text().startsWith("Matching sources have different saved styles."));
    EXPECT_EQ(w.table->item(w.rowOf("Cu [ppm]"), 9)->text(), QStringLiteral("8"));  // the first source's
    w.widget->resize(1150, w.widget->sizeHint().height());
    testsupport::saveScreenshot(w.widget.get(), "drilling-log-display");
    // Nothing was edited, yet Apply writes the displayed 8 to both sources: the second source's 20
    // is replaced and the notice goes away.
    w.apply();
    EXPECT_EQ(w.model.configuration().sources[2].channels[0].width, 8.0);
    EXPECT_FALSE(w.status->text().startsWith("Matching"));

    // No rows: Apply still succeeds; limits without a current row change nothing.
    auto none = std::make_unique<Model>();
    ui::DrillingLogDisplayWidget empty(none.get());
    empty.setManualLimits(1.0, 2.0);
    QSignalSpy changes(none.get(), &Model::changed);
    empty.findChild<QPushButton*>(QStringLiteral("DrillingApplyLogDisplay"))->click();
    // An Apply with no rows still sets the configuration and announces it once.
    EXPECT_EQ(changes.count(), 1);
    // `empty` is still alive here, so it has to notice the model's destruction and disable itself.
    none.reset();
    EXPECT_FALSE(empty.isEnabled());

    // The model gone: rows removed, the widget disabled.
    auto owned = std::make_unique<Model>();
    owned->setConfiguration(twoSources());
    ui::DrillingLogDisplayWidget widget(owned.get());
    auto* table = widget.findChild<QTableWidget*>(QStringLiteral("DrillingLogDisplay"));
    EXPECT_EQ(table->rowCount(), 4);
    owned.reset();
    EXPECT_EQ(table->rowCount(), 0);
    EXPECT_FALSE(widget.isEnabled());
    EXPECT_EQ(widget.selectedChannel(), nullptr);
}
