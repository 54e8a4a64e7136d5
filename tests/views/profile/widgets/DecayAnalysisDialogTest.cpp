/*
 * Drives the decay analysis dialog through its own widgets and checks what it shows, what it
 * writes to the project settings and what a run gets out of it. The dialog reads the
 * "decayAnalysis/" keys when it is built and writes them as fields change, so a test has to put
 * its keys before constructing the dialog. Cases that edit a dialog inside a loop open a fresh
 * project each time, because saved edits would become the next dialog's starting values. Preview
 * and Run share one form, but the output check boxes and the Calculate button are there for Run
 * alone. The closing test renders both modes from component rows counted off a generated survey.
 */
#include "views/profile/widgets/DecayAnalysisDialog.h"

#include "common/ProjectSettingsTest.h"
#include "common/Screenshot.h"
#include "common/SurveyProject.h"
#include "mainwindow/ProfileSeries.h"
#include "settings/AppSettings.h"
#include "ui/common/widgets/FloatInputWidget.h"

#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMap>
#include <QPushButton>
#include <QSet>
#include <QSettings>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <functional>

namespace {

using ui::DecayAnalysisDialog;

// Status texts are compared word for word, so a change of wording in the dialog has to be repeated
// here.
const QString kChooseCsv = QStringLiteral("Choose a CSV file path or disable CSV export.");
// In the Run cases below, this text and an enabled Calculate button go together: a form that shows
// anything else cannot be run.
const QString kReady = QStringLiteral(
    "The scan flags stations where negative decay gates are strong, persistent, and present through enough of "
    "the selected window to look real rather than noisy.");
// Preview shows this even when the label is blank, since the label matters only for the aux output
// of a run.
const QString kPreviewActive = QStringLiteral("Analysis highlighting is active for the selected components.");

// Tests address the tree by this order, so item 1 is X and item 2 is Y. Y has no label, which
// makes the dialog fall back to the key for its text. The keys are upper case here, while the
// dialog reports its selection in lower case.
QList<ui::DecayAnalysisComponentRow> zxyRows()
{
    return {{QStringLiteral("Z"), QStringLiteral("Z"), 0, 0, 30},
            {QStringLiteral("X"), QStringLiteral("X"), 0, 0, 30},
            {QStringLiteral("Y"), QString(), 0, 0, 30}};
}

// Adds the "decayAnalysis/" prefix in one place, so tests name bare keys. Values live in the open
// project and not in the dialog, which lets a test check a save while the dialog is still open.
class DecayAnalysisDialogTest : public testsupport::ProjectSettingsTest {
protected:
    // Each case starts from a project without "decayAnalysis/" keys.
    void freshProject() { openProject(QStringLiteral("project%1").arg(++projects)); }
    // A key that was never saved comes back as an invalid QVariant. The tests rely on this to tell
    // "not written" from a stored false or an empty list.
    static QVariant stored(const QString& key) { return projectValue(QStringLiteral("decayAnalysis/") + key); }
    static void put(const QString& key, const QVariant& value)
    {
        setProjectValue(QStringLiteral("decayAnalysis/") + key, value);
    }
    // Column 0 carries the check box. Setting the state on the item makes the tree report a change
    // just as a click would, so the dialog reacts without mouse events.
    static void setChecked(QTreeWidgetItem* item, bool on) { item->setCheckState(0, on ? Qt::Checked : Qt::Unchecked); }

    // Incremented before use, so the first name is "project1". gtest builds a new fixture for each
    // test, so names are unique within one test only.
    int projects = 0;
};

// Both modes open on the same project one after the other. That works only because opening a
// dialog stores nothing, which the last two checks of each pass confirm.
TEST_F(DecayAnalysisDialogTest, OpensWithTheDefaultsAndSavesNothing)
{
    for (int mode : {int(DecayAnalysisDialog::Preview), int(DecayAnalysisDialog::Run)}) {
        DecayAnalysisDialog dialog(zxyRows(), nullptr, mode, projectFolder);
        const bool run = mode == DecayAnalysisDialog::Run;
        EXPECT_EQ(dialog.scanFromField()->lineEdit()->text(), QStringLiteral("0.4"));
        // The end time has a default of 8 although the scan is not limited. The field is filled
        // but disabled until the limit box is checked.
        EXPECT_EQ(dialog.scanToField()->lineEdit()->text(), QStringLiteral("8"));
        EXPECT_FALSE(dialog.scanToField()->isEnabled());
        EXPECT_FALSE(dialog.limitEndTimeBox()->isChecked());
        EXPECT_EQ(dialog.minAbsAmplitudeField()->lineEdit()->text(), QStringLiteral("0.001"));
        EXPECT_EQ(dialog.minConsecutiveSpin()->value(), 2);
        EXPECT_EQ(dialog.minStrongSpin()->value(), 3);
        // The field holds a percentage; the options of a run carry the same value as a fraction,
        // 0.6.
        EXPECT_EQ(dialog.minFractionField()->lineEdit()->text(), QStringLiteral("60"));
        EXPECT_EQ(dialog.labelEdit()->text(), QStringLiteral("DecayNegStrongFlag"));
        EXPECT_EQ(dialog.selectedComponentKeys(), (QStringList{"z", "x", "y"}));
        EXPECT_EQ(dialog.componentTree()->topLevelItem(2)->text(0), QStringLiteral("Y"));
        EXPECT_EQ(dialog.statusLabel()->text(), run ? kReady : kPreviewActive);
        // Preview returns null for these two accessors, so any check that dereferences them has to
        // stay under the run condition below.
        EXPECT_EQ(dialog.auxOutputBox() != nullptr, run);
        EXPECT_EQ(dialog.calculateButton() != nullptr, run);
        if (run) {
            EXPECT_TRUE(dialog.auxOutputBox()->isChecked());
            EXPECT_TRUE(dialog.exportCsvBox()->isChecked());
            EXPECT_TRUE(dialog.calculateButton()->isEnabled());
            // The proposed file goes into the loaded project, not the folder the program started with.
            EXPECT_EQ(QFileInfo(dialog.csvPathEdit()->text()).path(),
                      QDir(projectFolder).filePath(QStringLiteral("artifacts-local")));
        }
        // Asks for the presence of the key itself, so even a default value written on opening
        // would fail the check.
        EXPECT_FALSE(settings::AppSettings::instance().io().contains(settings::Scope::Project,
                                                                    QStringLiteral("decayAnalysis/minTimeMs")));
        EXPECT_FALSE(stored(QStringLiteral("selectedComponentKeys")).isValid());
    }
    // With no folder argument there is no project to propose a file in, and the proposal falls
    // back to the home directory.
    DecayAnalysisDialog noProject(zxyRows(), nullptr, DecayAnalysisDialog::Run);
    EXPECT_EQ(QFileInfo(noProject.csvPathEdit()->text()).path(), QDir::homePath());
}

// Each case applies one step to a dialog with default values and then compares the status text
// and, where there is one, the Calculate button. The cases cover both the blocking input and the
// switch that makes the same input harmless.
TEST_F(DecayAnalysisDialogTest, StatusAndCalculateFollowTheForm)
{
    using Step = std::function<void(DecayAnalysisDialog&)>;
    // The table calls its step unconditionally, and calling an empty std::function would throw, so
    // "no edit" needs a real callable.
    const Step none = [](DecayAnalysisDialog&) {};
    const Step uncheckAll = [](DecayAnalysisDialog& d) {
        for (int i = 0; i < d.componentTree()->topLevelItemCount(); ++i)
            setChecked(d.componentTree()->topLevelItem(i), false);
    };
    // The end has to be strictly greater than the start: the start keeps its default 0.4, the end
    // becomes 0.4, and the form is rejected.
    const Step equalTimes = [](DecayAnalysisDialog& d) {
        d.limitEndTimeBox()->setChecked(true);
        d.scanToField()->lineEdit()->setText(QStringLiteral("0.4"));
    };
    // Leaves 0.4 in the end field and then lifts the limit, so the form must be ready again: an
    // end time that is not in use is not compared with the start.
    const Step equalTimesUnlimited = [&](DecayAnalysisDialog& d) {
        equalTimes(d);
        d.limitEndTimeBox()->setChecked(false);
    };
    // An emptied "Scan from" counts as its 0.4, so an end of 0.3 lies before it.
    const Step emptyFromEarlyEnd = [](DecayAnalysisDialog& d) {
        d.scanFromField()->lineEdit()->clear();
        d.limitEndTimeBox()->setChecked(true);
        d.scanToField()->lineEdit()->setText(QStringLiteral("0.3"));
    };
    // Two spaces count as no name, because the label is judged after trimming.
    const Step noLabel = [](DecayAnalysisDialog& d) { d.labelEdit()->setText(QStringLiteral("  ")); };
    // The name is needed only for the aux output, so switching that off makes the empty field
    // acceptable.
    const Step noLabelNoAux = [](DecayAnalysisDialog& d) {
        d.labelEdit()->clear();
        d.auxOutputBox()->setChecked(false);
    };
    // Steps that touch the aux or CSV widgets are paired with Run cases only, as Preview has no
    // aux box to dereference.
    const Step noOutputs = [](DecayAnalysisDialog& d) {
        d.auxOutputBox()->setChecked(false);
        d.exportCsvBox()->setChecked(false);
    };
    const Step noCsvPath = [](DecayAnalysisDialog& d) { d.csvPathEdit()->clear(); };
    // Counterpart of the step above: the path is just as empty, but with the export off it no
    // longer blocks the run.
    const Step noCsvPathCsvOff = [](DecayAnalysisDialog& d) {
        d.csvPathEdit()->clear();
        d.exportCsvBox()->setChecked(false);
    };
    // The calculate flag is compared only where the dialog has a button, so its value has no
    // effect in the Preview rows.
    const struct {
        const char* name;
        int mode;
        Step step;
        QString status;
        bool calculate;
    } cases[] = {
        {"run defaults", DecayAnalysisDialog::Run, none, kReady, true},
        {"no component", DecayAnalysisDialog::Run, uncheckAll, QStringLiteral("Select at least one TEM component."), false},
        {"equal times", DecayAnalysisDialog::Run, equalTimes,
         QStringLiteral("Scan end time must be greater than scan start time."), false},
        {"end time unlimited again", DecayAnalysisDialog::Run, equalTimesUnlimited, kReady, true},
        {"empty start, early end", DecayAnalysisDialog::Run, emptyFromEarlyEnd,
         QStringLiteral("Scan end time must be greater than scan start time."), false},
        {"no label", DecayAnalysisDialog::Run, noLabel, QStringLiteral("Enter an aux channel name or disable aux output."), false},
        {"no label, aux off", DecayAnalysisDialog::Run, noLabelNoAux, kReady, true},
        {"no outputs", DecayAnalysisDialog::Run, noOutputs,
         QStringLiteral("Enable at least one output: in-memory aux channel and/or CSV export."), false},
        {"no CSV path", DecayAnalysisDialog::Run, noCsvPath, kChooseCsv, false},
        {"no CSV path, CSV off", DecayAnalysisDialog::Run, noCsvPathCsvOff, kReady, true},
        {"preview defaults", DecayAnalysisDialog::Preview, none, kPreviewActive, false},
        {"preview without component", DecayAnalysisDialog::Preview, uncheckAll,
         QStringLiteral("Select at least one TEM component."), false},
        {"preview equal times", DecayAnalysisDialog::Preview, equalTimes,
         QStringLiteral("Scan end time must be greater than scan start time."), false},
        {"preview no label", DecayAnalysisDialog::Preview, noLabel, kPreviewActive, false},
    };
    for (const auto& c : cases) {
        // Needed because the previous case has already saved its edits; without a new project, an
        // unchecked component or a cleared label would carry over.
        freshProject();
        DecayAnalysisDialog dialog(zxyRows(), nullptr, c.mode, projectFolder);
        c.step(dialog);
        // Converted to std::string so that gtest prints readable text when the two differ.
        EXPECT_EQ(dialog.statusLabel()->text().toStdString(), c.status.toStdString()) << c.name;
        if (dialog.calculateButton()) {
            EXPECT_EQ(dialog.calculateButton()->isEnabled(), c.calculate) << c.name;
        }
    }
}

// Every row changes exactly one widget once, which is why a signal count of 1 can be demanded. A
// step that edited two fields would announce twice and needs a case of its own.
TEST_F(DecayAnalysisDialogTest, EveryChangeSavesAndAnnouncesOnce)
{
    using Step = std::function<void(DecayAnalysisDialog&)>;
    // The key is given without its prefix, and the value is what should be stored after clean-up,
    // which can differ from what was typed.
    const struct {
        const char* name;
        Step step;
        const char* key;
        QVariant value;
    } cases[] = {
        {"scan from", [](DecayAnalysisDialog& d) { d.scanFromField()->lineEdit()->setText("1e-1"); }, "minTimeMs", 0.1},
        {"limit end", [](DecayAnalysisDialog& d) { d.limitEndTimeBox()->setChecked(true); }, "useMaxTime", true},
        {"scan to", [](DecayAnalysisDialog& d) { d.scanToField()->lineEdit()->setText("12"); }, "maxTimeMs", 12.0},
        {"amplitude", [](DecayAnalysisDialog& d) { d.minAbsAmplitudeField()->lineEdit()->setText("0.5"); },
         "minAbsAmplitude", 0.5},
        {"run", [](DecayAnalysisDialog& d) { d.minConsecutiveSpin()->setValue(4); }, "minConsecutiveNegative", 4},
        {"strong", [](DecayAnalysisDialog& d) { d.minStrongSpin()->setValue(5); }, "minStrongNegativeSamples", 5},
        {"fraction", [](DecayAnalysisDialog& d) { d.minFractionField()->lineEdit()->setText("75"); },
         "minNegativeFractionPercent", 75.0},
        {"component", [](DecayAnalysisDialog& d) { setChecked(d.componentTree()->topLevelItem(1), false); },
         "selectedComponentKeys", QStringList{"z", "y"}},
        {"label", [](DecayAnalysisDialog& d) { d.labelEdit()->setText(" Flag "); }, "auxChannelName", QString("Flag")},
        {"aux", [](DecayAnalysisDialog& d) { d.auxOutputBox()->setChecked(false); }, "writeToAuxChannel", false},
        {"csv off", [](DecayAnalysisDialog& d) { d.exportCsvBox()->setChecked(false); }, "exportCsv", false},
        {"csv path", [](DecayAnalysisDialog& d) { d.csvPathEdit()->setText(" /tmp/out.csv "); }, "csvOutputPath",
         QString("/tmp/out.csv")},
        // An empty or unreadable field is stored as its default, never as 0.
        {"emptied amplitude", [](DecayAnalysisDialog& d) { d.minAbsAmplitudeField()->lineEdit()->clear(); },
         "minAbsAmplitude", 0.001},
        {"emptied fraction", [](DecayAnalysisDialog& d) { d.minFractionField()->lineEdit()->setText("-"); },
         "minNegativeFractionPercent", 60.0},
    };
    for (const auto& c : cases) {
        freshProject();
        DecayAnalysisDialog dialog(zxyRows(), nullptr, DecayAnalysisDialog::Run, projectFolder);
        // Attached after construction, so anything emitted while the dialog filled its fields is
        // left out and the count covers the step alone.
        QSignalSpy preview(&dialog, &DecayAnalysisDialog::previewChanged);
        c.step(dialog);
        EXPECT_EQ(preview.count(), 1) << c.name;
        // The value must be there right after the edit, with no accept or close. Input is
        // normalised on the way: "1e-1" is stored as 0.1, " Flag " as "Flag", and a lone "-" in
        // the fraction field as 60.0.
        EXPECT_EQ(stored(QString::fromLatin1(c.key)), c.value) << c.name;
        // Everything else is staged with it, the component list included.
        EXPECT_TRUE(stored(QStringLiteral("selectedComponentKeys")).isValid()) << c.name;
    }
}

// Preview saves the detection settings it shares with Run but must not touch the output keys, or
// looking at a preview would change what the next run writes.
TEST_F(DecayAnalysisDialogTest, PreviewLeavesTheRunKeysAlone)
{
    // Set to false because the export is on by default; a Preview that saved defaults would turn
    // it into true and be noticed.
    put(QStringLiteral("exportCsv"), false);
    DecayAnalysisDialog dialog(zxyRows(), nullptr, DecayAnalysisDialog::Preview, projectFolder);
    // One edit is enough to trigger a save of the whole form, which is the moment the output keys
    // could be overwritten.
    dialog.minStrongSpin()->setValue(4);
    EXPECT_EQ(stored(QStringLiteral("exportCsv")), QVariant(false));
    EXPECT_FALSE(stored(QStringLiteral("writeToAuxChannel")).isValid());
    EXPECT_FALSE(stored(QStringLiteral("csvOutputPath")).isValid());
    EXPECT_EQ(stored(QStringLiteral("minStrongNegativeSamples")), QVariant(4));
}

// Stores values that differ from the defaults before the dialog is built, then checks that each
// one reaches its widget and that dependent widgets are enabled to match.
TEST_F(DecayAnalysisDialogTest, StoredSettingsAreShown)
{
    put(QStringLiteral("minTimeMs"), 0.05);
    put(QStringLiteral("useMaxTime"), true);
    put(QStringLiteral("maxTimeMs"), 3.5);
    put(QStringLiteral("minAbsAmplitude"), 1e-6);
    put(QStringLiteral("minConsecutiveNegative"), 6);
    put(QStringLiteral("auxChannelName"), QStringLiteral("NegFlag"));
    put(QStringLiteral("exportCsv"), false);
    // An empty path together with a disabled export is a valid stored state, so the dialog opens
    // with the field empty and proposes nothing yet.
    put(QStringLiteral("csvOutputPath"), QString());
    // The selection may also be a plain comma-separated string. Here one entry is quoted and one
    // is not: quotes are stripped and case is folded, so "Z",Y selects z and y and leaves x
    // unchecked.
    put(QStringLiteral("selectedComponentKeys"), QStringLiteral("\"Z\",Y"));
    DecayAnalysisDialog dialog(zxyRows(), nullptr, DecayAnalysisDialog::Run, projectFolder);
    EXPECT_EQ(dialog.scanFromField()->lineEdit()->text(), QStringLiteral("0.05"));
    EXPECT_TRUE(dialog.scanToField()->isEnabled());
    EXPECT_EQ(dialog.scanToField()->lineEdit()->text(), QStringLiteral("3.5"));
    // Small values are shown in exponent form, with a two-digit exponent.
    EXPECT_EQ(dialog.minAbsAmplitudeField()->lineEdit()->text(), QStringLiteral("1e-06"));
    EXPECT_EQ(dialog.minConsecutiveSpin()->value(), 6);
    EXPECT_EQ(dialog.labelEdit()->text(), QStringLiteral("NegFlag"));
    EXPECT_FALSE(dialog.exportCsvBox()->isChecked());
    EXPECT_TRUE(dialog.csvPathEdit()->text().isEmpty());
    // The path field and its browse button follow the export box, not the content of the path.
    EXPECT_FALSE(dialog.csvPathEdit()->isEnabled());
    EXPECT_FALSE(dialog.browseButton()->isEnabled());
    EXPECT_EQ(dialog.selectedComponentKeys(), (QStringList{"z", "y"}));

    // Turning CSV export on with no path proposes the default one in the project.
    dialog.exportCsvBox()->setChecked(true);
    EXPECT_TRUE(dialog.csvPathEdit()->isEnabled());
    // Only the beginning is compared, which leaves the rest of the proposed file name open.
    EXPECT_TRUE(dialog.csvPathEdit()->text().startsWith(QDir(projectFolder).filePath("artifacts-local/decay-analysis-")));
    EXPECT_EQ(dialog.statusLabel()->text(), kReady);

    // A stored empty list means "nothing selected". It differs from a missing key, with which the
    // dialog selects every component.
    put(QStringLiteral("selectedComponentKeys"), QStringList{});
    DecayAnalysisDialog none(zxyRows(), nullptr, DecayAnalysisDialog::Preview, projectFolder);
    EXPECT_TRUE(none.selectedComponentKeys().isEmpty());
}

// Feeds bad input through the form and checks that the options of a run and the settings behind
// the preview repair it in the same way. If the two disagreed, a run would flag other stations
// than the ones highlighted.
TEST_F(DecayAnalysisDialogTest, ARunUsesWhatThePreviewShades)
{
    DecayAnalysisDialog dialog(zxyRows(), nullptr, DecayAnalysisDialog::Run, projectFolder);
    dialog.minAbsAmplitudeField()->lineEdit()->clear();
    dialog.scanFromField()->lineEdit()->setText(QStringLiteral("abc"));
    // A fraction above 100 is replaced by the default and not cut to the limit, so 150 becomes 60
    // percent and 0.6 is expected below, not 1.0.
    dialog.minFractionField()->lineEdit()->setText(QStringLiteral("150"));
    dialog.limitEndTimeBox()->setChecked(true);
    dialog.scanToField()->lineEdit()->setText(QStringLiteral("5"));
    setChecked(dialog.componentTree()->topLevelItem(0), false);
    QSignalSpy requests(&dialog, &DecayAnalysisDialog::exportRequested);
    dialog.show();
    dialog.calculateButton()->click();
    ASSERT_EQ(requests.count(), 1);
    const std::optional<ui::DecayAnalysisOptions> options = ui::runDecayAnalysisDialog(dialog);
    // Has to stop the test on failure, since the lines below dereference the optional.
    ASSERT_TRUE(options.has_value());
    // Called without the dialog, so it answers from what the edits above have already saved.
    const ui::ProfileAnalysisSettings preview = ui::loadProfileAnalysisSettings();
    EXPECT_DOUBLE_EQ(options->minAbsAmplitude, 0.001);
    // The comparisons come in pairs: one pins the repaired value, the other ties the preview to
    // the run, so a default changed on one side only is caught.
    EXPECT_DOUBLE_EQ(options->minAbsAmplitude, preview.minAbsAmplitude);
    EXPECT_DOUBLE_EQ(options->minTimeMs, 0.4);
    EXPECT_DOUBLE_EQ(options->minTimeMs, preview.minTimeMs);
    EXPECT_DOUBLE_EQ(options->minNegativeFraction, 0.6);
    EXPECT_DOUBLE_EQ(options->minNegativeFraction, preview.minNegativeFraction);
    // Holds a value because the limit box is checked; comparing whole optionals makes a missing
    // end time fail as well.
    EXPECT_EQ(options->maxTimeMs, std::optional<double>(5.0));
    EXPECT_EQ(options->selectedComponentKeys, (QStringList{"x", "y"}));
    // The options keep the components in row order while the preview settings hold a set, so the
    // list is converted before comparing.
    EXPECT_EQ(QSet<QString>(options->selectedComponentKeys.begin(), options->selectedComponentKeys.end()),
              preview.selectedComponentKeys);
    EXPECT_TRUE(options->writeToAuxChannel);
    EXPECT_EQ(options->auxChannelName, QStringLiteral("DecayNegStrongFlag"));

    // Calculate does nothing while the form is not ready.
    dialog.csvPathEdit()->clear();
    // The cleared path disables the button, and click() on a disabled button does nothing, so the
    // count stays at 1.
    dialog.calculateButton()->click();
    EXPECT_EQ(requests.count(), 1);
    dialog.hide();
}

// Component rows counted from a generated survey, as the main window counts its project.
QList<ui::DecayAnalysisComponentRow> surveyRows(const core::ProjectDataset& dataset)
{
    // Rows are created on first use by operator[], which starts the counters from the row's
    // defaults. The second map remembers which line indices each component has already been
    // counted for.
    QMap<QString, ui::DecayAnalysisComponentRow> rows;
    QMap<QString, QSet<int>> lines;
    for (int l = 0; l < dataset.lines.size(); ++l) {
        const core::Line& line = dataset.lines[l];
        const QList<ui::ProfileSeries> series = mainwindow::buildLineProfileSeries(line, line.name);
        for (const ui::ProfileSeries& s : series) {
            if (s.kind != 1)
                continue;
            ui::DecayAnalysisComponentRow& row = rows[s.component];
            row.key = s.component;
            row.label = s.componentLabel;
            ++row.seriesCount;
            // One line can give many series of the same component. Each raises seriesCount, but
            // the line and its stations count once: 30 Z series of 250 points on one line add 30
            // series, 1 line and 250 stations.
            if (!lines[s.component].contains(l)) {
                lines[s.component].insert(l);
                ++row.lineCount;
                row.stationCount += s.points.size();
            }
        }
    }
    // The map iterates in key order X, Y, Z, so the rows are picked out by hand to get Z first.
    // Components outside these three are left out.
    QList<ui::DecayAnalysisComponentRow> ordered;
    for (const char* key : {"Z", "X", "Y"})
        if (rows.contains(QString::fromLatin1(key)))
            ordered.append(rows.value(QString::fromLatin1(key)));
    return ordered;
}

TEST_F(DecayAnalysisDialogTest, Pictures)
{
    QTemporaryDir surveyDir;
    ASSERT_TRUE(surveyDir.isValid());
    const testsupport::SurveyDataset survey = testsupport::makeSurveyDataset(surveyDir.path());
    ASSERT_TRUE(survey.ok) << survey.error.toStdString();
    const QList<ui::DecayAnalysisComponentRow> rows = surveyRows(survey.dataset);
    // Besides checking the survey, this makes rows[0] and the first line of the dataset valid to
    // use below.
    ASSERT_EQ(rows.size(), 3);
    EXPECT_GT(rows[0].stationCount, 0);

    // The profile window counts the series of its one line only.
    core::ProjectDataset oneLine;
    oneLine.lines.append(survey.dataset.lines.first());
    QList<ui::DecayAnalysisComponentRow> previewRows = surveyRows(oneLine);
    // Only the series count is kept, as in the hand-made rows at the top.
    for (ui::DecayAnalysisComponentRow& row : previewRows)
        row.lineCount = row.stationCount = 0;
    DecayAnalysisDialog preview(previewRows, nullptr, DecayAnalysisDialog::Preview, projectFolder);
    testsupport::saveScreenshot(&preview, QStringLiteral("decay-analysis-preview"));

    DecayAnalysisDialog run(rows, nullptr, DecayAnalysisDialog::Run, projectFolder);
    testsupport::saveScreenshot(&run, QStringLiteral("decay-analysis-run"));
    // Takes the same dialog from ready to incomplete, so the third picture shows the message and
    // the disabled button.
    run.csvPathEdit()->clear();
    EXPECT_EQ(run.statusLabel()->text(), kChooseCsv);
    EXPECT_FALSE(run.calculateButton()->isEnabled());
    testsupport::saveScreenshot(&run, QStringLiteral("decay-analysis-run-no-csv"));
}

}  // namespace
