/*
 * Drives the grid chooser the way a user does, through its filter box, lists and buttons, and
 * compares what the lists and titles show with what selectedGrids() returns. The widget's parts
 * are found by object name and its titles by their first words; list contents are read back as
 * text or as paths. GridFolders lays out a small tree of empty files for the tests that need real
 * paths, while the screenshot test works from path strings alone. Where selectionChanged is
 * counted, the spy's place before or after the first load decides whether that load's own signal
 * is included.
 */
#include "../QtPrinters.h"

#include "common/Screenshot.h"
#include "ui/common/widgets/GridSelectionWidget.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Borrowed pointers to children of the widget under test; they last only as long as that widget.
struct GridParts {
    QLineEdit* filter;
    QListWidget* available;
    QListWidget* chosen;
    QLabel* availableTitle;
    QLabel* chosenTitle;
};

// Matches by prefix because the titles end in counts that change, as in "Available grids (3
// shown)". The first match wins; nullptr means no label fits.
QLabel* labelStartingWith(QWidget& widget, const QString& start)
{
    for (QLabel* label : widget.findChildren<QLabel*>()) {
        if (label->text().startsWith(start))
            return label;
    }
    return nullptr;
}

// The GridFolders tests call this once, before loading any grids, and keep the result. That relies
// on the widget refilling its lists and titles instead of replacing them.
GridParts partsOf(ui::GridSelectionWidget& widget)
{
    return {widget.findChild<QLineEdit*>(QStringLiteral("gridSelectionFilter")),
            widget.findChild<QListWidget*>(QStringLiteral("gridSelectionAvailable")),
            widget.findChild<QListWidget*>(QStringLiteral("gridSelectionChosen")),
            labelStartingWith(widget, QStringLiteral("Available grids")),
            labelStartingWith(widget, QStringLiteral("Selected grids"))};
}

// Reads the full path from Qt::UserRole, since the visible text is the bare file name and the two
// "tmi.grd" files would look alike.
QStringList paths(const QListWidget* list)
{
    QStringList result;
    for (int i = 0; i < list->count(); ++i)
        result << list->item(i)->data(Qt::UserRole).toString();
    return result;
}

QPushButton* button(ui::GridSelectionWidget& widget, const char* objectName)
{
    return widget.findChild<QPushButton*>(QLatin1StringView(objectName));
}

// Grids in two folders of a temporary survey folder; both folders hold a "tmi.grd".
class GridFolders : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // The working folder is reported with symbolic links resolved, so root has to be resolved
        // as well. Otherwise a relative "dem.grd" would not equal path("grids/dem.grd") where the
        // temporary folder is reached through a link.
        root = QDir(dir.path()).canonicalPath();
        for (const char* sub : {"grids", "grids/MAG_final"})
            ASSERT_TRUE(QDir().mkpath(root + u'/' + QLatin1StringView(sub)));
        for (const char* file : {"grids/tmi.grd", "grids/dem.grd", "grids/cond_50m.ers",
                                 "grids/MAG_final/tmi.grd", "grids/MAG_final/rtp.grd"}) {
            // Opening for writing is enough to create the file; it stays empty and closes at the
            // end of the round.
            QFile f(root + u'/' + QLatin1StringView(file));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        }
    }

    QString path(const char* relative) const { return root + u'/' + QLatin1StringView(relative); }
    QStringList allGrids() const
    {
        // Not in name order, so a sorted result must come from the widget.
        return {path("grids/tmi.grd"), path("grids/dem.grd"), path("grids/cond_50m.ers"),
                path("grids/MAG_final/tmi.grd"), path("grids/MAG_final/rtp.grd")};
    }

    QTemporaryDir dir;
    QString root;
};

TEST_F(GridFolders, ListsEachFileOnceByName)
{
    ui::GridSelectionWidget widget;
    const GridParts parts = partsOf(widget);
    QSignalSpy spy(&widget, &ui::GridSelectionWidget::selectionChanged);
    const QString previous = QDir::currentPath();
    // The working folder belongs to the whole process, so it is put back straight after the load
    // that needs it for the relative names.
    ASSERT_TRUE(QDir::setCurrent(path("grids")));
    // Six entries come down to four files: dem.grd is given twice and the blank one is dropped.
    // With tmi.grd preselected, three stay available. DEM.grd and nothere.grd match no listed grid
    // and select nothing.
    widget.setAvailableGrids({"dem.grd", path("grids/dem.grd"), "  ", path("grids/tmi.grd"),
                              path("grids/MAG_final/tmi.grd"), path("grids/cond_50m.ers")},
                             {"tmi.grd", path("grids/DEM.grd"), path("grids/nothere.grd")});
    QDir::setCurrent(previous);
    EXPECT_EQ(spy.size(), 1);

    QStringList names;
    for (int i = 0; i < parts.available->count(); ++i)
        names << parts.available->item(i)->text();
    EXPECT_EQ(names, QStringList({"cond_50m.ers", "dem.grd", "tmi.grd"}));
    // The relative "tmi.grd" preselected the one in the working folder; the other shares the name
    // and is told apart by its tooltip.
    EXPECT_EQ(widget.selectedGrids(), QStringList(path("grids/tmi.grd")));
    ASSERT_EQ(parts.chosen->count(), 1);
    EXPECT_EQ(parts.chosen->item(0)->text(), QStringLiteral("tmi.grd"));
    EXPECT_EQ(parts.available->item(2)->toolTip(), QDir::toNativeSeparators(path("grids/MAG_final/tmi.grd")));
    EXPECT_EQ(parts.availableTitle->text(), QStringLiteral("Available grids (3 shown)"));
    EXPECT_EQ(parts.chosenTitle->text(), QStringLiteral("Selected grids (1 total, 1 shown)"));
}

TEST_F(GridFolders, FilterMatchesTheWholePathIgnoringCase)
{
    ui::GridSelectionWidget widget;
    const GridParts parts = partsOf(widget);
    widget.setAvailableGrids(allGrids(), {path("grids/dem.grd")});
    // Created after the load, so the load's own signal is not counted.
    QSignalSpy spy(&widget, &ui::GridSelectionWidget::selectionChanged);

    // With dem.grd chosen, four grids stay available. ".GRD" leaves out cond_50m.ers and gives 3
    // and 1; " mag_FINAL " is trimmed and matches the folder name, giving 2 and 0. "*.grd" finds
    // nothing because the star is taken literally.
    const struct {
        const char* filter;
        int available;
        int chosen;
    } cases[] = {
        {".GRD", 3, 1},
        {" mag_FINAL ", 2, 0},
        {"RTP.grd", 1, 0},
        {"*.grd", 0, 0},
        {"", 4, 1},
    };
    for (const auto& c : cases) {
        parts.filter->setText(QString::fromLatin1(c.filter));
        EXPECT_EQ(parts.available->count(), c.available) << c.filter;
        EXPECT_EQ(parts.chosen->count(), c.chosen) << c.filter;
    }
    EXPECT_EQ(spy.size(), 0);  // filtering alone never changes the selection
}

TEST_F(GridFolders, AllAndClearActOnShownGrids)
{
    ui::GridSelectionWidget widget;
    const GridParts parts = partsOf(widget);
    widget.setAvailableGrids(allGrids(), {path("grids/dem.grd")});
    QSignalSpy spy(&widget, &ui::GridSelectionWidget::selectionChanged);

    parts.filter->setText(QStringLiteral("mag_final"));
    // Takes the two grids the filter shows. Together with dem.grd, chosen earlier and hidden by
    // the filter, that makes 3 in total and 2 shown.
    button(widget, "gridSelectionAll")->click();
    EXPECT_EQ(parts.chosenTitle->text(), QStringLiteral("Selected grids (3 total, 2 shown)"));
    EXPECT_EQ(parts.availableTitle->text(), QStringLiteral("Available grids (0 shown)"));
    // By file name, not in the order chosen.
    EXPECT_EQ(widget.selectedGrids(),
              QStringList({path("grids/dem.grd"), path("grids/MAG_final/rtp.grd"), path("grids/MAG_final/tmi.grd")}));

    // Clears the two shown grids only; dem.grd survives because the filter hides it.
    button(widget, "gridSelectionClear")->click();
    EXPECT_EQ(widget.selectedGrids(), QStringList(path("grids/dem.grd")));
    parts.filter->clear();
    EXPECT_EQ(paths(parts.chosen), QStringList(path("grids/dem.grd")));
    // One signal for each button click; setting and clearing the filter add none.
    EXPECT_EQ(spy.size(), 2);

    // Moves by highlighted items; nothing highlighted still signals.
    parts.available->item(0)->setSelected(true);
    // Read before the click, which moves this item out of the available list.
    const QString first = paths(parts.available).first();
    button(widget, "gridSelectionAdd")->click();
    EXPECT_TRUE(widget.selectedGrids().contains(first));
    parts.chosen->clearSelection();
    button(widget, "gridSelectionRemove")->click();
    EXPECT_EQ(widget.selectedGrids().size(), 2);
    EXPECT_EQ(spy.size(), 4);

    button(widget, "gridSelectionClear")->click();
    EXPECT_TRUE(widget.selectedGrids().isEmpty());
}

TEST(GridSelectionWidget, Picture)
{
    const QString grids = QStringLiteral("/projects/Musgrave/grids");
    const QString processed = QStringLiteral("/projects/Musgrave/grids/mag_processed");
    const QStringList files = {
        grids + "/tmi.ers",           grids + "/dem_srtm.ers",        grids + "/cond_0-5m.ers",
        grids + "/cond_20-30m.ers",   grids + "/doi.ers",             grids + "/mag_1vd.ers",
        grids + "/radiometrics_k.ers", processed + "/tmi.ers",        processed + "/rtp.ers",
        processed + "/as.ers",        processed + "/tilt.ers",        processed + "/mag_tmi_upcont500.ers",
    };
    ui::GridSelectionWidget widget;
    widget.setAvailableGrids(files, {grids + "/tmi.ers", processed + "/rtp.ers", grids + "/doi.ers"});
    // Matches folder names too: of the three chosen grids only rtp.ers lies under mag_processed,
    // hence 1 shown of 3.
    partsOf(widget).filter->setText(QStringLiteral("mag"));
    widget.resize(620, 360);
    widget.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&widget));
    EXPECT_EQ(partsOf(widget).chosenTitle->text(), QStringLiteral("Selected grids (3 total, 1 shown)"));
    testsupport::saveScreenshot(&widget, QStringLiteral("grid_selection"));
}

}  // namespace
