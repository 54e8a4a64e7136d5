// The runner window: its pages, the Job setup and its saved defaults, and the mappings table,
// driven through its controls with a recording Job controller.

#include "RunnerWindowFixture.h"

#include "processing/external/JobChecks.h"
#include "processing/external/widgets/TemplateEditorDialog.h"

#include "common/Screenshot.h"
#include "common/SurveyProject.h"
#include "settings/ProjectValues.h"
#include "settings/SettingsIO.h"
#include "settings/SettingsKeys.h"

#include <QApplication>
#include <QCheckBox>
#include <QListWidget>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSettings>
#include <QTest>
#include <QTextBlock>
#include <QToolTip>
#include <QWheelEvent>

#include <cmath>

using namespace runnertest;
namespace ext = processing::external;

namespace {

// The cases here share one fixture: open() builds the window over a dataset and the folder in
// m_project, child<T>() finds a control by its object name, and m_messages collects the message
// texts shown. GoogleTest makes a new fixture object for each case, so nothing set in one carries
// over. This case fixes the starting state that later ones build on: a Job can be prepared, while
// Run, Cancel, Import and Open Result stay disabled.
TEST_F(RunnerWindowTest, NewWindowShowsTheProjectWithTheFirstLineSelectedAndNothingPrepared)
{
    ui::ExternalRunnerWindow& window = open();
    EXPECT_EQ(window.objectName(), "ExternalRunnerWindow");
    EXPECT_EQ(window.windowTitle(), "Run External Application");
    EXPECT_EQ(child<QLineEdit>("RunnerProjectPath")->text(), QDir::toNativeSeparators(m_project));
    // Ids in this widget are positions in the dataset written as text: "0" is the first line and
    // "1" the second. Saved Jobs use line numbers such as 1001 instead, so the window has to
    // translate between the two.
    EXPECT_EQ(child<ui::LineSelectionWidget>("RunnerLineSelection")->selectedLineIds(), QStringList{"0"});
    EXPECT_EQ(text("RunnerRunStatus"), "No Job prepared");
    EXPECT_TRUE(logText().isEmpty());
    EXPECT_EQ(text("RunnerLibraryStatus"), "No playbook selected. Use Configure Libraries... to set one up.");
    EXPECT_EQ(text("RunnerInputSummary"), QDir::toNativeSeparators(m_project) + "\n2 lines - 6 stations");
    EXPECT_TRUE(text("RunnerResultSummary").startsWith("Result import is not configured."));
    EXPECT_EQ(child<QLineEdit>("RunnerResultName")->text(), "result");

    // The mode box is recognised by its "Overwrite" entry, as no object name is used for it here.
    // The ASSERT after the loop stops the case before a null box would be dereferenced.
    const auto mode = m_window->findChildren<QComboBox*>();
    QComboBox* modeBox = nullptr;
    for (QComboBox* box : mode) {
        if (box->findText("Overwrite") >= 0)
            modeBox = box;
    }
    ASSERT_NE(modeBox, nullptr);
    EXPECT_EQ(modeBox->currentText(), "Extend");
    EXPECT_EQ(modeBox->count(), 3);
    EXPECT_EQ(modeBox->itemText(1), "Append");

    EXPECT_TRUE(child<QPushButton>("RunnerPrepare")->isEnabled());
    EXPECT_FALSE(child<QPushButton>("RunnerRun")->isEnabled());
    EXPECT_FALSE(child<QPushButton>("RunnerCancel")->isEnabled());
    EXPECT_FALSE(child<QPushButton>("RunnerImport")->isEnabled());
    EXPECT_FALSE(child<QPushButton>("RunnerOpenResult")->isEnabled());
    // An entry reads as the Library folder, a slash and the playbook, so the playbook "alpha" in
    // the folder "lib" becomes "lib / alpha".
    EXPECT_EQ(child<QComboBox>("RunnerApplicationCombo")->itemText(0), "lib / alpha");
    // Nothing chosen yet: the list shows no playbook, as the status says.
    EXPECT_EQ(child<QComboBox>("RunnerApplicationCombo")->currentIndex(), -1);
}

// The line list shows each line's azimuth as the main window's lists do: the acquisition
// direction when one was set, else the stations' own (as the project archive records it).
TEST_F(RunnerWindowTest, TheLineListShowsTheLinesAzimuths)
{
    // The first line has a station azimuth alone and shows 85.6. The second has both values, so
    // its acquisition azimuth, 265.6, must win over the same 85.6.
    core::ProjectDataset dataset = smallDataset();
    dataset.lines[0].azimuthDegrees = 85.6;
    dataset.lines[1].azimuthDegrees = 85.6;
    dataset.lines[1].acquisitionAzimuthDegrees = 265.6;
    open(dataset);
    auto* lines = child<ui::LineSelectionWidget>("RunnerLineSelection");
    QStringList texts;
    // Texts are gathered from every list inside the widget and then sorted, so the check does not
    // depend on which list holds a line or on the order in which the lists are found.
    for (QListWidget* list : lines->findChildren<QListWidget*>())
        for (int i = 0; i < list->count(); ++i)
            texts << list->item(i)->text();
    texts.sort();
    EXPECT_EQ(texts, (QStringList{QString::fromUtf8("L1 (Az 85.6\u00b0)"), QString::fromUtf8("L2 (Az 265.6\u00b0)")}));
}

TEST_F(RunnerWindowTest, ProjectWithoutLinesGivesAnEmptySelectionAndTheRestOfTheWindow)
{
    // A dataset without lines has no first line to select and no sample record to preview. The
    // window must still build its later parts, which the runs table and the zero counts in the
    // summary show.
    open(core::ProjectDataset{});
    auto* lines = child<ui::LineSelectionWidget>("RunnerLineSelection");
    EXPECT_TRUE(lines->selectedLineIds().isEmpty());
    EXPECT_NE(m_window->findChild<QTableWidget*>("RunnerRunsTable"), nullptr);
    EXPECT_EQ(text("RunnerInputSummary"), QDir::toNativeSeparators(m_project) + "\n0 lines - 0 stations");
}

TEST_F(RunnerWindowTest, WithTheJobControllerPrepareActsAndRunAndImportWaitForAJob)
{
    // The hook is emptied before open(), so the window starts without the recording controller
    // that the hook supplies in the other cases. The button states must match those of a new
    // window with that controller.
    ui::runnerWindowHooks().makeZeziri = {};
    open();
    EXPECT_TRUE(child<QPushButton>("RunnerPrepare")->isEnabled());
    EXPECT_FALSE(child<QPushButton>("RunnerRun")->isEnabled());
    EXPECT_FALSE(child<QPushButton>("RunnerImport")->isEnabled());
    EXPECT_FALSE(child<QPushButton>("RunnerCancel")->isEnabled());
    EXPECT_TRUE(child<QPushButton>("RunnerSaveDefaults")->isEnabled());
}

TEST_F(RunnerWindowTest, TheWheelChangesNoSpinOrChoiceBoxEvenWhenFocused)
{
    open();
    choosePlaybook(m_playbook);
    // The window is shown first because a widget in a hidden window cannot hold the keyboard
    // focus, and a focused box is the case of interest.
    m_window->show();
    // cell<T>(parameter, column) reaches into the mappings table by parameter name. The columns
    // are 0 name, 1 mode, 2 source, 3 first channel, 4 last channel, 5 value, 6 found-in text, 7
    // column format and 8 export scale.
    QSpinBox* first = cell<QSpinBox>("Z", 3);
    QComboBox* mode = child<QComboBox>("RunnerApplicationCombo");
    for (QWidget* widget : std::initializer_list<QWidget*>{first, mode}) {
        widget->setFocus();
        // QVariant lets the spin box's value and the choice box's index go through the same
        // comparison.
        const QVariant before = widget == first ? QVariant(first->value()) : QVariant(mode->currentIndex());
        // A vertical angle delta of -120 is one notch of a usual wheel, turned towards the user.
        // sendEvent() delivers it directly and returns once it has been handled, so the value can
        // be read straight afterwards.
        QWheelEvent wheel(QPointF(5, 5), widget->mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, -120), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(widget, &wheel);
        const QVariant after = widget == first ? QVariant(first->value()) : QVariant(mode->currentIndex());
        EXPECT_EQ(before, after) << widget->metaObject()->className();
    }
}

TEST_F(RunnerWindowTest, LogStampsEachLineOfACallAndKeepsAtMostFiveThousandLines)
{
    ui::ExternalRunnerWindow& window = open();
    // A carriage return with a newline counts as one line end, and the final one opens no third
    // line: the call gives "a" and "b".
    window.appendLog("a\r\nb\r\n");
    QStringList lines = logLines();
    ASSERT_EQ(lines.size(), 2);
    const QRegularExpression stamped(R"(^\[\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}\] (a|b)$)");
    EXPECT_TRUE(stamped.match(lines.at(0)).hasMatch()) << lines.at(0).toStdString();
    EXPECT_TRUE(lines.at(1).endsWith("] b"));
    // The stamp takes 25 characters: 23 for date, "T" and time with milliseconds, plus two
    // brackets. Equal stamps show that the time is taken once per call and not once per line.
    EXPECT_EQ(lines.at(0).left(25), lines.at(1).left(25));

    click("RunnerClearLog");
    // A lone newline is one empty line and gets a stamp, whereas an empty string adds nothing. The
    // count therefore stays at 1 after the second call.
    window.appendLog("\n");
    lines = logLines();
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines.at(0).endsWith("] ")) << lines.at(0).toStdString();
    window.appendLog(QString());
    EXPECT_EQ(logLines().size(), 1);

    // With the line already there, 5101 lines are written, which is past the limit of 5000. The
    // last line must be the newest, so trimming has to drop lines from the start of the log.
    for (int i = 0; i < 5100; ++i)
        window.appendLog(QString::number(i));
    lines = logLines();
    EXPECT_LE(lines.size(), 5000);
    EXPECT_TRUE(lines.last().endsWith("] 5099"));
}

// A full round trip: choose a playbook, edit controls on several pages, save, destroy the window
// and open another. What the second window shows can then have come from disk and nowhere else.
TEST_F(RunnerWindowTest, ChoosingAPlaybookBuildsItsMappingsAndSaveDefaultsIsRestoredByANewWindow)
{
    open();
    choosePlaybook(m_playbook);
    EXPECT_TRUE(logText().contains("Loaded playbook " + QDir::toNativeSeparators(m_playbook) + " with 3 parameters."));
    ASSERT_EQ(table()->rowCount(), 3);
    EXPECT_EQ(text("RunnerLibraryStatus"), "Playbook: " + QDir::toNativeSeparators(m_playbook) + " - entry: run.sh");

    // The blanks around the label are there on purpose. The saved Job and the reopened window must
    // both hold "detail" without them.
    child<QLineEdit>("RunnerJobLabel")->setText("  detail  ");
    child<QCheckBox>("RunnerOpenWhenComplete")->setChecked(true);
    child<QLineEdit>("RunnerFirstStation")->setText("110");
    // Depth's value is an override of what the playbook gives. It has to survive both the save and
    // the merge with the playbook when the next window loads the Job.
    cell<QLineEdit>("Depth", 5)->setText("250");
    click("RunnerSaveDefaults");
    EXPECT_TRUE(m_messages.isEmpty()) << m_messages.join('\n').toStdString();

    QFile file(jobFile());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    // QJsonDocument indents by four spaces in its indented form and writes no newlines in its
    // compact form, so this byte pattern tells the two apart.
    EXPECT_TRUE(bytes.contains("\n    \"")) << "indented";
    const QJsonObject saved = QJsonDocument::fromJson(bytes).object();
    EXPECT_EQ(saved.value("runLabel").toString(), "detail");
    // The Job names lines by number, "1001", and not by the selection widget's id "0". A saved Job
    // thus does not depend on a line's position in the dataset.
    EXPECT_EQ(saved.value("scope").toObject().value("lines").toArray(), QJsonArray{"1001"});
    // Both variation parameters are written although this case fills in neither, so a reader of
    // the file can count on two entries.
    EXPECT_EQ(saved.value("variations").toObject().value("parameters").toArray().size(), 2);
    EXPECT_TRUE(logText().contains("Saved Job defaults to " + QDir::toNativeSeparators(jobFile())));
    // Besides the Job file, saving records its path in the project's own settings. That entry is
    // how the next window on this project finds the file, as the restore below relies on it. A
    // separate SettingsIO reads it back, independent of the window.
    settings::SettingsIO store;
    store.setProjectFolder(m_project);
    EXPECT_EQ(store.value(settings::Scope::Project, "externalApplication/job").toString(), jobFile());

    // The first window must be gone before the second opens, or the checks could read controls
    // that still hold the typed values.
    m_window.reset();
    open();
    EXPECT_EQ(m_window->currentPlaybookFolder(), m_playbook);
    EXPECT_EQ(child<QComboBox>("RunnerApplicationCombo")->currentData().toString(), m_playbook);
    EXPECT_EQ(text("RunnerLibraryStatus"), "Playbook: " + QDir::toNativeSeparators(m_playbook) + " - entry: run.sh");
    EXPECT_EQ(child<QLineEdit>("RunnerJobLabel")->text(), "detail");
    EXPECT_EQ(child<QLineEdit>("RunnerFirstStation")->text(), "110");
    EXPECT_TRUE(child<QCheckBox>("RunnerOpenWhenComplete")->isChecked());
    EXPECT_EQ(cell<QLineEdit>("Depth", 5)->text(), "250");
}

// The Job file's path is built from the playbook's folder name, as in "playbook-alpha/job.json"
// under the project. Two playbook folders both called "alpha" therefore share one file, and the
// playbookFolder stored inside decides whose Job it is.
TEST_F(RunnerWindowTest, AJobFileOfAnotherFolderOfTheSameNameIsIgnored)
{
    const QString other = m_root.filePath("elsewhere/alpha");
    writePlaybook(other);
    // The Job names the other "alpha" folder. If it were applied to this playbook, its label
    // "foreign" would appear in the label field, which is why that field is checked to be empty.
    QJsonObject foreign{{"playbookFolder", other}, {"runLabel", "foreign"}};
    ASSERT_TRUE(writeRunnerFile(jobFile(), QJsonDocument(foreign).toJson()));
    open();
    choosePlaybook(m_playbook);
    EXPECT_TRUE(logText().contains("Loaded playbook "));
    EXPECT_TRUE(child<QLineEdit>("RunnerJobLabel")->text().isEmpty());

    // Its own job file is reloaded when the same Playbook is chosen again.
    child<QLineEdit>("RunnerJobLabel")->setText("own");
    // Saving replaces the foreign Job at the shared path, so from here on the file belongs to the
    // chosen playbook.
    click("RunnerSaveDefaults");
    // This edit is left unsaved to show that choosing the playbook again discards it: the field
    // goes from "unsaved" back to the stored "own".
    child<QLineEdit>("RunnerJobLabel")->setText("unsaved");
    choosePlaybook(m_playbook);
    EXPECT_TRUE(logText().contains("Loaded saved Job " + jobFile()));
    EXPECT_EQ(child<QLineEdit>("RunnerJobLabel")->text(), "own");
}

TEST_F(RunnerWindowTest, RestoringADeletedJobFileOnlyLogs)
{
    // The settings name a Job file that was not written. Restoring happens while the window opens,
    // so the failure goes to the log and no message box holds up the start.
    ASSERT_TRUE(settings::storeProjectValues(m_project, {{"externalApplication/job", jobFile()}}));
    open();
    EXPECT_TRUE(logText().contains("Could not restore the saved setup: ")) << logText().toStdString();
    EXPECT_TRUE(m_window->currentJob().isEmpty());
    EXPECT_TRUE(m_messages.isEmpty());
    // The failed restore must leave no half-chosen playbook behind. Prepare then reports the
    // missing choice as in a new window. Recorded messages have the form "title: text".
    click("RunnerPrepare");
    EXPECT_EQ(m_messages, QStringList{"Run External Application: Choose a Playbook first."});
}

TEST_F(RunnerWindowTest, ApplyingAJobFillsDefaultsKeepsKnownLinesAndNamesAPlaybookOutsideTheLibraries)
{
    ui::ExternalRunnerWindow& window = open();
    child<QLineEdit>("RunnerFirstStation")->setText("kept");
    // A playbook's own file can be applied as a Job. Settings it does not carry get their
    // defaults: result name "result", skipping of null records and numeric line numbers on, and
    // opening when complete off.
    QJsonObject job = readRunnerJson(m_playbook + "/playbook.json");
    job.insert("resultMode", "Overwrite");
    window.applyJob(job);
    EXPECT_EQ(child<QLineEdit>("RunnerResultName")->text(), "result");
    EXPECT_TRUE(child<QCheckBox>("RunnerSkipNullRecords")->isChecked());
    EXPECT_TRUE(child<QCheckBox>("RunnerNumericLineNumbers")->isChecked());
    EXPECT_FALSE(child<QCheckBox>("RunnerOpenWhenComplete")->isChecked());
    EXPECT_EQ(child<QLineEdit>("RunnerFirstStation")->text(), "kept") << "no scope leaves the Lines tab alone";

    // "1002" is the dataset's second line and selects id "1", while "9999" matches no line and is
    // dropped without an error. The number 5 for "first" reads as an empty string, since
    // QJsonValue::toString() does not convert numbers. With a scope present, the earlier "kept" is
    // replaced.
    job.insert("scope", QJsonObject{{"lines", QJsonArray{"1002", "9999"}}, {"everyNth", 3}, {"first", 5}});
    window.applyJob(job);
    EXPECT_EQ(child<ui::LineSelectionWidget>("RunnerLineSelection")->selectedLineIds(), QStringList{"1"});
    EXPECT_TRUE(child<QLineEdit>("RunnerFirstStation")->text().isEmpty()) << "a number is no station text";

    // "loose" is not among the configured Libraries, so the list would have no entry for this
    // playbook. The window adds one at the end, with a remark, so that the restored choice is
    // still visible.
    const QString outside = m_root.filePath("loose/beta");
    writePlaybook(outside, "beta");
    // The window is closed before the Job file and the setting are written, because a saved setup
    // is picked up when a window opens.
    m_window.reset();
    ASSERT_TRUE(writeRunnerFile(m_project + "/playbook-beta/job.json",
                          QJsonDocument(QJsonObject{{"playbookFolder", outside}}).toJson()));
    ASSERT_TRUE(settings::storeProjectValues(m_project, {{"externalApplication/job", m_project + "/playbook-beta/job.json"}}));
    open();
    QComboBox* box = child<QComboBox>("RunnerApplicationCombo");
    EXPECT_EQ(box->currentText(), "beta (outside configured Libraries)");
    EXPECT_EQ(box->currentIndex(), box->count() - 1);
}

TEST_F(RunnerWindowTest, ExportScaleMustBeAFiniteNumberInAnEnabledField)
{
    open();
    choosePlaybook(m_playbook);
    // The scale field is enabled for a column taken from a data field such as EM_X. Both the mode
    // and the source must be set before its text has any effect on the Job.
    setMode("Z", "column");
    cell<QComboBox>("Z", 2)->setEditText("EM_X");
    ASSERT_TRUE(cell<QLineEdit>("Z", 8)->isEnabled());
    // "inf" and "nan" parse as doubles in Qt, so a successful conversion is not enough and the
    // value must also be finite. Zero and negative numbers are accepted, and a blank field means
    // 1.
    const struct {
        const char* text;
        bool accepted;
        double scale;
    } cases[] = {{"abc", false, 0}, {"inf", false, 0}, {"nan", false, 0}, {"0", true, 0}, {"-2.5e3", true, -2500},
                 {"  ", true, 1}};
    for (const auto& c : cases) {
        // Cleared in each round so that a refused value is compared with its own message alone.
        m_messages.clear();
        cell<QLineEdit>("Z", 8)->setText(c.text);
        QJsonObject job;
        EXPECT_EQ(m_window->buildJob(&job), c.accepted) << c.text;
        if (c.accepted) {
            // The Job's bindings follow the order of the table's rows, which is why a row number
            // can index the array.
            EXPECT_EQ(job.value("bindings").toArray().at(row("Z")).toObject().value("scale").toDouble(), c.scale) << c.text;
        } else {
            EXPECT_EQ(m_messages, QStringList{"Run External Application: Export scale for ${Z} must be a finite number, "
                                              "e.g. 1e-6."});
        }
    }
    // A disabled field means 1 whatever it holds.
    cell<QLineEdit>("Z", 8)->setText("abc");
    // Text mode disables the scale field but leaves "abc" in it. buildJob() must then succeed with
    // a scale of 1 and not refuse the leftover text.
    setMode("Z", "text");
    QJsonObject job;
    ASSERT_TRUE(m_window->buildJob(&job));
    EXPECT_EQ(job.value("bindings").toArray().at(row("Z")).toObject().value("scale").toDouble(), 1.0);
}

// mergePlaybookAndJob() is static, so this case needs neither a window nor the fixture.
TEST(RunnerJobMerge, SavedMappingsOverrideOnlyWhenSet)
{
    // The playbook decides which parameters exist and in what order, and the saved Job can only
    // override them. "new" is missing from the saved Job and keeps its playbook value "n".
    const QJsonObject playbook{
        {"bindings", QJsonArray{QJsonObject{{"name", "a"}, {"mode", "column"}, {"source", "@easting"}},
                                QJsonObject{{"name", "b"}, {"mode", "text"}, {"value", "7"}},
                                QJsonObject{{"name", "c"}, {"mode", "text"}, {"value", "1"}},
                                QJsonObject{{"name", "new"}, {"mode", "text"}, {"value", "n"}}}},
        {"output", QJsonObject{}}};
    // Empty saved strings do not override: "a" keeps "@easting" and "b" keeps "7". For "c" the
    // saved mode and scale are set, so it turns into a projectValue with scale 2. "gone" is no
    // longer in the playbook and disappears.
    const QJsonObject saved{
        {"bindings", QJsonArray{QJsonObject{{"name", "a"}, {"mode", "column"}, {"source", ""}},
                                QJsonObject{{"name", "b"}, {"mode", "text"}, {"value", ""}},
                                QJsonObject{{"name", "c"}, {"mode", "projectValue"}, {"source", ""}, {"scale", 2}},
                                QJsonObject{{"name", "gone"}, {"mode", "text"}, {"value", "x"}}}},
        {"runLabel", "r"},
        {"output", QJsonObject{{"data", "out.dat"}}}};
    const QJsonObject merged = ui::ExternalRunnerWindow::mergePlaybookAndJob(playbook, saved);
    const QJsonArray bindings = merged.value("bindings").toArray();
    ASSERT_EQ(bindings.size(), 4);
    EXPECT_EQ(bindings.at(0).toObject().value("source").toString(), "@easting");
    EXPECT_EQ(bindings.at(1).toObject().value("value").toString(), "7");
    EXPECT_EQ(bindings.at(2).toObject().value("mode").toString(), "projectValue");
    EXPECT_EQ(bindings.at(2).toObject().value("scale").toInt(), 2);
    EXPECT_EQ(bindings.at(3).toObject().value("value").toString(), "n");
    EXPECT_EQ(merged.value("runLabel").toString(), "r");
    EXPECT_EQ(merged.value("output").toObject().value("data").toString(), "out.dat");
    // Neither input has a scope, and the merge must not invent one. applyJob() leaves the line
    // selection alone when the scope is missing, so an empty scope could clear what the user had
    // selected.
    EXPECT_FALSE(merged.contains("scope"));
}

TEST_F(RunnerWindowTest, MappingRowsOfferSourcesByModeWithSamplesAndChannelRanges)
{
    open();
    choosePlaybook(m_playbook);
    QComboBox* source = cell<QComboBox>("Depth", 2);
    // Text typed by hand matches no entry. It must outlive the refill of the list that follows a
    // change of mode.
    source->setEditText("typed");
    setMode("Depth", "projectValue");
    QStringList tokens;
    // Entry 0 is skipped because it is not one of the tokens. The rest must equal the token list
    // in content and order.
    for (int i = 1; i < source->count(); ++i)
        tokens << source->itemData(i).toString();
    EXPECT_EQ(tokens, ext::projectValueTokens());
    EXPECT_EQ(source->currentText(), "typed");
    EXPECT_FALSE(cell<QLineEdit>("Depth", 8)->isEnabled());

    setMode("Z", "column");
    source = cell<QComboBox>("Z", 2);
    // Entries are looked up by their data, the bare field name, because the visible text also
    // carries a sample or a channel count.
    source->setCurrentIndex(source->findData("EM_X"));
    EXPECT_EQ(source->currentText(), "EM_X - 30 channels");
    EXPECT_TRUE(source->toolTip().startsWith("First record of selected line L1 (station 100)."));
    EXPECT_TRUE(cell<QSpinBox>("Z", 3)->isEnabled());
    EXPECT_TRUE(cell<QSpinBox>("Z", 4)->isEnabled());
    // The last channel is limited to the field's own 30 channels, so the range cannot run past the
    // data.
    EXPECT_EQ(cell<QSpinBox>("Z", 4)->maximum(), 30);
    EXPECT_TRUE(cell<QLineEdit>("Z", 8)->isEnabled());
    const QString tip = source->itemData(source->currentIndex(), Qt::ToolTipRole).toString();
    // The samples are 1 divided by the channel number, hence "1: 1" and "2: 0.5". Fifteen are
    // listed, and 30 - 15 = 15 are counted in the closing line.
    EXPECT_TRUE(tip.contains("Sample values (30 channels):\n1: 1\n2: 0.5")) << tip.toStdString();
    EXPECT_TRUE(tip.endsWith("... (15 more values)"));

    // ALT has a single value per station, so its entry shows the value itself. The channel boxes
    // are disabled and the limit goes back from 30 to 10000, so that EM_X's limit does not linger.
    source->setCurrentIndex(source->findData("ALT"));
    EXPECT_EQ(source->currentText(), "ALT - 42.5");
    EXPECT_FALSE(cell<QSpinBox>("Z", 3)->isEnabled());
    EXPECT_EQ(cell<QSpinBox>("Z", 4)->maximum(), 10000);
    source->setCurrentIndex(source->findData("@station"));
    // A station label is not a measurement to be scaled, so the field is disabled although the
    // mode is still "column".
    EXPECT_FALSE(cell<QLineEdit>("Z", 8)->isEnabled());

    setMode("Depth", "path");
    EXPECT_EQ(cell<QLineEdit>("Depth", 5)->placeholderText(), "Automatic: shared run output folder");
    // In this mode the sources are the playbook's parameters and not data fields. "Input", the
    // first parameter, therefore follows entry 0.
    setMode("Depth", "windowCount");
    source = cell<QComboBox>("Depth", 2);
    EXPECT_EQ(source->itemData(1).toString(), "Input");

    // No selected line: plain names and the no-sample tool tip.
    auto* lines = child<ui::LineSelectionWidget>("RunnerLineSelection");
    // Z is still in column mode here. EM_X must remain selectable by its data, although without a
    // record its text has no channel count.
    lines->setLines({}, {});
    m_window->refreshFieldPreview();
    source = cell<QComboBox>("Z", 2);
    EXPECT_EQ(source->toolTip(), "No sample record available. Select a line to preview field values.");
    EXPECT_EQ(source->itemText(source->findData("EM_X")), "EM_X");
    // A missing sample reads "null" instead of "nan". Other numbers are rounded to eight
    // significant digits, so 1/3 gives 0.33333333.
    EXPECT_EQ(ui::ExternalRunnerWindow::formatSampleNumber(std::nan("")), "null");
    EXPECT_EQ(ui::ExternalRunnerWindow::formatSampleNumber(1.0 / 3), "0.33333333");
}

TEST_F(RunnerWindowTest, TheSampleToolTipListsAtMostFifteenValuesAndCountsTheRest)
{
    struct Case {
        int channels;
        int listed;
        QString tail;
    };
    // The cases sit on both sides of the limit. With 15 channels the list ends in the value 1/15
    // and has no closing count; with 16, fifteen values are listed and 16 - 15 = 1 is counted.
    const Case cases[] = {
        {2, 2, "2: 0.5"},
        {15, 15, "15: 0.066666667"},
        {16, 15, "... (1 more values)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.channels);
        core::ProjectDataset dataset = smallDataset();
        // Cutting down the first line's stations is enough, because that line is selected by
        // default and the preview takes its first record from it.
        for (core::Station& station : dataset.lines[0].stations)
            station.series[0].samples.resize(c.channels);
        open(dataset);
        choosePlaybook(m_playbook);
        setMode("Z", "column");
        QComboBox* source = cell<QComboBox>("Z", 2);
        source->setCurrentIndex(source->findData("EM_X"));
        EXPECT_EQ(source->currentText(), QString("EM_X - %1 channels").arg(c.channels));
        const QStringList lines = source->itemData(source->currentIndex(), Qt::ToolTipRole).toString().split('\n');
        ASSERT_FALSE(lines.isEmpty());
        EXPECT_TRUE(lines.contains(QString("Sample values (%1 channels):").arg(c.channels)));
        // The pattern picks out the numbered "n: value" lines and leaves out the heading and the
        // closing count.
        EXPECT_EQ(lines.filter(QRegularExpression("^\\d+: ")).size(), c.listed);
        EXPECT_EQ(lines.last(), c.tail);
    }
}

TEST_F(RunnerWindowTest, PicturesOfTheParametersOfABindingPlaybookOnTheMusgraveSurvey)
{
    // The pictures are made only when a screenshot folder is configured. Otherwise the case is
    // reported as skipped, before the survey is loaded.
    if (testsupport::screenshotDir().isEmpty())
        GTEST_SKIP() << "no picture folder";
    // Must be set before open(), which uses m_project as the window's project folder.
    m_project = m_root.filePath("musgrave");
    const testsupport::SurveyDataset survey = musgraveDataset(m_project);
    ASSERT_TRUE(survey.ok) << survey.error.toStdString();
    ASSERT_FALSE(survey.dataset.lines.isEmpty());
    ui::ExternalRunnerWindow& window = open(survey.dataset);
    window.resize(1280, 800);
    choosePlaybook(m_playbook);
    setMode("Z", "column");
    QComboBox* source = cell<QComboBox>("Z", 2);
    QStringList offered;
    for (int i = 0; i < source->count(); ++i)
        offered << source->itemText(i);
    const int con = source->findData("Con");
    // On failure the message lists the entries that were offered, so a renamed field in the survey
    // can be recognised from the output.
    ASSERT_GE(con, 0) << offered.join(" | ").toStdString();
    source->setCurrentIndex(con);
    EXPECT_EQ(source->currentText(), "Con - 30 channels");
    // Imported lines carry no name of their own: their archive id stands in.
    EXPECT_EQ(source->itemText(source->findData("@line")), "@line - " + survey.dataset.lines[0].id);
    EXPECT_TRUE(source->toolTip().startsWith("First record of selected line " + survey.dataset.lines[0].id + " "))
        << source->toolTip().toStdString();
    const QString tip = source->itemData(con, Qt::ToolTipRole).toString();
    EXPECT_TRUE(tip.contains("Sample values (30 channels):")) << tip.toStdString();
    EXPECT_TRUE(tip.endsWith("... (15 more values)")) << tip.toStdString();
    window.show();
    child<QTabWidget>("RunnerSetupTabs")->setCurrentIndex(1);
    testsupport::saveScreenshot(&window, "runner-parameters-musgrave");

    // The sample tooltip of the 30-channel choice, as the pointer over it shows it.
    QToolTip::showText(source->mapToGlobal(QPoint(0, source->height())), tip, source);
    // QToolTip gives no access to its widget. It is found among the top-level widgets by the
    // object name Qt gives the tip label, and the visibility test passes over a hidden one.
    QWidget* shown = nullptr;
    for (QWidget* top : QApplication::topLevelWidgets())
        if (top->objectName() == "qtooltip_label" && top->isVisible())
            shown = top;
    ASSERT_NE(shown, nullptr);
    testsupport::saveScreenshot(shown, "runner-parameters-con-tooltip");
    // The tip is a top-level widget of its own, so it is hidden here instead of being left open
    // for later cases.
    QToolTip::hideText();
}

// Everything a mappings row shows, cell by cell.
std::string mappingRows(const ui::ExternalRunnerWindow& window)
{
    const auto* table = window.findChild<QTableWidget*>("RunnerMappingsTable");
    QStringList rows;
    for (int r = 0; r < table->rowCount(); ++r) {
        const auto* mode = qobject_cast<QComboBox*>(table->cellWidget(r, 1));
        const auto* source = qobject_cast<QComboBox*>(table->cellWidget(r, 2));
        const auto* first = qobject_cast<QSpinBox*>(table->cellWidget(r, 3));
        const auto* last = qobject_cast<QSpinBox*>(table->cellWidget(r, 4));
        const auto* value = qobject_cast<QLineEdit*>(table->cellWidget(r, 5));
        const auto* format = qobject_cast<QLineEdit*>(table->cellWidget(r, 7));
        const auto* scale = qobject_cast<QLineEdit*>(table->cellWidget(r, 8));
        // A missing widget becomes a line of text instead of a null dereference, so the comparison
        // fails with the number of the row.
        if (!mode || !source || !first || !last || !value || !format || !scale) {
            rows << QString("row %1 lacks a widget").arg(r);
            continue;
        }
        // An entry is written as "text=data?tooltip", so a stale sample in any of the three parts
        // shows up.
        QStringList items;
        for (int i = 0; i < source->count(); ++i)
            items << source->itemText(i) + "=" + source->itemData(i).toString() + "?"
                         + source->itemData(i, Qt::ToolTipRole).toString();
        // Ranges, enabled states, placeholders and tool tips are included besides the values.
        // Leftovers of an earlier Job could sit there while the visible values look right. A new
        // column needs its part here to be covered by the comparison.
        rows << QStringList{table->item(r, 0)->text(),
                            mode->currentData().toString(),
                            ui::ExternalRunnerWindow::comboValue(source) + " [" + items.join(", ") + "] "
                                + source->toolTip() + (source->isEnabled() ? " on" : " off"),
                            QString("%1 %2..%3 %4").arg(first->value()).arg(first->minimum()).arg(first->maximum())
                                .arg(first->isEnabled()),
                            QString("%1 %2..%3 %4").arg(last->value()).arg(last->minimum()).arg(last->maximum())
                                .arg(last->isEnabled()),
                            value->text() + " | " + value->placeholderText() + " | " + value->toolTip(),
                            table->item(r, 6)->text() + " | " + table->item(r, 6)->toolTip(),
                            format->text() + (format->isEnabled() ? " on" : " off"),
                            scale->text() + (scale->isEnabled() ? " on" : " off")}
                    .join(" ; ");
    }
    // With one row per line, GoogleTest can show a difference between two tables line by line.
    return rows.join('\n').toStdString();
}

TEST_F(RunnerWindowTest, ARebuiltTableShowsTheNewJobWhateverItsRowsHeldBefore)
{
    // One window is taken through several Jobs and compared after each with a new window given the
    // same Job. Whatever differs must have been left over from the earlier rows.
    ui::ExternalRunnerWindow& window = open();
    choosePlaybook(m_playbook);
    // Rows left in every state a user can leave them in.
    setMode("Input", "column");
    cell<QComboBox>("Input", 2)->setCurrentIndex(cell<QComboBox>("Input", 2)->findData("EM_X"));
    cell<QSpinBox>("Input", 3)->setValue(7);
    cell<QSpinBox>("Input", 4)->setValue(30);
    cell<QLineEdit>("Input", 8)->setText("abc");
    setMode("Depth", "path");
    cell<QLineEdit>("Depth", 5)->setText("typed");
    cell<QComboBox>("Z", 2)->setEditText("loose text");
    // This precondition gives the case its point. QSpinBox clamps a value to its current range, so
    // a last channel of 500 would become 30 if the old maximum were still in force when the next
    // Job is filled in.
    ASSERT_EQ(cell<QSpinBox>("Input", 4)->maximum(), 30);

    // The occurrence is derived from the first channel, so "C" with first 3 gets "run.sh:3". Rows
    // thereby differ in their found-in cell as well.
    const auto entry = [](const char* name, const char* mode, const char* source, int first, int last) {
        QJsonObject binding{{"name", name}, {"mode", mode}, {"source", source}, {"first", first}, {"last", last},
                            {"value", ""}, {"occurrences", QJsonArray{QString("run.sh:%1").arg(first)}}};
        return binding;
    };
    QJsonObject wide = entry("A", "text", "", 1, 500);
    wide.insert("default", 4);
    QJsonObject scaled = entry("C", "column", "ALT", 3, 0);
    scaled.insert("scale", 1e-6);
    scaled.insert("columnFormat", "C{n}");
    // The row count goes from 3 to 1 to 4, so the table is refilled at the same size, shrunk and
    // extended. In the last Job, B comes before A and has a source, so rows also change owner.
    const QList<QJsonArray> jobs{
        {wide, entry("B", "column", "", 1, 500), scaled},
        {entry("only", "windowCount", "", 1, 0)},
        {entry("B", "column", "EM_X", 2, 25), wide, entry("D", "projectValue", "@line", 1, 0), entry("E", "input", "", 1, 0)},
    };
    for (const QJsonArray& bindings : jobs) {
        const QJsonObject job{{"name", "alpha"}, {"entry", "run.sh"}, {"bindings", bindings}};
        window.applyJob(job);
        // The second window is built directly and not through open(), so m_window remains the
        // reused one and cell() and setMode() keep acting on it.
        ui::ExternalRunnerWindow fresh(smallDataset(), m_project);
        fresh.applyJob(job);
        EXPECT_EQ(mappingRows(window), mappingRows(fresh)) << bindings.size() << " bindings";

        // The rows' handlers work on the new Job's names and samples.
        const QString name = bindings.first().toObject().value("name").toString();
        // The source list must now offer the new Job's first parameter. A handler still holding
        // the names of the earlier playbook would offer "Input" instead.
        setMode(name, "windowTimes");
        EXPECT_EQ(cell<QComboBox>(name, 2)->itemData(1).toString(), name);
        setMode(name, "column");
        cell<QComboBox>(name, 2)->setCurrentIndex(cell<QComboBox>(name, 2)->findData("EM_X"));
        // Choosing EM_X by hand has to narrow the range again, which shows that the source's
        // handler still acts on its own row after the rebuild.
        EXPECT_EQ(cell<QSpinBox>(name, 4)->maximum(), 30);
        EXPECT_EQ(cell<QComboBox>(name, 2)->currentText(), "EM_X - 30 channels");
    }
}

TEST_F(RunnerWindowTest, FoundInCellsOpenTheFileReadOnlyAtTheLine)
{
    open();
    choosePlaybook(m_playbook);
    QStringList opened;
    // The hook takes the place of the modal loop, which would otherwise wait for a user. It
    // records what the dialog shows and returns as if it had been closed. Block numbers start at
    // 0, hence the + 1.
    ui::playbookDialogHooks().exec = [&opened](QDialog* dialog) {
        auto* editor = dialog->findChild<QPlainTextEdit*>();
        opened << QStringLiteral("%1 @%2 %3")
                      .arg(dialog->windowTitle())
                      .arg(editor->textCursor().block().blockNumber() + 1)
                      .arg(editor->isReadOnly() ? "ro" : "rw");
        return 0;
    };
    // The found-in item keeps its occurrences as a string list under Qt::UserRole, apart from the
    // visible text. The case can therefore replace them directly.
    QTableWidgetItem* found = table()->item(row("Depth"), 6);
    const struct {
        const char* occurrence;
        const char* expected;
    } cases[] = {{"run.sh:12", "View run.sh @12 ro"}, {"notes", "View notes @1 ro"}, {"a:b:x", "View a:b @2 ro"}};
    for (const auto& c : cases) {
        opened.clear();
        found->setData(Qt::UserRole, QStringList{c.occurrence});
        m_window->showParameterOccurrence(row("Depth"), 6);
        EXPECT_EQ(opened, QStringList{c.expected}) << c.occurrence;
    }
    opened.clear();
    // Column 5 is the value cell. A click there must open nothing, although the same row has
    // occurrences.
    m_window->showParameterOccurrence(row("Depth"), 5);
    EXPECT_TRUE(opened.isEmpty());
}

TEST_F(RunnerWindowTest, ProjectChangeIgnoresTheOpenFolderAndRefusesAFile)
{
    ui::ExternalRunnerWindow& window = open();
    QStringList requested;
    QObject::connect(&window, &ui::ExternalRunnerWindow::projectChangeRequested,
                     [&requested](const QString& folder) { requested << folder; });
    // "/." names the open project in another spelling, so paths have to be normalised before they
    // are compared. Asking for the folder that is already open emits no signal.
    window.requestProjectChange(m_project + "/.");
    ASSERT_TRUE(writeRunnerFile(m_root.filePath("file.tem"), "x"));
    window.requestProjectChange(m_root.filePath("file.tem"));
    EXPECT_EQ(m_messages, QStringList{"Run External Application: Choose a saved Tessaron source project folder; "
                                      + QDir::toNativeSeparators(m_root.filePath("file.tem"))
                                      + " is not a project folder."});
    ui::runnerWindowHooks().chooseProject = [this](const QStringList&) { return m_library; };
    click("RunnerSelectProject");
    // A single entry covers all three requests: the open folder and the file added nothing, and
    // the folder chosen with the button was passed on. The window itself just emits the signal.
    EXPECT_EQ(requested, QStringList{m_library});
}

TEST_F(RunnerWindowTest, DefaultsOpenFromARunFolderWithItsResultAndMode)
{
    ui::ExternalRunnerWindow& window = open();
    const QString run = m_project + "/playbook-alpha/runs/r7";
    QJsonObject job = readRunnerJson(m_playbook + "/playbook.json");
    job.insert("playbookFolder", m_playbook);
    job.insert("runLabel", "from-run");
    // The import path is relative. Once loaded, it must point into the run folder, because the
    // Job's own file lies elsewhere and would give it another meaning.
    job.insert("output", QJsonObject{{"importJson", "recipe.json"}});
    // run.json wraps the Job with facts about the run. The last part of resultFolder, "deep",
    // becomes the result name, and mode becomes the Job's resultMode.
    ASSERT_TRUE(writeRunnerFile(run + "/run.json", QJsonDocument(QJsonObject{{"job", job},
                                                                             {"resultFolder", m_project + "/deep"},
                                                                             {"mode", "Append"}})
                                                           .toJson()));
    ui::playbookDialogHooks().chooseFolder = [&run](QWidget*, const QString& caption) {
        EXPECT_EQ(caption, "Open defaults from an existing Job");
        return run;
    };
    click("RunnerOpenDefaultsFromJob");
    EXPECT_EQ(window.currentPlaybookFolder(), m_playbook);
    // The Job path is the project's file for this playbook and not one in the run folder, so a
    // later save leaves the run's record as it was.
    EXPECT_EQ(window.jobFilePath(), jobFile());
    EXPECT_EQ(child<QLineEdit>("RunnerJobLabel")->text(), "from-run");
    EXPECT_EQ(child<QLineEdit>("RunnerResultName")->text(), "deep");
    EXPECT_EQ(window.currentJob().value("resultMode").toString(), "Append");
    EXPECT_EQ(window.currentJob().value("output").toObject().value("importJson").toString(), run + "/recipe.json");
    EXPECT_TRUE(logText().contains("Loaded Job defaults from " + QDir::toNativeSeparators(run)));
    EXPECT_FALSE(QFileInfo::exists(jobFile())) << "written only by the next save";

    // A folder with neither file reports the reader's error and changes nothing.
    const QString empty = m_root.filePath("nothing");
    // The folder exists but holds no Job, so choosing it succeeds and the reading fails. The label
    // from the previous load must still be there afterwards.
    QDir().mkpath(empty);
    ui::playbookDialogHooks().chooseFolder = [&empty](QWidget*, const QString&) { return empty; };
    click("RunnerOpenDefaultsFromJob");
    ASSERT_EQ(m_messages.size(), 1);
    EXPECT_EQ(child<QLineEdit>("RunnerJobLabel")->text(), "from-run");
}

TEST_F(RunnerWindowTest, ConfigureLibrariesRefreshesTheCurrentPlaybookKeepingOverrides)
{
    open();
    choosePlaybook(m_playbook);
    // An override made in the table and not saved. The refresh must take it from the controls, as
    // no file holds it.
    cell<QLineEdit>("Depth", 5)->setText("333");
    QStringList shown;
    ui::playbookDialogHooks().exec = [&shown, this](QDialog* dialog) {
        shown << dialog->windowTitle();
        // The Playbook gains a parameter while the dialog is open.
        QJsonObject playbook = readRunnerJson(m_playbook + "/playbook.json");
        // QJson values are copies, so the extended array has to be put back into the object before
        // it is written.
        QJsonArray bindings = playbook.value("bindings").toArray();
        bindings.append(binding("Extra", "text", "run.sh:1"));
        playbook.insert("bindings", bindings);
        writeRunnerFile(m_playbook + "/playbook.json", QJsonDocument(playbook).toJson());
        // The refresh follows even when the dialog returns 0, the code for a rejected dialog. It
        // therefore does not depend on how the dialog was closed.
        return 0;
    };
    click("RunnerConfigureLibraries");
    EXPECT_EQ(shown, QStringList{"Library Configuration"});
    // The three known parameters and "Extra" make four rows.
    EXPECT_EQ(table()->rowCount(), 4);
    EXPECT_EQ(cell<QLineEdit>("Depth", 5)->text(), "333");
    EXPECT_TRUE(logText().contains("Refreshed parameters from the playbook. Job overrides for unchanged parameters were kept."));
}

// Another program rewrites the settings store (a new file renamed over the old one, as settings
// writers do) or configures a Playbook in a Library: the list follows without a restart, and the
// chosen playbook stays chosen, as the status says.
TEST_F(RunnerWindowTest, LibraryEditsMadeElsewhereReachThePlaybookListWithoutARestart)
{
    open();
    choosePlaybook(m_playbook);
    QComboBox* list = child<QComboBox>("RunnerApplicationCombo");
    const auto items = [list] {
        QStringList texts;
        for (int i = 0; i < list->count(); ++i)
            texts << list->itemText(i);
        return texts;
    };
    // Changes on disk arrive through the event loop. qWaitFor() keeps it running and returns as
    // soon as the condition holds, so the 5 seconds are spent only on a failure.
    const auto listed = [&](const QString& item, bool wanted, int waitMs = 5000) {
        return QTest::qWaitFor([&] { return items().contains(item) == wanted; }, waitMs);
    };
    const auto chosenAsTheStatusSays = [&](const char* step) {
        EXPECT_EQ(list->currentData().toString(), m_playbook) << step;
        EXPECT_EQ(text("RunnerLibraryStatus"),
                  "Playbook: " + QDir::toNativeSeparators(m_playbook) + " - entry: run.sh")
            << step;
    };
    const QString store = settings::SettingsIO().applicationFilePath();
    ASSERT_TRUE(QFileInfo(store).isFile());
    // The store is copied first and changed in the copy, so its other settings are kept when the
    // file is swapped in.
    const auto writeStoreElsewhere = [&](const QStringList& libraries) {
        const QString scratch = m_root.filePath("scratch.ini");
        // QFile::copy() refuses to overwrite an existing file, and this helper runs twice in the
        // case.
        QFile::remove(scratch);
        ASSERT_TRUE(QFile::copy(store, scratch));
        {
            // The inner block ends the QSettings object, whose destructor writes pending changes.
            // Without it, the copy could be read back below before the new value is in the file.
            QSettings other(scratch, QSettings::IniFormat);
            other.setValue(QString(settings::keys::ExternalLibraries), libraries);
        }
        QFile written(scratch);
        ASSERT_TRUE(written.open(QIODevice::ReadOnly));
        // QSaveFile writes to a temporary file and renames it over the store in commit(). The path
        // then holds a different file, so a watch tied to the old one would miss later changes;
        // the second rewrite below checks for that.
        QSaveFile replaced(store);
        ASSERT_TRUE(replaced.open(QIODevice::WriteOnly));
        replaced.write(written.readAll());
        ASSERT_TRUE(replaced.commit());
    };

    const QString second = m_root.filePath("lib2");
    writePlaybook(second + "/beta", "beta");
    writeStoreElsewhere({m_library, second});
    EXPECT_TRUE(listed("lib2 / beta", true)) << items().join(", ").toStdString();
    chosenAsTheStatusSays("a Library added");

    // A Playbook configured in a listed Library.
    writeRunnerFile(m_library + "/gamma/run.sh", "#!/bin/sh\n");
    // This wait is meant to run out, which is why it is short: 800 ms with the event loop running
    // must not bring up the entry.
    EXPECT_FALSE(listed("lib / gamma", true, 800)) << "not a playbook before it has its configuration";
    // The settings store is untouched in this step, so the new entry can only come from noticing
    // the change inside the Library folder.
    writeRunnerFile(m_library + "/gamma/playbook.json",
                    QJsonDocument(QJsonObject{{"name", "gamma"}, {"entry", "run.sh"}}).toJson());
    EXPECT_TRUE(listed("lib / gamma", true)) << items().join(", ").toStdString();
    chosenAsTheStatusSays("a Playbook configured");

    // The store replaced again: the chosen playbook's Library is gone, the Job still names it.
    writeStoreElsewhere({second});
    EXPECT_TRUE(listed("lib / alpha", false)) << items().join(", ").toStdString();
    // "gamma" goes together with "alpha", since both were in the removed Library. "alpha" returns
    // as the outside entry because the current Job still uses it.
    EXPECT_EQ(items(), (QStringList{"lib2 / beta", "alpha (outside configured Libraries)"}));
    chosenAsTheStatusSays("its Library removed");
}

TEST_F(RunnerWindowTest, WhileTheControllerIsBusyTheSetupIsLocked)
{
    open();
    choosePlaybook(m_playbook);
    // Emitting the controller's signal puts the window in its busy state without starting a task,
    // and the matching false further down ends it.
    emit m_zeziri->busyChanged(true);
    for (const char* name : {"RunnerApplicationCombo", "RunnerMappingsTable", "RunnerLineSelection", "RunnerJobLabel",
                             "RunnerResultName", "RunnerVariationParameter", "RunnerVariationValues", "RunnerSaveDefaults",
                             "RunnerOpenDefaultsFromJob", "RunnerPrepare"})
        EXPECT_FALSE(child<QWidget>(name)->isEnabled()) << name;
    // Configuring Libraries and opening the project in the main program stay possible during a
    // task.
    EXPECT_TRUE(child<QWidget>("RunnerConfigureLibraries")->isEnabled());
    EXPECT_TRUE(child<QWidget>("RunnerOpenInTessaron")->isEnabled());
    EXPECT_TRUE(child<QWidget>("RunnerVariationParameter2")->isEnabled());
    // Closing waits for the task.
    m_window->reject();
    // reject() is what Escape and the close path of a dialog lead to. While busy it must give this
    // message instead of closing.
    EXPECT_EQ(m_messages, QStringList{"Run External Application: Wait for the current operation to finish before closing."});
    emit m_zeziri->busyChanged(false);
    EXPECT_TRUE(child<QWidget>("RunnerPrepare")->isEnabled());
    click("RunnerOpenInTessaron");
    // A recorded start is the program path followed by its arguments, here the project folder
    // alone.
    EXPECT_EQ(m_started, (QList<QStringList>{{ext::mainProgramExecutablePath(), m_project}}));
}

TEST_F(RunnerWindowTest, PicturesOfTheSetupAndHelpPages)
{
    if (testsupport::screenshotDir().isEmpty())
        GTEST_SKIP() << "no picture folder";
    testsupport::SurveyProjectOptions options;
    options.lines = 4;
    options.stations = 40;
    const testsupport::SurveyDataset survey = testsupport::makeSurveyDataset(m_root.filePath("survey"), options);
    ASSERT_TRUE(survey.ok) << survey.error.toStdString();
    // The survey is written below the folder passed in, with its project in "project". m_project
    // has to point there before open() is called.
    m_project = m_root.filePath("survey/project");
    ui::ExternalRunnerWindow& window = open(survey.dataset);
    choosePlaybook(m_playbook);
    setMode("Z", "column");
    QComboBox* source = cell<QComboBox>("Z", 2);
    // Takes the last source offered, and not entry 0, so that the picture shows a filled-in
    // mapping.
    source->setCurrentIndex(std::max(1, source->count() - 1));
    window.show();
    testsupport::saveScreenshot(&window, "runner-setup");
    child<QTabWidget>("RunnerSetupTabs")->setCurrentIndex(1);
    testsupport::saveScreenshot(&window, "runner-parameters");
    child<QTabWidget>("RunnerSetupTabs")->setCurrentIndex(3);
    testsupport::saveScreenshot(&window, "runner-help");
    // The runs are handed to the controller before the result page is opened for its picture. One
    // is imported and has a label at the end of its folder name; the other is just prepared and
    // has none.
    m_zeziri->runs = {{m_project + "/playbook-alpha/runs/20261218-013000-detail", "imported", "2026-12-18 01:30:00",
                       "alpha", "160", m_project + "/result"},
                      {m_project + "/playbook-alpha/runs/20261218-014500", "prepared", "2026-12-18 01:45:00", "alpha",
                       "40", m_project + "/result"}};
    child<QTabWidget>("RunnerPages")->setCurrentIndex(2);
    testsupport::saveScreenshot(&window, "runner-result");
}

}  // namespace
