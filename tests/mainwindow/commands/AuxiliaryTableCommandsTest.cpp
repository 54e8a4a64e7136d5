/*
 * Drives the auxiliary table commands through real Qt widgets and checks three results together:
 * the rows shown, the records held and the values written to the project settings. The context
 * supplies the widgets and a small dataset, while the fixture supplies temporary project folders.
 * The settings store is one shared instance, so the project folder is set before a test creates
 * its commands. Tests then call connectTable() and refreshChannelNames() before touching a widget,
 * and call refreshChannelNames() again after changing the project or the dataset.
 */
#include "TestCommandContext.h"

#include "../AuxSeries.h"
#include "core/DataModel.h"
#include "mainwindow/commands/AuxiliaryTableCommands.h"
#include "mainwindow/commands/MainWindowLeftColumn.h"
#include "settings/AppSettings.h"

#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// The section tools' auxiliary table and buttons, alone, over a dataset with two channels.
class TableContext : public commandtest::TestCommandContext {
public:
    TableContext()
    {
        // Cells are addressed by column number in the tests: column 3 holds the DOI check box and
        // column 5 the scale editor. The widgets are children of parent, so the raw pointers in
        // column own nothing.
        column.auxiliaryTable = new QTableWidget(0, 8, &parent);
        column.auxiliaryAdd = new QPushButton(&parent);
        column.auxiliaryRemove = new QPushButton(&parent);
        core::ProjectDataset dataset;
        core::Line line;
        core::Station station;
        // Rad comes before Mag on purpose: the tests expect the names as Mag, Rad, which shows
        // that the list is sorted and does not follow the order in the data.
        station.series = {testsupport::auxSeries(QStringLiteral("Rad"), 1.0),
                          testsupport::auxSeries(QStringLiteral("Mag"), 2.0)};
        line.stations.append(station);
        dataset.lines.append(line);
        dataset.linePaths() = {QStringLiteral("L1")};
        data.setDataset(dataset);
        model = &data;
    }
    mainwindow::LeftColumn* controlColumn() override { return &column; }

    core::DataModel data;
    mainwindow::LeftColumn column;
};

class AuxiliaryTableCommandsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(temp.isValid());
        // Each test has its own temporary directory, so "one" starts empty and records that an
        // earlier test put in the shared store do not show up here.
        store().setProjectFolder(folder("one"));
    }
    // mkpath() also succeeds for a folder that exists, so asking for "one" a second time returns
    // the same project with its saved settings intact.
    QString folder(const QString& name) const
    {
        const QString path = temp.filePath(name);
        QDir().mkpath(path);
        return path;
    }
    static settings::AppSettings& store() { return settings::AppSettings::instance(); }
    // Reads the fields back from the project scope and not from the table's records, so a match
    // proves that an edit reached the store. Keys count from 1: a count of 2 reads
    // auxiliary/aux1/field and auxiliary/aux2/field.
    static QStringList storedFields(int count)
    {
        QStringList fields;
        for (int i = 1; i <= count; ++i)
            fields << store().io().value(settings::Scope::Project, QStringLiteral("auxiliary/aux%1/field").arg(i)).toString();
        return fields;
    }

    QTemporaryDir temp;
    TableContext context;
};

// The buttons add and remove rows; every edit is stored and drawn once, and the DOI flag stays on
// one record.
TEST_F(AuxiliaryTableCommandsTest, ButtonsAndCellsEditTheStoredRecords)
{
    mainwindow::AuxiliaryTableCommands table(context);
    table.connectTable();
    table.refreshChannelNames();
    // The spy is attached after the first refresh, so signals from the setup are not in the counts
    // below.
    QSignalSpy curves(&table, &mainwindow::AuxiliaryTableCommands::curvesChanged);
    EXPECT_EQ(table.channelNames(), (QStringList{"Mag", "Rad"}));
    ASSERT_TRUE(context.column.auxiliaryAdd->isEnabled());

    context.column.auxiliaryAdd->click();
    context.column.auxiliaryAdd->click();
    ASSERT_EQ(table.records().size(), 2);
    EXPECT_EQ(context.column.auxiliaryTable->rowCount(), 2);
    // A new record takes the first channel name, and a name already in use is not skipped, so two
    // clicks give Mag twice.
    EXPECT_EQ(storedFields(2), (QStringList{"Mag", "Mag"}));
    EXPECT_EQ(curves.count(), 2);

    QTableWidget* rows = context.column.auxiliaryTable;
    rows->item(0, 3)->setCheckState(Qt::Checked);
    // Checking the second row must clear the first both in the records and in the visible cell.
    rows->item(1, 3)->setCheckState(Qt::Checked);
    EXPECT_FALSE(table.records().at(0).doi);
    EXPECT_TRUE(table.records().at(1).doi);
    EXPECT_EQ(rows->item(0, 3)->checkState(), Qt::Unchecked);

    // A number that does not parse snaps back and stores nothing.
    auto* scale = qobject_cast<QLineEdit*>(rows->cellWidget(1, 5));
    ASSERT_NE(scale, nullptr);
    // The DOI edits above have already raised the count, so the check compares with this value and
    // not with a fixed number.
    const int before = int(curves.count());
    scale->setText(QStringLiteral("2,5"));
    // setText() does not emit editingFinished, so the signal is sent by hand to stand for the user
    // leaving the field.
    emit scale->editingFinished();
    EXPECT_EQ(scale->text(), QStringLiteral("1"));
    EXPECT_EQ(curves.count(), before);

    // Removal acts on the current row. Taking out row 0 leaves the former second record, which
    // carries the DOI flag.
    rows->setCurrentCell(0, 2);
    context.column.auxiliaryRemove->click();
    ASSERT_EQ(table.records().size(), 1);
    EXPECT_TRUE(table.records().at(0).doi) << "the remaining record is the one marked";
    // Stored keys are numbered afresh by position: the surviving record was aux2 and is now aux1,
    // with no gap left in the list.
    EXPECT_EQ(store().io().value(settings::Scope::Project, QStringLiteral("digitising/auxiliaryRecords")).toStringList(),
              QStringList{"aux1"});
}

// Records belong to the project settings they were read from, and an import's records replace
// them whole.
TEST_F(AuxiliaryTableCommandsTest, RecordsFollowTheSettingsProject)
{
    mainwindow::AuxiliaryTableCommands table(context);
    table.connectTable();
    table.refreshChannelNames();
    context.column.auxiliaryAdd->click();
    // Saved before the switch, because the end of the test returns to this folder and expects its
    // record back.
    ASSERT_TRUE(store().save());

    store().setProjectFolder(folder("two"));
    table.refreshChannelNames();
    EXPECT_TRUE(table.records().isEmpty());
    EXPECT_EQ(context.column.auxiliaryTable->rowCount(), 0);

    mainwindow::AuxiliaryRecord imported;
    imported.field = QStringLiteral("Rad");
    imported.scale = 3.0;
    // Two equal records are passed on purpose: both must be kept as separate rows and stored
    // slots, not merged into one.
    table.applyRecords({imported, imported});
    EXPECT_EQ(context.column.auxiliaryTable->rowCount(), 2);
    EXPECT_EQ(storedFields(2), (QStringList{"Rad", "Rad"}));
    ASSERT_TRUE(store().save());

    store().setProjectFolder(folder("one"));
    table.refreshChannelNames();
    // Project one must give its single Mag record, not the two Rad records that project two now
    // holds.
    ASSERT_EQ(table.records().size(), 1);
    EXPECT_EQ(table.records().at(0).field, QStringLiteral("Mag"));
}

// A project of many stations is scanned on a worker: the table keeps what it had until the names
// arrive, then lists them, completes and stores the records and says so once.
TEST_F(AuxiliaryTableCommandsTest, NamesOfALargeProjectArriveFromAWorker)
{
    mainwindow::AuxiliaryTableCommands table(context);
    table.connectTable();
    table.refreshChannelNames();
    context.column.auxiliaryAdd->click();
    ASSERT_EQ(storedFields(1), QStringList{"Mag"});

    core::ProjectDataset large = context.data.dataset();
    core::Station station;
    station.series = {testsupport::auxSeries(QStringLiteral("Cond"), 1.0)};
    // One line with 150000 stations is enough to move the scan to the worker. The two-channel
    // dataset of the fixture is answered within the call, as the other tests rely on.
    large.lines[0].stations = QList<core::Station>(150000, station);
    context.data.setDataset(large);
    QSignalSpy changed(&table, &mainwindow::AuxiliaryTableCommands::channelNamesChanged);
    mainwindow::AuxiliaryRecord unnamed;
    // The first record names Mag, which the new dataset lacks, and the second names nothing. Only
    // the second may be filled in when the names arrive.
    table.setRecords({table.records().at(0), unnamed});
    table.refreshChannelNames();
    // These checks must run before the event loop does, because the result is delivered in the
    // wait() below.
    EXPECT_TRUE(table.channelNamesPending());
    EXPECT_EQ(table.channelNames(), (QStringList{"Mag", "Rad"})) << "the names in use stay until the new ones arrive";
    EXPECT_EQ(changed.count(), 0);
    ASSERT_TRUE(changed.wait(10000));
    EXPECT_FALSE(table.channelNamesPending());
    EXPECT_EQ(table.channelNames(), QStringList{"Cond"});
    EXPECT_EQ(changed.count(), 1);
    // Mag stays although no station has it any more: completing the records fills empty fields and
    // does not replace a chosen name.
    EXPECT_EQ(storedFields(2), (QStringList{"Mag", "Cond"})) << "the unnamed record takes the first new name";
    EXPECT_EQ(context.column.auxiliaryTable->rowCount(), 2);
}

}  // namespace
