/*
 * Drives the auxiliary records table of a real main window and checks three places after an edit:
 * the record in memory, the value under the project scope of the settings store, and the number of
 * overlay redraws in the fake log. The fixture builds a window around a one-station dataset, and
 * its helpers then find widgets by object name or cell and act on them through Qt signals. The
 * redraw counts only add up because the log is emptied once setup is done, and again before steps
 * that need a fresh count.
 */
#include "WindowFixture.h"

#include "../AuxSeries.h"
#include "common/ModalSteps.h"
#include "common/Screenshot.h"
#include "mainwindow/commands/AuxiliaryTableCommands.h"
#include "mainwindow/panels/SectionControlValues.h"

#include <QColorDialog>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>

namespace shelltest {
namespace {

// Matches a log entry by its full text, argument included, so a redraw logged with another
// argument is not counted.
const QString kRedraw = QStringLiteral("refreshDigitisingOverlays 1");

class AuxiliaryTableTest : public WindowTest {
protected:
    // A window whose dataset offers the channels Mag and Rad.
    MainWindow* windowWithChannels(const QStringList& channels = {QStringLiteral("Rad"), QStringLiteral("Mag")})
    {
        // Builds one line with a single station at 0.0 that carries one series per name. An empty
        // list still gives the station, but with no series, which is how a test gets a window
        // without channels.
        MainWindow* window = makeWindow(true, QSize(1400, 900));
        settle();
        core::ProjectDataset dataset;
        core::Line line;
        core::Station station;
        station.station = 0.0;
        for (const QString& name : channels)
            station.series.append(testsupport::auxSeries(name, 1.0));
        line.stations.append(station);
        dataset.lines.append(line);
        dataset.linePaths() = {QStringLiteral("L1")};
        window->dataModel()->setDataset(dataset);
        // Has to follow setDataset, since the names are taken from the data just set. The log is
        // emptied after it, so that the tests count redraws from zero.
        window->refreshAuxChannelNames();
        fakes.log->calls.clear();
        return window;
    }
    static QTableWidget* table(MainWindow* window)
    {
        return window->findChild<QTableWidget*>(QStringLiteral("AuxiliaryTable"));
    }
    static QPushButton* button(MainWindow* window, const char* name)
    {
        return window->findChild<QPushButton*>(QString::fromLatin1(name));
    }
    template <typename T>
    static T* cell(MainWindow* window, int row, int column)
    {
        // An editor can be the cell widget itself or sit inside a container widget, so the cell is
        // tried first and its children second. A cell without a widget gives null.
        QWidget* widget = table(window)->cellWidget(row, column);
        if (auto* direct = qobject_cast<T*>(widget))
            return direct;
        return widget ? widget->findChild<T*>() : nullptr;
    }
    static void type(QLineEdit* edit, const QString& text)
    {
        // QLineEdit::setText does not emit editingFinished, so the signal is raised by hand to
        // stand for the user leaving the field.
        edit->setText(text);
        emit edit->editingFinished();
    }
    static QVariant projectValue(const char* key)
    {
        // Reads the settings store and not the record in memory, so a check on it shows that the
        // edit was written through.
        return store().io().value(settings::Scope::Project, QString::fromLatin1(key));
    }
    int redraws() const { return fakes.log->count(kRedraw); }
    static QStringList storedIds()
    {
        return store().io().value(settings::Scope::Project, QStringLiteral("digitising/auxiliaryRecords")).toStringList();
    }
};

TEST_F(AuxiliaryTableTest, AddRemoveAndTheDoiSwitch)
{
    MainWindow* window = windowWithChannels();
    // The dataset lists Rad before Mag, but Mag is expected first: the order of the names does not
    // follow the order of the series.
    EXPECT_EQ(window->commandModules().auxiliaryTable().channelNames(), (QStringList{"Mag", "Rad"}));
    QPushButton* add = button(window, "AuxiliaryAddButton");
    ASSERT_TRUE(add);
    ASSERT_TRUE(add->isEnabled());
    for (int i = 0; i < 3; ++i)
        add->click();
    // Bound by reference and read again after later edits and the removal, so the checks below
    // need the window's live list; a copy would still show three unchanged records.
    const QList<MainWindow::AuxiliaryRecord>& records = window->auxiliaryRecords();
    ASSERT_EQ(records.size(), 3);
    // The default colour goes by position: the third record, index 2, gets colour 2 for the
    // window's palette.
    EXPECT_EQ(records[2].colour, mainwindow::defaultAuxiliaryColour(2, window->palette()));
    EXPECT_EQ(records[2].field, QStringLiteral("Mag"));
    // Adding moves the current cell to the new row, here row 2, on column 2, which holds the
    // channel combo.
    EXPECT_EQ(table(window)->currentRow(), 2);
    EXPECT_EQ(table(window)->currentColumn(), 2);
    EXPECT_EQ(storedIds(), (QStringList{"aux1", "aux2", "aux3"}));
    EXPECT_EQ(redraws(), 3);

    // DOI on one row clears it on the others, with one save and one redraw.
    table(window)->item(0, 3)->setCheckState(Qt::Checked);
    // Drops the redraw caused by ticking row 0, so that the count of 1 covers the tick on row 2
    // alone. Had the automatic untick of row 0 been handled as an edit of its own, the count would
    // be higher.
    fakes.log->calls.clear();
    table(window)->item(2, 3)->setCheckState(Qt::Checked);
    EXPECT_EQ(redraws(), 1);
    EXPECT_FALSE(records[0].doi);
    EXPECT_TRUE(records[2].doi);
    EXPECT_EQ(table(window)->item(0, 3)->checkState(), Qt::Unchecked);
    EXPECT_TRUE(projectValue("auxiliary/aux3/doi").toBool());
    EXPECT_FALSE(projectValue("auxiliary/aux1/doi").toBool());
    // The switch is exclusive but not compulsory: unticking the marked row leaves no record with
    // DOI, and no other row takes over.
    table(window)->item(2, 3)->setCheckState(Qt::Unchecked);
    for (const auto& record : records)
        EXPECT_FALSE(record.doi);

    // The visible switch.
    table(window)->item(1, 0)->setCheckState(Qt::Unchecked);
    EXPECT_FALSE(records[1].visible);
    EXPECT_FALSE(projectValue("auxiliary/aux2/visible").toBool());

    // Removing the first keeps the order of the others.
    const QColor second = records[1].colour;
    // Remove works on the current row, which is still the last one added, so row 0 is made current
    // first.
    table(window)->setCurrentCell(0, 2);
    button(window, "AuxiliaryRemoveButton")->click();
    ASSERT_EQ(records.size(), 2);
    EXPECT_EQ(records[0].colour, second);
    // Ids follow position and are not kept for life: the records stored as aux2 and aux3 are now
    // aux1 and aux2.
    EXPECT_EQ(storedIds(), (QStringList{"aux1", "aux2"}));

    // Double clicks: only the colour cell opens the colour dialog.
    int dialogs = 0;
    // Set up before the double click, because a modal dialog has to be answered while the call
    // that opened it is still running.
    testsupport::actOnModals({[&dialogs](QWidget* modal) {
        if (auto* dialog = qobject_cast<QColorDialog*>(modal)) {
            ++dialogs;
            dialog->setCurrentColor(QColor(10, 20, 30, 128));
            dialog->accept();
        }
    }});
    emit table(window)->itemDoubleClicked(table(window)->item(0, 3));
    EXPECT_EQ(dialogs, 0);
    emit table(window)->itemDoubleClicked(table(window)->item(0, 1));
    EXPECT_EQ(dialogs, 1);
    // rgb() leaves out the alpha of 128, so only the colour parts are compared. In the tooltip 10,
    // 20, 30 become 0A, 14, 1E.
    EXPECT_EQ(records[0].colour.rgb(), QColor(10, 20, 30).rgb());
    EXPECT_EQ(table(window)->item(0, 1)->toolTip(), QStringLiteral("#0A141E"));
}

TEST_F(AuxiliaryTableTest, AddingWithoutChannelsDoesNothing)
{
    MainWindow* window = windowWithChannels({});
    EXPECT_FALSE(button(window, "AuxiliaryAddButton")->isEnabled());
    // Calls the command directly, since clicking a disabled button does nothing: addRecord must
    // refuse by itself when there are no channels.
    window->commandModules().auxiliaryTable().addRecord();
    EXPECT_TRUE(window->auxiliaryRecords().isEmpty());
    EXPECT_EQ(redraws(), 0);
}

TEST_F(AuxiliaryTableTest, RowEditorsParseInTheCLocaleAndSnapBack)
{
    MainWindow* window = windowWithChannels();
    button(window, "AuxiliaryAddButton")->click();
    fakes.log->calls.clear();
    // Columns 5, 6 and 7 hold the scale, offset and null editors. The pointers are used through
    // the whole test, so an edit must not replace the row's widgets.
    QLineEdit* scale = cell<QLineEdit>(window, 0, 5);
    QLineEdit* offset = cell<QLineEdit>(window, 0, 6);
    QLineEdit* nullEdit = cell<QLineEdit>(window, 0, 7);
    ASSERT_TRUE(scale && offset && nullEdit);
    EXPECT_EQ(nullEdit->placeholderText(), QStringLiteral("none"));
    const auto& record = window->auxiliaryRecords()[0];

    // Spaces are trimmed and the exponent is read, so " 1e3 " becomes 1000 in the record, in the
    // field and in the store, with one redraw.
    type(scale, QStringLiteral(" 1e3 "));
    EXPECT_EQ(record.scale, 1000.0);
    EXPECT_EQ(scale->text(), QStringLiteral("1000"));
    EXPECT_EQ(projectValue("auxiliary/aux1/scale").toDouble(), 1000.0);
    EXPECT_EQ(redraws(), 1);

    // A comma is no decimal sign in the C locale, so "2,5" is rejected: the field returns to 1000
    // and the redraw count stays at 1.
    type(scale, QStringLiteral("2,5"));
    EXPECT_EQ(record.scale, 1000.0);
    EXPECT_EQ(scale->text(), QStringLiteral("1000"));
    EXPECT_EQ(redraws(), 1);

    // The stored offset typed again: no write, but shown in its normal form.
    type(offset, QStringLiteral("0.000"));
    EXPECT_EQ(offset->text(), QStringLiteral("0"));
    EXPECT_EQ(redraws(), 1);

    // With no null value set, a rejected entry falls back to an empty field, not to the default
    // number.
    type(nullEdit, QStringLiteral("abc"));
    EXPECT_TRUE(nullEdit->text().isEmpty());
    EXPECT_FALSE(record.nullEnabled);
    EXPECT_EQ(redraws(), 1);

    type(nullEdit, QStringLiteral("-9999.50"));
    EXPECT_TRUE(record.nullEnabled);
    EXPECT_EQ(record.nullValue, -9999.5);
    EXPECT_EQ(nullEdit->text(), QStringLiteral("-9999.5"));
    EXPECT_EQ(redraws(), 2);
    type(nullEdit, QStringLiteral("abc"));
    EXPECT_EQ(nullEdit->text(), QStringLiteral("-9999.5")) << "a rejected entry shows the stored null";

    // Cleared: no null value; cleared again still redraws.
    type(nullEdit, QString());
    // Clearing turns the flag off and also puts the number back to -99999, so the old -9999.5 does
    // not linger. The two clears take the redraw count from 2 to 4; the rejected "abc" before them
    // adds none.
    EXPECT_FALSE(record.nullEnabled);
    EXPECT_EQ(record.nullValue, -99999.0);
    EXPECT_FALSE(projectValue("auxiliary/aux1/nullEnabled").toBool());
    type(nullEdit, QString());
    EXPECT_EQ(redraws(), 4);

    // An editor of a row that is gone changes nothing.
    scale->setProperty("auxRow", 5);
    type(scale, QStringLiteral("7"));
    EXPECT_EQ(record.scale, 1000.0);
    EXPECT_EQ(redraws(), 4);

    // The style combo: the mode is stored and the editors follow it.
    auto* style = cell<QComboBox>(window, 0, 4);
    ASSERT_TRUE(style);
    struct Case {
        QString label;
        int mode;
        bool scaleOn;
        bool offsetOn;
    };
    const Case cases[] = {
        {QStringLiteral("RL"), 4, false, false},
        {QStringLiteral("Scale & float"), 3, true, false},
        {QStringLiteral("Auto"), 2, false, false},
        {QStringLiteral("DEM"), 1, true, true},
        {QStringLiteral("Scale & offset"), 0, true, true},
    };
    // Neighbouring cases have different modes, so from one case to the next the combo really
    // changes and emits its signal. Only DEM, mode 1, also stores relativeToElevation as true.
    for (const Case& c : cases) {
        style->setCurrentIndex(style->findText(c.label));
        EXPECT_EQ(int(record.styleMode), c.mode) << c.label.toStdString();
        EXPECT_EQ(projectValue("auxiliary/aux1/styleMode").toInt(), c.mode);
        EXPECT_EQ(projectValue("auxiliary/aux1/relativeToElevation").toBool(), c.mode == 1);
        EXPECT_EQ(scale->isEnabled(), c.scaleOn) << c.label.toStdString();
        EXPECT_EQ(offset->isEnabled(), c.offsetOn) << c.label.toStdString();
    }

    // A refill does not count as an edit.
    fakes.log->calls.clear();
    window->commandModules().auxiliaryTable().rebuildTable();
    EXPECT_EQ(redraws(), 0);
}

// The records belong to the settings they came from: a project opened in the same window starts
// from its own records, while a sub-project (the parent's settings) keeps them.
TEST_F(AuxiliaryTableTest, RecordsStayWithTheirProjectSettings)
{
    MainWindow* window = windowWithChannels();
    button(window, "AuxiliaryAddButton")->click();
    button(window, "AuxiliaryAddButton")->click();
    ASSERT_EQ(window->auxiliaryRecords().size(), 2);
    // Written out now, because the end of the test returns to this folder and expects to read both
    // records back.
    ASSERT_TRUE(store().save());

    // A sub-project switch reloads data but keeps the parent's store and the records in memory.
    window->refreshAuxChannelNames();
    EXPECT_EQ(window->auxiliaryRecords().size(), 2);

    const QString other = temp.filePath(QStringLiteral("other"));
    QDir().mkpath(other);
    // Changing the folder does not touch the table by itself; the refresh after it is what swaps
    // the records. The same refresh with an unchanged store, just above, kept them.
    store().setProjectFolder(other);
    window->refreshAuxChannelNames();
    EXPECT_TRUE(window->auxiliaryRecords().isEmpty());
    EXPECT_EQ(table(window)->rowCount(), 0);
    button(window, "AuxiliaryAddButton")->click();
    ASSERT_TRUE(store().save());
    // Numbering starts again at aux1 in the new project and does not continue from the two records
    // of the first.
    EXPECT_EQ(storedIds(), QStringList{"aux1"}) << "the other project holds only its own record";

    store().setProjectFolder(projectFolder());
    window->refreshAuxChannelNames();
    EXPECT_EQ(window->auxiliaryRecords().size(), 2);
}

TEST_F(AuxiliaryTableTest, PictureOfTheTableWithItsEditors)
{
    MainWindow* window = windowWithChannels({QStringLiteral("Mag_nT"), QStringLiteral("Rad_cps"), QStringLiteral("DOI_m")});
    for (int i = 0; i < 3; ++i)
        button(window, "AuxiliaryAddButton")->click();
    type(cell<QLineEdit>(window, 1, 7), QStringLiteral("-99999"));
    // Column 4 is the style combo and column 2 the channel combo. Together with the null value in
    // row 1 and the DOI tick in row 2, the picture shows rows in different states.
    cell<QComboBox>(window, 2, 4)->setCurrentIndex(3);
    cell<QComboBox>(window, 2, 2)->setCurrentIndex(0);
    table(window)->item(2, 3)->setCheckState(Qt::Checked);
    settle();
    // The picture shows three records with their editors and the values typed into them.
    ASSERT_EQ(table(window)->rowCount(), 3);
    EXPECT_EQ(cell<QLineEdit>(window, 1, 7)->text(), QStringLiteral("-99999"));
    EXPECT_EQ(cell<QComboBox>(window, 2, 4)->currentIndex(), 3);
    EXPECT_EQ(table(window)->item(2, 3)->checkState(), Qt::Checked);
    testsupport::saveScreenshot(window->findChild<QWidget*>(QStringLiteral("SectionToolsPage")), "auxiliary-table");
}

}  // namespace
}  // namespace shelltest
