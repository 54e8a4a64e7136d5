/*
 * Drives the Quorrel window through its public calls, child widgets and menus, and checks what a
 * user would see: table cells, tabs, status bar, messages and stored settings. The fixture clears
 * the settings before each of its tests, gives the test a temporary folder and collects the
 * window's messages in a list. The usual path is to write a small file, hand it to openPath, which
 * starts a parse on another thread, wait with waitForLoad while the event loop runs, and then
 * compare the result. Hooks installed before openPath can hold, watch or replace that parse. Two
 * plain tests at the end check the fitting of a stored window rectangle and the command line of
 * the built program.
 */
#include "quorrel/CommandLine.h"
#include "quorrel/widgets/QuorrelWindow.h"

#include "common/Screenshot.h"
#include "common/VectorReadCancel.h"
#include "core/SettingsWriter.h"
#include "maps/overlays/SpatialOverlayModel.h"
#include "maps/overlays/VectorFixtures.h"
#include "maps/overlays/widgets/VectorReadInWindow.h"
#include "core/ReadWatch.h"
#include "quorrel/widgets/WindowGeometry.h"
#include "quorrel/plots/QuorrelMapWidget.h"
#include "quorrel/plots/QuorrelXyPlotWidget.h"
#include "QuorrelTestMenus.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QProcess>
#include <QProgressBar>
#include <QPointer>
#include <QProgressDialog>
#include <QScopeGuard>
#include <QTimer>
#include <QToolButton>
#include <QPushButton>
#include <QRadioButton>
#include <QSemaphore>
#include <QSettings>
#include <QSortFilterProxyModel>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QTest>
#include <QTextEdit>
#include <QScreen>
#include <QThread>

#include <thread>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <memory>
#include <stdexcept>

using quorrel::QuorrelWindow;

namespace {

// The data folder macro must expand to a string literal, because it is joined to the file name at
// compile time inside QStringLiteral.
const QString kMugrave = QStringLiteral(TESSARON_TEST_DATA_DIR "/gdf2/Mugrave_WB_MGA52.dat");

// A window made in a test body is destroyed before this fixture is, so the hook's pointer to the
// fixture and the files in its folder stay valid for as long as the window lives.
class QuorrelWindowTest : public ::testing::Test {
protected:
    // The names have to be set first: a QSettings built without arguments finds its store by
    // organisation and application name, so clearing earlier would empty another store. The
    // version set here is the 4.1 that the window title tests expect.
    void SetUp() override
    {
        QCoreApplication::setOrganizationName(QStringLiteral("Vantrel"));
        QCoreApplication::setApplicationName(QStringLiteral("Quorrel"));
        QCoreApplication::setApplicationVersion(QStringLiteral("4.1"));
        // Recent files, last file and geometry left by an earlier test would otherwise change what
        // a new window shows.
        QSettings().clear();
    }

    // Builds a window whose messages are appended to the list as "title: text", so a refusal reads
    // "Quorrel: Clipboard is empty." and a test can compare the whole entry.
    std::unique_ptr<QuorrelWindow> makeWindow(bool headless = false)
    {
        auto window = std::make_unique<QuorrelWindow>(nullptr, headless);
        window->setMessageHook([this](const QString& title, const QString& text) { messages.append(title + ": " + text); });
        return window;
    }

    // Polls loadInFlight while events are processed, which a plain sleep would not do; results
    // passed back to the GUI thread through the event loop can then arrive. It returns false if
    // the load is still running after 20 seconds.
    static bool waitForLoad(QuorrelWindow& window)
    {
        return QTest::qWaitFor([&] { return !window.loadInFlight(); }, 20000);
    }

    // Opening for writing truncates, so calling it again with the same name replaces the file. The
    // check is an EXPECT because gtest's ASSERT macros need a function that returns void. The
    // QFile closes on return, so the content is flushed before a window reads the path.
    QString writeFile(const QString& name, const QByteArray& content)
    {
        const QString path = dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
        return path;
    }

    // Gives an empty array when the file cannot be opened.
    static QByteArray readBytes(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // This is the status bar's temporary message, which is separate from the text in the tab
    // status label.
    static QString statusText(QuorrelWindow& window) { return window.statusBar()->currentMessage(); }
    static QTableView* table(QuorrelWindow& window)
    {
        return window.findChild<QTableView*>(QStringLiteral("quorrelDataTable"));
    }
    // Row and column are positions in the model the view shows, so after a sort row 0 is the top
    // row on screen and not the first row of the file.
    static QString cell(QuorrelWindow& window, int row, int column)
    {
        QAbstractItemModel* model = table(window)->model();
        return model->index(row, column).data().toString();
    }
    // Searches by type alone, so it relies on the window's main tab widget being the first one
    // found.
    static QTabWidget* tabs(QuorrelWindow& window) { return window.findChild<QTabWidget*>(); }
    static QString currentTab(QuorrelWindow& window)
    {
        return tabs(window)->tabText(tabs(window)->currentIndex());
    }

    // The folder and its files are removed when the fixture is destroyed.
    QTemporaryDir dir;
    // Tests that expect several messages clear this between steps, so that each comparison covers
    // one step only.
    QStringList messages;
};

// Holds every parse until released, so tests see the window while a load runs.
struct ParseGate {
    // Shared ownership lets a wrapped task keep the semaphore alive even when the gate goes out of
    // scope before the task has run.
    std::shared_ptr<QSemaphore> semaphore = std::make_shared<QSemaphore>(0);
    // The hook receives the real parse task and returns one that first takes a permit. The acquire
    // therefore blocks the thread that runs the parse and leaves the GUI thread free.
    void install(QuorrelWindow& window)
    {
        window.setParseTaskHook([s = semaphore](const QuorrelWindow::ParseTask& task) -> QuorrelWindow::ParseTask {
            return [s, task] {
                s->acquire();
                return task();
            };
        });
    }
    // One permit is used per parse, so after this the next loads pass through without waiting; the
    // gate does not close again by itself.
    void release() { semaphore->release(100); }
};

// With cleared settings the window must come up with its built-in size, tabs, no-data value and
// shortcuts.
TEST_F(QuorrelWindowTest, FirstStartDefaults)
{
    auto window = makeWindow();
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    // The default of 1320 by 860 is capped by the usable screen, so the check also holds on a
    // small test display: on a 1280 by 800 area it expects 1280 by 800.
    EXPECT_EQ(window->size(), QSize(std::min(1320, area.width()), std::min(860, area.height())));
    EXPECT_FALSE(window->isMaximized());
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Quorrel 4.1"));
    EXPECT_EQ(currentTab(*window), QStringLiteral("DATA"));
    EXPECT_EQ(window->findChild<QLabel*>(QStringLiteral("QuorrelTabStatusLabel"))->text(),
              QStringLiteral("Selection: none"));
    EXPECT_EQ(statusText(*window), QStringLiteral("Ready."));
    QStringList tabTexts;
    for (int i = 0; i < tabs(*window)->count(); ++i)
        tabTexts.append(tabs(*window)->tabText(i));
    // Other tests select tabs by these positions: 0 is DATA, 2 is XY PLOT and 4 is MAP.
    EXPECT_EQ(tabTexts, (QStringList{"DATA", "TEXT", "XY PLOT", "LINE PLOT", "MAP", "STATS", "SETTINGS"}));
    // The no-data field is recognised by its text alone, so it is enough that one line edit holds
    // the value.
    bool foundNoData = false;
    for (QLineEdit* edit : window->findChildren<QLineEdit*>())
        foundNoData = foundNoData || edit->text() == QStringLiteral("-99999");
    EXPECT_TRUE(foundNoData);

    // Recent-file shortcuts Alt+1 ... Alt+9, then Alt+0.
    QStringList shortcuts;
    // Collects the texts of the enabled actions; separators and other actions without text are
    // left out.
    QStringList enabled;
    for (QAction* action : window->menuBar()->findChildren<QAction*>()) {
        if (action->shortcut().toString().startsWith(QStringLiteral("Alt+")))
            shortcuts.append(action->shortcut().toString());
        if (!action->text().isEmpty() && action->isEnabled())
            enabled.append(action->text());
    }
    // The comparison covers order as well as content, so the recent-file actions must have been
    // created from 1 to 9 and then 0.
    EXPECT_EQ(shortcuts, (QStringList{"Alt+1", "Alt+2", "Alt+3", "Alt+4", "Alt+5", "Alt+6", "Alt+7", "Alt+8", "Alt+9",
                                      "Alt+0"}));
    // These entries must be enabled even though no file is loaded.
    for (const char* entry : {"Reload", "Transform coordinates...", "Clipping..."})
        EXPECT_TRUE(enabled.contains(QLatin1String(entry))) << entry;
}

// "Loaded %1 [%2] in %3 seconds." ends every load, big or small, with a plot or without: the load's
// own plot of the new data (with progress from 20,000 rows) comes before it. The DATA tab's label
// shows it too, until a selection replaces it.
TEST_F(QuorrelWindowTest, TheLoadMessageEndsEveryLoadAndLabelsTheDataTab)
{
    QByteArray many = "Line,Easting,Northing,MAG\n";
    for (int i = 0; i < 25000; ++i)
        many += QStringLiteral("L%1,%2,%3,%4\n").arg(i / 1000).arg(500000 + (i % 1000) * 10).arg(7000000 + (i / 1000) * 100).arg(i % 97).toUtf8();
    const struct {
        const char* name;
        QString path;
        qsizetype rows;
        bool plotted;  // X and Y chosen before: the roles stay for the next table
    } cases[] = {
        {"38 records", QStringLiteral(TESSARON_TEST_DATA_DIR "/gdf2/Mugrave_WB_MGA52.dat"), 38, false},
        {"23,040 waveform records, nothing to plot", QStringLiteral(TESSARON_TEST_DATA_DIR "/gdf2/GA1286_Waveforms.dat"),
         23040, false},
        {"25,000 rows plotted", writeFile(QStringLiteral("many.csv"), many), 25000, true},
    };
    // One window serves the three cases, so a later load also has to replace the message of the
    // one before it.
    auto window = makeWindow();
    window->resize(1320, 860);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    auto* replot = window->findChild<QTimer*>(QStringLiteral("quorrelXyReplotTimer"));
    auto* busy = window->findChild<QProgressBar*>(QStringLiteral("QuorrelBusyProgressBar"));
    auto* label = window->findChild<QLabel*>(QStringLiteral("QuorrelTabStatusLabel"));
    ASSERT_TRUE(replot && busy && label);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Roles are set before the file is opened, because the load is expected to carry them over
        // to the new table. Columns 1 and 2 are Easting and Northing in the generated file; -1
        // takes the role away.
        window->setRoleColumn(QuorrelWindow::XRole, c.plotted ? 1 : -1);
        window->setRoleColumn(QuorrelWindow::YRole, c.plotted ? 2 : -1);
        // Changing a role can start a replot of the old data. Waiting for it here means that the
        // plotting waited for after the load belongs to the load itself.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !replot->isActive() && !busy->isVisible(); }, 20000));
        ASSERT_TRUE(window->openPath(c.path, false));
        ASSERT_TRUE(waitForLoad(*window));
        ASSERT_EQ(window->rows().size(), c.rows);
        // Whatever the load set going has run: the plot and its progress.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !replot->isActive() && !busy->isVisible(); }, 20000));
        // Gives messages still queued after the plot a chance to be shown. If one of them replaced
        // the "Loaded" text, the next checks would see it.
        for (int turn = 0; turn < 10; ++turn)
            QCoreApplication::processEvents();
        const QString loaded = statusText(*window);
        EXPECT_TRUE(loaded.startsWith(QStringLiteral("Loaded %1 [").arg(c.path))) << loaded.toStdString();
        EXPECT_TRUE(loaded.endsWith(QStringLiteral(" seconds."))) << loaded.toStdString();
        // The label follows the current tab, so DATA has to be selected before its text is
        // compared.
        tabs(*window)->setCurrentIndex(0);
        EXPECT_EQ(label->text(), loaded);
    }
    testsupport::saveScreenshot(window.get(), QStringLiteral("quorrel-loaded-message"));
    EXPECT_GT(window->xyPlot()->graphCount(), 0);  // the last one was plotted
    // Selecting one MAG cell must switch the label from the load message to the statistics of the
    // selection.
    table(*window)->selectionModel()->select(table(*window)->model()->index(0, 3), QItemSelectionModel::Select);
    EXPECT_TRUE(label->text().startsWith(QStringLiteral("Mean: "))) << label->text().toStdString();
    EXPECT_TRUE(messages.isEmpty()) << messages.join(QLatin1Char('\n')).toStdString();
}

// Follows one load from start to finish: the busy state while the parse is held, the refusal of a
// second load, and then title, rows, layout, settings, roles and map summary once it is done.
TEST_F(QuorrelWindowTest, LoadsGdfWithDfnInTheBackgroundAndRemembersIt)
{
    auto window = makeWindow();
    window->resize(1320, 860);
    window->show();
    ParseGate gate;
    // The gate must be in place before openPath, or this short file could be parsed before the
    // busy state is looked at.
    gate.install(*window);
    ASSERT_TRUE(window->openPath(kMugrave, false));
    EXPECT_TRUE(window->isParsing());
    // While loading, the progress bar is shown and the first table cell carries the loading text
    // in place of data.
    QProgressBar* bar = window->findChild<QProgressBar*>(QStringLiteral("QuorrelBusyProgressBar"));
    // isVisibleTo asks whether the bar would show if the window does, so the answer does not
    // depend on the window having been mapped on screen.
    EXPECT_TRUE(bar->isVisibleTo(window.get()));
    EXPECT_EQ(cell(*window, 0, 0), QStringLiteral("Loading Mugrave_WB_MGA52.dat..."));
    testsupport::saveScreenshot(window.get(), QStringLiteral("quorrel-loading"));

    // A second load is refused while the first runs; the first carries on.
    EXPECT_FALSE(window->openPath(kMugrave, false));
    EXPECT_EQ(statusText(*window), QStringLiteral("Already processing data. Please wait..."));
    gate.release();
    ASSERT_TRUE(waitForLoad(*window));

    EXPECT_TRUE(messages.isEmpty()) << messages.join(QLatin1Char('\n')).toStdString();
    // The title holds the file name only, while the recent list and the last-file setting keep the
    // full path.
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Quorrel 4.1 Mugrave_WB_MGA52.dat"));
    EXPECT_EQ(window->rows().size(), 38);
    EXPECT_EQ(window->headers().value(5), QStringLiteral("Easting"));
    EXPECT_FALSE(bar->isVisibleTo(window.get()));
    EXPECT_TRUE(statusText(*window).startsWith(QStringLiteral("Loaded %1 [").arg(kMugrave)));
    // The bar's message keeps its room left of the tab status label, and the corner buttons sit
    // right of the last menu, not over the first.
    QLabel* statusLabel = window->findChild<QLabel*>(QStringLiteral("QuorrelTabStatusLabel"));
    // Lets pending layout work run, so the positions compared below are the final ones.
    QCoreApplication::processEvents();
    // The label must begin further right than the message text is wide; otherwise the label would
    // cover the end of the message.
    EXPECT_GT(statusLabel->x(), window->statusBar()->fontMetrics().horizontalAdvance(statusText(*window)));
    const QList<QAction*> menus = window->menuBar()->actions();
    QWidget* corner = window->menuBar()->cornerWidget(Qt::TopRightCorner);
    // The corner widget has to start at or after the right edge of the last menu title.
    EXPECT_GE(corner->x(), window->menuBar()->actionGeometry(menus.last()).right());
    EXPECT_EQ(window->loadRecentFiles(), QStringList{kMugrave});
    // The file is written on a worker.
    core::flushBackgroundSettings();
    // Read through a separate QSettings object, so the value must have reached the shared settings
    // and not just a member of the window.
    EXPECT_EQ(QSettings().value(QStringLiteral("Quorrel/lastFile")).toString(), kMugrave);

    // Gives four neighbouring columns a role each; column 5 is Easting, as checked above, and
    // becomes X.
    window->setRoleColumn(QuorrelWindow::LineRole, 4);
    window->setRoleColumn(QuorrelWindow::XRole, 5);
    window->setRoleColumn(QuorrelWindow::YRole, 6);
    window->setRoleColumn(QuorrelWindow::ColourRole, 7);
    QAbstractItemModel* model = table(*window)->model();
    // The role is appended to the header shown in the table, while the combo box keeps the plain
    // column name.
    EXPECT_EQ(model->headerData(5, Qt::Horizontal).toString(), QStringLiteral("Easting [X]"));
    EXPECT_EQ(window->findChild<QComboBox*>(QStringLiteral("quorrelRoleXCombo"))->currentText(),
              QStringLiteral("Easting"));
    tabs(*window)->setCurrentIndex(0);
    testsupport::saveScreenshot(window.get(), QStringLiteral("quorrel-data-plot-mode"));
    for (QRadioButton* radio : window->findChildren<QRadioButton*>()) {
        if (radio->text() == QStringLiteral("Float"))
            radio->setChecked(true);
    }
    testsupport::saveScreenshot(window.get(), QStringLiteral("quorrel-data-float-mode"));
    tabs(*window)->setCurrentIndex(4);
    // The map summary must give coordinate bounds once X and Y have columns.
    EXPECT_TRUE(window->findChild<QLabel*>(QStringLiteral("quorrelMapSummaryLabel"))
                    ->text()
                    .startsWith(QStringLiteral("Coordinate bounds\nX: ")));
}

// A column the user narrowed keeps that width when Float shows longer texts; the others widen.
TEST_F(QuorrelWindowTest, AColumnTheUserNarrowedStaysNarrowInFloat)
{
    auto window = makeWindow();
    window->resize(900, 600);
    window->show();
    // Neither 0.1 nor 0.3 is exact in binary, so with 17 significant digits Float shows much
    // longer texts and the columns have a reason to widen.
    ASSERT_TRUE(window->openPath(writeFile(QStringLiteral("f.csv"), "x,y\n0.1,0.3\n0.2,0.7\n"), false));
    ASSERT_TRUE(waitForLoad(*window));
    QHeaderView* header = table(*window)->horizontalHeader();
    // Taken before the switch to Float, as the width the untouched column has to exceed
    // afterwards.
    const int wide = header->sectionSize(1);
    // Two pixels above the minimum is narrow, yet not so small that the header would raise it to
    // its own limit and make the later equality fail.
    const int narrow = header->minimumSectionSize() + 2;
    ASSERT_LT(narrow, header->sectionSize(0));
    header->resizeSection(0, narrow);  // as a drag of the divider
    for (QRadioButton* radio : window->findChildren<QRadioButton*>()) {
        if (radio->text() == QStringLiteral("Float"))
            radio->setChecked(true);
    }
    // Confirms that the longer text is really on show; without it a width that stays put would
    // prove nothing.
    ASSERT_EQ(cell(*window, 0, 1), QStringLiteral("0.29999999999999999"));
    // The width may change only after the mode switch has returned, so it is polled. Once column 1
    // has grown, the check on column 0 is meaningful.
    ASSERT_TRUE(QTest::qWaitFor([&] { return header->sectionSize(1) > wide; }, 20000)) << header->sectionSize(1);
    EXPECT_EQ(header->sectionSize(0), narrow);
    testsupport::saveScreenshot(table(*window), QStringLiteral("quorrel-float-keeps-a-narrowed-column"));

    // Another file starts with widths of its own.
    ASSERT_TRUE(window->openPath(writeFile(QStringLiteral("g.csv"), "x,y\n0.1,0.3\n"), false));
    ASSERT_TRUE(waitForLoad(*window));
    // Column 0 of the new file must become wider than the hand-set width, which shows that the
    // earlier choice was not carried over.
    EXPECT_TRUE(QTest::qWaitFor([&] { return header->sectionSize(0) > narrow; }, 20000)) << header->sectionSize(0);
}

// Qt's raster engine splits large fills from the GUI thread over the global pool and waits for
// them: a load kept there froze painting until it ended.
TEST_F(QuorrelWindowTest, LoadsStayOffTheGlobalThreadPool)
{
    // Sixty thousand rows with an integer, a decimal and a text column; row 3 is "3,1.5,x3".
    QByteArray csv = "A,B,C\n";
    for (int i = 0; i < 60000; ++i)
        csv += QByteArray::number(i) + ',' + QByteArray::number(i * 0.5) + ",x" + QByteArray::number(i % 7) + '\n';
    const QString path = writeFile(QStringLiteral("big.csv"), csv);
    auto window = makeWindow();
    // Starts as true, so the test also fails if the wrapped task never runs.
    bool onGlobalPool = true;
    window->setParseTaskHook([&onGlobalPool](const QuorrelWindow::ParseTask& task) -> QuorrelWindow::ParseTask {
        return [&onGlobalPool, task] {
            // The question is asked inside the task, because only there is the current thread the
            // one that does the parsing.
            onGlobalPool = QThreadPool::globalInstance()->contains(QThread::currentThread());
            return task();
        };
    });
    // Every thread of the global pool held: the load must not need one.
    QThreadPool* global = QThreadPool::globalInstance();
    // The jobs signal through started that they are running and then wait on held, so the test
    // knows when the pool is full and decides when it empties.
    QSemaphore held, started;
    const int threads = global->maxThreadCount();
    for (int i = 0; i < threads; ++i)
        global->start([&] {
            started.release();
            held.acquire();
        });
    // Taking one permit per thread proves that each pool thread is occupied before the load
    // starts.
    ASSERT_TRUE(started.tryAcquire(threads, 10000));
    ASSERT_TRUE(window->openPath(path, false));
    // The result is only stored here. An ASSERT at this point could return while pool jobs still
    // use the two semaphores on this stack, so the jobs are released and waited for first.
    const bool loaded = waitForLoad(*window);
    held.release(threads);
    global->waitForDone();
    ASSERT_TRUE(loaded);
    EXPECT_FALSE(onGlobalPool);
    EXPECT_EQ(window->rows().size(), 60000);
}

// Goes through the ways a load can fail: a parse that throws, a file the reader rejects, and paths
// refused before any parse. After the failed parses the two rows of the good file must still be
// there.
TEST_F(QuorrelWindowTest, FailedLoadsKeepTheDataset)
{
    auto window = makeWindow();
    const QString good = writeFile(QStringLiteral("good.csv"), "A,B\n1,2\n3,4\n");
    ASSERT_TRUE(window->openPath(good, false));
    ASSERT_TRUE(waitForLoad(*window));
    ASSERT_EQ(window->rows().size(), 2);

    // A task that throws ends as a failed load with its text.
    window->setParseTaskHook([](const QuorrelWindow::ParseTask&) -> QuorrelWindow::ParseTask {
        return []() -> quorrel::ParseResult { throw std::runtime_error("disk on fire"); };
    });
    ASSERT_TRUE(window->openPath(good, false));
    ASSERT_TRUE(waitForLoad(*window));
    EXPECT_EQ(messages, QStringList{QStringLiteral("Quorrel: disk on fire")});
    EXPECT_EQ(window->rows().size(), 2);
    // The failed load must not change which file the window regards as current.
    EXPECT_EQ(window->currentFile(), QFileInfo(good).absoluteFilePath());
    // The table shows the failure text although rows() still holds the good data, so the cell and
    // the row count are checked separately.
    EXPECT_EQ(cell(*window, 0, 0), QStringLiteral("Load failed."));
    EXPECT_EQ(statusText(*window), QStringLiteral("Load failed."));  // not "Loading data"
    // An empty hook brings back the normal parse for the loads that follow.
    window->setParseTaskHook({});

    // No GX runtime on this platform: the reader's message, the dataset stays.
    messages.clear();
    const QString gdb = writeFile(QStringLiteral("x.gdb"), "not a database");
    ASSERT_TRUE(window->openPath(gdb, false));
    ASSERT_TRUE(waitForLoad(*window));
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages.first().startsWith(QStringLiteral("Quorrel: "))) << messages.first().toStdString();
    // The prefix "Quorrel: " is 9 characters long, so a size above 12 requires at least 4
    // characters of actual explanation.
    EXPECT_GT(messages.first().size(), 12);
    EXPECT_EQ(window->rows().size(), 2);
    EXPECT_EQ(statusText(*window), QStringLiteral("Load failed."));
    window->resize(1000, 400);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    testsupport::saveScreenshot(window->statusBar(), QStringLiteral("quorrel-status-after-a-failed-open"));

    // Each path that cannot be read says what it is; a FIFO is never opened (that would hang).
    const QString folder = dir.filePath(QStringLiteral("a-folder.csv"));
    // A folder may carry a .csv name, so the refusal has to look at the kind of path and not at
    // its extension.
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString fifo = dir.filePath(QStringLiteral("pipe.csv"));
    // Opening a FIFO for reading normally waits for a writer. The file type therefore has to be
    // checked without opening it, or this test would hang.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const std::pair<QString, QString> refusals[] = {
        {dir.filePath(QStringLiteral("missing.csv")), QStringLiteral("File does not exist: %1")},
        {folder, QStringLiteral("Not a regular file (a folder): %1")},
        {fifo, QStringLiteral("Not a regular file (a FIFO): %1")},
    };
    for (const auto& [path, text] : refusals) {
        messages.clear();
        // The same refusal is checked on both routes: openPath returns false and reports it
        // through the message hook with the "Quorrel: " prefix, while loadPathBlocking puts the
        // bare text into the error string.
        EXPECT_FALSE(window->openPath(path, false));
        EXPECT_EQ(messages, QStringList{QStringLiteral("Quorrel: ") + text.arg(path)});
        QString error;
        EXPECT_FALSE(window->loadPathBlocking(path, false, &error, true));
        EXPECT_EQ(error, text.arg(path));
    }
}

// The DATA tab's Reload button reads the file again, as File > Reload does; without a file it
// says so. The XY tab's map-ratio box carries its name and tooltip.
TEST_F(QuorrelWindowTest, DataTabReloadReadsTheFileAgain)
{
    auto window = makeWindow();
    window->resize(1100, 700);
    window->show();
    QPushButton* reload = nullptr;
    // The text alone could also match a button in a separate dialog, so the button's top-level
    // window is compared as well.
    for (QPushButton* button : window->findChildren<QPushButton*>())
        if (button->text() == QStringLiteral("Reload") && button->window() == window.get())
            reload = button;
    ASSERT_TRUE(reload);
    // The button is enabled without a file, which is why the click has to answer with a status
    // text.
    ASSERT_TRUE(reload->isEnabled());
    reload->click();
    EXPECT_EQ(statusText(*window), QStringLiteral("No file selected."));

    const QString path = writeFile(QStringLiteral("reload.csv"), "A,B\n1,2\n");
    ASSERT_TRUE(window->openPath(path, false));
    ASSERT_TRUE(waitForLoad(*window));
    ASSERT_EQ(window->rows().size(), 1);
    // Same name, hence the same path: the file on disk now has three rows while the window still
    // holds one.
    writeFile(QStringLiteral("reload.csv"), "A,B\n1,2\n3,4\n5,6\n");
    reload->click();
    ASSERT_TRUE(waitForLoad(*window));
    EXPECT_EQ(window->rows().size(), 3);
    // Row 2, column 1 is the last value of the rewritten file, so this shows that new content was
    // read.
    EXPECT_EQ(cell(*window, 2, 1), QStringLiteral("6"));
    testsupport::saveScreenshot(window.get(), QStringLiteral("quorrel-data-reloaded"));

    auto* aspect = window->findChild<QCheckBox*>(QStringLiteral("quorrelXyAspectLock"));
    ASSERT_TRUE(aspect);
    EXPECT_EQ(aspect->text(), QStringLiteral("1:1 map ratio"));
    EXPECT_EQ(aspect->toolTip(), QStringLiteral("Keep X and Y units at equal scale for map-style viewing."));
}

// Loads text without a file, first straight from the clipboard and then through the TEXT tab, and
// checks that nothing is recorded as a file.
TEST_F(QuorrelWindowTest, ClipboardAndTextTab)
{
    auto window = makeWindow();
    window->resize(1320, 860);
    window->show();
    QGuiApplication::clipboard()->setText(QStringLiteral("a;b|c\n1;2|3\n"));
    ASSERT_TRUE(window->loadFromClipboard());
    ASSERT_TRUE(waitForLoad(*window));
    // Semicolon wins the tie with the pipe; "Header: Auto" takes the first row as names.
    EXPECT_EQ(window->headers(), (QStringList{"a", "b|c"}));
    // Pasted text has no path, so the title carries no file name and the current file is empty.
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Quorrel 4.1"));
    EXPECT_TRUE(window->currentFile().isEmpty());
    // The TEXT tab holds the pasted text unchanged, including its final line break.
    EXPECT_EQ(window->findChild<QTextEdit*>()->toPlainText(), QStringLiteral("a;b|c\n1;2|3\n"));
    EXPECT_TRUE(window->loadRecentFiles().isEmpty());

    QGuiApplication::clipboard()->setText(QStringLiteral("LINE EAST NORTH\n10 500100 7000100\n10 500200 7000150\n"));
    // Pasting switches to the TEXT tab and also starts a load, which is why the tab is checked
    // before the wait and the parsed columns after it. Here spaces separate the fields.
    ASSERT_TRUE(window->pasteIntoTextTab());
    EXPECT_EQ(currentTab(*window), QStringLiteral("TEXT"));
    testsupport::saveScreenshot(window.get(), QStringLiteral("quorrel-text-tab"));
    ASSERT_TRUE(waitForLoad(*window));
    EXPECT_EQ(window->headers(), (QStringList{"LINE", "EAST", "NORTH"}));
    EXPECT_EQ(window->rows().size(), 2);

    // Text made of blanks counts as empty: the load is refused at once and the user is told.
    QGuiApplication::clipboard()->setText(QStringLiteral("  "));
    messages.clear();
    EXPECT_FALSE(window->loadFromClipboard());
    EXPECT_EQ(messages, QStringList{QStringLiteral("Quorrel: Clipboard is empty.")});
}

// Values close to the default no-data number become empty cells. A distance of 0.00004 is still
// blanked and 0.0001 is not, so the tolerance lies between the two.
TEST_F(QuorrelWindowTest, NoDataBlanking)
{
    auto window = makeWindow();
    const QString path = writeFile(QStringLiteral("nd.csv"), "A,B\n-99999,1\n-99999.00004,2\n-99999.0001,3\n");
    ASSERT_TRUE(window->openPath(path, false));
    ASSERT_TRUE(waitForLoad(*window));
    ASSERT_EQ(window->rows().size(), 3);
    EXPECT_EQ(window->rows()[0][0], QString());
    EXPECT_EQ(window->rows()[1][0], QString());
    // A value that is kept stays as the text of the file, with its digits unchanged.
    EXPECT_EQ(window->rows()[2][0], QStringLiteral("-99999.0001"));
    // One count per column: two blanked cells in A and none in B.
    EXPECT_EQ(window->noDataCounts(), (QList<int>{2, 0}));
    // This list is indexed by column and then by row, the reverse of rows(). A blanked cell is NaN
    // here, which keeps it apart from a real zero.
    EXPECT_TRUE(std::isnan(window->parsedNumericColumns()[0][1]));
}

// Covers how columns take roles, how texts are read as numbers, what is copied for different
// selections, and how Float and sorting change the view.
TEST_F(QuorrelWindowTest, TableRolesCopyAndDisplayModes)
{
    auto window = makeWindow();
    const QString path = writeFile(QStringLiteral("t.csv"), "N,V,W\n2,0.1,\"1,5\"\n10,x,\"1,234.5\"\n-1,3,inf\n");
    ASSERT_TRUE(window->openPath(path, false));
    ASSERT_TRUE(waitForLoad(*window));

    // Valid columns here are 0 to 2, so 3 is one past the end and must clear the role instead of
    // being stored.
    window->setRoleColumn(QuorrelWindow::XRole, 3);  // the header count: none
    EXPECT_EQ(window->roleColumns()[QuorrelWindow::XRole], -1);
    window->setRoleColumn(QuorrelWindow::XRole, 1);
    // Column 1 now holds two roles at once; its header text and background must show the X role.
    window->setRoleColumn(QuorrelWindow::ColourRole, 1);
    QAbstractItemModel* model = table(*window)->model();
    EXPECT_EQ(model->headerData(1, Qt::Horizontal).toString(), QStringLiteral("V [X]"));
    EXPECT_EQ(model->headerData(1, Qt::Horizontal, Qt::BackgroundRole).value<QBrush>().color(), QColor(198, 241, 164));

    // Flexible numbers: a lone comma is a decimal point; grouping and inf are no numbers.
    const QList<double>& w = window->numericColumnValues(2);
    EXPECT_EQ(w.value(0), 1.5);
    EXPECT_TRUE(std::isnan(w.value(2)));
    // A column beyond the table gives an empty list, so callers need not check the index first.
    EXPECT_EQ(window->numericColumnValues(5).size(), 0);

    // Cells (0,0) and (2,1): three lines of two fields.
    QTableView* view = table(*window);
    view->selectionModel()->select(model->index(0, 0), QItemSelectionModel::Select);
    view->selectionModel()->select(model->index(2, 1), QItemSelectionModel::Select);
    ASSERT_TRUE(window->copySelectionToClipboard());
    // The copy covers the smallest rectangle around the selected cells, here 3 rows by 2 columns.
    // Cells inside it that are not selected become empty fields, so the positions survive a paste
    // into a spreadsheet.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("2\t\n\t\n\t3"));
    EXPECT_EQ(statusText(*window), QStringLiteral("Copied 2 cell(s) to clipboard."));
    // The two cells hold 2 and 3, hence mean 2.5 and sum 5. Columns and rows are counted from 1
    // and give the range spanned, while the cell count gives only what is selected.
    EXPECT_EQ(window->selectionSummaryText(),
              QStringLiteral("Mean: 2.500,   Median: 2.500,   Count: 2,   Nulls: 0,   Min: 2.000,   Max: 3.000,   "
                             "Sum: 5.000,   Cols 1 to 2,   Rows 1 to 3,   Selected Cells: 2"));

    // A whole column copies with its loaded name.
    view->clearSelection();
    view->selectColumn(0);
    ASSERT_TRUE(window->copySelectionToClipboard());
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("N\n2\n10\n-1"));

    for (QRadioButton* radio : window->findChildren<QRadioButton*>()) {
        if (radio->text() == QStringLiteral("Float"))
            radio->setChecked(true);
    }
    // Float prints 17 significant digits, enough to tell any two doubles apart, so 0.1 shows its
    // binary rounding. The "x" below it is no number and shows as empty.
    EXPECT_EQ(cell(*window, 0, 1), QStringLiteral("0.10000000000000001"));
    EXPECT_EQ(cell(*window, 1, 1), QString());

    // Sorting is by text: -1, 10, 2.
    model->sort(0, Qt::AscendingOrder);
    // The sort call may return before the rows have been rearranged, so the order is read only
    // after the helper reports the end.
    ASSERT_TRUE(quorreltest::waitForSort(model));
    EXPECT_EQ((QStringList{cell(*window, 0, 0), cell(*window, 1, 0), cell(*window, 2, 0)}),
              (QStringList{"-1", "10", "2"}));
}

// Compares the window's sorting with that of a plain QSortFilterProxyModel on the same source, and
// with fixed orders, so that neither check rests on the other alone.
TEST_F(QuorrelWindowTest, SortedTableMatchesQtsSortAndReloadsInFileOrder)
{
    auto window = makeWindow();
    // Ties, case, an empty cell and short rows in the sorted column.
    const QString path = writeFile(QStringLiteral("s.csv"),
                                   "Id,Name,Value\n0,b,3\n1,B,10\n2,,2\n3,b\n4\n5,a,-1\n6,c,10\n7,b,x\n");
    ASSERT_TRUE(window->openPath(path, false));
    ASSERT_TRUE(waitForLoad(*window));
    window->show();
    QTableView* view = table(*window);
    QAbstractItemModel* model = view->model();
    // The table's model is a proxy; its source model is needed so that the reference sorts exactly
    // the same data.
    auto* proxy = qobject_cast<QAbstractProxyModel*>(model);
    ASSERT_NE(proxy, nullptr);
    QSortFilterProxyModel reference;
    // Keeps the reference from sorting by itself when the source changes, so it is arranged only
    // by the explicit sort calls below.
    reference.setDynamicSortFilter(false);
    reference.setSourceModel(proxy->sourceModel());
    // The Id column equals the row's place in the file, so the list of ids in view order is the
    // permutation the sort produced.
    auto ids = [](const QAbstractItemModel& m) {
        QStringList out;
        for (int r = 0; r < m.rowCount(); ++r)
            out.append(m.index(r, 0).data().toString());
        return out;
    };
    const QStringList fileOrder{"0", "1", "2", "3", "4", "5", "6", "7"};
    EXPECT_EQ(ids(*model), fileOrder);

    QHeaderView* header = view->horizontalHeader();
    // Sorts the way a user does, from the header menu. The choice is set up first so that it is
    // ready when the menu opens. The point lies 5 pixels inside the column's left edge, at half
    // the header height.
    auto sortFromHeader = [&](int column, const QString& entry) {
        quorreltest::chooseInNextMenu(entry);
        window->showHeaderContextMenu(QPoint(header->sectionViewportPosition(column) + 5, header->height() / 2));
        ASSERT_TRUE(quorreltest::waitForSort(model));
    };
    // The selected cell stays selected where the sort puts it.
    view->selectionModel()->select(model->index(0, 2), QItemSelectionModel::ClearAndSelect);
    sortFromHeader(1, QStringLiteral("Sort descending"));
    EXPECT_EQ(statusText(*window), QStringLiteral("Sorted column Name descending."));
    reference.sort(1, Qt::DescendingOrder);
    EXPECT_EQ(ids(*model), ids(reference));
    // Descending order starts with row 4, which has no Name cell at all, then c, the three b in
    // file order, a, B and finally the empty text. Capitals sort below small letters, and rows
    // with equal names keep their file order.
    EXPECT_EQ(ids(*model), (QStringList{"4", "6", "0", "3", "7", "5", "1", "2"}));
    const QModelIndexList selected = view->selectionModel()->selectedIndexes();
    ASSERT_EQ(selected.size(), 1);
    // Id 0 is third in the new order, so the selection must now be in row 2 and still hold the
    // same value.
    EXPECT_EQ(selected.first().row(), 2);
    EXPECT_EQ(selected.first().data().toString(), QStringLiteral("3"));

    // Loading the file again shows it in its own order, and it sorts again.
    ASSERT_TRUE(window->openPath(path, false));
    ASSERT_TRUE(waitForLoad(*window));
    // The earlier sort must not carry over to the reloaded data.
    EXPECT_EQ(ids(*model), fileOrder);
    sortFromHeader(2, QStringLiteral("Sort ascending"));
    reference.sort(2, Qt::AscendingOrder);
    EXPECT_EQ(ids(*model), ids(reference));
    // By text "-1" comes before "10", "2", "3" and "x". The two tens, ids 1 and 6, stay in file
    // order, and rows 3 and 4, which have no Value cell, come last.
    EXPECT_EQ(ids(*model), (QStringList{"5", "1", "6", "2", "0", "7", "3", "4"}));

    // So does another display mode.
    for (QRadioButton* radio : window->findChildren<QRadioButton*>()) {
        if (radio->text() == QStringLiteral("Float"))
            radio->setChecked(true);
    }
    // Changing the display mode drops the sort instead of leaving rows in an order made from the
    // old texts.
    EXPECT_EQ(ids(*model), fileOrder);
}

// Checks the limit on reported progress, and then which tab is shown after a load whose X column
// has at least one number.
TEST_F(QuorrelWindowTest, BusyProgressClampsAndTabsFollowTheData)
{
    auto window = makeWindow();
    window->setBusyProgress(QStringLiteral("Working"), false);
    // 150 is above the range, so both the bar and the percentage in the status text must stop at
    // 100.
    window->reportBusyProgress(150, QStringLiteral("Step"));
    auto* bar = window->findChild<QProgressBar*>(QStringLiteral("QuorrelBusyProgressBar"));
    EXPECT_EQ(bar->value(), 100);
    EXPECT_EQ(statusText(*window), QStringLiteral("Step (100%)"));
    window->hideBusyProgress();
    EXPECT_FALSE(bar->isVisibleTo(window.get()));

    // X without any finite number stays on the table.
    const QString path = writeFile(QStringLiteral("xy.csv"), "X,Y\na,1\nb,2\n");
    window->setRoleColumn(QuorrelWindow::XRole, 0);
    ASSERT_TRUE(window->openPath(path, false));
    ASSERT_TRUE(waitForLoad(*window));
    // The roles are chosen while the first file is shown, so the next load has to take them over
    // before it can pick the plot tab.
    window->setRoleColumn(QuorrelWindow::XRole, 0);
    window->setRoleColumn(QuorrelWindow::YRole, 1);
    // The first X is text and the second is 3; one row with both coordinates is enough to bring up
    // the XY plot.
    const QString numeric = writeFile(QStringLiteral("xy2.csv"), "X,Y\na,1\n3,4\n");
    ASSERT_TRUE(window->openPath(numeric, false));
    ASSERT_TRUE(waitForLoad(*window));
    EXPECT_EQ(currentTab(*window), QStringLiteral("XY PLOT"));
    EXPECT_EQ(statusText(*window).isEmpty(), false);
}

// The same call does different things depending on what is loaded: a spatial file becomes the
// dataset in an empty window, and an overlay when a vector dataset is already shown.
TEST_F(QuorrelWindowTest, SpatialFilesBecomeOverlaysWhileAVectorDatasetIsShown)
{
    auto window = makeWindow();
    QStringList files;
    for (const char* name : {"first.gpkg", "second.gpkg"}) {
        files.append(dir.filePath(QLatin1String(name)));
        QString error;
        // Each file holds one layer with two named points, which gives the two table rows expected
        // below.
        ASSERT_TRUE(testsupport::writeVectorFile(
            files.last(), "GPKG",
            {{QStringLiteral("points"), {QStringLiteral("NAME")},
              {{QStringLiteral("POINT (1 2)"), {QStringLiteral("a")}}, {QStringLiteral("POINT (3 4)"), {QStringLiteral("b")}}}}},
            &error))
            << error.toStdString();
    }
    // Nothing loaded: the spatial file is the dataset, and the map is shown.
    ASSERT_TRUE(window->openPath(files.at(0), false));
    ASSERT_TRUE(waitForLoad(*window));
    EXPECT_TRUE(window->isVectorDataset());
    EXPECT_EQ(window->rows().size(), 2);
    EXPECT_EQ(currentTab(*window), QStringLiteral("MAP"));

    // Another spatial file joins the overlays; the dataset stays.
    EXPECT_TRUE(window->openPath(files.at(1), false));
    // openPath returned true although no load is running, so true means that the file was
    // accepted, not that there is a load to wait for.
    EXPECT_FALSE(window->loadInFlight());
    EXPECT_EQ(window->currentFile(), files.at(0));
    auto* overlays = window->findChild<core::SpatialOverlayModel*>(QStringLiteral("quorrelSpatialOverlayModel"));
    ASSERT_NE(overlays, nullptr);
    // The loaded dataset has an entry of its own, so one added file makes two.
    EXPECT_EQ(overlays->entries().size(), 2);

    // The loaded file itself loads again as data.
    EXPECT_TRUE(window->openPath(files.at(0), false));
    // Opening the current dataset's own path starts a real load, and afterwards the entry count is
    // still two, so the file was not added a second time.
    EXPECT_TRUE(window->loadInFlight());
    ASSERT_TRUE(waitForLoad(*window));
    EXPECT_EQ(overlays->entries().size(), 2);
}

// A DXF whose first lines end in LF and the rest in a lone CR (on which GDAL alone loops for ever)
// is drawn as an overlay at once, and as the dataset through the window's load.
TEST_F(QuorrelWindowTest, DxfWithLoneCarriageReturnsLaterInTheFileReads)
{
    // The test needs both routes for the same file: as an overlay in this window, which gets a
    // dataset first, and as the dataset of a second, empty window.
    auto window = makeWindow();
    const QString points = dir.filePath(QStringLiteral("points.gpkg"));
    QString error;
    ASSERT_TRUE(testsupport::writeVectorFile(
        points, "GPKG", {{QStringLiteral("points"), {QStringLiteral("NAME")}, {{QStringLiteral("POINT (1 2)"), {QStringLiteral("a")}}}}},
        &error))
        << error.toStdString();
    // The drawing is one closed polyline with the corners (0,0), (10,0) and (10,10). Only the
    // first three line ends are LF or CR in a mixed start, so a guess made from the first lines
    // does not fit the rest.
    const QString dxf = writeFile(QStringLiteral("mix.dxf"),
                                  "0\nSECTION\n2\rENTITIES\r0\rLWPOLYLINE\r8\r0\r90\r3\r70\r1\r10\r0\r20\r0\r10\r"
                                  "10\r20\r0\r10\r10\r20\r10\r0\rENDSEC\r0\rEOF\r");
    ASSERT_TRUE(window->openPath(points, false));
    ASSERT_TRUE(waitForLoad(*window));
    ASSERT_TRUE(window->openPath(dxf, false));
    auto* overlays = window->findChild<core::SpatialOverlayModel*>(QStringLiteral("quorrelSpatialOverlayModel"));
    ASSERT_NE(overlays, nullptr);
    ASSERT_EQ(overlays->entries().size(), 2);
    EXPECT_TRUE(overlays->entries().at(1).available);
    // Entry 0 belongs to the points dataset; the overlay follows it, and the map's geometry list
    // uses the same order.
    EXPECT_EQ(overlays->entries().at(1).path, dxf);
    auto* map = window->findChild<quorrel::QuorrelMapWidget*>();
    ASSERT_NE(map, nullptr);
    ASSERT_EQ(map->overlayGeometry().size(), 2);
    ASSERT_EQ(map->overlayGeometry().at(1).polylines.size(), 1);
    // Three corners plus the repeated first one that closes the ring make four points.
    EXPECT_EQ(map->overlayGeometry().at(1).polylines.at(0).size(), 4);

    // Damaged (its section never closed), it reads at once too, where GDAL alone loops for ever.
    QByteArray damagedText = readBytes(dxf);
    // The replacement has the same length, so only the end marker of the section changes.
    damagedText.replace("ENDSEC", "ENDSXC");
    const QString damaged = writeFile(QStringLiteral("mix-damaged.dxf"), damagedText);
    // The outcome is read from the overlay entry and the status text instead of the return value.
    window->openPath(damaged, false);
    ASSERT_EQ(overlays->entries().size(), 3);
    EXPECT_TRUE(overlays->entries().at(2).available);
    EXPECT_FALSE(statusText(*window).contains(QStringLiteral("reading took longer"))) << statusText(*window).toStdString();

    auto second = makeWindow();
    ASSERT_TRUE(second->openPath(dxf, false));
    ASSERT_TRUE(waitForLoad(*second));
    EXPECT_TRUE(second->isVectorDataset());
    // The single polyline becomes the single row of the table.
    EXPECT_EQ(second->rows().size(), 1);
}

// A long vector read keeps the window live: the status bar says how far it is and Cancel stops
// it, with no warning and the window's data as it was; the next file then loads. An overlay
// read shows its progress window, whose Cancel leaves the overlay unavailable and the rest drawn.
TEST_F(QuorrelWindowTest, CancelStopsALongVectorReadAndTheWindowStaysUsable)
{
    // The pause is set through a free function and so outlasts this window. The guard resets it
    // even when an ASSERT leaves the test early, which keeps later tests from reading slowly.
    const auto restorePause = qScopeGuard([] { core::setReadStepPauseMs(0); });
    auto window = makeWindow();
    window->resize(1000, 700);
    window->show();
    testsupport::VectorLayer layer{QStringLiteral("points"), {QStringLiteral("NAME")}, {}, 28352};
    // Two thousand points give the progress text time to appear and make its total, "2,000", easy
    // to recognise.
    for (int i = 0; i < 2000; ++i)
        layer.features.push_back({QStringLiteral("POINT (%1 %2)").arg(500000 + 5 * i).arg(7000000 + (i % 40) * 25),
                                  {QString::number(i)}});
    const QString slow = dir.filePath(QStringLiteral("slow.gpkg"));
    const QString other = dir.filePath(QStringLiteral("other.gpkg"));
    QString error;
    ASSERT_TRUE(testsupport::writeVectorFile(slow, "GPKG", {layer}, &error)) << error.toStdString();
    // The same layer cut down to three features makes the small file, so its row count tells the
    // two files apart.
    layer.features.resize(3);
    ASSERT_TRUE(testsupport::writeVectorFile(other, "GPKG", {layer}, &error)) << error.toStdString();
    const QString csv = writeFile(QStringLiteral("rows.csv"), "Line,X,Y\nL1,1,2\nL1,3,4\n");

    // Slows the read down, so that it is certain to be still running when the test looks for
    // progress and presses Cancel.
    core::setReadStepPauseMs(20);
    ASSERT_TRUE(window->openPath(slow, false));
    auto* cancel = window->findChild<QToolButton*>(QStringLiteral("QuorrelLoadCancelButton"));
    ASSERT_NE(cancel, nullptr);
    // Waiting for the feature count shows that the read itself is under way before Cancel is
    // pressed.
    ASSERT_TRUE(QTest::qWaitFor([&] { return statusText(*window).contains(QStringLiteral(" of 2,000 features")); }, 20000))
        << statusText(*window).toStdString();
    EXPECT_TRUE(cancel->isVisible());
    EXPECT_TRUE(statusText(*window).startsWith(QStringLiteral("Reading slow.gpkg: "))) << statusText(*window).toStdString();
    testsupport::saveScreenshot(window.get(), QStringLiteral("quorrel-vector-read-progress"));
    QTest::mouseClick(cancel, Qt::LeftButton);
    ASSERT_TRUE(waitForLoad(*window));
    // A cancel is the user's own choice, so it appears in the status bar and raises no message.
    EXPECT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
    EXPECT_EQ(statusText(*window), QStringLiteral("Reading %1 was cancelled.").arg(slow));
    EXPECT_FALSE(cancel->isVisible());
    // Nothing had been loaded before, so the window must be as empty as it was; rows already read
    // are not kept.
    EXPECT_TRUE(window->rows().isEmpty());

    core::setReadStepPauseMs(0);
    ASSERT_TRUE(window->openPath(other, false));
    ASSERT_TRUE(waitForLoad(*window));
    ASSERT_TRUE(window->isVectorDataset());
    EXPECT_EQ(window->rows().size(), 3);

    // The slow file as an overlay over the loaded one: its progress window, then Cancel.
    core::setReadStepPauseMs(20);
    // A QPointer turns null when its dialog is destroyed, which lets the test see later that the
    // progress window is gone without touching a dangling pointer.
    QPointer<QProgressDialog> seen;
    QString seenText;
    // Set up before openPath, so that it is already watching when the progress window opens. The
    // callback saves the label text, because the dialog no longer exists when the text is checked.
    testsupport::VectorReadCancel overlayCancel(QStringLiteral(" of 2,000 features"), [&](QProgressDialog* dialog) {
        seen = dialog;
        seenText = dialog->labelText();
        testsupport::saveScreenshot(window.get(), QStringLiteral("quorrel-overlay-read-progress"));
        testsupport::saveScreenshot(dialog, QStringLiteral("quorrel-overlay-read-progress-dialog"));
    });
    window->openPath(slow, false);
    auto* overlays = window->findChild<core::SpatialOverlayModel*>(QStringLiteral("quorrelSpatialOverlayModel"));
    ASSERT_NE(overlays, nullptr);
    // The entry has to exist and be marked unavailable: a cancelled overlay stays in the list
    // without being drawn.
    ASSERT_TRUE(QTest::qWaitFor([&] { return overlays->entries().size() == 2 && !overlays->entries().at(1).available; },
                                20000))
        << "the overlay read was not cancelled";
    EXPECT_TRUE(seenText.startsWith(QStringLiteral("Reading slow.gpkg: "))) << seenText.toStdString();
    EXPECT_TRUE(seen.isNull());
    EXPECT_TRUE(statusText(*window).endsWith(QStringLiteral("Reading %1 was cancelled.").arg(slow)))
        << statusText(*window).toStdString();
    // The three rows of the dataset under the overlay are untouched.
    EXPECT_EQ(window->rows().size(), 3);
    core::setReadStepPauseMs(0);
    // A CSV is no overlay, so it replaces the vector dataset even while one is shown.
    ASSERT_TRUE(window->openPath(csv, false));
    ASSERT_TRUE(waitForLoad(*window));
    EXPECT_EQ(window->rows().size(), 2);
}

// A load that ends without data, stopped by the user or failed, leaves the DATA tab saying so under
// the table, and Reload reads the file its File field still shows, with or without earlier data.
TEST_F(QuorrelWindowTest, AnUnfinishedLoadSaysSoAndReloadReadsTheFileItShows)
{
    const auto restorePause = qScopeGuard([] { core::setReadStepPauseMs(0); });
    testsupport::VectorLayer layer{QStringLiteral("points"), {QStringLiteral("NAME")}, {}, 28352};
    for (int i = 0; i < 2000; ++i)
        layer.features.push_back({QStringLiteral("POINT (%1 %2)").arg(500000 + 5 * i).arg(7000000 + (i % 40) * 25),
                                  {QString::number(i)}});
    const QString slow = dir.filePath(QStringLiteral("big.gpkg"));
    QString error;
    ASSERT_TRUE(testsupport::writeVectorFile(slow, "GPKG", {layer}, &error)) << error.toStdString();
    const QString csv = writeFile(QStringLiteral("earlier.csv"), "Line,X,Y\nL1,1,2\n");

    // Runs the same cancel with an empty window and with a loaded CSV, because Reload could
    // otherwise fall back to the earlier file or find none.
    for (const bool earlierData : {false, true}) {
        SCOPED_TRACE(earlierData ? "with earlier data" : "first load");
        auto window = makeWindow();
        window->resize(1000, 700);
        window->show();
        if (earlierData) {
            ASSERT_TRUE(window->openPath(csv, false));
            ASSERT_TRUE(waitForLoad(*window));
        }
        QPushButton* reload = nullptr;
        for (QPushButton* button : window->findChildren<QPushButton*>())
            if (button->text() == QStringLiteral("Reload"))
                reload = button;
        // The File field is recognised by its placeholder, which stays set while the field shows a
        // path.
        QLineEdit* field = nullptr;
        for (QLineEdit* edit : window->findChildren<QLineEdit*>())
            if (edit->placeholderText() == QStringLiteral("No file loaded"))
                field = edit;
        ASSERT_TRUE(reload && field);

        core::setReadStepPauseMs(20);
        ASSERT_TRUE(window->openPath(slow, false));
        const QString loading = QStringLiteral("Loading %1...").arg(QDir::toNativeSeparators(slow));
        // The label has to be found now, while it still shows the loading text. The pointer is
        // kept, and the same label is read again after the cancel and after the reload.
        QLabel* info = nullptr;
        for (QLabel* label : window->findChildren<QLabel*>())
            if (label->text() == loading)
                info = label;
        ASSERT_NE(info, nullptr);
        ASSERT_TRUE(QTest::qWaitFor([&] { return statusText(*window).contains(QStringLiteral(" of 2,000 features")); },
                                    20000));
        QTest::mouseClick(window->findChild<QToolButton*>(QStringLiteral("QuorrelLoadCancelButton")), Qt::LeftButton);
        ASSERT_TRUE(waitForLoad(*window));
        EXPECT_EQ(cell(*window, 0, 0), QStringLiteral("Load cancelled."));
        EXPECT_EQ(info->text(), QStringLiteral("Reading %1 was cancelled.").arg(slow));
        // The field keeps the path of the cancelled file, and this is the path Reload must use.
        EXPECT_EQ(field->text(), slow);
        if (!earlierData)
            testsupport::saveScreenshot(window.get(), QStringLiteral("quorrel-load-cancelled"));

        // Reload: the file of the field, read to the end this time.
        core::setReadStepPauseMs(0);
        reload->click();
        ASSERT_TRUE(waitForLoad(*window));
        EXPECT_NE(statusText(*window), QStringLiteral("No file selected."));
        EXPECT_EQ(window->currentFile(), slow);
        // All 2000 features are there, so Reload made a complete new read and not a continuation
        // of the cancelled one.
        EXPECT_EQ(window->rows().size(), 2000);
        EXPECT_TRUE(info->text().startsWith(QStringLiteral("Rows loaded: 2000"))) << info->text().toStdString();
    }

    // A failed load: its info line says so, and Reload tries that file again.
    auto window = makeWindow();
    ASSERT_TRUE(window->openPath(csv, false));
    ASSERT_TRUE(waitForLoad(*window));
    const QString broken = writeFile(QStringLiteral("broken.gpkg"), "not a GeoPackage");
    ASSERT_TRUE(window->openPath(broken, false));
    ASSERT_TRUE(waitForLoad(*window));
    // The cancelled loads above added no message, so the one counted here comes from the failed
    // load.
    ASSERT_EQ(messages.size(), 1);
    // The current file is still the CSV, although Reload will try the broken file; the two are
    // tracked separately.
    EXPECT_EQ(window->currentFile(), QFileInfo(csv).absoluteFilePath());
    QLabel* info = nullptr;
    for (QLabel* label : window->findChildren<QLabel*>())
        if (label->text() == QStringLiteral("Load failed."))
            info = label;
    EXPECT_NE(info, nullptr);
    // Clears the path of the text file so that a real GeoPackage can be written there.
    ASSERT_TRUE(QFile::remove(broken));
    ASSERT_TRUE(testsupport::writeVectorFile(broken, "GPKG", {layer}, &error))
        << error.toStdString();
    window->reloadCurrentFile();
    ASSERT_TRUE(waitForLoad(*window));
    // Reading the repaired file proves that Reload used the path of the failed load, since the CSV
    // would have given one row.
    EXPECT_EQ(window->currentFile(), QFileInfo(broken).absoluteFilePath());
    EXPECT_EQ(window->rows().size(), 2000);
}

// Checks the length, order and uniqueness of the recent list, the menu entry made from it, opening
// the last file, and the geometry saved on closing.
TEST_F(QuorrelWindowTest, RecentFilesAndLastFile)
{
    auto window = makeWindow();
    QStringList paths;
    // Eleven files are one more than the list keeps.
    for (int i = 0; i < 11; ++i)
        paths.append(writeFile(QStringLiteral("f%1.csv").arg(i), "A\n1\n"));
    for (const QString& path : paths)
        window->addRecentFile(path);
    // Adding f5 again moves it to the front instead of repeating it. The list is then f5, f10, f9,
    // f8, f7, f6, f4, f3, f2, f1, and f0 has dropped out.
    window->addRecentFile(paths.at(5));
    const QStringList recent = window->loadRecentFiles();
    ASSERT_EQ(recent.size(), 10);
    EXPECT_EQ(recent.first(), paths.at(5));
    EXPECT_EQ(recent.count(paths.at(5)), 1);
    EXPECT_FALSE(recent.contains(paths.at(0)));
    QStringList texts;
    for (QAction* action : window->menuBar()->findChildren<QAction*>()) {
        if (action->shortcut() == QKeySequence(QStringLiteral("Alt+0")))
            texts.append(action->text());
    }
    // The tenth entry, index 9, is f1 here. It is labelled 0 to match its Alt+0 shortcut.
    EXPECT_EQ(texts, QStringList{QStringLiteral("&0 %1").arg(recent.at(9))});

    // --last opens the first recent file.
    ASSERT_TRUE(window->reloadLastFile());
    ASSERT_TRUE(waitForLoad(*window));
    EXPECT_EQ(window->currentFile(), paths.at(5));

    // Closing stores the geometry.
    window->setGeometry(100, 90, 500, 400);
    window->close();
    QSettings settings;
    EXPECT_EQ(settings.value(QStringLiteral("Quorrel/window/width")).toInt(), 500);
    EXPECT_EQ(settings.value(QStringLiteral("Quorrel/window/x")).toInt(), 100);
    EXPECT_EQ(settings.value(QStringLiteral("Quorrel/window/maximized")).toBool(), false);
}

// A headless window must load files without writing a recent list or a last file to the settings,
// and its blocking load must cope with a parse that is already running.
TEST_F(QuorrelWindowTest, HeadlessLoadsLeaveUserStateAlone)
{
    auto window = makeWindow(true);
    // Nothing opens by itself in a headless window.
    EXPECT_FALSE(window->loadInFlight());
    EXPECT_TRUE(window->currentFile().isEmpty());
    ParseGate gate;
    const QString first = writeFile(QStringLiteral("first.csv"), "A\n1\n");
    const QString second = writeFile(QStringLiteral("second.csv"), "B\n2\n3\n");
    gate.install(*window);
    ASSERT_TRUE(window->openPath(first, false));
    // The first parse was wrapped when it started and stays held. Removing the hook now means that
    // the second one does not wait at the gate.
    window->setParseTaskHook({});
    // The blocking load waits for the running parse instead of failing.
    std::thread releaser([&] {
        QThread::msleep(50);
        gate.release();
    });
    QString error;
    const bool loaded = window->loadPathBlocking(second, false, &error, true);
    // Joined before the ASSERT, because destroying a std::thread that is still joinable ends the
    // program.
    releaser.join();
    ASSERT_TRUE(loaded) << error.toStdString();
    // The header B belongs to the second file, so the blocking load's result is the one that
    // remains.
    EXPECT_EQ(window->headers(), QStringList{QStringLiteral("B")});
    EXPECT_TRUE(window->loadRecentFiles().isEmpty());
    EXPECT_FALSE(QSettings().contains(QStringLiteral("Quorrel/lastFile")));

    EXPECT_FALSE(window->loadPathBlocking(dir.filePath(QStringLiteral("none.csv")), false, &error, true));
    EXPECT_EQ(error, QStringLiteral("File does not exist: %1").arg(dir.filePath("none.csv")));
}

// The XY plot's hover readout shows while the pointer is on the plot and ends when it leaves;
// a message shown meanwhile is seen whole beside it.
TEST_F(QuorrelWindowTest, TheXyHoverReadoutEndsWhereThePointerLeavesThePlot)
{
    // Fifty points on five lines of ten, 10 units apart each way; row 23 is
    // "L2,500030,7000020,23".
    QByteArray csv = "Line,X,Y,MAG\n";
    for (int i = 0; i < 50; ++i)
        csv += QStringLiteral("L%1,%2,%3,%4\n").arg(i / 10).arg(500000 + (i % 10) * 10).arg(7000000 + (i / 10) * 10).arg(i).toUtf8();
    auto window = makeWindow();
    window->resize(1320, 860);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    ASSERT_TRUE(window->openPath(writeFile(QStringLiteral("xy.csv"), csv), false));
    ASSERT_TRUE(waitForLoad(*window));
    window->setRoleColumn(QuorrelWindow::XRole, 1);
    window->setRoleColumn(QuorrelWindow::YRole, 2);
    // One rebuild follows the role and tab changes; the readout is looked at after it.
    tabs(*window)->setCurrentIndex(2);
    // Both conditions are needed: the rows must be plotted and no rebuild may be pending, or a
    // late one could change the readout during the hover checks.
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->xyPlottedRows().size() == 50 && !window->xyRebuildActive(); }, 20000));
    QLabel* readout = window->findChild<QLabel*>(QStringLiteral("QuorrelTabStatusLabel"));
    // This is the text without a pointer on the plot. Its "n/a" is checked so that the later
    // comparisons start from the empty readout.
    const QString none = readout->text();
    ASSERT_TRUE(none.contains(QStringLiteral("n/a"))) << none.toStdString();

    QWidget* plot = window->xyPlot();
    // Mouse events go to the top-level window, so the centre of the plot is converted to window
    // coordinates.
    const QPoint middle = plot->mapTo(window.get(), plot->rect().center());
    QTest::mouseMove(window->windowHandle(), middle);
    // A second, slightly shifted position makes sure that the plot sees the pointer move and not
    // just arrive.
    QTest::mouseMove(window->windowHandle(), middle + QPoint(3, 2));
    ASSERT_TRUE(QTest::qWaitFor([&] { return readout->text() != none; }, 5000));
    const QString message = QStringLiteral("Plotted 50 points across 1 series.");
    window->statusBar()->showMessage(message, 5000);
    auto* shown = window->statusBar()->findChild<QLabel*>(QStringLiteral("StatusMessageLabel"));
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->text(), message);
    // The label must be at least as wide as the message, so that the hover readout does not
    // squeeze it into a cut-off text.
    EXPECT_GE(shown->contentsRect().width(), shown->fontMetrics().horizontalAdvance(message));
    testsupport::saveScreenshot(window->statusBar(), QStringLiteral("quorrel-status-xy-hover"));

    // Moving to the menu bar takes the pointer off the plot but keeps it inside the window.
    QTest::mouseMove(window->windowHandle(), window->menuBar()->geometry().center());
    ASSERT_TRUE(QTest::qWaitFor([&] { return readout->text() == none; }, 5000)) << readout->text().toStdString();
    // Leaving the plot resets the readout only; the message shown meanwhile has to stay.
    EXPECT_EQ(window->statusBar()->currentMessage(), message);
}

// A stored rectangle is first limited to the size of the area and then shifted until it lies
// inside. With x 3000 and width 800 the result is x 1120, since 1920 - 800 = 1120. An empty
// rectangle gives a null one, which tells the caller that there is nothing to restore.
TEST(QuorrelWindowGeometry, FitsToTheScreenArea)
{
    const QRect area(0, 0, 1920, 1080);
    const struct {
        QRect stored;
        QRect fitted;
    } cases[] = {
        {QRect(200, 120, 5000, 860), QRect(0, 120, 1920, 860)},
        {QRect(200, 120, 1320, 5000), QRect(200, 0, 1320, 1080)},
        {QRect(-3000, 100, 800, 600), QRect(0, 100, 800, 600)},
        {QRect(3000, 100, 800, 600), QRect(1120, 100, 800, 600)},
        {QRect(200, 120, 1320, 860), QRect(200, 120, 1320, 860)},
        {QRect(200, 120, 0, 860), QRect()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(quorrel::fitRectToArea(c.stored, area), c.fitted) << c.stored.x() << "," << c.stored.width();
}

// Runs the built program as a separate process and checks output and exit codes when there is no
// display to connect to.
TEST(QuorrelProgram, VersionWithoutDisplay)
{
    QProcess process;
    // Starts from the inherited environment, because the program may need its other variables, and
    // takes away only those that name a display or a Qt platform.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    process.setProcessEnvironment(env);
    process.start(QStringLiteral(TESSARON_BINARY_DIR "/bin/quorrel"), {QStringLiteral("--version")});
    ASSERT_TRUE(process.waitForFinished(20000));
    EXPECT_EQ(process.exitCode(), 0);
    // The pattern is anchored at both ends, so the version line must be the only output; the
    // numbers themselves are left open.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^Quorrel v\\S+ \\(v\\S+\\)\\n$"))
                    .match(QString::fromUtf8(process.readAllStandardOutput()))
                    .hasMatch());

    process.start(QStringLiteral(TESSARON_BINARY_DIR "/bin/quorrel"), {QStringLiteral("a.csv"), QStringLiteral("b.csv")});
    ASSERT_TRUE(process.waitForFinished(20000));
    // Two file names are an error: the reason goes to standard error and the usage text to
    // standard output, with exit code 1.
    EXPECT_EQ(process.exitCode(), 1);
    EXPECT_TRUE(QString::fromUtf8(process.readAllStandardError()).contains(QStringLiteral("Too many positional arguments.")));
    EXPECT_TRUE(QString::fromUtf8(process.readAllStandardOutput()).contains(QStringLiteral("  quorrel --version")));

    // The window forms, --header among them, end with a clear message instead of an abort.
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    // The process holds a copy of the environment, so a change to env takes effect only after it
    // is set again.
    process.setProcessEnvironment(env);
    for (const QStringList& arguments : {QStringList{QStringLiteral("--header"), QStringLiteral("a.csv")},
                                         QStringList{QStringLiteral("a.csv")}, QStringList{QStringLiteral("--last")}}) {
        process.start(QStringLiteral(TESSARON_BINARY_DIR "/bin/quorrel"), arguments);
        ASSERT_TRUE(process.waitForFinished(20000));
        // Qt aborts when it finds no usable platform, which would count as a crash here. A normal
        // exit shows that the program noticed the missing display itself.
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit) << arguments.join(' ').toStdString();
        EXPECT_EQ(process.exitCode(), 1) << arguments.join(' ').toStdString();
        // Compared as a whole, so nothing else, such as a warning from Qt, may be printed along
        // with the message.
        EXPECT_EQ(QString::fromUtf8(process.readAllStandardError()), quorrel::quorrelNoDisplayText() + '\n')
            << arguments.join(' ').toStdString();
    }
}

}  // namespace
