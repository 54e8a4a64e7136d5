/*
 * Drives a widget that moves channels between a list of available ones and a table of selected
 * ones. The tests find its parts by type and visible text, then act through its public methods,
 * its buttons or mouse events. Both sides are compared by channel key, since the text on show may
 * be a friendlier label. Three category boxes limit what the available list offers, and a signal
 * reports changes. The last test fills the widget with field names from a data definition file and
 * saves a picture.
 */
#include "../QtPrinters.h"

#include "common/Screenshot.h"
#include "common/TestSupport.h"
#include "datareaders/Gdf2Definition.h"
#include "ui/common/widgets/ChannelSelectionWidget.h"
#include "ui/common/widgets/ItemKeys.h"

#include <QCheckBox>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTest>
#include <gtest/gtest.h>
#include "common/ListTexts.h"

namespace {

// The widget owns all of these, so the pointers are good only while it lives.
struct ChannelParts {
    QListWidget* available;
    QTableWidget* table;
    QCheckBox* core;
    QCheckBox* aux;
    QCheckBox* digitised;
};

// Returns null if no box has exactly this text. BuildsWithItsTexts checks the three category
// boxes, and other tests use them directly.
QCheckBox* box(ui::ChannelSelectionWidget& widget, const QString& text)
{
    for (QCheckBox* b : widget.findChildren<QCheckBox*>()) {
        if (b->text() == text)
            return b;
    }
    return nullptr;
}

QPushButton* button(ui::ChannelSelectionWidget& widget, const QString& text)
{
    for (QPushButton* b : widget.findChildren<QPushButton*>()) {
        if (b->text() == text)
            return b;
    }
    return nullptr;
}

// Matches only the start, because the count label ends in a number that changes.
QLabel* labelStartingWith(ui::ChannelSelectionWidget& widget, const QString& start)
{
    for (QLabel* label : widget.findChildren<QLabel*>()) {
        if (label->text().startsWith(start))
            return label;
    }
    return nullptr;
}

// The list is found by type alone, so this relies on the widget having one QListWidget, or on the
// wanted one being found first.
ChannelParts partsOf(ui::ChannelSelectionWidget& widget)
{
    return {widget.findChild<QListWidget*>(), widget.selectedTable(), box(widget, "Core"),
            box(widget, "Aux"), box(widget, "Digitised")};
}

using testsupport::texts;

// Gives the keys and not the shown texts, in the order of the list. For the labels use texts.
QStringList keys(const QListWidget* list)
{
    QStringList result;
    for (int i = 0; i < list->count(); ++i)
        result << ui::itemIdentifier(list->item(i));
    return result;
}

// Selects exactly the given keys. Items with other keys are deselected, and keys that aren't in
// the list are ignored.
void highlight(QListWidget* list, const QStringList& itemKeys)
{
    list->clearSelection();
    for (int i = 0; i < list->count(); ++i)
        list->item(i)->setSelected(itemKeys.contains(ui::itemIdentifier(list->item(i))));
}

TEST(ChannelSelectionWidget, BuildsWithItsTexts)
{
    ui::ChannelSelectionWidget widget;
    const ChannelParts parts = partsOf(widget);
    ASSERT_TRUE(parts.available && parts.table && parts.core && parts.aux && parts.digitised);
    EXPECT_EQ(parts.table->columnCount(), 1);
    EXPECT_EQ(parts.table->horizontalHeaderItem(0)->text(), QStringLiteral("Channel"));
    EXPECT_TRUE(parts.table->verticalHeader()->isHidden());
    ASSERT_TRUE(labelStartingWith(widget, "Selected channels"));
    EXPECT_EQ(labelStartingWith(widget, "Selected channels")->text(), QStringLiteral("Selected channels: 0"));
    EXPECT_TRUE(parts.core->isChecked() && parts.aux->isChecked() && parts.digitised->isChecked());
    // The filter row is the direct parent of the category boxes, so moving them into a nested
    // widget would break this.
    EXPECT_EQ(widget.categoryFilterRow(), parts.core->parentWidget());
    for (const char* text : {"Add >>", "<< Remove", "Select All", "Clear"})
        EXPECT_TRUE(button(widget, text)) << text;

    // Headers passed to the constructor replace the single "Channel" column.
    ui::ChannelSelectionWidget jobs({"Channel", "Expected file", "Status"});
    EXPECT_EQ(jobs.selectedTable()->columnCount(), 3);
    EXPECT_EQ(jobs.selectedTable()->horizontalHeaderItem(2)->text(), QStringLiteral("Status"));
}

TEST(ChannelSelectionWidget, CategoriesHideAvailableChannels)
{
    ui::ChannelSelectionWidget widget;
    const ChannelParts parts = partsOf(widget);
    QSignalSpy spy(&widget, &ui::ChannelSelectionWidget::selectionChanged);
    // Covers the odd cases too: "a" comes twice, "nocat" has no category, and "other" has a number
    // that none of the boxes stands for.
    widget.setAvailableChannels({"b", "a", "a", "aux1", "dig1", "nocat", "other"},
                                {{"a", 0}, {"b", 0}, {"aux1", 1}, {"dig1", 2}, {"other", 7}});
    // Filling the available list doesn't count as a change of selection.
    EXPECT_EQ(spy.size(), 0);
    EXPECT_EQ(keys(parts.available), QStringList({"a", "aux1", "b", "dig1", "nocat", "other"}));

    // "nocat" goes away with Core, so a channel without a category is treated as category 0.
    // "other" stays whichever box is off.
    const struct {
        QCheckBox* box;
        QStringList shown;
    } cases[] = {
        {parts.aux, {"a", "b", "dig1", "nocat", "other"}},
        {parts.digitised, {"a", "aux1", "b", "nocat", "other"}},
        {parts.core, {"aux1", "dig1", "other"}},
    };
    for (const auto& c : cases) {
        c.box->setChecked(false);
        EXPECT_EQ(keys(parts.available), c.shown) << c.box->text().toStdString();
        c.box->setChecked(true);
        EXPECT_EQ(parts.available->count(), 6);
    }
    // Three boxes, each switched off and on again, give one signal per switch.
    EXPECT_EQ(spy.size(), 6);
}

TEST(ChannelSelectionWidget, ShowsLabelsButKeepsAndSortsKeys)
{
    ui::ChannelSelectionWidget widget;
    const ChannelParts parts = partsOf(widget);
    const QStringList names = {"Tau", "rho", "core:station"};
    widget.setAvailableChannels(names, {});

    // Ordered by key, whatever the locale; the labels alone would order otherwise.
    const auto byLocale = [](QStringList list) {
        std::sort(list.begin(), list.end(),
                  [](const QString& a, const QString& b) { return QString::localeAwareCompare(a, b) < 0; });
        return list;
    };
    // Builds the wanted labels by sorting the keys first and replacing the text afterwards. Only
    // "core:station" has a label of its own here.
    QStringList expected;
    for (const QString& key : byLocale(names))
        expected << (key == QStringLiteral("core:station") ? QStringLiteral("Station distance") : key);
    // Makes sure that the test can tell the two orders apart. If sorting by label gave the same
    // list, the next check would prove nothing.
    ASSERT_NE(expected, byLocale(expected));
    EXPECT_EQ(texts(parts.available), expected);

    highlight(parts.available, {"core:station"});
    widget.handleAddChannels();
    EXPECT_EQ(parts.table->item(0, 0)->text(), QStringLiteral("Station distance"));
    EXPECT_EQ(widget.selectedChannels(), QStringList("core:station"));
}

// Channels can be given or added in any order, and the table still comes out sorted: "d", "a" and
// then "c" become a, c, d.
TEST(ChannelSelectionWidget, MovesKeepTheTableSorted)
{
    ui::ChannelSelectionWidget widget({"Channel", "Status"});
    const ChannelParts parts = partsOf(widget);
    widget.setAvailableChannels({"a", "b", "c", "d", "e"}, {});
    widget.setSelectedChannels({"d", "a"});
    // Selected channels leave the available list, so no channel is offered twice.
    EXPECT_EQ(keys(parts.available), QStringList({"b", "c", "e"}));

    QSignalSpy spy(&widget, &ui::ChannelSelectionWidget::selectionChanged);
    highlight(parts.available, {"c"});
    widget.handleAddChannels();
    EXPECT_EQ(widget.selectedChannels(), QStringList({"a", "c", "d"}));
    // An added row gets an item in the second column too, so callers can set its text without
    // creating one.
    EXPECT_TRUE(parts.table->item(1, 1) != nullptr);
    EXPECT_EQ(labelStartingWith(widget, "Selected channels")->text(), QStringLiteral("Selected channels: 3"));
    EXPECT_EQ(spy.size(), 1);

    // Nothing highlighted: nothing moves, the signal still comes.
    parts.available->clearSelection();
    button(widget, "Add >>")->click();
    EXPECT_EQ(widget.selectedChannels(), QStringList({"a", "c", "d"}));
    EXPECT_EQ(spy.size(), 2);

    widget.setSelectedChannels({"a", "b", "c", "d", "e"});
    parts.table->clearSelection();
    parts.table->selectRow(1);
    // Without this mode the second selectRow could replace the first. Rows 1 and 3 are "b" and
    // "d".
    parts.table->setSelectionMode(QAbstractItemView::MultiSelection);
    parts.table->selectRow(3);
    widget.handleRemoveChannels();
    EXPECT_EQ(widget.selectedChannels(), QStringList({"a", "c", "e"}));
    EXPECT_EQ(keys(parts.available), QStringList({"b", "d"}));
}

TEST(ChannelSelectionWidget, SelectAllAndClearFollowTheCategories)
{
    ui::ChannelSelectionWidget widget;
    const ChannelParts parts = partsOf(widget);
    widget.setAvailableChannels({"core:easting", "doi", "height", "surface1"},
                                {{"core:easting", 0}, {"doi", 1}, {"height", 1}, {"surface1", 2}});
    // Hides "doi" and "height". Select All takes only what the list shows, so these two stay
    // unselected and the list ends up empty.
    parts.aux->setChecked(false);
    button(widget, "Select All")->click();
    EXPECT_EQ(widget.selectedChannels(), QStringList({"core:easting", "surface1"}));
    EXPECT_EQ(parts.available->count(), 0);

    // "not-available" can be selected although it was not offered. After Clear it is gone from the
    // table but doesn't turn up in the available list, and the Aux channels remain hidden.
    widget.setSelectedChannels({"core:easting", "surface1", "not-available"});
    button(widget, "Clear")->click();
    EXPECT_TRUE(widget.selectedChannels().isEmpty());
    EXPECT_EQ(keys(parts.available), QStringList({"core:easting", "surface1"}));
}

TEST(ChannelSelectionWidget, SetSelectedChannelsDropsDuplicates)
{
    ui::ChannelSelectionWidget widget;
    QSignalSpy spy(&widget, &ui::ChannelSelectionWidget::selectionChanged);
    widget.setSelectedChannels({"x", "x", "y"});
    EXPECT_EQ(widget.selectedChannels(), QStringList({"x", "y"}));
    // One call gives one signal, however many channels it sets.
    EXPECT_EQ(spy.size(), 1);
}

TEST(ChannelSelectionWidget, DoubleClicksMove)
{
    ui::ChannelSelectionWidget widget;
    const ChannelParts parts = partsOf(widget);
    widget.setAvailableChannels({"a", "b"}, {});
    widget.show();
    // Item rectangles and mouse events need a window that is laid out and on screen.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&widget));
    QRect rect = parts.available->visualItemRect(parts.available->item(1));
    // The rectangle is in viewport coordinates, so the events go to the viewport and not to the
    // list itself. A single click comes before the double click, as it does with a real mouse.
    QTest::mouseClick(parts.available->viewport(), Qt::LeftButton, {}, rect.center());
    QTest::mouseDClick(parts.available->viewport(), Qt::LeftButton, {}, rect.center());
    EXPECT_EQ(widget.selectedChannels(), QStringList("b"));

    // "b" is now the only row of the table, and double-clicking it moves it back.
    rect = parts.table->visualItemRect(parts.table->item(0, 0));
    QTest::mouseClick(parts.table->viewport(), Qt::LeftButton, {}, rect.center());
    QTest::mouseDClick(parts.table->viewport(), Qt::LeftButton, {}, rect.center());
    EXPECT_TRUE(widget.selectedChannels().isEmpty());
}

TEST(ChannelSelectionWidget, TitlesCountFormatAndListWidth)
{
    ui::ChannelSelectionWidget widget;
    const ChannelParts parts = partsOf(widget);
    // A title of blanks gives the default text, while the other title is taken as it is.
    widget.setListTitles(QStringLiteral("  "), QStringLiteral("Chosen"));
    EXPECT_TRUE(labelStartingWith(widget, "Available Channels"));
    EXPECT_TRUE(labelStartingWith(widget, "Chosen"));
    widget.setSelectedCountFormat(QStringLiteral("%1 grids to write"));
    widget.setSelectedChannels({"a", "b"});
    EXPECT_TRUE(labelStartingWith(widget, "2 grids to write"));
    // A blank format brings back the default text with the current count.
    widget.setSelectedCountFormat(QStringLiteral("  "));
    EXPECT_TRUE(labelStartingWith(widget, "Selected channels: 2"));

    // The list width follows its longest text within 170-360. One letter gives the lower limit and
    // 300 wide letters the upper one. The last case must fall strictly between them, as its exact
    // width depends on the font.
    const struct {
        QStringList names;
        int minWidth;
        int maxWidth;
    } cases[] = {
        {{"a"}, 170, 170},
        {{QString(300, u'W')}, 360, 360},
        {{"Con_doi", "Conductivity depth image channel 12"}, 171, 359},
    };
    for (const auto& c : cases) {
        widget.setAvailableChannels(c.names, {});
        // Equal minimum and maximum make the width fixed.
        EXPECT_EQ(parts.available->minimumWidth(), parts.available->maximumWidth());
        EXPECT_GE(parts.available->minimumWidth(), c.minWidth) << c.names.first().size();
        EXPECT_LE(parts.available->minimumWidth(), c.maxWidth) << c.names.first().size();
    }
}

// The text serves as key only while no user data has been set. An empty string that was set on
// purpose still counts as the key.
TEST(ItemKeys, UserRoleWinsEvenWhenEmpty)
{
    QListWidgetItem plain(QStringLiteral("shown"));
    EXPECT_EQ(ui::itemIdentifier(&plain), QStringLiteral("shown"));
    plain.setData(Qt::UserRole, QString());
    EXPECT_EQ(ui::itemIdentifier(&plain), QString());
    plain.setData(Qt::UserRole, QStringLiteral("key"));
    EXPECT_EQ(ui::itemIdentifier(&plain), QStringLiteral("key"));

    QTableWidgetItem cell(QStringLiteral("shown"));
    EXPECT_EQ(ui::tableItemKey(&cell), QStringLiteral("shown"));
    // Sets both sides at once: the label as the text and the field key as the user data.
    ui::setItemFieldKey(&cell, QStringLiteral("core:dem"));
    EXPECT_EQ(cell.text(), QStringLiteral("DEM"));
    EXPECT_EQ(ui::tableItemKey(&cell), QStringLiteral("core:dem"));
    cell.setData(Qt::UserRole, QString());
    EXPECT_EQ(ui::tableItemKey(&cell), QString());
}

TEST(ChannelSelectionWidget, Picture)
{
    QFile dfn(testsupport::testDataDir() + QStringLiteral("/gdf2/Mugrave_WB_MGA52.dfn"));
    ASSERT_TRUE(dfn.open(QIODevice::ReadOnly));
    gdf2::Definition definition;
    definition.parseDefnText(dfn.readAll().toStdString());
    ASSERT_TRUE(definition.defaultRecordType());
    QStringList names;
    QHash<QString, int> categories;
    for (const gdf2::Field& field : definition.defaultRecordType()->fields) {
        const QString name = QString::fromStdString(field.name);
        names << name;
        categories.insert(name, 1);
    }
    // Makes sure that the definition gave enough fields for a meaningful picture.
    ASSERT_GE(names.size(), 16);
    // These go into category 0 and the fields of the file into category 1, the ones behind the
    // Core and Aux boxes.
    for (const char* core : {"core:easting", "core:northing", "core:station", "core:dem"}) {
        names << QString::fromLatin1(core);
        categories.insert(QString::fromLatin1(core), 0);
    }

    ui::ChannelSelectionWidget widget({"Channel", "Expected file", "Status"});
    widget.setAvailableChannels(names, categories);
    widget.setSelectedChannels({"Con_doi", "DOI", "core:dem"});
    QTableWidget* table = widget.selectedTable();
    table->horizontalHeader()->setStretchLastSection(true);
    // Table rows and selectedChannels share one order, so the row number fits both. Only the part
    // after the last colon is used, so "core:dem" becomes "dem.ers", while "DOI" has no colon and
    // gives "DOI.ers".
    for (int row = 0; row < table->rowCount(); ++row)
        table->item(row, 1)->setText(widget.selectedChannels().at(row).section(u':', -1) + QStringLiteral(".ers"));
    widget.resize(720, 420);
    widget.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&widget));
    // Holds only if all three selected names were on offer, so it also shows that the definition
    // contains "Con_doi" and "DOI".
    EXPECT_EQ(partsOf(widget).available->count(), int(names.size()) - 3);
    testsupport::saveScreenshot(&widget, QStringLiteral("channel_selection"));
}

}  // namespace
