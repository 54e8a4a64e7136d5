/*
 * Drives the dialog through its widgets and checks the table rows, validation text, button states
 * and message boxes that result. Small helpers find the widgets by object name, and settle() turns
 * the event loop until the dialog is idle, which has to happen before loaded arrays or task
 * results are read. All tests but the last install fakeEngine(), or a variation of it, which
 * returns canned arrays and statistics and throws if a run starts. The last one sets no engine and
 * takes generated survey data through Validate and Run to an output folder. A BoxAnswerer must
 * exist before a click that may raise a message box, because it closes boxes from a timer.
 */
#include "common/Screenshot.h"
#include "common/SurveyProject.h"
#include "export/ui/CdiDialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QProgressDialog>
#include <QPushButton>
#include <QStyle>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

using ui::CdiDialog;
using ui::CdiDialogEngine;

// Closes every message box that comes up, keeping its title and text.
struct BoxAnswerer {
    // One "title|text" entry for each box closed, in the order they were found.
    QStringList seen;
    QTimer timer;
    BoxAnswerer()
    {
        // The timer fires from whichever event loop is running, including the nested loop of a
        // modal box, so a box is closed even while the test is still inside click().
        timer.setInterval(10);
        QObject::connect(&timer, &QTimer::timeout, [this] {
            for (QWidget* widget : QApplication::topLevelWidgets())
                if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible()) {
                    seen << box->windowTitle() + QLatin1Char('|') + box->text();
                    if (box->windowTitle() == QStringLiteral("Conductivity DOI complete"))
                        testsupport::saveScreenshot(box, QStringLiteral("doi-complete"));
                    // Accepting hides the box, so the visibility check skips it on later ticks and
                    // it is not recorded twice.
                    box->accept();
                }
        });
        timer.start();
    }
};

QTableWidget* table(CdiDialog& d)
{
    return d.findChild<QTableWidget*>("CdiInputs");
}
QPushButton* button(CdiDialog& d, const char* name)
{
    return d.findChild<QPushButton*>(name);
}
QString validation(CdiDialog& d)
{
    return d.findChild<QLabel*>("CdiValidation")->text();
}
// Column 1 holds the array choice as a cell widget, not as item text. The result is null if the
// row has no combo box there.
QComboBox* arrays(CdiDialog& d, int row)
{
    return qobject_cast<QComboBox*>(table(d)->cellWidget(row, 1));
}
// Sets the text of column 2 directly, without opening a cell editor. Rows past the end of the list
// keep their text; the table must have at least as many rows as the list has entries.
void type(CdiDialog& d, const QStringList& references)
{
    for (int row = 0; row < references.size(); ++row)
        table(d)->item(row, 2)->setText(references[row]);
}
// Returns false if the dialog is still busy after 20 seconds, so callers wrap it in ASSERT_TRUE to
// stop there instead of reading half-finished state.
bool settle(CdiDialog& d)
{
    return QTest::qWaitFor([&] { return !d.isBusy(); }, 20000);
}

// Every subproject offers the model; Validate processes `processed` stations with
// `incompatible` of them incompatible.
CdiDialogEngine fakeEngine(std::int64_t processed = 5, std::int64_t incompatible = 0)
{
    CdiDialogEngine engine;
    engine.loadArrays = [](const QString&, const exporting::DoiTaskHooks&) {
        return QStringList{QStringLiteral("core:conductivity"), QStringLiteral("sigma")};
    };
    engine.validate = [=](const std::vector<exporting::DoiInput>&, std::uint64_t, exporting::DoiOptions,
                          const exporting::DoiTaskHooks&) {
        exporting::DoiMatchStatistics stats;
        // Incompatible stations count as retained and matched but not as processed: with 4
        // processed and 1 incompatible, both totals are 5.
        stats.retainedStationCount = stats.matchedStations = processed + incompatible;
        stats.processedStations = processed;
        stats.incompatibleStations = incompatible;
        return stats;
    };
    engine.run = [](const std::vector<exporting::DoiInput>&, std::uint64_t, exporting::DoiOptions, const QString& output,
                    const exporting::DoiTaskHooks&) -> exporting::DoiRunResult {
        // The message carries the output name, so an unexpected run can be traced to the inputs
        // that started it.
        throw std::runtime_error(("not expected: " + output).toStdString());
    };
    return engine;
}

struct CdiDialogTest : ::testing::Test {
    QTemporaryDir dir;
    QString project;
    void SetUp() override
    {
        // RunA and RunB are created beside the project folder, so the relative reference "../RunA"
        // resolves from the project to an existing directory.
        project = dir.filePath("Survey");
        for (const char* name : {"Survey", "RunA", "RunB"})
            QDir().mkpath(dir.filePath(name));
    }
};

TEST_F(CdiDialogTest, RowsStartWithSelfAndEachFolderOnce)
{
    struct Case {
        QStringList subprojects;
        QStringList rows;
    };
    // In the second case "../RunA" and the absolute path name the same folder, the trailing slash
    // of "../RunB/" makes no difference, and "." is the project itself. Four entries therefore add
    // just two rows below the Self row.
    const Case cases[] = {
        {{}, {"Survey (Self)"}},
        {{"../RunA", dir.filePath("RunA"), "../RunB/", "."}, {"Survey (Self)", "RunA", "RunB"}},
    };
    for (const Case& c : cases) {
        CdiDialog d(project, c.subprojects);
        d.setEngine(fakeEngine());
        QStringList rows;
        for (int row = 0; row < table(d)->rowCount(); ++row)
            rows << table(d)->item(row, 0)->text();
        EXPECT_EQ(rows, c.rows);
        ASSERT_TRUE(settle(d));
        // The known array name is shown under a readable label, while the item data keeps the raw
        // name, as the next check shows for the second entry.
        EXPECT_EQ(arrays(d, 0)->currentText(), QStringLiteral("Conductivity model (S/m)"));
        EXPECT_EQ(arrays(d, 0)->itemData(1).toString(), QStringLiteral("sigma"));
        EXPECT_FALSE(button(d, "CdiRun")->isEnabled());
    }
}

// Every column shows its whole header while values are typed, in a dialog narrowed to
// half a laptop screen as well as at its own size.
TEST_F(CdiDialogTest, HeadersStayWholeWhileValuesAreTyped)
{
    for (const int width : {950, 640}) {
        CdiDialog d(project, {"../RunA", "../RunB"});
        d.setEngine(fakeEngine());
        d.show();
        d.resize(width, 600);
        ASSERT_TRUE(settle(d));
        QTableWidget* t = table(d);
        t->setCurrentCell(0, 2);
        t->editItem(t->item(0, 2));
        // editItem() creates the line edit as a child of the viewport, so it can be found there as
        // soon as editing has started.
        auto* editor = t->viewport()->findChild<QLineEdit*>();
        ASSERT_NE(editor, nullptr);
        QTest::keyClicks(editor, QStringLiteral("0.0125"));
        QTest::keyClick(editor, Qt::Key_Return);
        type(d, {"0.0125", "0.005", "0.02"});
        QApplication::processEvents();
        // The header of the current row's columns is drawn in bold.
        QHeaderView* header = t->horizontalHeader();
        QFont bold = header->font();
        bold.setBold(true);
        // The header margin applies on both the left and the right of the text, hence the factor
        // of two.
        const int margins = 2 * header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
        for (int column = 0; column < t->columnCount(); ++column) {
            const QString text = t->horizontalHeaderItem(column)->text();
            EXPECT_GE(header->sectionSize(column), QFontMetrics(bold).horizontalAdvance(text) + margins)
                << width << ' ' << text.toStdString();
        }
        EXPECT_EQ(t->item(0, 2)->text(), QStringLiteral("0.0125"));
        if (width == 640)
            testsupport::saveScreenshot(&d, QStringLiteral("doi-analysis-narrow"));
    }
}

// Types a reference into a cell the way a user does: the cell editor, then Return.
void typeInCell(CdiDialog& d, int row, const QString& text)
{
    QTableWidget* t = table(d);
    t->setCurrentCell(row, 2);
    t->editItem(t->item(row, 2));
    // Asks for the editor of this exact cell. The same lookup turns null once the editor has
    // closed, which is what the wait at the end relies on.
    auto* editor = qobject_cast<QLineEdit*>(t->indexWidget(t->model()->index(row, 2)));
    // A failed ASSERT in a helper leaves the helper but not the calling test, so callers should
    // check the cell text themselves where it matters.
    ASSERT_NE(editor, nullptr);
    // The cell may still hold the value of an earlier round; selecting it makes the typed text
    // replace it.
    editor->selectAll();
    QTest::keyClicks(editor, text);
    QTest::keyClick(editor, Qt::Key_Return);
    // Return commits and closes the editor from the event loop.
    ASSERT_TRUE(QTest::qWaitFor([&] { return t->indexWidget(t->model()->index(row, 2)) == nullptr; }, 5000));
}

// The references typed with Return, then Validate, over and over. Every other round the task ends
// while the progress window takes a new value (a shown modal progress window turns the event loop
// there), so the outcome is handled inside that update; the dialog survives both orders.
TEST_F(CdiDialogTest, ValidateSurvivesATaskThatEndsDuringAProgressUpdate)
{
    BoxAnswerer boxes;
    CdiDialog d(project, {"../RunA"});
    // Atomic because the GUI thread writes these two values while the validate task polls them
    // from a pool thread.
    std::atomic_int shown{0};  // the last value the progress window took
    std::atomic_bool holdUntilUpdate{false};
    CdiDialogEngine engine = fakeEngine();
    // Copied before engine.validate is replaced, so the wrapper below can still hand over to the
    // canned version.
    const auto validate = engine.validate;
    engine.validate = [&, validate](const std::vector<exporting::DoiInput>& inputs, std::uint64_t retained,
                                    exporting::DoiOptions options, const exporting::DoiTaskHooks& hooks) {
        // Two steps, each reported once the window has taken the one before.
        for (int step = 1; step <= 2; ++step) {
            hooks.progress(step, 10, QStringLiteral("Matching stations"));
            // With the hold on, step 2 is not reported until the window has shown 1, and the task
            // does not end until it has shown 2. With the hold off, both steps are reported
            // without waiting.
            while (holdUntilUpdate.load() && shown.load() < step)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return validate(inputs, retained, options, hooks);
    };
    d.setEngine(engine);
    d.show();
    ASSERT_TRUE(settle(d));
    const QStringList references[] = {{"0.01", "0.1"}, {"0.1", "0.01"}, {"1e-2", "0.2"}};
    // Twelve rounds cover the three reference pairs and the two orders evenly: each pair meets
    // each order twice.
    constexpr int rounds = 12;
    for (int round = 0; round < rounds; ++round) {
        const QStringList& pair = references[round % 3];
        typeInCell(d, 0, pair[0]);
        typeInCell(d, 1, pair[1]);
        ASSERT_EQ(table(d)->item(1, 2)->text(), pair[1]);
        // Must be reset before the click. A 2 left from an earlier held round would let the new
        // task pass both waits at once.
        shown = 0;
        holdUntilUpdate = round % 2 == 0;
        button(d, "CdiValidate")->click();
        auto* progress = d.findChild<QProgressDialog*>(QStringLiteral("CdiProgress"));
        ASSERT_NE(progress, nullptr);
        if (holdUntilUpdate) {
            auto* bar = progress->findChild<QProgressBar*>();
            ASSERT_NE(bar, nullptr);
            // The bar takes the second value just before the progress window turns the event loop:
            // the task is let go and has ended by then, so its outcome waits in that loop.
            QObject::connect(bar, &QProgressBar::valueChanged, bar, [&](int value) {
                // Stored before the wait below: the task is polling this value, and blocking first
                // would keep it from ending until the wait timed out.
                shown = value;
                if (value == 2)
                    QThreadPool::globalInstance()->waitForDone(10000);
            });
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return !d.isBusy(); }, 10000)) << round;
        // The old progress window has to be gone before the next round, or findChild() could
        // return it instead of the new one.
        ASSERT_TRUE(QTest::qWaitFor([&] { return d.findChild<QProgressDialog*>(QStringLiteral("CdiProgress")) == nullptr; },
                                    10000))
            << round;
        EXPECT_TRUE(validation(d).startsWith(QStringLiteral("Selected subprojects: 2\nReference conductivity range: ")))
            << round << ' ' << validation(d).toStdString();
        EXPECT_TRUE(button(d, "CdiRun")->isEnabled()) << round;
    }
    EXPECT_TRUE(boxes.seen.isEmpty()) << boxes.seen.join(' ').toStdString();
}

TEST_F(CdiDialogTest, InputChecksRefuseBeforeAnyTaskStarts)
{
    // Output folders are created inside the project, so this existing one makes the name "Taken"
    // collide.
    QDir().mkpath(QDir(project).filePath("Taken"));
    const QString name = QStringLiteral("Enter a single output folder name.");
    const QString number = QStringLiteral("Enter each reference conductivity as a number in S/m.");
    struct Case {
        QStringList references;
        QString output;
        const char* button;
        QString warning;  // empty: the task runs
    };
    // The refused inputs are a decimal comma, an empty reference, two equal references, and output
    // names that are a parent path, a nested path, blank, or contain a colon. The last case is
    // accepted: spaces around the name are tolerated and "1e-2" is read as 0.01, as the reported
    // range shows.
    const Case cases[] = {
        {{"0,01", "0.1"}, "DOI", "CdiValidate", number},
        {{"", "0.1"}, "DOI", "CdiValidate", number},
        {{"0.01", "0.01"}, "DOI", "CdiValidate",
         "At least two numerically distinct reference conductivities are required."},
        {{"0.01", "0.1"}, "..", "CdiValidate", name},
        {{"0.01", "0.1"}, "a/b", "CdiValidate", name},
        {{"0.01", "0.1"}, "  ", "CdiValidate", name},
        {{"0.01", "0.1"}, "c:d", "CdiValidate", name},
        {{"0.01", "0.1"}, "Taken", "CdiValidate", "Output subproject already exists. Enter a new name."},
        {{"1e-2", "0.1"}, " DOI ", "CdiValidate", {}},
    };
    for (const Case& c : cases) {
        CdiDialog d(project, {"../RunA"});
        d.setEngine(fakeEngine());
        ASSERT_TRUE(settle(d));
        type(d, c.references);
        d.findChild<QLineEdit*>("CdiOutputName")->setText(c.output);
        // Created anew for each case, so boxes from an earlier case cannot satisfy this one.
        BoxAnswerer boxes;
        button(d, c.button)->click();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !boxes.seen.isEmpty() || !d.isBusy(); }, 5000));
        ASSERT_TRUE(settle(d));
        // A refused click leaves the dialog idle, so the waits above can end at once. These 30 ms
        // give the 10 ms timer time to catch a box that is still open, or one that should not have
        // come.
        QTest::qWait(30);
        if (c.warning.isEmpty()) {
            EXPECT_TRUE(boxes.seen.isEmpty()) << boxes.seen.join(' ').toStdString();
            EXPECT_TRUE(validation(d).startsWith(QStringLiteral("Selected subprojects: 2\nReference conductivity range: 0.01-0.1 S/m")))
                << validation(d).toStdString();
        } else {
            EXPECT_EQ(boxes.seen, QStringList{"DOI Analysis|" + c.warning}) << c.output.toStdString();
        }
    }
}

TEST_F(CdiDialogTest, RunIsOfferedOnlyAfterAValidateThatProcessedStations)
{
    BoxAnswerer boxes;
    struct Case {
        std::int64_t processed;
        std::int64_t incompatible;
        bool strict;
        bool runEnabled;
    };
    // With nothing processed, Run stays off. With 4 processed and 1 incompatible, the strict
    // option decides: off when checked, on when unchecked. With none incompatible, strict mode
    // allows Run.
    for (const Case& c : {Case{0, 0, true, false}, Case{4, 1, true, false}, Case{4, 1, false, true}, Case{4, 0, true, true}}) {
        CdiDialog d(project, {"../RunA"});
        d.setEngine(fakeEngine(c.processed, c.incompatible));
        ASSERT_TRUE(settle(d));
        type(d, {"0.01", "0.1"});
        // The strict option is found by its position among the dialog's check boxes, so adding or
        // moving a check box ahead of it changes what this index refers to.
        d.findChildren<QCheckBox*>().at(2)->setChecked(c.strict);
        button(d, "CdiRun")->click();  // disabled: nothing happens
        button(d, "CdiValidate")->click();
        ASSERT_TRUE(settle(d));
        EXPECT_EQ(button(d, "CdiRun")->isEnabled(), c.runEnabled) << c.processed << c.incompatible << c.strict;
        // Any edit asks for a new Validate.
        table(d)->item(1, 2)->setText(QStringLiteral("0.2"));
        EXPECT_FALSE(button(d, "CdiRun")->isEnabled());
        EXPECT_EQ(validation(d), QStringLiteral("Inputs changed. Validate before running."));
    }
    EXPECT_TRUE(boxes.seen.isEmpty()) << boxes.seen.join(' ').toStdString();
}

TEST_F(CdiDialogTest, RejectingWhileArraysLoadCancelsTheQueueAndKeepsTheDialog)
{
    std::atomic_int started{0};
    CdiDialog d(project, {"../RunA", "../RunB"});
    CdiDialogEngine engine = fakeEngine();
    // This load never finishes by itself; it ends when throwIfDoiCancelled() throws after a
    // cancel. The counter shows how many of the three rows' loads were begun.
    engine.loadArrays = [&started](const QString&, const exporting::DoiTaskHooks& hooks) {
        ++started;
        while (true) {
            exporting::throwIfDoiCancelled(hooks);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        // Never reached, but it gives the lambda the QStringList return type that loadArrays
        // needs.
        return QStringList();
    };
    d.setEngine(engine);
    d.show();
    // Waiting for the first load to begin makes sure the reject below meets a running task.
    ASSERT_TRUE(QTest::qWaitFor([&] { return started.load() == 1; }, 5000));
    // While a load is running, reject() cancels it and leaves the dialog open. The second call,
    // made once the dialog is idle, closes it.
    d.reject();
    EXPECT_TRUE(d.isVisible());
    ASSERT_TRUE(settle(d));
    EXPECT_TRUE(d.isVisible());
    // Zero is also the value of QDialog::Rejected, so it is the visibility checks that prove the
    // dialog stayed open.
    EXPECT_EQ(d.result(), 0);
    EXPECT_EQ(started.load(), 1) << "no further load starts";
    EXPECT_EQ(validation(d), QStringLiteral("Loading cancelled"));
    EXPECT_EQ(arrays(d, 0)->count(), 0);
    EXPECT_EQ(arrays(d, 0)->toolTip(), QStringLiteral("Loading cancelled"));
    d.reject();
    EXPECT_FALSE(d.isVisible());
}

TEST_F(CdiDialogTest, SurveyInversionsValidateAndRunIntoANewSubproject)
{
    testsupport::SurveyProjectOptions options;
    // Two lines of 40 stations give the 80 retained and matched stations expected after Validate.
    options.lines = 2;
    options.stations = 40;
    options.gates = 20;
    QString error;
    const QString survey = testsupport::makeSurveyProject(dir.filePath("gen"), options, &error);
    ASSERT_FALSE(survey.isEmpty()) << error.toStdString();
    // The scale factors agree with the references typed below: 0.01 times 0.5 is 0.005, and 0.01
    // times 2 is 0.02.
    ASSERT_TRUE(testsupport::writeScaledInversion(survey, QDir(survey).filePath("../Inv_0.005"), 0.5, &error)) << error.toStdString();
    ASSERT_TRUE(testsupport::writeScaledInversion(survey, QDir(survey).filePath("../Inv_0.02"), 2.0, &error)) << error.toStdString();

    CdiDialog d(survey, {"../Inv_0.005", "../Inv_0.02"});
    d.show();
    ASSERT_TRUE(settle(d));
    ASSERT_EQ(table(d)->rowCount(), 3);
    for (int row = 0; row < 3; ++row)
        EXPECT_EQ(arrays(d, row)->currentData().toString(), QStringLiteral("core:conductivity")) << arrays(d, row)->toolTip().toStdString();
    // The order follows the table rows: the survey itself first, then the two scaled inversions as
    // passed to the dialog.
    type(d, {"0.01", "0.005", "0.02"});
    button(d, "CdiValidate")->click();
    ASSERT_TRUE(settle(d));
    EXPECT_TRUE(validation(d).contains(QStringLiteral("Retained stations: 80\nMatched stations: 80"))) << validation(d).toStdString();
    ASSERT_TRUE(button(d, "CdiRun")->isEnabled());
    testsupport::saveScreenshot(&d, QStringLiteral("doi-analysis"));

    BoxAnswerer boxes;
    button(d, "CdiRun")->click();
    // Waits for the accepted result instead of settle(), since the checks below need a run that
    // succeeded, not just a dialog that is idle.
    ASSERT_TRUE(QTest::qWaitFor([&] { return d.result() == QDialog::Accepted; }, 30000));
    // No output name was entered, so the folder carries the dialog's own default.
    EXPECT_EQ(d.outputSubproject(), QDir(survey).filePath("DOI_CDI"));
    ASSERT_EQ(boxes.seen.size(), 1);
    EXPECT_TRUE(boxes.seen[0].startsWith(QStringLiteral("Conductivity DOI complete|Output subproject: ")));
    EXPECT_TRUE(QFile::exists(QDir(d.outputSubproject()).filePath("doi-calculation.json")));
}

}  // namespace
