/*
 * Runs the CDI slices dialog from the Export menu of a loaded window and compares the CSV, the
 * closing message and the channels stored in the window's dataset with values worked out from the
 * survey itself. A shared helper answers the dialog: the test's setup sets the controls, OK is
 * pressed after it, and the closing box is dismissed with its text kept. It has to be called
 * before each trigger of the entry, and the results are read once the trigger has returned. The
 * tests cover the default depth range, filtering, the DOI cutout and clashing slice names.
 */
#include "SurveyExportFixture.h"

#include "processing/PlanSlices.h"

#include "common/ModalSteps.h"
#include "common/Screenshot.h"
#include "common/SurveyProject.h"
#include "core/Line.h"
#include "export/ui/ExportDepthSlicesDialog.h"
#include "mainwindow/AuxiliaryRecords.h"
#include "mainwindow/project/ProjectController.h"
#include "ui/common/widgets/FloatInputWidget.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QDoubleSpinBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

#include <cmath>
#include <functional>

namespace shelltest {
namespace planslicewindow {

using ExportPlanSlicesWindowTest = SurveyExportWindowTest;

// Reads a channel that has one value per station. A series with several samples is passed over
// even if the name matches.
double channelValue(const core::Station& station, const QString& name)
{
    for (const core::StationSeries& s : station.series)
        if (s.name == name && s.samples.size() == 1)
            return s.samples.first().y();
    // NaN marks a station without the channel. Comparisons with NaN are false, so such a station
    // counts as not passing a "<" filter.
    return std::nan("");
}

// Answers the slices dialog with `setup`, then OK; the box that ends the run is closed and its
// text kept in *boxes.
void answerSlices(QStringList* boxes, const std::function<void(ui::ExportDepthSlicesDialog*)>& setup)
{
    // The handler outlives this call, so setup is copied into it. The list behind boxes stays the
    // caller's and must live until the menu entry's trigger has returned.
    testsupport::onModals([boxes, setup](QWidget* modal) {
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            *boxes << box->text();
            QTimer::singleShot(0, box, [box] { box->done(QMessageBox::Ok); });
            // The closing box ends the sequence, so a run yields exactly one text.
            return true;
        }
        auto* dialog = qobject_cast<ui::ExportDepthSlicesDialog*>(modal);
        if (!dialog || dialog->property("answered").toBool())
            return false;
        // Marked before setup runs, so that another look at the dialog while it is closing neither
        // changes its controls nor presses OK again.
        dialog->setProperty("answered", true);
        setup(dialog);
        // OK is queued after setup, so the dialog is accepted with the finished settings and only
        // when this handler has returned.
        QTimer::singleShot(0, dialog, [dialog] {
            dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
        });
        return false;
    });
}

// The dialog opens on slices the data can fill: down to the deepest layer, not the section depth
// setting, with the DOI cutout offered when the project has a DOI channel.
TEST_F(ExportPlanSlicesWindowTest, DeepestSliceIsTheDataDeepestLayer)
{
    MainWindow* window = openSurvey(2, true);
    ASSERT_FALSE(folder.isEmpty());
    // Set before the dialog opens and far deeper than the data, so a dialog that took its range
    // from this setting would show 1000 and fail.
    store().io().setValue(settings::Scope::Project, QStringLiteral("project/maxSectionDepth"), 1000.0);
    const settings::CdiDataSettings cdi = store().cdiDataGroup();
    const double deepest =
        processing::maximumLayerDepth(&window->dataModel()->dataset(), int(cdi.dataType), cdi.dataScalar);
    // The two bounds keep the test meaningful: the data must reach a real depth and yet stay short
    // of the setting, or the two sources could not be told apart.
    ASSERT_GT(deepest, 50.0);
    ASSERT_LT(deepest, 1000.0);
    QAction* entry = exportMenuEntry(window, QStringLiteral("CDI Slices..."));
    ASSERT_NE(entry, nullptr);
    double end = 0;
    bool doiEnabled = false;
    testsupport::onModals([&](QWidget* modal) {
        auto* dialog = qobject_cast<ui::ExportDepthSlicesDialog*>(modal);
        if (!dialog)
            return false;
        end = dialog->findChild<QDoubleSpinBox*>(QStringLiteral("planSliceEnd"))->value();
        doiEnabled = dialog->findChild<QCheckBox*>(QStringLiteral("planSliceUseDoi"))->isEnabled();
        QTimer::singleShot(0, dialog, &QDialog::reject);
        return true;
    });
    entry->trigger();
    // The small tolerance allows for the spin box rounding the depth to its number of decimals.
    EXPECT_NEAR(end, deepest, 0.05);
    EXPECT_TRUE(doiEnabled);
}

// Export > "CDI Slices..." in RL mode with a filter on the DOI channel: the CSV holds the
// stations that pass with finite conductances, and the values stay as auxiliary fields.
TEST_F(ExportPlanSlicesWindowTest, RlSlicesWithFilterAreWrittenAndStored)
{
    MainWindow* window = openSurvey(3, true);
    ASSERT_FALSE(folder.isEmpty());
    QAction* entry = exportMenuEntry(window, QStringLiteral("CDI Slices..."));
    ASSERT_NE(entry, nullptr);
    EXPECT_TRUE(entry->isEnabled());

    // The threshold is the first station's DOI: "<" keeps the shallower ones.
    const core::ProjectDataset before = window->dataModel()->dataset();
    // This station's own value equals the threshold, so it fails the strict "<" and at least one
    // station is always skipped.
    const double threshold = channelValue(before.lines[0].stations[0], "DOI");
    ASSERT_TRUE(std::isfinite(threshold));
    qsizetype passing = 0;
    qsizetype all = 0;
    for (const core::Line& line : before.lines)
        for (const core::Station& s : line.stations) {
            ++all;
            passing += channelValue(s, "DOI") < threshold ? 1 : 0;
        }

    QString defaultRlPath;
    QStringList boxes;
    const QString csv = temp.filePath("slices/rl.csv");
    answerSlices(&boxes, [&](ui::ExportDepthSlicesDialog* dialog) {
        dialog->findChild<QRadioButton*>(QStringLiteral("planSliceRl"))->setChecked(true);
        // Read after RL is ticked, because the default file name is expected to follow the mode.
        // The test's own path is entered later for the same reason.
        defaultRlPath = dialog->findChild<QLineEdit*>(QStringLiteral("planSliceOutputPath"))->text();
        dialog->findChild<QCheckBox*>(QStringLiteral("planSliceStore"))->setChecked(true);
        dialog->findChild<QCheckBox*>(QStringLiteral("planSliceFilter"))->setChecked(true);
        auto* field = dialog->findChild<QComboBox*>(QStringLiteral("planSliceFilterField"));
        // findText() gives -1 when DOI is not offered, which would leave the combo box without a
        // selection.
        field->setCurrentIndex(field->findText("DOI"));
        // Seventeen significant digits bring back the same double. With the usual six, 123.456789
        // would become 123.457, and the first station would pass in the dialog but not in the
        // count above.
        dialog->findChild<ui::FloatInputWidget*>(QStringLiteral("planSliceFilterValue"))
            ->lineEdit()
            ->setText(QString::number(threshold, 'g', 17));
        dialog->findChild<QLineEdit*>(QStringLiteral("planSliceOutputPath"))->setText(csv);
        testsupport::saveScreenshot(dialog, QStringLiteral("export-plan-slices-rl-filter"));
    });
    entry->trigger();

    EXPECT_EQ(defaultRlPath, QDir(folder).filePath("CDI_slices/rl_slices.csv"));
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_TRUE(boxes.first().startsWith("RL plan slices exported to " + QDir::toNativeSeparators(csv)))
        << boxes.first().toStdString();
    // The count is formatted with the default locale, so 1234 may carry a group separator in the
    // message and must carry the same one here.
    EXPECT_TRUE(boxes.first().contains(QStringLiteral("\nSkipped by filter: %1").arg(QLocale().toString(all - passing))))
        << boxes.first().toStdString();
    EXPECT_TRUE(boxes.first().contains("RL plan slice values were also stored as auxiliary fields for this session."));

    QFile file(csv);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QList<QByteArray> rows = file.readAll().split('\n');
    // Splitting at line ends leaves an empty last element: 10 passing stations give a header, 10
    // rows and that element, 12 in all.
    ASSERT_EQ(rows.size(), passing + 2) << "header, rows and the final line end";
    const QList<QByteArray> header = rows.first().split(',');
    QList<int> conductanceColumns;
    for (int i = 0; i < header.size(); ++i)
        if (header[i].startsWith("Conductance_") && header[i].endsWith("-surface"))
            conductanceColumns << i;
    ASSERT_FALSE(conductanceColumns.isEmpty());
    int finite = 0;
    // The bounds leave out the header at 0 and the empty element at the end.
    for (qsizetype r = 1; r + 1 < rows.size(); ++r) {
        const QList<QByteArray> cells = rows[r].split(',');
        for (int column : conductanceColumns) {
            bool ok = false;
            // value() gives an empty array for a row that is too short; its conversion fails and
            // the cell is simply not counted.
            const double value = cells.value(column).toDouble(&ok);
            finite += ok && std::isfinite(value) ? 1 : 0;
        }
    }
    EXPECT_GT(finite, 0) << "conductances come from the imported DEM\n"
                         << rows[0].toStdString() << "\n" << rows[1].toStdString();

    // LocalNorth is the across-line offset from each line's own frame (these lines have no custom
    // definition), so it is filled and small beside the line's length.
    const int localNorth = int(header.indexOf("LocalNorth"));
    // indexOf() gives -1 for a missing column, so this also guards the reads below. The position
    // itself is part of the expected layout.
    ASSERT_EQ(localNorth, 5);
    for (qsizetype r = 1; r + 1 < rows.size(); ++r) {
        bool ok = false;
        const double value = rows[r].split(',').value(localNorth).toDouble(&ok);
        ASSERT_TRUE(ok && std::isfinite(value)) << rows[r].toStdString();
        EXPECT_LT(std::abs(value), 200.0) << rows[r].toStdString();
    }
    const core::Line& firstLine = before.lines[0];
    const core::Station& firstStation = firstLine.stations[0];
    EXPECT_NEAR(firstLine.localNorthAt(firstStation.easting, firstStation.northing), 0.0, 1e-6)
        << "the frame starts at the first station";

    // The stations' new channels are in the window's dataset.
    qsizetype stored = 0;
    // A station counts once however many slices it received. Equality with the passing count shows
    // that filtered stations got no channel.
    for (const core::Line& line : window->dataModel()->dataset().lines)
        for (const core::Station& station : line.stations)
            stored += std::any_of(station.series.cbegin(), station.series.cend(), [](const core::StationSeries& s) {
                return s.name.startsWith("PlanSliceRl_LogRes_");
            });
    EXPECT_EQ(stored, passing);
}

// Without a DOI record in the Auxiliary table the survey's own DOI channel offers the cutout:
// every slice below a station's DOI is left empty, the slices above it are as without the cutout.
TEST_F(ExportPlanSlicesWindowTest, TheSurveysDoiChannelCutsTheSlicesWithoutAnAuxiliaryRecord)
{
    MainWindow* window = openSurvey(2, false);
    ASSERT_FALSE(folder.isEmpty());
    QAction* entry = exportMenuEntry(window, QStringLiteral("CDI Slices..."));
    ASSERT_NE(entry, nullptr);
    // Runs one export and returns the CSV as cells, header first. It uses EXPECT throughout
    // because ASSERT cannot be used in a function that returns a value.
    const auto exportSlices = [&](bool cutout, const QString& csv) {
        bool offered = false;
        QStringList boxes;
        answerSlices(&boxes, [&](ui::ExportDepthSlicesDialog* dialog) {
            auto* doi = dialog->findChild<QCheckBox*>(QStringLiteral("planSliceUseDoi"));
            // Noted before the box is changed, so it reflects the state in which the dialog
            // opened.
            offered = doi->isEnabled() && doi->isChecked();
            doi->setChecked(cutout);
            dialog->findChild<QLineEdit*>(QStringLiteral("planSliceOutputPath"))->setText(csv);
        });
        entry->trigger();
        EXPECT_TRUE(offered) << "the DOI box is enabled and ticked";
        QFile file(csv);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << csv.toStdString();
        QList<QList<QByteArray>> rows;
        // Empty lines are dropped, so the final line end does not add a row to the count.
        for (const QByteArray& row : file.readAll().split('\n'))
            if (!row.isEmpty())
                rows << row.split(',');
        return rows;
    };
    // The two runs differ only in the DOI box and the path, so any difference between the tables
    // comes from the cutout.
    const QList<QList<QByteArray>> cut = exportSlices(true, temp.filePath("slices/cut.csv"));
    const QList<QList<QByteArray>> plain = exportSlices(false, temp.filePath("slices/plain.csv"));
    // Collected line by line and station by station. The comparison relies on the CSV having the
    // same order: row r belongs to doi[r - 1], as row 0 is the header.
    QList<double> doi;
    for (const core::Line& line : window->dataModel()->dataset().lines)
        for (const core::Station& station : line.stations)
            doi << channelValue(station, "DOI");
    ASSERT_EQ(cut.size(), doi.size() + 1);
    ASSERT_EQ(plain.size(), cut.size());

    // "LogRes_050m" and on: the slice depth from the label.
    QList<std::pair<int, double>> slices;
    // For "LogRes_050m", mid(7) leaves "050m" and chopped(1) leaves "050", which reads as 50. The
    // column number is kept with the depth.
    for (int c = 0; c < cut.first().size(); ++c) {
        const QByteArray name = cut.first()[c];
        if (name.startsWith("LogRes_"))
            slices.append({c, name.mid(7).chopped(1).toDouble()});
    }
    ASSERT_GE(slices.size(), 3);
    int cutCells = 0;
    int keptCells = 0;
    for (qsizetype r = 1; r < cut.size(); ++r) {
        ASSERT_TRUE(std::isfinite(doi[r - 1]));
        for (const auto& [column, depth] : slices) {
            const QByteArray below = cut[r].value(column);
            const QByteArray without = plain[r].value(column);
            // Slices within 10 m of the DOI are not judged. With a DOI of 120 m, those below 130 m
            // must be empty, those above 110 m must be unchanged, and one at 125 m is left alone.
            if (depth > doi[r - 1] + 10.0) {
                EXPECT_TRUE(below.isEmpty()) << "row " << r << " at " << depth << " m, DOI " << doi[r - 1];
                // Counts only cells that hold a value without the cutout. A cell empty in both
                // tables would say nothing about it.
                cutCells += without.isEmpty() ? 0 : 1;
            } else if (depth < doi[r - 1] - 10.0) {
                // The cells are compared as text, so even a change in the last written digit would
                // show.
                EXPECT_EQ(below, without) << "row " << r << " at " << depth << " m";
                keptCells += below.isEmpty() ? 0 : 1;
            }
        }
    }
    EXPECT_GT(cutCells, 0) << "the cutout emptied cells that hold values without it";
    EXPECT_GT(keptCells, 0);
}

// A slice is named by its level in whole metres: levels closer than that which would share a name
// are refused before anything is written or stored; levels of distinct names are exported.
TEST_F(ExportPlanSlicesWindowTest, LevelsThatWouldShareANameAreRefused)
{
    MainWindow* window = openSurvey(2, false);
    ASSERT_FALSE(folder.isEmpty());
    QAction* entry = exportMenuEntry(window, QStringLiteral("CDI Slices..."));
    ASSERT_NE(entry, nullptr);
    // Levels from 50 to 51 by 0.5 include 50.5, which rounds to 51 and clashes with 51. Steps of
    // 1.5 from 50 give 50, 51.5 and 53, named 50, 52 and 53, so that case is written.
    const struct {
        bool rl;
        double start, end, increment;
        QString box;  // the refusal; empty when the slices are written
    } cases[] = {
        {false, 50, 51, 0.5, "The plan slices at 50.5 m and 51.0 m would have the same name (51m). Choose levels at least 1 m apart."},
        {true, 100, 101, 0.5, "The plan slices at 100.5 m and 101.0 m would have the same name (101mRL). Choose levels at least 1 m apart."},
        {false, 50, 53, 1.5, ""},
    };
    int run = 0;
    for (const auto& c : cases) {
        // A file per run, so that the check for a missing file cannot be upset by another run's
        // output.
        const QString csv = temp.filePath(QStringLiteral("slices/run%1.csv").arg(++run));
        QStringList boxes;
        answerSlices(&boxes, [&](ui::ExportDepthSlicesDialog* dialog) {
            dialog->findChild<QRadioButton*>(QString::fromLatin1(c.rl ? "planSliceRl" : "planSliceDepth"))->setChecked(true);
            dialog->findChild<QDoubleSpinBox*>(QStringLiteral("planSliceStart"))->setValue(c.start);
            dialog->findChild<QDoubleSpinBox*>(QStringLiteral("planSliceEnd"))->setValue(c.end);
            dialog->findChild<QDoubleSpinBox*>(QStringLiteral("planSliceIncrement"))->setValue(c.increment);
            // Storing is requested in the refused cases too; otherwise finding no stored channels
            // would not show that the refusal came first.
            dialog->findChild<QCheckBox*>(QStringLiteral("planSliceStore"))->setChecked(true);
            dialog->findChild<QLineEdit*>(QStringLiteral("planSliceOutputPath"))->setText(csv);
        });
        entry->trigger();
        ASSERT_EQ(boxes.size(), 1) << run;
        // Counts the slice channels of both modes in the one window shared by the cases. The
        // refused cases must stay ahead of the written one, whose channels would remain and make
        // their expected 0 fail.
        qsizetype stored = 0;
        for (const core::Line& line : window->dataModel()->dataset().lines)
            for (const core::Station& station : line.stations)
                for (const core::StationSeries& series : station.series)
                    stored += series.name.startsWith("PlanSlice") ? 1 : 0;
        if (!c.box.isEmpty()) {
            EXPECT_EQ(boxes.first().toStdString(), c.box.toStdString());
            EXPECT_FALSE(QFileInfo::exists(csv)) << run;
            EXPECT_EQ(stored, 0) << run;
            continue;
        }
        EXPECT_TRUE(boxes.first().startsWith("Depth plan slices exported to ")) << boxes.first().toStdString();
        QFile file(csv);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray header = file.readLine().trimmed();
        // The level 51.5 appears as 52m. The commas at both ends make the match cover whole column
        // names, side by side and in order of depth.
        EXPECT_TRUE(header.contains(",50m_RL,52m_RL,53m_RL,")) << header.toStdString();
        EXPECT_GT(stored, 0);
    }
}

}  // namespace planslicewindow
}  // namespace shelltest
