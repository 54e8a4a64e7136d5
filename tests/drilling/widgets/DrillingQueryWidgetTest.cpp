/*
 * Checks the query page: which holes it lists, whether a hole can be inspected, and the collar,
 * samples and statistics shown for it. `Query` loads the given holes against a fixed set of
 * channels and builds the widget on that model. Typing in the search field or checking a channel
 * writes to the model's configuration, while the section scope works from ids handed to the
 * widget. The embedded log display table supplies the selected channel, which the statistics and
 * range buttons follow, so tests select a hole and a channel before reading those.
 */
#include "common/Screenshot.h"
#include "drilling/DrillingFixtures.h"
#include "drilling/DrillingModel.h"
#include "drilling/widgets/DrillingLogDisplayWidget.h"
#include "drilling/widgets/DrillingQueryWidget.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <QTableWidget>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using namespace core::drilling;

// A sample whose numeric value is NaN counts as null: it exists at its depth but holds no value.
constexpr double kNull = std::numeric_limits<double>::quiet_NaN();

Channel queryChannel(const QString& field, const QString& units, bool numeric = true)
{
    Channel c = drilltest::channel(field, numeric);
    c.units = units;
    return c;
}


// Position and depth are the same for every hole, so filter results depend only on the id and the
// logs.
Hole queryHole(const QString& id, QList<LogSeries> logs = {})
{
    Hole h;
    h.id = id;
    h.east = 1000.0;
    h.north = 2000.0;
    h.rl = 300.0;
    h.depth = 100.0;
    h.logs = std::move(logs);
    return h;
}

// Source 1 carries Cu (ppm), Lith (text) and Au (ppm, depth points at 0, 1, 2).
struct Query {
    // Declared before `widget`, so the widget is destroyed first.
    Model model;
    std::unique_ptr<ui::DrillingQueryWidget> widget;

    explicit Query(QList<Hole> holes)
    {
        Configuration c;
        // The collar file is source 0 and the log file source 1. The numbers at the start of each
        // LogSeries in the tests refer to this order: {1, 2, ...} is the third channel of the log
        // source, Au.
        c.sources = {drilltest::collarSource("/data/collars.csv"),
                     drilltest::intervalLogSource("/data/logs.csv", {queryChannel("Cu", "ppm"),
                                                                     queryChannel("Lith", "", false),
                                                                     queryChannel("Au", "ppm")})};
        LoadResult loaded;
        loaded.holes = std::move(holes);
        // Configuration and holes go in together, without reading a file, so the paths above need
        // not exist.
        model.applyLoadResult(c, loaded);
        widget = std::make_unique<ui::DrillingQueryWidget>(&model);
    }
    template<typename T>
    T* find(const char* name) const
    {
        // Returns nullptr when nothing matches; callers use the result unchecked, so a wrong name
        // crashes the test.
        return widget->findChild<T*>(QString::fromLatin1(name));
    }
    QStringList listed() const
    {
        QStringList ids;
        auto* list = find<QListWidget>("DrillingQueryHoles");
        for (int i = 0; i < list->count(); ++i)
            ids.append(list->item(i)->text());
        return ids;
    }
    // The label is found by its wording, not by an object name. The result is empty if no label
    // contains "loaded holes", so a change of that text fails the count checks.
    QString count() const
    {
        for (QLabel* label : widget->findChildren<QLabel*>())
            if (label->text().contains(QStringLiteral("loaded holes")))
                return label->text();
        return {};
    }
    ui::DrillingLogDisplayWidget* logDisplay() const { return widget->findChild<ui::DrillingLogDisplayWidget*>(); }
};

// Covers the ways a hole can relate to the Cu channel: DH1 and DH-1 have a value, DH10 has only a
// null, XDH1 has no logs, and PLAN1 is a designed hole without logs.
QList<Hole> filterHoles()
{
    const LogSeries cu{1, 0, {drilltest::logSample(0, 1, 5.0)}};
    const LogSeries cuNull{1, 0, {drilltest::logSample(0, 1, kNull)}};
    Hole planned = queryHole("PLAN1");
    planned.designed = true;
    return {queryHole("DH1", {cu}), queryHole("DH10", {cuNull}), queryHole("XDH1"), queryHole("DH-1", {cu}), planned};
}

}  // namespace

TEST(DrillingQueryWidget, HoleFiltersListAndFilterEveryView)
{
    Query q(filterHoles());
    // The list is sorted by id, not kept in load order: "DH-1" was added fourth and comes first.
    EXPECT_EQ(q.listed(), (QStringList{"DH-1", "DH1", "DH10", "PLAN1", "XDH1"}));
    EXPECT_EQ(q.count(), QStringLiteral("5 of 5 loaded holes"));

    auto* search = q.find<QLineEdit>("DrillingQuerySearch");
    auto* regex = q.find<QCheckBox>("DrillingQuerySearchRegex");
    struct Case {
        const char* text;
        bool regex;
        QStringList listed;
    };
    // Plain text matches anywhere and ignores case, so "dh1" finds XDH1 but not "DH-1". The
    // anchored regex keeps DH1 alone. "[" is not a valid regex, so it filters nothing and all five
    // stay listed.
    const Case cases[] = {
        {"dh1", false, {"DH1", "DH10", "XDH1"}},
        {"^DH1$", true, {"DH1"}},
        {"[", true, {"DH-1", "DH1", "DH10", "PLAN1", "XDH1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // The mode is set before the text, so the new text is never tried in the previous case's
        // mode.
        regex->setChecked(c.regex);
        search->setText(QString::fromLatin1(c.text));
        EXPECT_EQ(q.model.configuration().holeIdFilter, QString::fromLatin1(c.text));  // the views filter too
        EXPECT_EQ(q.listed(), c.listed);
    }
    // Still the state left by the last case, the invalid "[".
    EXPECT_TRUE(search->toolTip().startsWith(QStringLiteral("Invalid regex ignored: ")));
    EXPECT_TRUE(q.count().endsWith(QStringLiteral(" - invalid regex ignored")));

    // Nothing matches the id; a checked channel lists the holes with a value in it, and the
    // planned hole (no logs) drops out.
    regex->setChecked(false);
    search->setText(QStringLiteral("zzz"));
    auto* channels = q.find<QListWidget>("DrillingQueryDataChannels");
    ASSERT_EQ(channels->count(), 3);
    channels->item(0)->setCheckState(Qt::Checked);
    // The configuration stores the channel key, not the row or the field, so the filter does not
    // depend on the channel's position in a source.
    EXPECT_EQ(q.model.configuration().dataFilterChannels, QStringList{channelKey(queryChannel("Cu", "ppm"))});
    // DH10 is absent although it has a Cu sample: its only value is null, and a null does not
    // count as data.
    EXPECT_EQ(q.listed(), (QStringList{"DH-1", "DH1"}));

    // A checked channel whose source is gone stays listed, checked; unchecking drops it.
    Configuration c = q.model.configuration();
    // A key holds the lower-case name and the units, joined by a line break. No source has this
    // one, so its label is made from the name part.
    c.dataFilterChannels.append(QStringLiteral("zn\nppm"));
    q.model.setConfiguration(c);
    ASSERT_EQ(channels->count(), 4);
    EXPECT_EQ(channels->item(3)->text(), QStringLiteral("zn (unavailable)"));
    EXPECT_EQ(channels->item(3)->checkState(), Qt::Checked);
    // Without a source behind it, this row is the only place where the stale key can be removed.
    channels->item(3)->setCheckState(Qt::Unchecked);
    EXPECT_FALSE(q.model.configuration().dataFilterChannels.contains(QStringLiteral("zn\nppm")));
    q.find<QPushButton>("DrillingQueryClearDataFilter")->click();
    EXPECT_TRUE(q.model.configuration().dataFilterChannels.isEmpty());

    // Visible on sections before any section reported: nothing.
    search->clear();
    q.find<QComboBox>("DrillingQueryScope")->setCurrentIndex(1);
    EXPECT_TRUE(q.listed().isEmpty());
    EXPECT_EQ(q.count(), QStringLiteral("0 of 5 loaded holes"));
    // The ids arrive out of order and with DH10 twice; the list still shows each hole once,
    // sorted.
    q.widget->setVisibleSectionHoleIds({"DH10", "DH1", "DH10"});
    EXPECT_EQ(q.listed(), (QStringList{"DH1", "DH10"}));
}

TEST(DrillingQueryWidget, InspectingAHole)
{
    Query q(filterHoles());
    auto* search = q.find<QLineEdit>("DrillingQuerySearch");
    auto* status = q.find<QLabel>("DrillingQueryStatus");

    // Hidden only by the id filter: the filter empties and the hole is selected.
    search->setText(QStringLiteral("XDH"));
    // "XDH" leaves only XDH1 in the list, so DH10 cannot be selected until the id filter is
    // cleared.
    EXPECT_TRUE(q.widget->inspectHole(QStringLiteral("DH10")));
    EXPECT_TRUE(q.model.configuration().holeIdFilter.isEmpty());
    EXPECT_EQ(q.find<QListWidget>("DrillingQueryHoles")->currentItem()->text(), QStringLiteral("DH10"));

    // Hidden by the channel filter: everything stays and the reason is shown.
    q.find<QListWidget>("DrillingQueryDataChannels")->item(0)->setCheckState(Qt::Checked);
    // Taken after the channel was checked, so the comparison below shows that a refused inspection
    // leaves this filter, and everything else, as it was.
    const Configuration before = q.model.configuration();
    // XDH1 has no Cu value. Unlike the id filter, the channel filter is not cleared for the user:
    // the call returns false and explains itself.
    EXPECT_FALSE(q.widget->inspectHole(QStringLiteral("XDH1")));
    EXPECT_EQ(status->text(),
              QStringLiteral("Hole 'XDH1' is excluded by the data-channel filter. Clear the filter to inspect it."));
    EXPECT_EQ(q.model.configuration(), before);
    q.find<QPushButton>("DrillingQueryClearDataFilter")->click();

    EXPECT_FALSE(q.widget->inspectHole(QStringLiteral("GONE")));
    EXPECT_EQ(status->text(), QStringLiteral("Hole 'GONE' is no longer loaded."));

    // Not on the visible sections: the scope goes back to all holes.
    auto* scope = q.find<QComboBox>("DrillingQueryScope");
    q.widget->setVisibleSectionHoleIds({"DH1"});
    // Index 1 restricts the list to the holes on visible sections, here DH1 alone, so XDH1 is
    // hidden by the scope and by nothing else.
    scope->setCurrentIndex(1);
    EXPECT_TRUE(q.widget->inspectHole(QStringLiteral("XDH1")));
    EXPECT_EQ(scope->currentIndex(), 0);
    EXPECT_EQ(q.find<QListWidget>("DrillingQueryHoles")->currentItem()->text(), QStringLiteral("XDH1"));
}

TEST(DrillingQueryWidget, HoleDetailsSamplesAndStatistics)
{
    // Cu at intervals 0-1 and 0-2; Au at depth points 0, 1, 2 shares its rows with itself only.
    Hole dh1 = queryHole("DH1", {{1, 0, {drilltest::logSample(0, 1, 2.0), drilltest::logSample(0, 2, 8.0), drilltest::logSample(2, 3, -1.0)}},
                                {1, 1, {drilltest::logSample(0, 1, kNull, "BIF"), drilltest::logSample(1, 2, kNull, ""), drilltest::logSample(2, 3, kNull, "BIF")}},
                                {1, 2, {drilltest::logSample(0, 0, 0.5), drilltest::logSample(1, 1, 0.7), drilltest::logSample(2, 2, kNull)}}});
    // Two stations below the collar data, so the survey table is expected to have two rows.
    dh1.surveys = {{0.0, 45.0, 60.0}, {50.0, 50.0, 58.0}};
    // A second hole with a single Cu value of 20 makes the statistics over all holes differ from
    // those of DH1.
    Hole dh2 = queryHole("DH2", {{1, 0, {drilltest::logSample(0, 1, 20.0)}}});
    Query q({dh1, dh2});
    q.widget->resize(1200, 800);
    ASSERT_TRUE(q.widget->inspectHole(QStringLiteral("DH1")));

    EXPECT_TRUE(q.find<QPlainTextEdit>("DrillingQueryCollar")->toPlainText().startsWith(
        QStringLiteral("DH1  |  East 1000, North 2000\nRL 300 m (file NULL); depth 100 m")));
    EXPECT_EQ(q.find<QTableWidget>("DrillingQuerySurveys")->rowCount(), 2);

    // Rows: 0-0, 0-1 (Cu, Lith), 0-2 (Cu), 1-1, 1-2 (Lith), 2-2, 2-3 (Cu, Lith).
    QAbstractItemModel* samples = q.find<QTableView>("DrillingQuerySamples")->model();
    // From and To come first, then one column for each channel in source order: Cu is 2, Lith 3
    // and Au 4.
    ASSERT_EQ(samples->columnCount(), 5);
    // Samples share a row only when both From and To agree. 0-1 appears once for Cu and Lith,
    // while 0-2 is a row of its own although it starts at the same depth. Rows are ordered by
    // From, then To.
    ASSERT_EQ(samples->rowCount(), 7);
    auto cell = [&](int row, int column) { return samples->index(row, column).data().toString(); };
    EXPECT_EQ(cell(0, 4), QStringLiteral("0.5"));
    EXPECT_EQ(cell(1, 2), QStringLiteral("2"));
    EXPECT_EQ(cell(1, 3), QStringLiteral("BIF"));
    // A null variant means that Au has no sample for 0-1. That differs from the text "NULL", which
    // marks a sample that exists without a value.
    EXPECT_TRUE(samples->index(1, 4).data().isNull());
    EXPECT_EQ(cell(2, 1), QStringLiteral("2"));
    // Row 4 is 1-2, where the Lith code is an empty string; for a text channel that is the null
    // value.
    EXPECT_EQ(cell(4, 3), QStringLiteral("NULL"));
    // Row 5 is the depth point 2-2, where Au was given NaN.
    EXPECT_EQ(cell(5, 4), QStringLiteral("NULL"));
    EXPECT_EQ(samples->headerData(2, Qt::Horizontal).toString(), QStringLiteral("Cu [ppm]"));

    // Statistics of the selected numeric channel, for the hole and for all holes.
    auto* statistics = q.find<QLabel>("DrillingQueryStatistics");
    q.logDisplay()->selectChannel(channelKey(queryChannel("Cu", "ppm")));
    // DH1 has Cu values 2, 8 and -1: three values, one of them not positive, so the raw range
    // starts at -1 and the positive range at 2. DH2 adds 20, which raises the count to 4 and both
    // upper ends to 20.
    EXPECT_EQ(statistics->text(),
              QStringLiteral("Cu - Hole: 3 values, 0 nulls, 1 non-positive; raw -1 to 8; positive 2 to 8\n"
                             "All sources/holes: 4 values, 0 nulls, 1 non-positive; raw -1 to 20; positive 2 to 20"));
    // Copies the raw range of all holes, -1 to 20, into the selected row and switches its manual
    // range on. The values land in the display table first; Apply is not pressed here.
    q.find<QPushButton>("DrillingQuerySharedRange")->click();
    const Channel* cu = q.logDisplay()->selectedChannel();
    ASSERT_NE(cu, nullptr);
    auto* display = q.logDisplay()->findChild<QTableWidget*>(QStringLiteral("DrillingLogDisplay"));
    const int row = display->currentRow();
    EXPECT_EQ(display->item(row, 7)->text(), QStringLiteral("-1"));
    EXPECT_EQ(display->item(row, 8)->text(), QStringLiteral("20"));
    EXPECT_EQ(display->item(row, 6)->checkState(), Qt::Checked);

    // Clicking a depth header selects nothing; a channel header selects its channel.
    auto* header = q.find<QTableView>("DrillingQuerySamples")->horizontalHeader();
    // The signal is emitted directly instead of simulating a mouse click. Section 0 is From, which
    // has no channel behind it, so Cu stays selected.
    emit header->sectionClicked(0);
    EXPECT_EQ(q.logDisplay()->selectedChannelKey(), channelKey(queryChannel("Cu", "ppm")));
    emit header->sectionClicked(3);
    EXPECT_EQ(q.logDisplay()->selectedChannelKey(), channelKey(queryChannel("Lith", "", false)));

    // A text channel: no range buttons, counts for the current hole.
    EXPECT_FALSE(q.find<QPushButton>("DrillingQueryHoleRange")->isEnabled());
    EXPECT_FALSE(q.find<QPushButton>("DrillingQuerySharedRange")->isEnabled());
    // The codes are "BIF", "" and "BIF": three samples, one of them null, and one distinct code,
    // since the null is not counted as a code.
    EXPECT_EQ(statistics->text(), QStringLiteral("Lith - selected hole: 3 samples, 1 distinct codes, 1 nulls."));
    testsupport::saveScreenshot(q.widget.get(), "drilling-query");

    // A log scale over values that are not all positive, and a constant channel: no limits.
    emit header->sectionClicked(2);
    display->item(display->currentRow(), 4)->setCheckState(Qt::Checked);
    // N1 has only negative Cu values and C1 the same Au value twice, so neither offers a usable
    // pair of limits, each for its own reason.
    Query negative({queryHole("N1", {{1, 0, {drilltest::logSample(0, 1, -3.0), drilltest::logSample(1, 2, -1.0)}}}),
                    queryHole("C1", {{1, 2, {drilltest::logSample(0, 1, 4.0), drilltest::logSample(1, 2, 4.0)}}})});
    ASSERT_TRUE(negative.widget->inspectHole(QStringLiteral("N1")));
    negative.logDisplay()->selectChannel(channelKey(queryChannel("Cu", "ppm")));
    auto* negativeDisplay = negative.logDisplay()->findChild<QTableWidget*>(QStringLiteral("DrillingLogDisplay"));
    // With the log box checked, only positive values can serve as limits, and N1 has none. On a
    // linear scale -3 to -1 would be a proper range.
    negativeDisplay->item(negativeDisplay->currentRow(), 4)->setCheckState(Qt::Checked);
    negative.find<QPushButton>("DrillingQueryHoleRange")->click();
    const QString none = QStringLiteral("No distinct valid limits; log10 requires positive values. Use automatic "
                                        "scaling for a constant channel.");
    EXPECT_EQ(negative.find<QLabel>("DrillingQueryStatus")->text(), none);
    ASSERT_TRUE(negative.widget->inspectHole(QStringLiteral("C1")));
    // Au in C1 is 4 in both samples. Minimum and maximum coincide, which leaves no range even
    // without a log scale.
    negative.logDisplay()->selectChannel(channelKey(queryChannel("Au", "ppm")));
    negative.find<QPushButton>("DrillingQueryHoleRange")->click();
    EXPECT_EQ(negative.find<QLabel>("DrillingQueryStatus")->text(), none);
}
