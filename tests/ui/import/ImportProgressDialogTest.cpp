/*
 * Runs the import progress dialog through its public calls and its child widgets, then checks the
 * texts, bar, log, buttons and visibility that come out. A run starts with an optional total, goes
 * on with processed and committed reports for the lines, and ends in a completed or a failed
 * state. Until that end, any try to close the window is only a request to cancel, and the window
 * stays up. Each test builds its own dialogs, because counts and log entries pile up inside one.
 */
#include "ui/import/ImportProgressDialog.h"

#include "common/Screenshot.h"
#include "common/SurveyProject.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// The object name is what ties the tests to the dialog: findChild gives null when no push button
// below it has that name.
QPushButton* button(ui::ImportProgressDialog& dialog, const char* name)
{
    return dialog.findChild<QPushButton*>(QString::fromLatin1(name));
}

// Looks up by type alone, which is enough while the dialog holds a single progress bar.
QProgressBar* bar(ui::ImportProgressDialog& dialog) { return dialog.findChild<QProgressBar*>(); }

// Works for a dialog built without the log too, since its text box exists and is merely hidden.
QString logText(ui::ImportProgressDialog& dialog) { return dialog.findChild<QPlainTextEdit*>()->toPlainText(); }

}  // namespace

TEST(ImportProgressDialog, FreshDialogIsBusyWithCancelOnly)
{
    // Neither dialog is shown, so the checks below use isHidden(). Children of a window that is
    // not up are never visible, but they count as hidden only when hidden explicitly.
    ui::ImportProgressDialog withLog(true);
    ui::ImportProgressDialog withoutLog(false);
    EXPECT_EQ(withLog.windowTitle(), QStringLiteral("Importing Data"));
    EXPECT_EQ(withLog.windowModality(), Qt::ApplicationModal);
    EXPECT_FALSE(withLog.testAttribute(Qt::WA_DeleteOnClose));
    EXPECT_EQ(withLog.statusText(), QStringLiteral("Preparing import..."));
    EXPECT_EQ(withLog.summaryText(), QStringLiteral("No lines processed yet."));
    // With minimum and maximum both 0, a Qt bar shows a busy animation instead of a percentage,
    // which suits a run whose total is not known yet.
    EXPECT_EQ(bar(withLog)->maximum(), 0);
    EXPECT_FALSE(bar(withLog)->isTextVisible());
    EXPECT_FALSE(button(withLog, "cancelButton")->isHidden());
    EXPECT_TRUE(button(withLog, "closeButton")->isHidden());
    EXPECT_FALSE(withLog.findChild<QPlainTextEdit*>()->isHidden());
    EXPECT_TRUE(withoutLog.findChild<QPlainTextEdit*>()->isHidden());
    EXPECT_EQ(withLog.size(), QSize(460, 360));
    EXPECT_EQ(withoutLog.size(), QSize(460, 220));
}

// Each row: the reports, then the expected summary and status.
TEST(ImportProgressDialog, SummaryAndStatusFollowTheReports)
{
    // The number is the total for 't' and the station count for 'c'; 'p' rows leave it at its
    // default.
    struct Report {
        char kind;  // 't' total lines, 'p' processed, 'c' committed
        QString line;
        int number = 0;
    };
    struct Case {
        const char* what;
        std::vector<Report> reports;
        QString summary;
        QString status;
    };
    // In "known total" three commits of 500 stations add up to 1500, and the status comes from the
    // last processed line because commits leave it alone. With two commits and nothing processed,
    // the larger count is shown, so the summary says 2 of 4. A total of zero or less drops the
    // "of" part, and a station sum of zero drops the stations part.
    const std::vector<Case> cases = {
        {"one line, unknown total", {{'p', "L100"}}, "1 line processed", "Processed line L100"},
        {"zero total is plural zero", {{'t', "", 0}}, "0 lines processed", "Preparing import..."},
        {"negative total is busy too", {{'t', "", -4}}, "0 lines processed", "Preparing import..."},
        {"known total",
         {{'t', "", 8}, {'p', "L100"}, {'c', "L100", 500}, {'p', "L200"}, {'c', "L200", 500}, {'p', "L300"},
          {'c', "L300", 500}},
         "3 of 8 lines processed (3 committed) (1500 stations)",
         "Processed line L300 (3 of 8)"},
        {"committed ahead of processed counts as shown",
         {{'t', "", 4}, {'c', "L1", 10}, {'c', "L2", 10}},
         "2 of 4 lines processed (2 committed) (20 stations)",
         "Preparing import..."},
        {"stations zero or negative add nothing", {{'c', "L1", 0}, {'c', "", -5}}, "2 lines processed (2 committed)",
         "Preparing import..."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new dialog for each row, or the counts of the row before would be added in.
        ui::ImportProgressDialog dialog(true);
        for (const Report& r : c.reports) {
            // Any kind other than 't' and 'p' runs as a commit, so a new letter needs its own
            // branch.
            if (r.kind == 't')
                dialog.setTotalLines(r.number);
            else if (r.kind == 'p')
                dialog.reportLineProcessed(r.line);
            else
                dialog.reportLineCommitted(r.line, r.number);
        }
        EXPECT_EQ(dialog.summaryText(), c.summary);
        EXPECT_EQ(dialog.statusText(), c.status);
    }
}

TEST(ImportProgressDialog, BarAndLogFollowTheLines)
{
    ui::ImportProgressDialog dialog(true);
    dialog.setTotalLines(2);
    EXPECT_EQ(bar(dialog)->maximum(), 2);
    EXPECT_TRUE(bar(dialog)->isTextVisible());
    dialog.reportLineProcessed(QStringLiteral("L1"));
    dialog.reportLineProcessed(QStringLiteral("L2"));
    dialog.reportLineProcessed(QStringLiteral("L3"));  // more lines than announced: the bar stays full
    EXPECT_EQ(bar(dialog)->value(), 2);
    dialog.reportLineCommitted(QString(), 0);
    dialog.reportLineCommitted(QStringLiteral("L2"), -3);
    // Only commits write to the log: the three processed lines left no entry. An empty name gets a
    // placeholder, and -3 stations are written as 0.
    EXPECT_EQ(logText(dialog), QStringLiteral("Line (unnamed line): (stations 0)\nLine L2: (stations 0)"));
    // Dropping the total again puts the bar back to busy, even after lines have been counted.
    dialog.setTotalLines(0);
    EXPECT_EQ(bar(dialog)->maximum(), 0);
    EXPECT_FALSE(bar(dialog)->isTextVisible());

    ui::ImportProgressDialog quiet(false);
    quiet.reportLineCommitted(QStringLiteral("L1"), 5);
    // The constructor flag stops the writing as well as hiding the box.
    EXPECT_TRUE(logText(quiet).isEmpty());
}

TEST(ImportProgressDialog, BlankStatusKeepsThePreviousOne)
{
    ui::ImportProgressDialog dialog(false);
    dialog.setStatusText(QStringLiteral("Reading source"));
    // Spaces alone count as blank, just like the null string after them.
    dialog.setStatusText(QStringLiteral("   "));
    dialog.setStatusText(QString());
    EXPECT_EQ(dialog.statusText(), QStringLiteral("Reading source"));
    dialog.setFailed(QString());  // the failure text is shown as given, even empty
    EXPECT_EQ(dialog.statusText(), QString());
    // A final state does not lock the status: later non-blank text still replaces it.
    dialog.setStatusText(QStringLiteral("after"));
    EXPECT_EQ(dialog.statusText(), QStringLiteral("after"));
}

TEST(ImportProgressDialog, FinalStatesSwapTheButtonsAndIgnoreLateReports)
{
    for (bool failed : {false, true}) {
        SCOPED_TRACE(failed ? "failed" : "completed");
        ui::ImportProgressDialog dialog(true);
        // One line of three is done when the run ends, so the bar stands partway and the final
        // state has to override it.
        dialog.setTotalLines(3);
        dialog.reportLineProcessed(QStringLiteral("L1"));
        dialog.reportLineCommitted(QStringLiteral("L1"), 40);
        if (failed)
            dialog.setFailed(QStringLiteral("Import cancelled"));
        else
            dialog.setCompleted();
        EXPECT_EQ(dialog.statusText(), failed ? QStringLiteral("Import cancelled") : QStringLiteral("Import completed."));
        // The range shrinks to one step, full on success and empty on failure, whatever progress
        // came before.
        EXPECT_EQ(bar(dialog)->maximum(), 1);
        EXPECT_EQ(bar(dialog)->value(), failed ? 0 : 1);
        EXPECT_TRUE(button(dialog, "cancelButton")->isHidden());
        EXPECT_FALSE(button(dialog, "closeButton")->isHidden());
        EXPECT_TRUE(button(dialog, "closeButton")->isDefault());

        // Read after the final state, so the late reports are compared with the finished texts.
        const QString summary = dialog.summaryText();
        const QString log = logText(dialog);
        dialog.reportLineProcessed(QStringLiteral("L2"));
        dialog.reportLineCommitted(QStringLiteral("L2"), 40);
        dialog.setTotalLines(9);  // moves the bar, not the summary
        EXPECT_EQ(dialog.summaryText(), summary);
        EXPECT_EQ(logText(dialog), log);
        EXPECT_EQ(bar(dialog)->maximum(), 9);

        // Hiding a button does not block click(), only disabling it does, so the hidden state
        // alone would not keep the request flag clear.
        button(dialog, "cancelButton")->click();
        EXPECT_FALSE(dialog.isCancelRequested());
    }
}

TEST(ImportProgressDialog, CancelIsRecordedOnce)
{
    ui::ImportProgressDialog dialog(false);
    dialog.show();
    QPushButton* cancel = button(dialog, "cancelButton");
    cancel->click();
    EXPECT_TRUE(dialog.isCancelRequested());
    EXPECT_FALSE(cancel->isEnabled());
    EXPECT_EQ(dialog.statusText(), QStringLiteral("Cancelling import..."));
    dialog.reportLineProcessed(QStringLiteral("L7"));  // reports still arrive while cancelling
    EXPECT_EQ(dialog.summaryText(), QStringLiteral("1 line processed"));
    // A different text makes a repeated cancel visible: handling it again would bring back
    // "Cancelling import...".
    dialog.setStatusText(QStringLiteral("Rolling back"));
    cancel->click();  // disabled: nothing changes
    // The call by name goes round the disabled button, so the handler itself must ignore the
    // second request.
    QMetaObject::invokeMethod(&dialog, "handleCancelClicked");
    EXPECT_EQ(dialog.statusText(), QStringLiteral("Rolling back"));
    EXPECT_TRUE(dialog.isVisible());
}

// Closing the window, Escape and a reject during the run ask to cancel and keep the window up;
// once finished they close it.
TEST(ImportProgressDialog, CloseEscapeAndRejectDuringARunAreCancelRequests)
{
    // Each way runs twice on the same dialog, first during the run and then after it has ended.
    const std::vector<std::pair<const char*, std::function<void(ui::ImportProgressDialog&)>>> ways = {
        {"close", [](ui::ImportProgressDialog& d) { d.close(); }},
        {"escape",
         [](ui::ImportProgressDialog& d) {
             QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
             // sendEvent delivers before it returns, so the event can live on the stack and the
             // checks need no wait.
             QApplication::sendEvent(&d, &press);
         }},
        {"reject", [](ui::ImportProgressDialog& d) { d.reject(); }},
    };
    for (const auto& [what, act] : ways) {
        SCOPED_TRACE(what);
        ui::ImportProgressDialog dialog(false);
        dialog.show();
        act(dialog);
        EXPECT_TRUE(dialog.isVisible());
        EXPECT_TRUE(dialog.isCancelRequested());
        EXPECT_FALSE(button(dialog, "cancelButton")->isEnabled());
        EXPECT_EQ(dialog.statusText(), QStringLiteral("Cancelling import..."));
        // The final state lifts the block on closing, although a cancel request is still recorded.
        dialog.setFailed(QStringLiteral("Import cancelled"));
        act(dialog);
        EXPECT_FALSE(dialog.isVisible());
    }
}

TEST(ImportProgressDialog, CloseAcceptsOnlyWhenFinished)
{
    ui::ImportProgressDialog dialog(false);
    dialog.show();
    // The Close button is hidden during a run, so the handler is called by name to show that it
    // checks the state itself.
    QMetaObject::invokeMethod(&dialog, "handleCloseClicked");
    EXPECT_TRUE(dialog.isVisible());
    dialog.setCompleted();
    button(dialog, "closeButton")->click();
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
}

TEST(ImportProgressDialog, PicturesOfAVerboseRun)
{
    QTemporaryDir dir;
    testsupport::SurveyProjectOptions options;
    // Eight lines of 500 stations give the 4000 in the last summary, and the first three give the
    // 1500 in the running one.
    options.lines = 8;
    options.stations = 500;
    options.components = 1;
    options.gates = 20;
    const testsupport::SurveyDataset survey = testsupport::makeSurveyDataset(dir.path(), options);
    ASSERT_TRUE(survey.ok) << survey.error.toStdString();
    ASSERT_EQ(survey.dataset.lines.size(), 8);

    ui::ImportProgressDialog dialog(true);
    dialog.setTotalLines(int(survey.dataset.lines.size()));
    dialog.show();
    for (int i = 0; i < 3; ++i) {
        const core::Line& line = survey.dataset.lines[i];
        // The id stands in for an empty name, which the log would otherwise show as unnamed.
        const QString name = line.name.isEmpty() ? line.id : line.name;
        dialog.reportLineProcessed(name);
        dialog.reportLineCommitted(name, int(line.stations.size()));
    }
    EXPECT_EQ(dialog.summaryText(), QStringLiteral("3 of 8 lines processed (3 committed) (1500 stations)"));
    testsupport::saveScreenshot(&dialog, QStringLiteral("import_progress_running"));

    // Goes on from the fourth line with the same dialog, so the counts build on the first three.
    for (int i = 3; i < 8; ++i) {
        const core::Line& line = survey.dataset.lines[i];
        const QString name = line.name.isEmpty() ? line.id : line.name;
        dialog.reportLineProcessed(name);
        dialog.reportLineCommitted(name, int(line.stations.size()));
    }
    dialog.setCompleted();
    EXPECT_EQ(dialog.summaryText(), QStringLiteral("8 of 8 lines processed (8 committed) (4000 stations)"));
    testsupport::saveScreenshot(&dialog, QStringLiteral("import_progress_completed"));
}
