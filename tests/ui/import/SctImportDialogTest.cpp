/*
 * Runs the SCT import dialog against folder trees written to disk: scanning, filtering, selecting,
 * creating a project and cancelling. Scans and project creation end some time after the click that
 * starts them, so the tests wait on the status text or the window's visibility, with a time limit.
 * Message boxes and file pickers are answered by steps that must be registered before the click
 * that opens them. Rows are addressed by their place in the table, which follows the sorted
 * relative paths of the tree.
 */
#include "ui/import/SctImportDialog.h"

#include "../../datareaders/SctTestSupport.h"
#include "common/ModalSteps.h"
#include "common/Screenshot.h"
#include "core/ProjectDataset.h"
#include "core/archive/ArchiveDataset.h"
#include "ui/common/widgets/EpsgSelectorWidget.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>

#include <functional>

namespace {

using sectiontest::SctText;

// A survey-like grid: 12 stations 25 m apart, 8 layers 10 m thick, resistivity rising with depth.
GeosoftRaster surveyGrid(float bias)
{
    GeosoftRaster raster;
    raster.columns = 12;
    raster.rows = 8;
    raster.originX = 0;
    raster.originY = 120;
    // The same 25 m as the station spacing in surveyStations, so each of the 12 columns has its
    // station.
    raster.cellSizeX = 25;
    raster.cellSizeY = 10;
    raster.noDataValue = -1e32f;
    // Values go in row by row. With a bias of 10, row 3 and column 7 give 10 + 30 + 2 = 42, so no
    // cell comes near the no-data value.
    for (int r = 0; r < raster.rows; ++r)
        for (int c = 0; c < raster.columns; ++c)
            raster.values.append(bias + 10.0f * float(r) + float(c % 5));
    return raster;
}

QByteArray surveyStations(double northing)
{
    QByteArray text = "Station East North Elevation\n";
    // Station 3 becomes "75 512075 7185000.0 312.5" for the first line. The 'f' format matters: by
    // default a northing of this size would be written with an exponent.
    for (int k = 0; k < 12; ++k)
        text += QByteArray::number(k * 25) + ' ' + QByteArray::number(512000 + k * 25) + ' ' +
                QByteArray::number(northing, 'f', 1) + " 312.5\n";
    return text;
}

class SctImportDialogTest : public sectiontest::SctFolderTest {
protected:
    // Four lines in two areas and one file that is not a section.
    void addTree()
    {
        // The filter tests rely on these words: "smooth" finds only Area_A and "blocky" only
        // Area_B, and both are in the titles but not in the paths.
        const struct {
            const char* folder;
            const char* name;
            const char* title;
            double northing;
        } lines[] = {
            {"Area_A/inversions", "L1010", "Line 1010 smooth model", 7185000},
            {"Area_A/inversions", "L1020", "Line 1020 smooth model", 7185200},
            {"Area_B/2024/final", "L2010", "Line 2010 blocky model", 7190000},
            {"Area_B/2024/final", "L2020", "Line 2020 blocky model", 7190200},
        };
        // Rises by 20 for each line, so the four grids hold different values.
        float bias = 10;
        for (const auto& line : lines) {
            SctText text;
            text.description = QString::fromLatin1(line.title);
            addSection(QString::fromLatin1(line.folder), QString::fromLatin1(line.name), text, surveyGrid(bias),
                       surveyStations(line.northing));
            bias += 20;
        }
        // A lone header with another version makes this the error row. Its path sorts between the
        // two areas, which puts it at row 2.
        write(QStringLiteral("Area_B/2024/draft/L2030.sct"), "[Section Grid Specifications] Version 4.0\n");
    }

    QTableWidget* table() { return dialog.findChild<QTableWidget*>(QStringLiteral("sctSections")); }
    QLabel* status() { return dialog.findChild<QLabel*>(QStringLiteral("sctStatus")); }
    QString statusText() { return status()->text(); }
    QLineEdit* edit(const char* name) { return dialog.findChild<QLineEdit*>(QString::fromLatin1(name)); }
    // The text must match exactly and the first hit wins, which matters for labels used twice such
    // as "Browse...". Null means no button has the text.
    QPushButton* button(const QString& text)
    {
        for (QPushButton* b : dialog.findChildren<QPushButton*>())
            if (b->text() == text)
                return b;
        return nullptr;
    }
    QPushButton* createButton() { return dialog.findChild<QPushButton*>(QStringLiteral("sctCreateProject")); }

    // The click sets the "Scanning" text before it returns, so the wait cannot end early on the
    // status of an earlier scan. A timeout leaves this helper only; the calling test goes on.
    void scanFolder(const QString& folder)
    {
        edit("sctSourceFolder")->setText(folder);
        button(QStringLiteral("Scan"))->click();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !statusText().startsWith(QStringLiteral("Scanning")); }, 10000));
    }
    // Takes the table row, not the position among visible rows, so it also reaches rows the filter
    // hides.
    void check(int row, bool on) { table()->item(row, 0)->setCheckState(on ? Qt::Checked : Qt::Unchecked); }
    QStringList visibleRows()
    {
        QStringList rows;
        for (int row = 0; row < table()->rowCount(); ++row)
            if (!table()->isRowHidden(row))
                rows.append(table()->item(row, 0)->text());
        return rows;
    }
    // Clicks the button and returns the text of the warning box it raises.
    QString warningFrom(QPushButton* trigger)
    {
        // The step writes to this local by reference, so the function waits for the text before it
        // returns. An empty result means no message box with a text came up in time.
        QString text;
        testsupport::actOnModals({[&text](QWidget* modal) {
            if (auto* box = qobject_cast<QMessageBox*>(modal)) {
                text = box->text();
                box->accept();
            }
        }});
        trigger->click();
        (void)QTest::qWaitFor([&text] { return !text.isEmpty(); }, 10000);
        return text;
    }

    ui::SctImportDialog dialog;
};

TEST_F(SctImportDialogTest, ScanListsTheTreeWithErrorRowsUncheckable)
{
    EXPECT_EQ(statusText(), QStringLiteral("0 found, 0 visible, 0 selected (including hidden selections)"));
    EXPECT_FALSE(createButton()->isEnabled());
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Import SCT Sections to New Project"));

    addTree();
    scanFolder(root());
    ASSERT_EQ(table()->rowCount(), 5);
    EXPECT_EQ(visibleRows(), QStringList({QStringLiteral("Area_A/inversions/L1010.sct"),
                                          QStringLiteral("Area_A/inversions/L1020.sct"),
                                          QStringLiteral("Area_B/2024/draft/L2030.sct"),
                                          QStringLiteral("Area_B/2024/final/L2010.sct"),
                                          QStringLiteral("Area_B/2024/final/L2020.sct")}));
    // The cell shows the path relative to the scanned folder, while the user role carries the full
    // path.
    EXPECT_EQ(table()->item(0, 0)->data(Qt::UserRole).toString(), path(QStringLiteral("Area_A/inversions/L1010.sct")));
    EXPECT_EQ(table()->item(0, 1)->text(), QStringLiteral("Line 1010 smooth model"));
    EXPECT_EQ(table()->item(0, 2)->text(), path(QStringLiteral("Area_A/inversions/L1010.grd")));
    EXPECT_EQ(table()->item(0, 3)->toolTip(), path(QStringLiteral("Area_A/inversions/L1010.stn")));
    EXPECT_EQ(table()->item(0, 4)->text(), QStringLiteral("Ready"));
    EXPECT_TRUE(table()->item(0, 0)->flags() & Qt::ItemIsUserCheckable);
    // Without this flag the user cannot tick the row, and the reason for the error stands in its
    // last column.
    EXPECT_FALSE(table()->item(2, 0)->flags() & Qt::ItemIsUserCheckable);
    EXPECT_EQ(table()->item(2, 4)->text(), QStringLiteral("Expected a complete SCT version 5.3 specification."));
    EXPECT_EQ(statusText(), QStringLiteral("5 found, 5 visible, 0 selected (including hidden selections)"));
    EXPECT_FALSE(createButton()->isEnabled());

    // "Select filtered" skips the error row; the selection enables Create Project.
    button(QStringLiteral("Select filtered"))->click();
    EXPECT_EQ(dialog.selectedSctPaths().size(), 4);
    // An invalid check state means the row has no checkbox at all. Writing even an unchecked state
    // to it would create one.
    EXPECT_FALSE(table()->item(2, 0)->data(Qt::CheckStateRole).isValid());
    EXPECT_TRUE(createButton()->isEnabled());

    // A scan of an empty folder empties the table and its selection.
    ASSERT_TRUE(QDir().mkpath(path(QStringLiteral("empty"))));
    // A finished scan replaces the rows and drops the selection, unlike a cancelled one, which
    // keeps both.
    scanFolder(path(QStringLiteral("empty")));
    EXPECT_EQ(table()->rowCount(), 0);
    EXPECT_EQ(statusText(), QStringLiteral("0 found, 0 visible, 0 selected (including hidden selections)"));
    EXPECT_FALSE(createButton()->isEnabled());

    // Set by hand rather than through scanFolder, because this click raises a warning box that has
    // to be answered.
    edit("sctSourceFolder")->setText(path(QStringLiteral("no/such")));
    EXPECT_EQ(warningFrom(button(QStringLiteral("Scan"))), QStringLiteral("Choose an existing source folder."));
}

TEST_F(SctImportDialogTest, BrowsingForTheSourceScansAtOnce)
{
    addTree();
    const QString chosen = path(QStringLiteral("Area_A"));
    QString title;
    // Registered first, since the picker is modal and the click may not return until it is closed.
    testsupport::actOnModals({[&](QWidget* modal) {
        if (auto* picker = qobject_cast<QFileDialog*>(modal)) {
            title = picker->windowTitle();
            testsupport::chooseFile(picker, chosen);
            // done() is protected in QFileDialog but public in QDialog. The cast makes the call
            // possible, and being virtual it still runs the picker's own version.
            static_cast<QDialog*>(picker)->done(QDialog::Accepted);
        } else {
            // Closes any other modal window, which could otherwise hold up the test.
            modal->close();
        }
    }});
    button(QStringLiteral("Browse..."))->click();  // the source one comes first
    EXPECT_EQ(title, QStringLiteral("Scan for SCT Sections"));
    EXPECT_EQ(edit("sctSourceFolder")->text(), chosen);
    (void)QTest::qWaitFor(
        [&] { return statusText() == QStringLiteral("2 found, 2 visible, 0 selected (including hidden selections)"); },
        10000);
    // Repeats the condition of the wait, so that a timeout reports the status text actually found.
    ASSERT_EQ(statusText(), QStringLiteral("2 found, 2 visible, 0 selected (including hidden selections)"));
    // Paths are relative to the chosen folder, so the "Area_A/" prefix is gone.
    EXPECT_EQ(visibleRows(), QStringList({QStringLiteral("inversions/L1010.sct"), QStringLiteral("inversions/L1020.sct")}));
}

TEST_F(SctImportDialogTest, FilterTermsAndSelectionOfFilteredRows)
{
    addTree();
    scanFolder(root());
    // Terms are split at spaces and each may match in the path or the description. "final 2020"
    // drops L2010, which has only the first term, and "smooth blocky" finds nothing because no
    // line has both. In "L2?3" the question mark stands for the 0 of L2030, and the match need not
    // reach the end of the name.
    const struct {
        const char* filter;
        QStringList visible;
    } cases[] = {
        {"", {"Area_A/inversions/L1010.sct", "Area_A/inversions/L1020.sct", "Area_B/2024/draft/L2030.sct",
              "Area_B/2024/final/L2010.sct", "Area_B/2024/final/L2020.sct"}},
        {"l1010", {"Area_A/inversions/L1010.sct"}},
        {"  final   2020 ", {"Area_B/2024/final/L2020.sct"}},         // every term must match
        {"BLOCKY", {"Area_B/2024/final/L2010.sct", "Area_B/2024/final/L2020.sct"}},  // description, any case
        {"area_a*1020", {"Area_A/inversions/L1020.sct"}},              // * runs across folders
        {"L?0?0.sct", {"Area_A/inversions/L1010.sct", "Area_A/inversions/L1020.sct", "Area_B/2024/draft/L2030.sct",
                       "Area_B/2024/final/L2010.sct", "Area_B/2024/final/L2020.sct"}},
        {"L2?3", {"Area_B/2024/draft/L2030.sct"}},
        {"[12]", {}},                                                  // no character classes
        {"smooth blocky", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.filter);
        // The filter acts within setText, so the rows can be read without a wait.
        edit("sctFilter")->setText(QString::fromLatin1(c.filter));
        EXPECT_EQ(visibleRows(), c.visible);
    }

    edit("sctFilter")->setText(QStringLiteral("smooth"));
    button(QStringLiteral("Select filtered"))->click();
    edit("sctFilter")->setText(QStringLiteral("final"));
    // Rows 0 and 1 were selected under "smooth" and are now hidden. Ticking row 4 makes three
    // selected, while only rows 3 and 4 are visible.
    check(4, true);
    EXPECT_EQ(statusText(), QStringLiteral("5 found, 2 visible, 3 selected (including hidden selections)"));
    // Clearing touches only what is shown: the hidden smooth lines stay selected.
    button(QStringLiteral("Clear filtered"))->click();
    EXPECT_EQ(statusText(), QStringLiteral("5 found, 2 visible, 2 selected (including hidden selections)"));
    EXPECT_EQ(dialog.selectedSctPaths(), QStringList({path(QStringLiteral("Area_A/inversions/L1010.sct")),
                                                      path(QStringLiteral("Area_A/inversions/L1020.sct"))}));
    EXPECT_TRUE(createButton()->isEnabled());
}

TEST_F(SctImportDialogTest, CheckedSectionsBecomeAProject)
{
    addTree();
    // The end of the import is seen by the window going away, so it has to be up first.
    dialog.show();
    scanFolder(root());
    // Rows 0 and 3 are L1010 and L2010, one from each area, and the project is expected to hold
    // them in that order.
    check(0, true);
    check(3, true);
    EXPECT_EQ(warningFrom(createButton()), QStringLiteral("Choose a new or empty project folder."));

    // A destination that is not empty fails; the rows and their selection stay.
    write(QStringLiteral("busy/notes.txt"), "x\n");
    edit("sctDestinationFolder")->setText(QStringLiteral("  %1  ").arg(path(QStringLiteral("busy"))));
    const QString failure = warningFrom(createButton());
    // The wording is left open here; any warning with a text will do.
    EXPECT_FALSE(failure.isEmpty());
    EXPECT_TRUE(dialog.isVisible());
    // With the selection kept, the second try below needs only a new destination and no new scan.
    EXPECT_EQ(dialog.selectedSctPaths().size(), 2);
    EXPECT_TRUE(createButton()->isEnabled());

    const QString destination = path(QStringLiteral("Survey sections"));
    edit("sctDestinationFolder")->setText(destination);
    dialog.findChild<ui::EpsgSelectorWidget*>()->setValue(QStringLiteral("EPSG:28350"));
    createButton()->click();
    // The dialog closes itself only on success; after a failure it stays open, as checked above.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog.isVisible(); }, 20000));
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.destinationFolder(), destination);

    core::ProjectDataset dataset;
    core::archive::Manifest manifest;
    std::error_code ec;
    // Opens the project again from disk, so the checks cover what was written and not what the
    // dialog holds.
    ASSERT_TRUE(core::archive::openArchiveDataset(QFile::encodeName(destination).toStdString(), dataset, manifest, ec))
        << ec.message();
    EXPECT_EQ(manifest.coordinateReference, "EPSG:28350");
    // Stops the test before the two elements are indexed.
    ASSERT_EQ(dataset.lines.size(), 2u);
    EXPECT_TRUE(dataset.lines[0].id.endsWith(QStringLiteral("L1010")));
    EXPECT_TRUE(dataset.lines[1].id.endsWith(QStringLiteral("L2010")));
    // The sources are read, never changed.
    EXPECT_TRUE(QFileInfo::exists(path(QStringLiteral("Area_A/inversions/L1010.grd"))));
}

TEST_F(SctImportDialogTest, CancelDuringAScanStopsItAndKeepsEarlierRows)
{
    addTree();
    dialog.show();
    scanFolder(root());
    check(1, true);
    // Makes 2000 folders under 40 parents, for example big/5/85 for k = 85, so that a scan is
    // still running when it is cancelled. They hold no sections, so a scan that ran to its end
    // would leave an empty table instead of the five earlier rows.
    for (int k = 0; k < 2000; ++k)
        ASSERT_TRUE(QDir().mkpath(path(QStringLiteral("big/%1/%2").arg(k % 40).arg(k))));

    const struct {
        const char* name;
        std::function<void(ui::SctImportDialog&)> cancel;
    } ways[] = {
        {"Cancel button", [](ui::SctImportDialog& d) { d.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Cancel)->click(); }},
        {"Escape", [](ui::SctImportDialog& d) { QTest::keyClick(&d, Qt::Key_Escape); }},
        {"close", [](ui::SctImportDialog& d) { d.close(); }},
    };
    // The three ways share one dialog, so each cancelled scan must leave it fit for the next.
    for (const auto& way : ways) {
        SCOPED_TRACE(way.name);
        edit("sctSourceFolder")->setText(path(QStringLiteral("big")));
        button(QStringLiteral("Scan"))->click();
        ASSERT_EQ(statusText(), QStringLiteral("Scanning folder tree..."));
        // Row 1 is still selected, yet creating is blocked for as long as the scan runs.
        EXPECT_FALSE(createButton()->isEnabled());
        QElapsedTimer timer;
        // Started just before the cancel, so the limit below covers only the time to stop. The
        // wait allows 5 seconds, but more than 200 ms still counts as a failure.
        timer.start();
        way.cancel(dialog);
        (void)QTest::qWaitFor([&] { return statusText() == QStringLiteral("Scan cancelled."); }, 5000);
        ASSERT_EQ(statusText(), QStringLiteral("Scan cancelled."));
        EXPECT_LT(timer.elapsed(), 200);
        EXPECT_TRUE(dialog.isVisible());
        ASSERT_EQ(table()->rowCount(), 5);
        // The earlier selection survives along with its rows, which is why Create Project is
        // enabled again.
        EXPECT_EQ(dialog.selectedSctPaths(), QStringList({path(QStringLiteral("Area_A/inversions/L1020.sct"))}));
        EXPECT_TRUE(createButton()->isEnabled());
    }
    // Once idle, Cancel closes the dialog again.
    dialog.reject();
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
}

TEST_F(SctImportDialogTest, Picture)
{
    addTree();
    scanFolder(root());
    check(0, true);
    check(1, true);
    check(3, true);
    edit("sctFilter")->setText(QStringLiteral("area_b"));
    edit("sctDestinationFolder")->setText(QStringLiteral("/data/projects/Survey_2024_sections"));
    dialog.findChild<ui::EpsgSelectorWidget*>()->setValue(QStringLiteral("EPSG:28350"));
    // The filter shows the three Area_B rows, including the error row. Of the three selected rows
    // only row 3 is among them; rows 0 and 1 are hidden but still counted.
    EXPECT_EQ(statusText(), QStringLiteral("5 found, 3 visible, 3 selected (including hidden selections)"));
    testsupport::saveScreenshot(&dialog, QStringLiteral("sct-import-dialog"));
}

}  // namespace
