// The exports of the table through the window's menus and the program's command line.

#include "quorrel/widgets/QuorrelWindow.h"
#include "quorrel/QuorrelGridModel.h"

#include "common/ActiveWindowKeys.h"
#include "common/ModalSteps.h"
#include "common/Screenshot.h"
#include "core/ProjectDataset.h"
#include "export/ui/GridExportDialog.h"
#include "grid/GeosoftGrid.h"
#include "maps/overlays/VectorFixtures.h"
#include "processing/GmtGridding.h"
#include "processing/LineCatalog.h"
#include "processing/PlanFields.h"
#include "platform/ProcessGroups.h"
#include "platform/ProcessMemory.h"
#include "survey-gen/SurveyGen.h"
#include "ui/common/widgets/FloatInputWidget.h"
#include "common/MessageBoxButtons.h"

#include <QAction>
#include <QAbstractProxyModel>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QComboBox>
#include <QDialog>
#include <QApplication>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>
#include <QMenuBar>
#include <QMenu>
#include <QFileDialog>
#include <QLineEdit>
#include <QProcess>
#include <QPointer>
#include <QProgressDialog>
#include <QRegularExpression>
#include <QSemaphore>
#include <QSettings>
#include <QStatusBar>
#include <QStyle>
#include <QTemporaryDir>
#include <QTest>

#include <gdal.h>
#include <ogr_api.h>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <csignal>

#include <cmath>
#include <functional>
#include <memory>

using quorrel::QuorrelWindow;

// GoogleTest finds PrintTo by argument-dependent lookup, so the overload must stand in the
// namespace of QString itself. The Qt macros put it there when Qt is built inside a namespace of
// its own and expand to nothing otherwise. It must also be declared before the first assertion
// that compares a QString.
QT_BEGIN_NAMESPACE
// Failures show the texts, not their code units.
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}
QT_END_NAMESPACE

namespace {

const QByteArray kSixRows = "Line,X,Y,MAG\n"
                            "L1,500000,7000000,1.5\n"
                            "L1,500010,7000000,-99999\n"
                            "L1,500020,7000000,\"a \"\"q\"\", b\"\n"
                            "L2,500000,7000010,4\n"
                            "L2,500010,7000010,5\n"
                            "L2,500020,7000010,6\n";

// Gives a marker text instead of an empty array when the file cannot be opened, so that a missing
// file and an empty one fail differently and the failure message says which it was. Two missing
// files read as equal, so a comparison of two outputs relies on other checks that they were
// written, such as the exit code or the printed path.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Gives each test a temporary folder of its own, cleared settings, and the six-row file in
// `input`. A test that needs other data writes its file and points `input` at it before it calls
// loadedWindow. What a window says through its message hook collects in `messages`, and tests
// clear that list between steps so that they can compare it whole.
class QuorrelExportsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The names come before the first QSettings, because a default-constructed QSettings picks
        // its store by the organization and application names. Clearing that store keeps choices
        // saved by an earlier test, such as the IP Tools fields, from changing what this one sees.
        QCoreApplication::setOrganizationName(QStringLiteral("Vantrel"));
        QCoreApplication::setApplicationName(QStringLiteral("Quorrel"));
        QSettings().clear();
        input = write(QStringLiteral("in.csv"), kSixRows);
    }

    // Writes a file into the test's folder, replacing one of that name, and returns its full path.
    // The QFile closes as the function returns, so the bytes are on disk before a window or
    // another process opens the path. It makes no folders: a name such as "bin/TessaronGmtWorker"
    // needs "bin" to exist first.
    QString write(const QString& name, const QByteArray& content)
    {
        QFile file(dir.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
        return file.fileName();
    }

    // Opens `input` in a new window and returns it with the load finished, so a test can use
    // headers, rows and roles at once. The hook goes in before the load, so messages raised by
    // loading are caught too. It holds `this`, so the window must not outlive the fixture. Tests
    // that need the real message boxes or progress windows pass false for `headless`.
    std::unique_ptr<QuorrelWindow> loadedWindow(bool headless = true)
    {
        auto window = std::make_unique<QuorrelWindow>(nullptr, headless);
        window->setMessageHook([this](const QString& title, const QString& text) { messages.append(title + ": " + text); });
        QString error;
        EXPECT_TRUE(window->loadPathBlocking(input, false, &error, true)) << error.toStdString();
        return window;
    }

    // Looks through the direct entries of the top menus for an action with exactly this text and
    // returns the first, or null when there is none; entries of submenus are not searched. Callers
    // assert the result before they trigger it, so a renamed entry fails the test in place of
    // crashing it.
    static QAction* menuAction(QuorrelWindow& window, const QString& text)
    {
        for (QAction* menu : window.menuBar()->actions()) {
            for (QAction* action : menu->menu()->actions()) {
                if (action->text() == text)
                    return action;
            }
        }
        return nullptr;
    }

    // Removed with its contents when the fixture goes. Programs started by the tests also get it
    // as their working folder or HOME, so their output and settings land here.
    QTemporaryDir dir;
    QString input;
    // Each entry is "title: text", as the hooks put it together, so one string comparison checks
    // both.
    QStringList messages;
};

// Walks the Save command through its outcomes in one window: no data, cancelled, a name without a
// suffix, the input itself and a target that is a folder. The file question is answered by a hook
// that returns `answer`, so the test steers the next trigger by assigning to that variable.
TEST_F(QuorrelExportsTest, SaveToFileFromTheMenu)
{
    QuorrelWindow empty(nullptr, true);
    empty.setMessageHook([this](const QString& title, const QString& text) { messages.append(title + ": " + text); });
    QAction* emptySave = menuAction(empty, QStringLiteral("Save to file..."));
    // The entry is enabled even without data, and the refusal comes as a message when it is
    // triggered.
    ASSERT_TRUE(emptySave && emptySave->isEnabled());
    emptySave->trigger();
    EXPECT_EQ(messages, QStringList{QStringLiteral("Save to file: Load data before saving to CSV.")});
    messages.clear();

    auto window = loadedWindow();
    // Empty until the test sets it, and an empty answer from the hook stands for a cancelled file
    // dialog.
    QString answer;
    QStringList asked;
    // The hook captures by reference, so it sees later changes to `answer` and leaves the question
    // it was asked in `asked`. The suggestion is built from the input's name: in.csv gives
    // in_data.csv in the same folder.
    window->setSaveFileHook([&](const QString& title, const QString& suggested, const QString& filters, QString*) {
        asked = {title, suggested, filters};
        return answer;
    });
    QAction* save = menuAction(*window, QStringLiteral("Save to file..."));
    ASSERT_TRUE(save);

    // Cancelled: nothing written, nothing said.
    save->trigger();
    EXPECT_EQ(asked, (QStringList{QStringLiteral("Save to file"), dir.filePath("in_data.csv"),
                                  QStringLiteral("CSV files (*.csv);;All files (*)")}));
    EXPECT_TRUE(messages.isEmpty());
    EXPECT_FALSE(QFile::exists(dir.filePath("in_data.csv")));

    // A name without a suffix gets ".csv", so the file written is chosen.csv and the status bar
    // names that path rather than the one typed.
    answer = dir.filePath("chosen");
    save->trigger();
    const QString written = dir.filePath("chosen.csv");
    EXPECT_EQ(window->statusBar()->currentMessage(), QStringLiteral("Saved CSV to %1").arg(written));
    // A header and six rows, each closed by a line feed, split into eight pieces with an empty
    // last one. Index 0 is the header, so index 2 is the second data row.
    const QList<QByteArray> lines = readAll(written).split('\n');
    ASSERT_EQ(lines.size(), 8);
    EXPECT_EQ(lines.at(2), QByteArray("L1,500010,7000000,"));  // the no-data cell, blanked on load
    EXPECT_EQ(lines.at(3), QByteArray("L1,500020,7000000,\"a \"\"q\"\", b\""));

    // The loaded file itself, also through a link, is refused and stays as it was.
    ASSERT_TRUE(QFile::link(input, dir.filePath("link.csv")));
    // The link has a different path but leads to the same file, so comparing path texts would let
    // it through and the save would overwrite its own source. The input's bytes are checked after
    // each refusal.
    for (const QString& target : {input, dir.filePath("link.csv")}) {
        messages.clear();
        answer = target;
        save->trigger();
        EXPECT_EQ(messages, QStringList{QStringLiteral("Save to file: The output must be a different file from the input.")});
        EXPECT_EQ(readAll(input), kSixRows);
    }

    // A folder where the file must go.
    QDir(dir.path()).mkpath(QStringLiteral("folder.csv"));
    // The folder's name already ends in .csv, so no suffix is added and the write meets the folder
    // itself. The failure comes back as a message naming that path.
    messages.clear();
    answer = dir.filePath("folder.csv");
    save->trigger();
    EXPECT_EQ(messages, QStringList{QStringLiteral("Save to file: Unable to write %1").arg(dir.filePath("folder.csv"))});
}

// Covers how exportCsv turns the path it is given into the file it writes. The second argument
// carries two optional outputs, the path written and the error text, and either may be null, as
// the calls here show.
TEST_F(QuorrelExportsTest, ExportPathRules)
{
    auto window = loadedWindow();
    // The default is the input's own path, yet an export without a path must not write there. It
    // takes the first free numbered name beside it: in_1.csv, then in_2.csv once the first exists.
    EXPECT_EQ(window->defaultCsvExportPath(), input);
    // Without a path the export never replaces a file: the counter steps past what exists.
    for (const char* expected : {"in_1.csv", "in_2.csv"}) {
        QString written;
        ASSERT_TRUE(window->exportCsv(QString(), {&written, nullptr}));
        EXPECT_EQ(written, dir.filePath(QLatin1String(expected)));
    }
    EXPECT_EQ(readAll(input), kSixRows);

    // Relative names are resolved against the process's current folder, so the test moves into its
    // own folder for these cases. That setting is shared by the whole process and has to be put
    // back, which is why the loop uses EXPECT and not ASSERT: a failed case must not return before
    // the restore.
    const QString previous = QDir::currentPath();
    QDir::setCurrent(dir.path());
    // The requested text is trimmed, and ".csv" is added unless the name ends in it in either
    // case. So " UPPER.CSV " becomes UPPER.CSV with its capitals kept, while notes.txt has another
    // suffix and becomes notes.txt.csv.
    const struct {
        const char* requested;
        const char* written;
    } cases[] = {
        {"rel", "rel.csv"},
        {" UPPER.CSV ", "UPPER.CSV"},
        {"notes.txt", "notes.txt.csv"},
        {"in_1.csv", "in_1.csv"},  // a given path replaces without a question
    };
    for (const auto& c : cases) {
        QString written;
        // Filled beforehand so that the check below proves a successful export empties the error
        // and does not just leave it alone.
        QString error = QStringLiteral("stale");
        EXPECT_TRUE(window->exportCsv(QLatin1String(c.requested), {&written, &error})) << c.requested;
        EXPECT_EQ(written, dir.filePath(QLatin1String(c.written)));
        EXPECT_TRUE(error.isEmpty());
    }
    QDir::setCurrent(previous);

    // Without data the export fails before it touches the path, and the reason comes through the
    // error output, not through a message.
    QuorrelWindow empty(nullptr, true);
    QString error;
    EXPECT_FALSE(empty.exportCsv(dir.filePath("x.csv"), {nullptr, &error}));
    EXPECT_EQ(error, QStringLiteral("Load data before exporting CSV."));
}

// The result of one run of the program. The default exit code of -1 marks a run that did not end
// in time, so a test can tell a hang from a refusal, which exits with 1.
struct ProgramRun {
    int exitCode = -1;
    QString out;
    QString err;
};

// Runs the built program in `folder` and waits for it, keeping its two output streams apart.
// Relative paths in the arguments are therefore taken from `folder`. The offscreen platform lets
// it run without a display.
ProgramRun runQuorrel(const QStringList& arguments, const QString& folder)
{
    QProcess process;
    process.setWorkingDirectory(folder);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("HOME"), folder);  // the user's settings stay out of the run
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), folder + QStringLiteral("/config"));
    process.setProcessEnvironment(env);
    process.start(QStringLiteral(TESSARON_BINARY_DIR "/bin/quorrel"), arguments);
    // After 60 seconds the run counts as hung and the default result is returned. The QProcess
    // destructor then kills the process, so a hung run does not stay behind.
    if (!process.waitForFinished(60000))
        return {};
    return {process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()),
            QString::fromUtf8(process.readAllStandardError())};
}

// A vector file reads to the end however long it takes (once refused after 20 s): each feature of
// this small shapefile is slowed so that its read lasts longer than that. At a terminal the run
// says how far it is; in a pipe it prints only its usual lines.
TEST_F(QuorrelExportsTest, CommandLineExportReadsASlowVectorFileToTheEnd)
{
    // 300 features with a pause of 70 ms each make at least 21 seconds, just past the 20 seconds
    // after which such a read was once refused. Lowering either number below that product would
    // leave the test passing without testing anything.
    constexpr int kPoints = 300;
    testsupport::VectorLayer layer{QStringLiteral("points"), {QStringLiteral("NAME")}, {}, 28352};
    for (int i = 0; i < kPoints; ++i)
        layer.features.push_back({QStringLiteral("POINT (%1 7000000)").arg(500000 + i), {QString::number(i)}});
    const QString shapefile = dir.filePath(QStringLiteral("points.shp"));
    QString error;
    ASSERT_TRUE(testsupport::writeVectorFile(shapefile, "ESRI Shapefile", {layer}, &error)) << error.toStdString();

    // Wraps a text in single quotes for the shell that script(1) starts. A quote inside the text
    // closes the string, adds an escaped quote and opens it again, so it's becomes 'it'\''s'.
    // Without this a blank in the build or temporary path would split the command.
    const auto quoted = [](const QString& text) {
        return QStringLiteral("'%1'").arg(QString(text).replace(QLatin1Char('\''), QStringLiteral("'\\''")));
    };
    const QString program = QStringLiteral(TESSARON_BINARY_DIR "/bin/quorrel");
    // The run is set up here and not through runQuorrel because it needs the pause variable, a
    // terminal, and more than the 60 seconds that helper allows.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("HOME"), dir.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("TESSARON_VECTOR_READ_PAUSE_MS"), QStringLiteral("70"));
    QProcess terminal;
    terminal.setProcessEnvironment(env);
    terminal.setWorkingDirectory(dir.path());
    // script(1) gives the run a terminal of its own.
    terminal.start(QStringLiteral("script"),
                   {QStringLiteral("-qefc"),
                    QStringList{quoted(program), quoted(shapefile), QStringLiteral("--export-csv"), QStringLiteral("slow.csv")}
                        .join(QLatin1Char(' ')),
                    QStringLiteral("/dev/null")});
    // Five minutes leave ample room above the 21 seconds of pauses, so a slow machine does not
    // fail the test.
    ASSERT_TRUE(terminal.waitForFinished(300000));
    const QString shown = QString::fromUtf8(terminal.readAllStandardOutput());
    // The -e option makes script return the exit code of the program it ran; without it this check
    // would see the code of script itself. A terminal merges both output streams, so `shown` holds
    // progress and ordinary lines together and serves as the failure text.
    EXPECT_EQ(terminal.exitCode(), 0) << shown.toStdString();
    // The carriage return shows that the progress line is drawn over itself from the start of the
    // line and not printed as a new line each time.
    EXPECT_TRUE(shown.contains(QStringLiteral("\rReading points.shp: "))) << shown.toStdString();
    EXPECT_TRUE(shown.contains(QStringLiteral(" of 300 features ("))) << shown.toStdString();
    EXPECT_FALSE(shown.contains(QStringLiteral("longer than"))) << shown.toStdString();
    // Trimming drops the last line feed, so the split gives the header and 300 rows, 301 in all.
    const QList<QByteArray> rows = readAll(dir.filePath(QStringLiteral("slow.csv"))).trimmed().split('\n');
    EXPECT_EQ(rows.size(), kPoints + 1);

    // The same environment with the pause set to zero. The second run differs in speed and in
    // writing to a pipe, which is where progress text must not appear.
    env.insert(QStringLiteral("TESSARON_VECTOR_READ_PAUSE_MS"), QStringLiteral("0"));
    QProcess pipe;
    pipe.setProcessEnvironment(env);
    pipe.setWorkingDirectory(dir.path());
    pipe.start(program, {shapefile, QStringLiteral("--export-csv"), QStringLiteral("piped.csv")});
    ASSERT_TRUE(pipe.waitForFinished(60000));
    EXPECT_EQ(pipe.exitCode(), 0);
    // Progress would show up here, so the stream has to be completely empty. The comparison below
    // then shows that the slow read lost and changed nothing.
    EXPECT_EQ(QString::fromUtf8(pipe.readAllStandardError()), QString());
    EXPECT_EQ(readAll(dir.filePath(QStringLiteral("piped.csv"))), readAll(dir.filePath(QStringLiteral("slow.csv"))));
}

// A DXF cut short (the first 10,000 bytes of one of 300 points) is refused on the command line,
// saying how many features it gave before it ended without its closing group, and writes nothing;
// the whole file, also with CR LF line endings, exports every point.
TEST_F(QuorrelExportsTest, CommandLineExportRefusesADxfCutShort)
{
    // No attribute fields, as a DXF is wanted for its points alone. The same 300 positions as in
    // the shapefile test make the expected row count 301 with the header.
    testsupport::VectorLayer layer{QStringLiteral("points"), {}, {}, 0};
    for (int i = 0; i < 300; ++i)
        layer.features.push_back({QStringLiteral("POINT (%1 7000000)").arg(500000 + i), {}});
    const QString whole = dir.filePath(QStringLiteral("pts.dxf"));
    QString error;
    ASSERT_TRUE(testsupport::writeVectorFile(whole, "DXF", {layer}, &error)) << error.toStdString();
    const QByteArray bytes = readAll(whole);
    // Without this the "cut" file could be the whole drawing, and a run that rightly succeeds
    // would look like a failure.
    ASSERT_GT(bytes.size(), 10000);
    const QString crlf = dir.filePath(QStringLiteral("crlf.dxf"));
    const QString cut = dir.filePath(QStringLiteral("c.dxf"));
    // Makes both variants in one pass. The line endings are changed in a copy, because
    // QByteArray::replace edits in place and `bytes` is still needed for the cut version.
    for (const auto& [path, content] :
         {std::pair{crlf, QByteArray(bytes).replace("\n", "\r\n")}, std::pair{cut, bytes.left(10000)}}) {
        // The file object lives for one turn of the loop, so each file is flushed and closed
        // before the program is started on it.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    for (const QString& path : {whole, crlf}) {
        const ProgramRun run = runQuorrel({path, QStringLiteral("--export-csv"), QStringLiteral("o.csv")}, dir.path());
        EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
        EXPECT_EQ(readAll(dir.filePath(QStringLiteral("o.csv"))).trimmed().split('\n').size(), 301) << path.toStdString();
        // Removed after each run so that the second file's rows cannot be the first one's, and so
        // that the last check, that the refused drawing wrote nothing, starts from a folder
        // without o.csv.
        QFile::remove(dir.filePath(QStringLiteral("o.csv")));
    }
    const ProgramRun run = runQuorrel({cut, QStringLiteral("--export-csv"), QStringLiteral("o.csv")}, dir.path());
    EXPECT_NE(run.exitCode, 0);
    // Captures the number of features read before the end. Dots and brackets are escaped so that
    // they match as plain characters.
    static const QRegularExpression said(
        QStringLiteral("c\\.dxf is damaged: reading stopped after (\\d+) features \\(the file ends without its EOF group\\)\\."));
    const QRegularExpressionMatch match = said.match(run.err);
    ASSERT_TRUE(match.hasMatch()) << run.err.toStdString();
    // Where the 10,000 bytes fall depends on how the driver writes each entity, so the count is
    // held between the limits and not fixed: more than none, because part of the file was read,
    // and fewer than 300, because it was cut.
    EXPECT_GT(match.captured(1).toInt(), 0);
    EXPECT_LT(match.captured(1).toInt(), 300);
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("o.csv"))));
}

// A vector file's numbers as the shortest text that reads back to the same double, in the table
// and in the CSV: a DBF real field of precision 15 and a point's coordinates.
TEST_F(QuorrelExportsTest, VectorNumbersShowTheirShortestText)
{
    const QString shapefile = dir.filePath(QStringLiteral("stations.shp"));
    {
        // The shapefile is made with GDAL directly because the test hangs on the field's width and
        // precision. Those make the DBF store the number with 15 decimals: six digits, the point
        // and 15 decimals are 22 characters, within the width of 24. A reader that passed that
        // text on would show a long tail of digits.
        GDALAllRegister();
        GDALDatasetH dataset =
            GDALCreate(GDALGetDriverByName("ESRI Shapefile"), shapefile.toUtf8().constData(), 0, 0, 0, GDT_Unknown, nullptr);
        ASSERT_NE(dataset, nullptr);
        OGRLayerH layer = GDALDatasetCreateLayer(dataset, "stations", nullptr, wkbPoint, nullptr);
        OGRFieldDefnH field = OGR_Fld_Create("EASTING", OFTReal);
        OGR_Fld_SetWidth(field, 24);
        OGR_Fld_SetPrecision(field, 15);
        ASSERT_EQ(OGR_L_CreateField(layer, field, TRUE), OGRERR_NONE);
        // OGR_L_CreateField copies the definition, so this one is still ours to free.
        OGR_Fld_Destroy(field);
        OGRFeatureH feature = OGR_F_Create(OGR_L_GetLayerDefn(layer));
        OGR_F_SetFieldDouble(feature, 0, 380540.08);
        OGRGeometryH point = OGR_G_CreateGeometry(wkbPoint);
        OGR_G_SetPoint_2D(point, 0, 380540.08, 6712345.1);
        // This call hands the geometry over to the feature, which frees it. Destroying `point` as
        // well would free it twice.
        OGR_F_SetGeometryDirectly(feature, point);
        ASSERT_EQ(OGR_L_CreateFeature(layer, feature), OGRERR_NONE);
        OGR_F_Destroy(feature);
        // Closing the dataset writes out what GDAL still holds in memory, so it has to happen
        // before the window and the program open the file.
        GDALClose(dataset);
    }
    input = shapefile;
    auto window = loadedWindow();
    const auto* table = window->findChild<QTableView*>(QStringLiteral("quorrelDataTable"));
    ASSERT_NE(table, nullptr);
    // Collects the first row as "header=shown text" from the model behind the view, so the test
    // checks what the table displays and does not depend on the column order.
    QStringList shown;
    for (int c = 0; c < table->model()->columnCount(); ++c)
        shown << table->model()->headerData(c, Qt::Horizontal).toString() + '=' + table->model()->index(0, c).data().toString();
    for (const QString& cell : {QStringLiteral("EASTING=380540.08"), QStringLiteral("X=380540.08"), QStringLiteral("Y=6712345.1")})
        EXPECT_TRUE(shown.contains(cell)) << cell.toStdString() << " in " << shown.join(' ').toStdString();

    const ProgramRun run = runQuorrel({shapefile, QStringLiteral("--export-csv"), QStringLiteral("stations.csv")}, dir.path());
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    const QByteArray csv = readAll(dir.filePath(QStringLiteral("stations.csv")));
    // Two because the number stands in both the EASTING and the X column. The longer form would be
    // counted here too, since it starts with the same characters, so the next two checks rule out
    // the padded and the rounded-off texts.
    EXPECT_EQ(csv.count("380540.08"), 2) << csv.toStdString();
    EXPECT_FALSE(csv.contains("380540.0800")) << csv.toStdString();
    EXPECT_FALSE(csv.contains("6712345.09999")) << csv.toStdString();
}

// Checks the command line's lines and exit codes, first for exports that succeed, then for
// refusals, then for drawings with lone carriage returns. The program runs as its own process each
// time, so what one run prints and writes depends only on its arguments and the files in the
// folder.
TEST_F(QuorrelExportsTest, CommandLineExport)
{
    QDir(dir.path()).mkpath(QStringLiteral("OUT"));
    ProgramRun run = runQuorrel({input, QStringLiteral("--export-csv"), QStringLiteral("OUT/out")}, dir.path());
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    const QStringList out = run.out.split(QLatin1Char('\n'));
    // Four lines, each closed by a line feed, split into five pieces with an empty last one. They
    // are the version, the start, the load with its time, and the file exported.
    ASSERT_EQ(out.size(), 5) << run.out.toStdString();
    EXPECT_TRUE(out.at(0).startsWith(QStringLiteral("Quorrel v")));
    EXPECT_EQ(out.at(1), QStringLiteral("starting ") + out.at(0));
    // The path is escaped before it goes into the pattern, as a dot in it would otherwise match
    // any character. The time is matched by its shape, two decimals, since its value changes from
    // run to run.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^loaded %1 in \\d+\\.\\d\\d seconds$")
                                       .arg(QRegularExpression::escape(input)))
                    .match(out.at(2))
                    .hasMatch())
        << out.at(2).toStdString();
    EXPECT_EQ(out.at(3), QStringLiteral("exported %1").arg(dir.filePath("OUT/out.csv")));
    EXPECT_EQ(readAll(dir.filePath("OUT/out.csv")).split('\n').at(2), QByteArray("L1,500010,7000000,"));

    // Twice without a path: sidecars, the input untouched.
    for (const char* name : {"in_1.csv", "in_2.csv"}) {
        run = runQuorrel({input, QStringLiteral("--export-csv")}, dir.path());
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_TRUE(run.out.endsWith(QStringLiteral("exported %1\n").arg(dir.filePath(QLatin1String(name)))));
    }
    EXPECT_EQ(readAll(dir.filePath("in_1.csv")), readAll(dir.filePath("in_2.csv")));

    // Refusals: the input as output, a truncated preview, a parser error, a missing input.
    QByteArray many = "A,B\n";
    for (int i = 0; i < 150; ++i)
        many += QByteArray::number(i) + ",x\n";
    const QString big = write(QStringLiteral("big.csv"), many);
    // An empty `error` leaves the text unchecked, as for the missing input, where the exit code
    // alone counts. The --header refusal is tried on both 150 rows and six, so it must follow from
    // the option and not from the number of rows actually left out.
    const struct {
        QStringList arguments;
        QString error;
    } refusals[] = {
        {{input, "--export-csv", input}, "The output must be a different file from the input.\n"},
        {{input, "--export-csv", "in.csv"}, "The output must be a different file from the input.\n"},
        {{"--header", big, "--export-csv", "preview.csv"},
         "The loaded data is a truncated preview; export without --header.\n"},
        {{"--header", input, "--export-csv", "preview.csv"},
         "The loaded data is a truncated preview; export without --header.\n"},
        {{dir.filePath("none.csv"), "--export-csv"}, ""},
        {{dir.path(), "--export-csv"}, "Not a regular file (a folder): " + dir.path() + "\n"},
        {{"--export-csv"},
         "An input file path is required for command-line export. For plan grids, provide [file] or set input_file "
         "in the config.\n"},
        {{input, "--EXPORT-CSV"}, "Unknown option 'EXPORT-CSV'.\n"},
    };
    for (const auto& r : refusals) {
        // The message is compared with the end of the error stream, so warnings printed before it
        // do not matter.
        run = runQuorrel(r.arguments, dir.path());
        EXPECT_EQ(run.exitCode, 1) << r.arguments.join(' ').toStdString();
        if (!r.error.isEmpty()) {
            EXPECT_TRUE(run.err.endsWith(r.error)) << run.err.toStdString();
        }
    }
    EXPECT_EQ(readAll(input), kSixRows);
    EXPECT_FALSE(QFile::exists(dir.filePath("preview.csv")));

    // DXFs with lone CR line endings, anywhere in the file, with and without the section closed:
    // read (or refused) at once, where GDAL alone loops for ever. Intact, each reads its polygon.
    const QByteArray drawing = "0\rSECTION\r2\rENTITIES\r0\rLWPOLYLINE\r8\r0\r90\r3\r70\r1\r10\r0\r20\r0\r10\r"
                               "10\r20\r0\r10\r10\r20\r10\r0\rENDSEC\r0\rEOF\r";
    // The first ten bytes are "0", CR, "SECTION", CR: 1 + 1 + 7 + 1. Exchanging just those leaves
    // a file that starts with ordinary line feeds and goes on with lone carriage returns, so
    // looking at the first line ending is not enough to know the file.
    QByteArray mixed = drawing;
    mixed.replace(0, 10, "0\nSECTION\n");
    QByteArray crlfThenCr = drawing;
    crlfThenCr.replace(0, 10, "0\r\nSECTION\r\n");
    // Comments with LF endings fill far more than the first lines.
    const QByteArray lateCr = QByteArray("999\nplanned drill collars, revision 4\n").repeated(4000) + drawing;
    // The last case puts 4,000 comments of 38 bytes, 152,000 bytes in all, before the first
    // carriage return, so a check of just the start of the file would miss it. Group code 999
    // marks a comment in a DXF.
    const struct {
        const char* name;
        QByteArray text;
    } drawings[] = {{"cr", drawing}, {"lf-then-cr", mixed}, {"crlf-then-cr", crlfThenCr}, {"cr-after-comments", lateCr}};
    for (const auto& d : drawings) {
        for (const bool damaged : {true, false}) {
            SCOPED_TRACE(std::string(d.name) + (damaged ? " damaged" : " intact"));
            QByteArray text = d.text;
            // The changed keyword means the section is never closed. The damaged form may be
            // refused or read; the loop only demands that the run ends.
            if (damaged)
                text.replace("ENDSEC", "ENDSXC");
            const QString dxf = write(QLatin1String(d.name) + QLatin1String(damaged ? "-damaged.dxf" : ".dxf"), text);
            // Cleared first so that the row checked below comes from this run and not from the
            // case before.
            QFile::remove(dir.filePath("dxf.csv"));
            run = runQuorrel({dxf, QStringLiteral("--export-csv"), QStringLiteral("dxf.csv")}, dir.path());
            // -1 is what runQuorrel returns for a program still running after 60 seconds, which is
            // the endless loop this test guards against.
            ASSERT_NE(run.exitCode, -1) << "still reading the DXF";
            EXPECT_FALSE(run.err.contains(QStringLiteral("reading took longer"))) << run.err.toStdString();
            if (!damaged) {
                EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
                EXPECT_EQ(readAll(dir.filePath("dxf.csv")).split('\n').value(1), "entities,0,,,,,,,,,,");
            }
        }
    }
}

// Opens a vector file with GDAL, independently of the program, and counts the features of the
// named layer, or of the first one when the name is null. It returns -1 when the file does not
// open or lacks the layer. When asked, it appends "name:type " for each field and then the
// driver's short name, as in "Line:String X:String GPKG". It appends and does not clear, so
// callers empty the string before they use it again.
qint64 featureCount(const QString& path, const char* layerName, QString* fieldTypes = nullptr)
{
    GDALDatasetH ds = GDALOpenEx(path.toUtf8().constData(), GDAL_OF_VECTOR, nullptr, nullptr, nullptr);
    if (!ds)
        return -1;
    OGRLayerH layer = layerName ? GDALDatasetGetLayerByName(ds, layerName) : GDALDatasetGetLayer(ds, 0);
    // TRUE makes GDAL count the features by reading them when the format does not store the
    // number.
    qint64 count = layer ? OGR_L_GetFeatureCount(layer, TRUE) : -1;
    if (layer && fieldTypes) {
        OGRFeatureDefnH defn = OGR_L_GetLayerDefn(layer);
        for (int i = 0; i < OGR_FD_GetFieldCount(defn); ++i) {
            OGRFieldDefnH f = OGR_FD_GetFieldDefn(defn, i);
            *fieldTypes += QStringLiteral("%1:%2 ").arg(QString::fromUtf8(OGR_Fld_GetNameRef(f)),
                                                        QString::fromUtf8(OGR_GetFieldTypeName(OGR_Fld_GetType(f))));
        }
    }
    if (fieldTypes)
        *fieldTypes += QString::fromUtf8(GDALGetDriverShortName(GDALGetDatasetDriver(ds)));
    // The names and types were copied into the QString above; the pointers GDAL gave for them
    // belong to the dataset and end with it.
    GDALClose(ds);
    return count;
}

// A 3 x 2 raster of 10 m cells from (500005, 7000015) holding `first`, 2, 3, 4, 5, 6, top row first,
// as mag.tif in `folder`; the points at X 500000 lie west of it.
QString writeMagGrid(const QTemporaryDir& folder, double first = 1)
{
    // The raster covers 500005 to 500035 east and 6999995 to 7000015 north. Of the six standard
    // points, (500010, 7000010) falls into the first column of the top row and reads `first`, and
    // (500010, 7000000) into the row below and reads 4.
    GDALAllRegister();
    const QString grid = folder.filePath("mag.tif");
    GDALDatasetH ds = GDALCreate(GDALGetDriverByName("GTiff"), grid.toUtf8().constData(), 3, 2, 1, GDT_Float64, nullptr);
    // GDAL's order: the left edge, the cell width, a zero, the top edge, a zero, and the cell
    // height, negative because rows run southwards. The position is the outer corner of the first
    // cell and not its centre.
    double transform[6] = {500005, 10, 0, 7000015, 0, -10};
    GDALSetGeoTransform(ds, transform);
    double values[6] = {first, 2, 3, 4, 5, 6};
    EXPECT_EQ(GDALRasterIO(GDALGetRasterBand(ds, 1), GF_Write, 0, 0, 3, 2, values, 3, 2, GDT_Float64, 0, 0), CE_None);
    // Closing writes the file out, so the path returned can be opened at once.
    GDALClose(ds);
    return grid;
}

// Drives both point-like exports through one window: missing roles, a cancelled question, a repeat
// over the same file, the choice of format by suffix or filter, and the flight lines. One hook
// answers the file questions of both commands and tells them apart by the title.
TEST_F(QuorrelExportsTest, PointsAndFlightPathsFromTheExportMenu)
{
    auto window = loadedWindow();
    QAction* points = menuAction(*window, QStringLiteral("Points..."));
    QAction* flight = menuAction(*window, QStringLiteral("Flight path..."));
    ASSERT_TRUE(points && points->isEnabled() && flight && flight->isEnabled());

    // Roles first: nothing is asked while they are missing.
    int asked = 0;
    QString answer;
    QString filterChoice;
    // `selected` goes both ways. The window passes in the filter it would preselect, and the hook
    // may change it, as the dialog would when the user picks another. An empty `filterChoice`
    // leaves the preselected one.
    window->setSaveFileHook([&](const QString& title, const QString& suggested, const QString& filters, QString* selected) {
        ++asked;
        EXPECT_EQ(filters, QStringLiteral("GeoPackage (*.gpkg);;MapInfo TAB (*.tab);;All Files (*)"));
        EXPECT_EQ(*selected, QStringLiteral("GeoPackage (*.gpkg)"));
        EXPECT_EQ(suggested, dir.filePath(title == QLatin1String("Export Points") ? "in_points.gpkg" : "in_flightpath.gpkg"));
        if (!filterChoice.isEmpty())
            *selected = filterChoice;
        return answer;
    });
    QStringList crsTitles;
    window->setCoordinateReferenceHook([&](const QString& title, const QString&) -> std::optional<QString> {
        crsTitles << title;
        return QStringLiteral("EPSG:28355");
    });
    // -1 takes the role away again. Without X neither export can place a point, and both must say
    // so before a file question comes up, which `asked` staying at 0 confirms.
    window->setRoleColumn(QuorrelWindow::LineRole, -1);
    window->setRoleColumn(QuorrelWindow::XRole, -1);
    points->trigger();
    flight->trigger();
    EXPECT_EQ(messages, (QStringList{"Export Points: Set X and Y columns before exporting points.",
                                     "Export Flight Paths: Set Line, X, and Y columns before exporting flight paths."}));
    EXPECT_EQ(asked, 0);
    window->setRoleColumn(QuorrelWindow::LineRole, 0);
    window->setRoleColumn(QuorrelWindow::XRole, 1);
    window->setRoleColumn(QuorrelWindow::YRole, 2);

    // A cancelled file question ends quietly.
    messages.clear();
    points->trigger();
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(messages.isEmpty());

    answer = dir.filePath("in_points.gpkg");
    points->trigger();
    EXPECT_EQ(messages, QStringList{QStringLiteral("Export Points: Points exported to %1").arg(answer)});
    QString types;
    // Each row becomes a point, including the ones with a blank or a text in MAG, since only X and
    // Y place it. The fields are all text, as the mixed MAG column needs.
    EXPECT_EQ(featureCount(answer, "points", &types), 6);
    EXPECT_EQ(types, QStringLiteral("Line:String X:String Y:String MAG:String GPKG"));
    // Again over the same GeoPackage.
    points->trigger();
    // Still 6 and not 12: a second export replaces the layer and does not add to it.
    EXPECT_EQ(featureCount(answer, "points"), 6);

    // ".TAB" with the GeoPackage filter is MapInfo; no suffix with the MapInfo filter gets ".tab".
    answer = dir.filePath("upper.TAB");
    points->trigger();
    // featureCount appends, so the types of the earlier file have to go first.
    types.clear();
    EXPECT_EQ(featureCount(answer, nullptr, &types), 6);
    EXPECT_TRUE(types.endsWith(QLatin1String("MapInfo File")));
    answer = dir.filePath("plain");
    filterChoice = QStringLiteral("MapInfo TAB (*.tab)");
    points->trigger();
    EXPECT_TRUE(QFile::exists(dir.filePath("plain.tab")));
    // Back to the preselected filter, so the flight path question below is answered by the suffix
    // in `answer`.
    filterChoice.clear();

    messages.clear();
    answer = dir.filePath("in_flightpath.gpkg");
    flight->trigger();
    EXPECT_EQ(messages, QStringList{QStringLiteral("Export Flight Paths: Flight paths exported to %1").arg(answer)});
    types.clear();
    // Two features for six rows, because the stations of one Line value are joined into one path:
    // L1 and L2.
    EXPECT_EQ(featureCount(answer, "flightpaths", &types), 2);
    EXPECT_TRUE(types.startsWith(QLatin1String("LINE_NO:String "))) << types.toStdString();
    EXPECT_EQ(crsTitles.last(), QStringLiteral("Output projection"));
}

// Four lines of eight stations over 1003..1090 east; MAG everywhere, TWO in two rows only.
QByteArray gridSurvey()
{
    // The grids in the tests rest on these positions. X runs from 1003 to 1003 + 7 * 87 / 7 =
    // 1090, and Y from 2000 to 2000 + 3 * 40 + 3.5 = 2123.5. Snapped outwards to 25 m cells that
    // gives 1000 to 1100 and 2000 to 2125.
    QByteArray csv = "Line,X,Y,MAG,TWO,Note\n";
    for (int line = 0; line < 4; ++line) {
        for (int i = 0; i < 8; ++i) {
            const double x = 1003.0 + i * 87.0 / 7.0;
            const double y = 2000.0 + line * 40.0 + i * 0.5;
            // The fourth line has an empty Line cell, so its rows test how stations without a line
            // name are grouped.
            const QString lineText = line == 3 ? QString() : QStringLiteral("L%1").arg(line + 1);
            // Two values are too few for TWO to be offered as a channel, and the Note column holds
            // text, so neither may be gridded.
            const QString two = line == 0 && i < 2 ? QStringLiteral("7") : QString();
            csv += QStringLiteral("%1,%2,%3,%4,%5,n%6\n")
                       .arg(lineText)
                       .arg(x, 0, 'f', 3)
                       .arg(y, 0, 'f', 3)
                       .arg(100.0 + x * 0.1 + y * 0.05, 0, 'f', 3)
                       .arg(two)
                       .arg(i)
                       .toUtf8();
        }
    }
    return csv;
}

// What a direct plan-grid run takes, from a window whose Line, X and Y are its first columns.
struct GridInputs {
    // The three parts belong together: `lines` is collected from `dataset`, and `channels` is
    // filled by the same call as the dataset. They are passed side by side to runPlanGridExport.
    core::ProjectDataset dataset;
    processing::plangrid::PlanMapSampleSet channels;
    QList<processing::LineCatalogEntry> lines;
};

// Sets the roles and lets the window build its own dataset, so a direct run gets the same input as
// one from the menu. It returns false when the window cannot build one and then leaves `lines`
// empty.
bool gridInputs(QuorrelWindow& window, GridInputs& out)
{
    window.setRoleColumn(QuorrelWindow::LineRole, 0);
    window.setRoleColumn(QuorrelWindow::XRole, 1);
    window.setRoleColumn(QuorrelWindow::YRole, 2);
    QString note;
    if (!window.buildGridExportDataset(out.dataset, out.channels, &note))
        return false;
    out.lines = processing::collectLineCatalog(out.dataset);
    return true;
}

QJsonObject readJson(const QString& path)
{
    // A file that cannot be opened or parsed gives an empty object, so the checks on its values
    // fail without a crash.
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return QJsonDocument::fromJson(file.readAll()).object();
}

// Points are written on a worker behind a progress dialog: the window keeps turning while the
// file is written, and Cancel publishes nothing, leaving the earlier file as it was.
TEST_F(QuorrelExportsTest, PointExportRunsBehindAProgressDialogThatCancels)
{
    // 20 lines of 1,000 points. Many rows give the export real work, but it is the gate below, and
    // not the size, that makes sure the dialog is seen.
    QByteArray csv = "Line,X,Y,MAG\n";
    for (int i = 0; i < 20000; ++i)
        csv += QStringLiteral("L%1,%2,%3,%4\n").arg(i / 1000).arg(500000 + (i % 1000) * 10).arg(7000000 + (i / 1000) * 100).arg(i).toUtf8();
    input = write(QStringLiteral("many.csv"), csv);
    auto window = loadedWindow();
    window->setRoleColumn(QuorrelWindow::XRole, 1);
    window->setRoleColumn(QuorrelWindow::YRole, 2);
    const QString answer = dir.filePath(QStringLiteral("many_points.gpkg"));
    window->setSaveFileHook([&](const QString&, const QString&, const QString&, QString*) { return answer; });
    window->setCoordinateReferenceHook([](const QString&, const QString&) { return std::optional<QString>("EPSG:28355"); });
    // Starts at zero, so the worker stops at its first acquire until a release from the GUI
    // thread. Each run uses up one release, which leaves the gate closed again for the next. It is
    // shared by value with the task, so it lives as long as either side needs it.
    auto gate = std::make_shared<QSemaphore>(0);
    window->setTextFileTaskGate([gate] { gate->acquire(); });
    QAction* points = menuAction(*window, QStringLiteral("Points..."));
    ASSERT_TRUE(points);

    // First run: written whole, reported, with the dialog up while the worker held.
    QString dialogTitle;
    // Returning false passes over a modal widget that is not the one waited for and keeps the
    // handler armed; true ends it. The worker is let go from inside the handler, so the file
    // cannot be finished before the dialog has been looked at.
    testsupport::onModals([&](QWidget* modal) {
        auto* progress = qobject_cast<QProgressDialog*>(modal);
        if (!progress)
            return false;
        dialogTitle = progress->windowTitle();
        testsupport::saveScreenshot(progress, QStringLiteral("quorrel-export-points-progress"));
        gate->release();
        return true;
    });
    // The trigger returns when the export is over, which is why the results can be checked
    // straight after it. The handler is then disarmed so that it cannot act on a later dialog.
    points->trigger();
    testsupport::disarmModalSteps();
    EXPECT_EQ(dialogTitle, QStringLiteral("Export Points"));
    EXPECT_EQ(messages, QStringList{QStringLiteral("Export Points: Points exported to %1").arg(answer)});
    EXPECT_EQ(featureCount(answer, "points"), 20000);
    const QByteArray before = readAll(answer);

    // Second run over a table of one row less, cancelled from its dialog: nothing is published,
    // no box, the status bar says so and the earlier file is untouched.
    messages.clear();
    // Y now comes from the MAG column, so a file written by this run would differ from the earlier
    // one. That makes the byte comparison below show that nothing was published.
    window->setRoleColumn(QuorrelWindow::YRole, 3);
    bool cancelled = false;
    testsupport::onModals([&](QWidget* modal) {
        auto* progress = qobject_cast<QProgressDialog*>(modal);
        if (!progress)
            return false;
        // Escape goes in before the release, so the cancel is already set when the worker wakes.
        // The other way round a fast worker might finish first.
        EXPECT_TRUE(testsupport::keyClickWhenActive(progress, Qt::Key_Escape));
        cancelled = true;
        gate->release();
        return true;
    });
    points->trigger();
    testsupport::disarmModalSteps();
    EXPECT_TRUE(cancelled);
    EXPECT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
    EXPECT_EQ(window->statusBar()->currentMessage(), QStringLiteral("Point export cancelled; nothing was written."));
    EXPECT_EQ(readAll(answer), before);
    // The export writes under a hidden name first, and a cancelled one has to clear that away too.
    // Hidden entries are listed explicitly because QDir leaves them out otherwise.
    EXPECT_EQ(QDir(dir.path()).entryList({QStringLiteral(".points-*")}, QDir::AllEntries | QDir::Hidden), QStringList());
}

// Follows one plan-grid export from the menu to its files and its JSON record, then repeats it
// over existing grids, tries channels that cannot be gridded, and replays the record. The dialog
// hook returns `request` by reference, so changing that object changes what the next trigger asks
// for.
TEST_F(QuorrelExportsTest, PlanGridsFromTheExportMenuAndTheirRecordReplays)
{
    processing::plangrid::setGmtWorkerProgramForTesting(QStringLiteral(TESSARON_BINARY_DIR "/bin/TessaronGmtWorker"));
    // The worker program is a setting of the whole process. The guard puts it back even when an
    // ASSERT returns early, so later tests do not inherit it.
    const auto resetWorker = qScopeGuard([] { processing::plangrid::setGmtWorkerProgramForTesting(QString()); });
    input = write(QStringLiteral("survey.csv"), gridSurvey());
    auto window = loadedWindow();
    window->setRoleColumn(QuorrelWindow::LineRole, 0);
    window->setRoleColumn(QuorrelWindow::XRole, 1);
    window->setRoleColumn(QuorrelWindow::YRole, 2);
    QAction* grids = menuAction(*window, QStringLiteral("Grids..."));
    ASSERT_TRUE(grids && grids->isEnabled());

    exporting::GridExportRequest request;
    request.baseOutput = QStringLiteral("out/g.ers");  // relative: beside the data file
    request.cellSize = 25.0;
    request.searchRadius = 60.0;
    // The channel names go into the file names, with the colon of core:easting turned into an
    // underscore: g_MAG.ers and g_core_easting.ers.
    request.selectedChannels = {QStringLiteral("MAG"), QStringLiteral("core:easting")};
    int dialogs = 0;
    window->setGridDialogHook([&](ui::GridExportDialog& dialog) -> std::optional<exporting::GridExportRequest> {
        ++dialogs;
        testsupport::saveScreenshot(&dialog, QStringLiteral("quorrel-grid-export-dialog"));
        return request;
    });
    window->setCoordinateReferenceHook([](const QString& title, const QString&) -> std::optional<QString> {
        EXPECT_EQ(title, QStringLiteral("Grid output CRS"));
        return QStringLiteral("EPSG:28355");
    });
    QStringList overwriteAsked;
    // The number the overwrite question returns for "No to All".
    int overwriteAnswer = 3;
    window->setOverwriteHook([&](const QString& path) {
        overwriteAsked << path;
        return overwriteAnswer;
    });

    grids->trigger();
    ASSERT_EQ(messages, QStringList{QStringLiteral("Export Grids: Grid export complete. Succeeded: 2, Failed: 0, Skipped: 0")});
    const QDir out(dir.filePath("out"));
    EXPECT_TRUE(out.exists("g_MAG.ers") && out.exists("g_core_easting.ers"));
    const QStringList records = out.entryList({QStringLiteral("export-plan-grids-*.json")});
    ASSERT_EQ(records.size(), 1);
    // No region was asked for, so the record holds the one that was worked out: X from 1003 to
    // 1090 becomes 1000 to 1100, and Y from 2000 to 2123.5 becomes 2000 to 2125. Recording the
    // result and not the empty request lets a replay make the same cells.
    const QJsonObject record = readJson(out.filePath(records.first()));
    // The empty region is the channels' bounds snapped out to the 25 m cell.
    EXPECT_EQ(record.value("region").toArray(), (QJsonArray{1000.0, 1100.0, 2000.0, 2125.0}));
    EXPECT_EQ(record.value("input_file").toString(), input);
    EXPECT_EQ(record.value("x_column").toString(), QStringLiteral("X"));
    EXPECT_EQ(record.value("line_column").toString(), QStringLiteral("Line"));
    EXPECT_EQ(record.value("coordinate_reference").toString(), QStringLiteral("EPSG:28355"));
    // The request gave a relative path and the record holds the full one, so a replay does not
    // depend on where it is started.
    EXPECT_EQ(record.value("base_output").toString(), out.filePath("g.ers"));

    // Both grids exist: "No to All" at the first question skips both without gridding.
    messages.clear();
    grids->trigger();
    // One question for two existing grids: the answer to the first covers the second as well.
    EXPECT_EQ(overwriteAsked, QStringList{out.filePath("g_MAG.ers")});
    EXPECT_EQ(messages, QStringList{QStringLiteral("Export Grids: Grid export complete. Succeeded: 0, Failed: 0, Skipped: 2")});

    // Refusals before anything runs.
    const struct {
        // The three names cover a column with too few values, a coordinate column and a text
        // column. All are turned down with the same message before anything is gridded.
        QStringList channels;
        bool directional;
        const char* message;
    } refusals[] = {
        {{"TWO"}, false, "Export Grids: Selected channel 'TWO' is not available in the loaded data."},
        {{"X"}, false, "Export Grids: Selected channel 'X' is not available in the loaded data."},
        {{"Note"}, false, "Export Grids: Selected channel 'Note' is not available in the loaded data."},
    };
    for (const auto& r : refusals) {
        messages.clear();
        request.selectedChannels = r.channels;
        grids->trigger();
        EXPECT_EQ(messages, QStringList{QLatin1String(r.message)});
    }

    // The record replays without questions: the grid comes out the same.
    QFile grid(out.filePath("g_MAG"));
    // The cell values of an ERS grid are in the file without the suffix, beside the .ers header.
    // That data file is the one compared and removed, so the replay has to grid it anew to pass.
    ASSERT_TRUE(grid.open(QIODevice::ReadOnly));
    const QByteArray before = grid.readAll();
    grid.close();
    QFile::remove(out.filePath("g_MAG"));
    auto replay = loadedWindow();
    QString error;
    ASSERT_TRUE(replay->exportPlanGridsFromConfig(out.filePath(records.first()), &error)) << error.toStdString();
    ASSERT_TRUE(grid.open(QIODevice::ReadOnly));
    EXPECT_EQ(grid.readAll(), before);
    EXPECT_EQ(out.entryList({QStringLiteral("export-plan-grids-*.json")}).size(), 1);  // no record from a replay
    // One for the first export, one for the skipped one and three for the refusals. The replay
    // adds none, as it takes its choices from the record.
    EXPECT_EQ(dialogs, 5);
}

// The overwrite question in its own box: "No to All" (clicked, or Escape) answers for every
// existing grid after it, so nothing is gridded and both count as skipped.
TEST_F(QuorrelExportsTest, PlanGridOverwriteBoxNoToAll)
{
    input = write(QStringLiteral("survey.csv"), gridSurvey());
    // Not headless and without an overwrite hook, so the window raises its real message box for
    // the handler to answer.
    auto window = loadedWindow(false);
    window->setRoleColumn(QuorrelWindow::LineRole, 0);
    window->setRoleColumn(QuorrelWindow::XRole, 1);
    window->setRoleColumn(QuorrelWindow::YRole, 2);
    exporting::GridExportRequest request;
    request.baseOutput = dir.filePath("g.ers");
    request.cellSize = 25.0;
    request.searchRadius = 60.0;
    request.selectedChannels = {QStringLiteral("MAG"), QStringLiteral("core:easting")};
    window->setGridDialogHook([&](ui::GridExportDialog&) -> std::optional<exporting::GridExportRequest> { return request; });
    window->setCoordinateReferenceHook(
        [](const QString&, const QString&) -> std::optional<QString> { return QStringLiteral("EPSG:28355"); });
    // Plain text is enough, since the question depends on the file being there and not on its
    // content. It also shows at once whether a grid was written over it.
    const QByteArray earlier = "earlier grid";
    for (const char* name : {"g_MAG.ers", "g_core_easting.ers"})
        write(QLatin1String(name), earlier);
    QAction* grids = menuAction(*window, QStringLiteral("Grids..."));
    ASSERT_TRUE(grids);

    // Both ways of answering have to mean the same. Escape is tried apart from the click because
    // it relies on the box knowing which button it stands for.
    const struct {
        const char* how;
        std::function<void(QMessageBox*)> answer;
    } answers[] = {
        {"clicked", [](QMessageBox* box) {
             for (QAbstractButton* button : box->buttons()) {
                 if (button->text() == QLatin1String("No to All"))
                     button->click();
             }
         }},
        {"escape", [](QMessageBox* box) { QTest::keyClick(box, Qt::Key_Escape); }},
    };
    for (const auto& a : answers) {
        SCOPED_TRACE(a.how);
        messages.clear();
        QStringList boxes;
        QStringList buttons;
        testsupport::onModals([&](QWidget* modal) {
            auto* box = qobject_cast<QMessageBox*>(modal);
            if (!box)
                return false;
            // Title and text are kept in one string per box, so comparing the list with a single
            // entry checks the wording and also that no second box came up.
            boxes << box->windowTitle() + QLatin1Char('|') + box->text();
            for (QAbstractButton* button : box->buttons())
                buttons << button->text().remove(QLatin1Char('&'));
            a.answer(box);
            return false;  // every further box is answered the same way, and counted
        });
        grids->trigger();
        testsupport::disarmModalSteps();
        EXPECT_EQ(boxes, QStringList{QStringLiteral("Overwrite Existing Grid|Output file already exists:\n%1\n\n"
                                                    "Overwrite for this channel?")
                                         .arg(QDir::toNativeSeparators(dir.filePath("g_MAG.ers")))});
        // The order of buttons in a message box depends on the platform's style, so they are
        // sorted before the comparison.
        buttons.sort();
        EXPECT_EQ(buttons, (QStringList{"No", "No to All", "Yes", "Yes to All"}));
        EXPECT_EQ(messages,
                  QStringList{QStringLiteral("Export Grids: Grid export complete. Succeeded: 0, Failed: 0, Skipped: 2")});
        for (const char* name : {"g_MAG.ers", "g_core_easting.ers"})
            EXPECT_EQ(readAll(dir.filePath(QLatin1String(name))), earlier) << name;
    }
}

// Calls the grid run directly, with input taken from the window, to reach the refusals that do not
// need the dialog. Each case has to fail with its own message, so the order of the checks counts
// as well as their presence.
TEST_F(QuorrelExportsTest, PlanGridRunChecks)
{
    input = write(QStringLiteral("survey.csv"), gridSurvey());
    auto window = loadedWindow();
    GridInputs grid;
    ASSERT_TRUE(gridInputs(*window, grid));
    const auto& [dataset, channels, lines] = grid;
    // TWO has values in two rows and is left out of the channels; MAG has one in each of the 32
    // rows.
    EXPECT_FALSE(channels.fieldNames.contains(QStringLiteral("TWO")));
    EXPECT_TRUE(channels.fieldNames.contains(QStringLiteral("MAG")));
    ASSERT_EQ(lines.size(), 4);
    // Rows without a line name are grouped under the file's base name, so survey.csv gives the key
    // "survey" and a fourth line.
    EXPECT_EQ(lines.at(3).key, QStringLiteral("survey"));  // rows without a Line cell

    exporting::GridExportRequest request;
    request.baseOutput = dir.filePath("g.ers");
    request.cellSize = 10.0;
    request.searchRadius = 30.0;
    request.selectedChannels = {QStringLiteral("MAG")};
    // An empty region means the whole survey. The cases are a reference that gives no EPSG code, a
    // filter that matches no line, a filter mode without a pattern, and a region far from the
    // stations, which end at 1090 east.
    const struct {
        QString crs;
        QRectF region;
        int lineMode;
        QString filter;
        const char* error;
    } cases[] = {
        {"Pulkovo 1942 / Gauss-Kruger zone 4", {}, 0, {}, "Unable to resolve project EPSG from coordinate reference."},
        {"EPSG:28355", {}, 2, "Z*", "Line filter 'Z*' matched no lines."},
        {"EPSG:28355", {}, 2, {}, "Line selection mode is Filtered but no filter pattern is set."},
        {"EPSG:28355", QRectF(QPointF(5000, 5000), QPointF(5100, 5100)), 0, {},
         "Insufficient samples remain inside the selected extent."},
    };
    for (const auto& c : cases) {
        // A fresh copy for each case, so one case's region or filter does not reach the next.
        exporting::GridExportRequest r = request;
        r.region = c.region;
        r.lineSelection.mode = c.lineMode;
        r.lineSelection.lineFilter = c.filter;
        QString error;
        EXPECT_FALSE(window->runPlanGridExport(r, c.crs, dataset, channels, lines, false, &error));
        EXPECT_EQ(error, QLatin1String(c.error));
    }
}

// The survey survey-gen writes for a 1 GB CSV, with its lines and extent but every tenth station
// and only its position columns, the line and one channel.
QByteArray oneGigabyteSurveyGeometry(double* lineSpacing, QRectF* extent)
{
    // Asks the survey generator for the layout it would use at this size but writes no survey: the
    // number of lines is worked out from the byte target and the positions are computed in memory.
    // That gives the real geometry with a file small enough for a test.
    surveygen::Options options;
    options.targetBytes = 1000000000;
    options.writeGdf2 = false;
    options.lines = surveygen::linesForTargetSize(options);
    const surveygen::SurveyModel model(options);
    *lineSpacing = model.lineSpacing();
    const surveygen::Layout& layout = model.layout();
    // Finds a channel by name and turns its first stored number into a double, using the channel's
    // own style and decimals. An unknown name is reported as a test failure and counted as 0,
    // since a lambda that returns a value cannot use ASSERT.
    const auto value = [&](const std::vector<surveygen::Number>& values, const char* name) {
        for (std::size_t c = 0; c < layout.channels.size(); ++c) {
            const surveygen::Channel& channel = layout.channels[c];
            if (channel.name == name)
                return surveygen::toDouble(values[std::size_t(layout.firstValue[c])], channel.style, channel.decimals);
        }
        ADD_FAILURE() << name;
        return 0.0;
    };
    // One buffer, filled anew by each call of `station`, so its values must be read before the
    // next call.
    std::vector<surveygen::Number> values(std::size_t(layout.valueCount));
    QByteArray csv = "Line,Easting,Northing,MagTMI\n";
    // Starting from the infinities lets the first station set both limits without a special case.
    // The extent comes from the unrounded positions, while the file has two decimals.
    double minX = INFINITY, maxX = -INFINITY, minY = INFINITY, maxY = -INFINITY;
    for (int line = 0; line < model.lineCount(); ++line) {
        for (int s = 0; s < model.stationCount(); s += 10) {
            model.station(line, s, values.data());
            const double x = value(values, "Easting"), y = value(values, "Northing");
            minX = std::min(minX, x), maxX = std::max(maxX, x), minY = std::min(minY, y), maxY = std::max(maxY, y);
            csv += QByteArray::number(model.lineNumber(line)) + ',' + QByteArray::number(x, 'f', 2) + ','
                   + QByteArray::number(y, 'f', 2) + ',' + QByteArray::number(value(values, "MagTMI"), 'f', 2) + '\n';
        }
    }
    *extent = QRectF(QPointF(minX, minY), QPointF(maxX, maxY));
    return csv;
}

// On the 1 GB survey's geometry the grid dialog starts at a quarter of the line spacing (the row
// numbers that stand for stations once gave 1 m: some 33,000 × 283,000 cells a grid), and a run
// at 1 m is refused before anything is written, naming the estimate and the machine's memory.
TEST_F(QuorrelExportsTest, PlanGridCellDefaultsFromTheLineSpacingAndRunsBeyondMemoryAreRefused)
{
    // No program exists at this path, so a run that passes the memory check fails as soon as it
    // needs the worker. The test can thus tell "refused" from "started" without gridding a large
    // survey.
    processing::plangrid::setGmtWorkerProgramForTesting(dir.filePath(QStringLiteral("no-worker")));
    const auto resetWorker = qScopeGuard([] { processing::plangrid::setGmtWorkerProgramForTesting(QString()); });
    double spacing = 0.0;
    QRectF extent;
    input = write(QStringLiteral("survey.csv"), oneGigabyteSurveyGeometry(&spacing, &extent));
    auto window = loadedWindow();
    window->setRoleColumn(QuorrelWindow::LineRole, 0);
    window->setRoleColumn(QuorrelWindow::XRole, 1);
    window->setRoleColumn(QuorrelWindow::YRole, 2);
    window->setCoordinateReferenceHook([](const QString&, const QString&) { return std::optional<QString>("EPSG:28352"); });
    QAction* grids = menuAction(*window, QStringLiteral("Grids..."));
    ASSERT_TRUE(grids && grids->isEnabled());

    double defaultCell = 0.0;
    exporting::GridExportRequest request;
    request.baseOutput = QStringLiteral("out/g.ers");
    request.cellSize = 1.0;
    request.searchRadius = 2.0 * spacing;
    // One thread means one grid at a time, which fixes the "1 at once" in the message and keeps
    // the estimate to a single grid.
    request.workerThreads = 1;
    request.selectedChannels = {QStringLiteral("MagTMI")};
    // Reads the cell size the dialog starts with, before anything changes it, and then returns the
    // test's own request in place of the dialog's choices.
    window->setGridDialogHook([&](ui::GridExportDialog& dialog) -> std::optional<exporting::GridExportRequest> {
        defaultCell = dialog.findChild<ui::FloatInputWidget*>(QStringLiteral("gridExportCellSize"))->value();
        testsupport::saveScreenshot(&dialog, QStringLiteral("quorrel-grid-export-1gb-survey-defaults"));
        return request;
    });
    grids->trigger();
    EXPECT_NEAR(defaultCell, spacing / 4.0, 0.1 * spacing / 4.0) << "line spacing " << spacing;

    // 1 m cells over the survey: refused, with the estimate in cells and bytes and the limit.
    ASSERT_EQ(messages.size(), 1);
    // The groups are the estimate in GiB, the columns, the rows and the machine's memory in GiB.
    // The numbers are captured and checked one by one below, because the last one differs between
    // machines.
    static const QRegularExpression refusal(QStringLiteral(
        "^Export Grids: The grids need about ([0-9.]+) GiB of memory \\((\\d+) \u00d7 (\\d+) cells, 1 at once\\), more "
        "than the ([0-9.]+) GiB this machine has\\. Choose a larger cell size or a smaller region\\.$"));
    const QRegularExpressionMatch match = refusal.match(messages.first());
    ASSERT_TRUE(match.hasMatch()) << messages.first().toStdString();
    const double nx = match.captured(2).toDouble(), ny = match.captured(3).toDouble();
    // With 1 m cells the number of columns is about the width in metres; 50 cells either way allow
    // for snapping and padding at the edges.
    EXPECT_NEAR(nx, extent.width(), 50.0);
    EXPECT_NEAR(ny, extent.height(), 50.0);
    // The estimate comes to 10 bytes a cell. For 33,000 by 283,000 cells that is about 93 billion
    // bytes, or 87 GiB, so the refusal needs a machine with less memory than that.
    EXPECT_NEAR(match.captured(1).toDouble(), nx * ny * 10.0 / double(1 << 30), 0.1);
    EXPECT_NEAR(match.captured(4).toDouble(), double(platform::readPhysicalMemoryBytes().value_or(0)) / double(1 << 30),
                0.1);
    // Not even the output folder may exist, which shows that the check comes before anything is
    // prepared on disk.
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("out"))));

    // The default cell runs on to the worker (missing here): nothing refuses it for its size.
    messages.clear();
    // The hook returns `request` by reference, so this time the dialog's own default is used.
    request.cellSize = defaultCell;
    grids->trigger();
    // The line is expected twice among the messages, for the one run with its single failed
    // channel.
    EXPECT_EQ(messages.filter(QStringLiteral("Grid export finished with 0 succeeded, 1 failed")).size(), 2)
        << messages.join('\n').toStdString();
    EXPECT_TRUE(messages.filter(QStringLiteral("memory")).isEmpty()) << messages.join('\n').toStdString();
}

// The real Grid Export dialog: a run beyond the machine's memory is refused while the dialog is
// open, before the output reference is asked, and every choice stays in it for the next try.
TEST_F(QuorrelExportsTest, PlanGridMemoryRefusalKeepsTheDialogOpenWithItsChoices)
{
    processing::plangrid::setGmtWorkerProgramForTesting(dir.filePath(QStringLiteral("no-worker")));
    // A made-up limit that the small survey can cross. At 1 m it needs about 90 by 125 cells, some
    // 110,000 bytes at 10 bytes a cell, which is over 50,000. At 10 m it is about 10 by 13 cells,
    // far below it.
    platform::setPhysicalMemoryBytesForTesting(50000);
    // Both settings hold for the whole process, and the null value brings back the machine's real
    // memory.
    const auto reset = qScopeGuard([] {
        processing::plangrid::setGmtWorkerProgramForTesting(QString());
        platform::setPhysicalMemoryBytesForTesting(std::nullopt);
    });
    input = write(QStringLiteral("survey.csv"), gridSurvey());
    auto window = std::make_unique<QuorrelWindow>(nullptr, false);
    window->setMessageHook([this](const QString& title, const QString& text) { messages.append(title + ": " + text); });
    QString error;
    ASSERT_TRUE(window->loadPathBlocking(input, false, &error, true)) << error.toStdString();
    window->setRoleColumn(QuorrelWindow::LineRole, 0);
    window->setRoleColumn(QuorrelWindow::XRole, 1);
    window->setRoleColumn(QuorrelWindow::YRole, 2);
    int crsAsked = 0;
    QStringList messagesAtCrs;
    // Keeps a copy of the messages as they stood when the question came, which is how the test
    // proves the order: the refusal first, then the question.
    window->setCoordinateReferenceHook([&](const QString&, const QString&) {
        ++crsAsked;
        messagesAtCrs = messages;
        return std::optional<QString>("EPSG:28355");
    });

    bool openAfterRefusal = false;
    QStringList channelsChosen;
    QStringList channelsAfterRefusal;
    double cellAfterRefusal = 0.0;
    QString folderAfterRefusal;
    // Plays both tries in one call. The refusal goes to the message hook and not to a box, so the
    // first click returns at once and the dialog can be looked at before the second.
    testsupport::onModals([&](QWidget* modal) {
        auto* dialog = qobject_cast<ui::GridExportDialog*>(modal);
        if (!dialog)
            return false;
        auto* cell = dialog->findChild<ui::FloatInputWidget*>(QStringLiteral("gridExportCellSize"));
        auto* folder = dialog->findChild<QLineEdit*>(QStringLiteral("gridExportOutputFolder"));
        auto* process = dialog->findChild<QPushButton*>(QStringLiteral("gridExportProcess"));
        folder->setText(dir.filePath(QStringLiteral("out")));
        cell->setValue(1.0);
        dialog->handleAddAllChannels();
        // Taken before the click, so that it can be compared with what the dialog holds after the
        // refusal.
        const QStringList chosen = dialog->selectedChannels();
        process->click();
        // Hidden or accepted would both mean that the dialog had closed on the refused run.
        openAfterRefusal = dialog->isVisible() && dialog->result() != QDialog::Accepted;
        channelsChosen = chosen;
        channelsAfterRefusal = dialog->selectedChannels();
        cellAfterRefusal = cell->value();
        folderAfterRefusal = folder->text();
        testsupport::saveScreenshot(dialog, QStringLiteral("quorrel-grid-export-refused-dialog"));
        // This size fits the limit, so the second click goes on to the reference question and ends
        // the dialog.
        cell->setValue(10.0);
        process->click();
        return true;
    });
    QAction* grids = menuAction(*window, QStringLiteral("Grids..."));
    ASSERT_TRUE(grids && grids->isEnabled());
    grids->trigger();
    testsupport::disarmModalSteps();

    ASSERT_FALSE(messages.isEmpty());
    EXPECT_TRUE(messages.first().startsWith(QStringLiteral("Export Grids: The grids need about ")))
        << messages.first().toStdString();
    EXPECT_TRUE(openAfterRefusal);
    EXPECT_TRUE(channelsChosen.contains(QStringLiteral("MAG")));
    EXPECT_EQ(channelsAfterRefusal, channelsChosen);
    EXPECT_DOUBLE_EQ(cellAfterRefusal, 1.0);
    EXPECT_EQ(folderAfterRefusal, dir.filePath(QStringLiteral("out")));
    // Asked once, for the run that fits, after the refusal.
    EXPECT_EQ(crsAsked, 1);
    EXPECT_EQ(messagesAtCrs.size(), 1);
    EXPECT_EQ(messages.filter(QStringLiteral("memory")).size(), 1) << messages.join('\n').toStdString();
}

// Escape in the "Grid output CRS" question, asked as the real Grid Export dialog processes,
// answers that question only: the dialog stays open with its channels, and nothing is written.
TEST_F(QuorrelExportsTest, EscapeInTheGridOutputReferenceQuestionKeepsTheDialogAndItsChannels)
{
    input = write(QStringLiteral("survey.csv"), gridSurvey());
    auto window = std::make_unique<QuorrelWindow>(nullptr, false);
    window->setMessageHook([this](const QString& title, const QString& text) { messages.append(title + ": " + text); });
    QString error;
    ASSERT_TRUE(window->loadPathBlocking(input, false, &error, true)) << error.toStdString();
    window->setRoleColumn(QuorrelWindow::LineRole, 0);
    window->setRoleColumn(QuorrelWindow::XRole, 1);
    window->setRoleColumn(QuorrelWindow::YRole, 2);

    // What the handlers see, checked after the dialog has closed. It is held by a shared pointer
    // because the delayed timer writes to it after the handler that started it has returned.
    struct Seen {
        QStringList chosen;
        QString questionTitle;
        bool questionGone = false;
        bool dialogOpen = false;
        QStringList channelsAfter;
        int questions = 0;
    };
    auto seen = std::make_shared<Seen>();
    // Becomes null when the dialog is deleted, so the timer below can ask whether it still exists.
    QPointer<ui::GridExportDialog> gridDialog;
    testsupport::onModals([&, seen](QWidget* modal) {
        if (auto* dialog = qobject_cast<ui::GridExportDialog*>(modal)) {
            // The handler stays armed and can be given the same dialog again; its steps must run
            // once.
            if (gridDialog)
                return false;
            gridDialog = dialog;
            dialog->findChild<QLineEdit*>(QStringLiteral("gridExportOutputFolder"))->setText(dir.filePath(QStringLiteral("out")));
            dialog->handleAddAllChannels();
            seen->chosen = dialog->selectedChannels();
            // The click opens a modal question and returns only when that is answered. Posting it
            // to the event loop lets this handler return first, so it is free to receive the
            // question.
            QTimer::singleShot(0, dialog->findChild<QPushButton*>(QStringLiteral("gridExportProcess")), &QPushButton::click);
            return false;
        }
        if (!gridDialog || modal == gridDialog.data())
            return false;
        // The reference question, over the open dialog: Escape, as a user presses it.
        ++seen->questions;
        seen->questionTitle = modal->windowTitle();
        QTest::keyClick(modal, Qt::Key_Escape);
        // A short wait lets the question close before the state is read. If the grid dialog is
        // then the active modal widget, Escape went no further than the question.
        QTimer::singleShot(100, [seen, gridDialog] {
            seen->questionGone = QApplication::activeModalWidget() == gridDialog.data();
            seen->dialogOpen = gridDialog && gridDialog->isVisible();
            if (gridDialog) {
                seen->channelsAfter = gridDialog->selectedChannels();
                testsupport::saveScreenshot(gridDialog, QStringLiteral("quorrel-grid-export-after-crs-escape"));
                // Closes the dialog without a run; otherwise the trigger below would not return.
                gridDialog->reject();
            }
        });
        return true;
    });
    QAction* grids = menuAction(*window, QStringLiteral("Grids..."));
    ASSERT_TRUE(grids && grids->isEnabled());
    grids->trigger();
    testsupport::disarmModalSteps();

    EXPECT_EQ(seen->questions, 1);
    EXPECT_EQ(seen->questionTitle, QStringLiteral("Grid output CRS"));
    EXPECT_TRUE(seen->questionGone);
    EXPECT_TRUE(seen->dialogOpen);
    EXPECT_TRUE(seen->chosen.contains(QStringLiteral("MAG"))) << seen->chosen.join(',').toStdString();
    EXPECT_EQ(seen->channelsAfter, seen->chosen);
    EXPECT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("out/g_MAG.ers"))));
}

// A run that grids fewer channels than asked is a failure, never "complete": a channel without
// samples on the chosen lines, or a run cancelled from its progress window.
TEST_F(QuorrelExportsTest, PlanGridRunsThatMissAChannelFail)
{
    // The real worker is needed here, because one of the two channels has to succeed.
    processing::plangrid::setGmtWorkerProgramForTesting(QStringLiteral(TESSARON_BINARY_DIR "/bin/TessaronGmtWorker"));
    const auto resetWorker = qScopeGuard([] { processing::plangrid::setGmtWorkerProgramForTesting(QString()); });
    // ONE has values on L2 only.
    QByteArray csv = "Line,X,Y,MAG,ONE\n";
    // Three lines of eight stations. ONE has its eight values on the second line alone, which is
    // enough to be offered as a channel but leaves nothing when another line is chosen.
    for (int line = 0; line < 3; ++line) {
        for (int i = 0; i < 8; ++i)
            csv += QStringLiteral("L%1,%2,%3,%4,%5\n")
                       .arg(line + 1)
                       .arg(1003.0 + i * 12.5, 0, 'f', 3)
                       .arg(2000.0 + line * 40.0 + i * 0.5, 0, 'f', 3)
                       .arg(100.0 + i, 0, 'f', 3)
                       .arg(line == 1 ? QString::number(i) : QString())
                       .toUtf8();
    }
    input = write(QStringLiteral("survey.csv"), csv);
    auto window = loadedWindow(false);
    GridInputs grid;
    ASSERT_TRUE(gridInputs(*window, grid));
    const auto& [dataset, channels, lines] = grid;
    ASSERT_TRUE(channels.fieldNames.contains(QStringLiteral("ONE")));

    exporting::GridExportRequest request;
    request.baseOutput = dir.filePath("g.ers");
    request.cellSize = 25.0;
    request.searchRadius = 60.0;
    request.selectedChannels = {QStringLiteral("MAG"), QStringLiteral("ONE")};
    // With the filter L1, MAG keeps eight samples and ONE none. One grid is written, and the run
    // still returns false with both counts in its error.
    request.lineSelection.mode = int(exporting::LineSelectionMode::Filtered);
    request.lineSelection.lineFilter = QStringLiteral("L1");
    QString error;
    EXPECT_FALSE(window->runPlanGridExport(request, QStringLiteral("EPSG:28355"), dataset, channels, lines, false, &error));
    EXPECT_EQ(error, QStringLiteral("Grid export finished with 1 succeeded, 1 failed, 0 skipped."));
    EXPECT_TRUE(QFile::exists(dir.filePath("g_MAG.ers")));
    EXPECT_FALSE(QFile::exists(dir.filePath("g_ONE.ers")));

    // Cancel in the progress window as soon as it shows.
    request.baseOutput = dir.filePath("cancelled/g.ers");
    // Back to the default selection, so ONE has its samples again and the cancel is the one reason
    // left to fail.
    request.lineSelection = {};
    int cancels = 0;
    testsupport::onModals([&](QWidget* modal) {
        auto* progress = qobject_cast<QProgressDialog*>(modal);
        if (!progress)
            return false;
        // QProgressDialog gives no access to its cancel button, so it is found among the child
        // buttons by its text.
        for (QPushButton* button : progress->findChildren<QPushButton*>()) {
            if (button->text() == QStringLiteral("Cancel")) {
                button->click();
                ++cancels;
            }
        }
        return cancels > 0;
    });
    error.clear();
    EXPECT_FALSE(window->runPlanGridExport(request, QStringLiteral("EPSG:28355"), dataset, channels, lines, true, &error));
    testsupport::disarmModalSteps();
    EXPECT_EQ(cancels, 1);
    EXPECT_TRUE(error.startsWith(QStringLiteral("Grid export finished with "))) << error.toStdString();
    // The first grid may be finished before the cancel is noticed, so the check is that not both
    // exist, and not that none does.
    EXPECT_FALSE(QFile::exists(dir.filePath("cancelled/g_MAG.ers")) && QFile::exists(dir.filePath("cancelled/g_ONE.ers")));
    // A single message in the list: the run without a progress window reported through `error`
    // alone, and this one shows the same text to the user as well.
    EXPECT_EQ(messages, QStringList{QStringLiteral("Export Grids: ") + error});
}

// The ER Mapper coordinate dictionary lives in the user's cache folder, shared by every run: a run
// killed in the middle of writing its grids leaves no folder of its own in the temporary folder
// once the next run has tidied up, the next run reuses the same file, and a damaged one is
// written again whole.
TEST_F(QuorrelExportsTest, ErMapperDictionaryIsSharedAndAKilledRunLeavesNoTemporaryFolder)
{
    write(QStringLiteral("survey.csv"), gridSurvey());
    const QString cfg = write(QStringLiteral("cfg.json"),
                              R"({"base_output":"grids/g.ers","format":"ERS","cell_size":10,"search_radius":50,
        "selected_channels":["MAG"],"coordinate_reference":"EPSG:28355","input_file":"survey.csv","x_column":"X",
        "y_column":"Y","line_column":"Line"})");
    QDir root(dir.path());
    // The program gets a temporary and a cache folder of its own, so what is left in them
    // afterwards can only come from these runs.
    ASSERT_TRUE(root.mkpath(QStringLiteral("tmp")) && root.mkpath(QStringLiteral("cache")));
    const QDir temp(root.filePath(QStringLiteral("tmp")));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("HOME"), dir.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), root.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), root.filePath(QStringLiteral("cache")));
    env.insert(QStringLiteral("TMPDIR"), temp.path());
    // The test's own isolation would give each run a settings folder of its own in TMPDIR.
    env.remove(QStringLiteral("TESSARON_ISOLATED_SETTINGS"));
    // Runs the plan-grid command once. Normally it returns whether the program ended with code 0;
    // with `killAtPublish` it returns whether the staging folder was seen before the kill, since a
    // killed run has no useful exit code.
    const auto run = [&](bool killAtPublish) {
        QProcessEnvironment runEnv = env;
        // Holds the program for three seconds at the moment of publishing. Without the pause the
        // staging folder could come and go between two looks.
        if (killAtPublish)
            runEnv.insert(QStringLiteral("TESSARON_PUBLISH_PAUSE_MS"), QStringLiteral("3000"));
        QProcess quorrel;
        quorrel.setProcessEnvironment(runEnv);
        quorrel.setWorkingDirectory(dir.path());
        quorrel.start(QStringLiteral(TESSARON_BINARY_DIR "/bin/quorrel"), {QStringLiteral("--export-plan-grids"), cfg});
        if (!killAtPublish) {
            const bool ended = quorrel.waitForFinished(120000);
            return ended && quorrel.exitCode() == 0;
        }
        // Killed while its grid waits to be published: the dictionary was made before the grid.
        const QDir grids(dir.filePath(QStringLiteral("grids")));
        const bool staged = QTest::qWaitFor(
            [&] { return !grids.entryList({QStringLiteral(".tessaron-stage-*")}, QDir::Dirs | QDir::Hidden).isEmpty(); },
            60000);
        // On Unix this is SIGKILL, so the program gets no chance to clean up after itself.
        quorrel.kill();
        quorrel.waitForFinished(30000);
        return staged;
    };
    const QString dictionary = root.filePath(QStringLiteral("cache/tessaron-er-mapper/ecw_cs.wkt"));
    // The inode tells a file that was kept from one written again with the same text, which
    // comparing contents cannot do. lstat looks at the entry itself and does not follow a link.
    const auto inode = [](const QString& path) {
        struct stat st {};
        return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? qint64(st.st_ino) : qint64(-1);
    };
    const auto ownTemporaryFolders = [&] {
        return temp.entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    };

    ASSERT_TRUE(run(true));
    ASSERT_TRUE(QFileInfo(dictionary).isFile());
    const QByteArray text = readAll(dictionary);
    EXPECT_TRUE(text.contains("MGA55,PROJCS[")) << text.left(200).constData();
    const qint64 first = inode(dictionary);

    // The run after the kill has to do three things: succeed, clear the dead run's temporary
    // folder along with its own, and leave the dictionary's inode and text as they were.
    ASSERT_TRUE(run(false));
    EXPECT_EQ(ownTemporaryFolders(), QStringList()) << ownTemporaryFolders().join(' ').toStdString();
    EXPECT_EQ(inode(dictionary), first);
    EXPECT_EQ(readAll(dictionary), text);
    // Nothing but the dictionary may be in its folder, so no half-written copy of it was left by
    // the killed run.
    EXPECT_EQ(QDir(QFileInfo(dictionary).path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("ecw_cs.wkt")});
    const QByteArray header = readAll(dir.filePath(QStringLiteral("grids/g_MAG.ers")));
    EXPECT_TRUE(header.contains("Projection\t= \"MGA55\"")) << header.constData();

    // Damaged in place: the next run writes it again whole.
    {
        // Opened for reading and writing so that the file is not emptied. Three bytes change,
        // MGA55 becoming XXX55, and the size stays the same, so damage like this is found only by
        // looking at the content.
        QFile damaged(dictionary);
        ASSERT_TRUE(damaged.open(QIODevice::ReadWrite));
        damaged.seek(text.indexOf("MGA55"));
        damaged.write("XXX");
    }
    ASSERT_NE(readAll(dictionary), text);
    ASSERT_TRUE(run(false));
    EXPECT_EQ(readAll(dictionary), text);
    EXPECT_EQ(ownTemporaryFolders(), QStringList());
}

// Runs plan grids from a configuration file alone, then with faulty variants of that file, an
// unknown line and an input given twice over. The program's output is checked together with the
// files on disk.
TEST_F(QuorrelExportsTest, CommandLinePlanGrids)
{
    write(QStringLiteral("survey.csv"), gridSurvey());
    const QByteArray config = R"({"base_output":"grids/g.ers","format":"ERS","cell_size":10,"search_radius":50,
        "selected_channels":["MAG"],"coordinate_reference":"EPSG:28355","input_file":"survey.csv","x_column":"X",
        "y_column":"Y","line_column":"Line"})";
    const QString cfg = write(QStringLiteral("cfg.json"), config);
    // The program is started in another folder, while the grids are expected beside the
    // configuration. That shows the relative paths inside it are taken from its own folder.
    QTemporaryDir elsewhere;
    ProgramRun run = runQuorrel({QStringLiteral("--export-plan-grids"), cfg}, elsewhere.path());
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString() << run.out.toStdString();
    EXPECT_TRUE(run.out.contains(QRegularExpression(QStringLiteral("\\n\\[1/1\\] channel=MAG result=OK "))))
        << run.out.toStdString();
    EXPECT_TRUE(run.out.endsWith(QStringLiteral("\nplan grid export completed\n")));
    GDALAllRegister();
    GDALDatasetH grid = GDALOpen(dir.filePath("grids/g_MAG.ers").toUtf8().constData(), GA_ReadOnly);
    ASSERT_TRUE(grid);
    EXPECT_STREQ(GDALGetDriverShortName(GDALGetDatasetDriver(grid)), "ERS");
    GDALClose(grid);
    // GDAL here cannot read an ERS reference back (no ERS dictionary): the header says it.
    const QByteArray ers = readAll(dir.filePath("grids/g_MAG.ers"));
    EXPECT_TRUE(ers.contains("Datum\t= \"GDA94\"") && ers.contains("Projection\t= \"MGA55\"")) << ers.constData();

    // Writes a variant of the configuration with one key changed and returns its path. A key not
    // yet there is inserted after the opening brace, a null value removes the key with its comma,
    // and any other replaces the text up to the next comma. So a key already there must be
    // followed by a comma, and its value must not contain one: "format":"ERS", becomes
    // "format":"tif",.
    auto edited = [&](const char* key, const char* value) {
        QByteArray json = config;
        const QByteArray marker = QByteArray("\"") + key + "\":";
        const int at = json.indexOf(marker);
        if (at < 0)
            json.insert(1, marker + value + ",");
        else if (!value)
            json.remove(at, json.indexOf(',', at) - at + 1);
        else
            json.replace(at + marker.size(), json.indexOf(',', at) - at - marker.size(), value);
        return write(QStringLiteral("bad_%1.json").arg(QLatin1String(key)), json);
    };
    // A FIFO would hold the program for ever.
    const QString fifo = dir.filePath(QStringLiteral("pipe.json"));
    // A FIFO without a writer blocks a plain open for reading, so the program has to look at the
    // kind of file before it opens it.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const struct {
        QString configPath;
        QString error;
    } refusals[] = {
        {edited("format", "\"tif\""), "Invalid value for 'format': 'TIF'. Supported values: ERS, GRD, NC, NETCDF, GEOSOFT, GEO.\n"},
        {edited("coordinate_reference", nullptr), "Grid export config must include coordinate_reference.\n"},
        {edited("cell_size_x", "null"), "Invalid directional gridding settings.\n"},
        {edited("x_column", "\"Easting\""), "Grid export config refers to a missing X, Y, or Line column.\n"},
        {fifo, "Failed to open " + fifo + ": not a regular file\n"},
    };
    for (const auto& r : refusals) {
        run = runQuorrel({QStringLiteral("--export-plan-grids"), r.configPath}, elsewhere.path());
        EXPECT_EQ(run.exitCode, 1);
        // The error stream ends with a line feed, so its last field is empty and the one before it
        // is the last line. Taking both gives that line with its line feed and skips warnings
        // above it.
        EXPECT_EQ(run.err.section(QLatin1Char('\n'), -2), r.error) << run.err.toStdString();
    }

    // A selected line the data does not hold stops the run before anything is written.
    const QString unknownLine = write(
        QStringLiteral("unknown_line.json"),
        R"({"base_output":"unknown/g.ers","cell_size":10,"search_radius":50,"selected_channels":["MAG"],
            "coordinate_reference":"EPSG:28355","input_file":"survey.csv","x_column":"X","y_column":"Y",
            "line_column":"Line","line_selection_mode":"Selection","selected_lines":["L1","L9"]})");
    // L1 exists and L9 does not. The run names the unknown one and stops; it does not go on with
    // the line it knows.
    run = runQuorrel({QStringLiteral("--export-plan-grids"), unknownLine}, elsewhere.path());
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err.section(QLatin1Char('\n'), -2), "Unknown lines in selected_lines: L9\n") << run.err.toStdString();
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("unknown"))));

    // A file given beside the configuration wins, with a warning.
    const QString other = write(QStringLiteral("other.csv"), gridSurvey());
    // Both files have the same content, so the run succeeds either way; the warning is what tells
    // which of the two was used.
    run = runQuorrel({other, QStringLiteral("--export-plan-grids"), cfg}, elsewhere.path());
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains(QStringLiteral("Warning: input_file %1 differs from the file given; using %2.\n")
                                     .arg(dir.filePath("survey.csv"), other)))
        << run.err.toStdString();
}

// Quorrel killed while it grids: its worker ends with it, and the next start removes the killed
// run's temporary folder. Folders it cannot prove to be a dead run's own stay: a live run's,
// one without a marker, one others may enter, a link.
TEST_F(QuorrelExportsTest, AKilledRunsWorkerEndsWithItAndTheNextStartRemovesItsFolder)
{
    // The program beside a worker that notes its pid and waits.
    const QDir bin(dir.filePath(QStringLiteral("bin")));
    ASSERT_TRUE(bin.mkpath(QStringLiteral(".")));
    ASSERT_TRUE(QFile::copy(QStringLiteral(TESSARON_BINARY_DIR "/bin/quorrel"), bin.filePath(QStringLiteral("quorrel"))));
    const QString workerPid = dir.filePath(QStringLiteral("worker.pid"));
    // The shell writes its process id and then becomes `sleep` through exec, which keeps that id.
    // The test can thus follow the very process the program started, and it lasts two minutes
    // unless something ends it.
    const QString worker =
        write(QStringLiteral("bin/TessaronGmtWorker"), "#!/bin/sh\necho $$ > '" + workerPid.toUtf8() + "'\nexec sleep 120\n");
    ASSERT_EQ(::chmod(QFile::encodeName(worker).constData(), 0755), 0);
    write(QStringLiteral("survey.csv"), gridSurvey());
    const QString cfg = write(QStringLiteral("cfg.json"), R"({"base_output":"grids/g.ers","cell_size":10,
        "search_radius":50,"selected_channels":["MAG"],"coordinate_reference":"EPSG:28355","input_file":"survey.csv",
        "x_column":"X","y_column":"Y","line_column":"Line"})");

    const QDir temp(dir.filePath(QStringLiteral("tmp")));
    ASSERT_TRUE(temp.mkpath(QStringLiteral(".")));
    // The test's own process serves as a live owner. A marker is one line with the process id, its
    // start time and the boot id, so that a process id used again later is not taken for the first
    // owner.
    platform::ProcessIdentity self;
    ASSERT_TRUE(platform::readProcessIdentity(QCoreApplication::applicationPid(), &self));
    const QByteArray live = QByteArray::number(self.pid) + ' ' + QByteArray::number(self.startTime) + ' '
                            + self.bootId.toLatin1() + '\n';
    // The process id is alive but the start time does not match, so this marker describes an owner
    // that is gone.
    const QByteArray dead = QByteArray::number(self.pid) + " 1 " + self.bootId.toLatin1() + '\n';
    // Makes one folder of the set. The marker is written before the mode is set, and an empty one
    // leaves the folder without a marker.
    const auto folder = [&](const QString& name, mode_t mode, const QByteArray& marker) {
        EXPECT_TRUE(temp.mkpath(name));
        if (!marker.isEmpty())
            write(QStringLiteral("tmp/%1/.run-owner").arg(name), marker);
        EXPECT_EQ(::chmod(QFile::encodeName(temp.filePath(name)).constData(), mode), 0);
    };
    folder(QStringLiteral("Quorrel-run-live"), 0700, live);
    folder(QStringLiteral("Quorrel-run-unmarked"), 0700, {});
    folder(QStringLiteral("Quorrel-run-open"), 0755, dead);
    // This folder looks removable by its marker and mode, but is reached through a link whose name
    // fits the pattern. Following the link would delete a folder outside the program's own.
    folder(QStringLiteral("elsewhere"), 0700, dead);
    ASSERT_TRUE(QFile::link(temp.filePath(QStringLiteral("elsewhere")), temp.filePath(QStringLiteral("Quorrel-run-link"))));

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("HOME"), dir.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("TMPDIR"), temp.path());
    QProcess gridding;
    gridding.setProcessEnvironment(env);
    gridding.setWorkingDirectory(dir.path());
    gridding.start(bin.filePath(QStringLiteral("quorrel")), {QStringLiteral("--export-plan-grids"), cfg});
    // The closing line feed shows that the whole number has been written; the file exists earlier,
    // when the shell has just opened it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return readAll(workerPid).endsWith('\n'); }, 30000))
        << gridding.readAllStandardError().toStdString();
    const qint64 pid = readAll(workerPid).trimmed().toLongLong();
    ASSERT_GT(pid, 0);
    // Ends the worker when the test leaves early, so that it does not go on sleeping after a
    // failure.
    const auto killWorker = qScopeGuard([pid] { ::kill(pid_t(pid), SIGKILL); });
    const QStringList before = temp.entryList({QStringLiteral("Quorrel-run-*")}, QDir::Dirs | QDir::NoDotAndDotDot);
    ASSERT_EQ(before.size(), 5) << before.join(' ').toStdString();  // the run's own beside the four

    gridding.kill();
    ASSERT_TRUE(gridding.waitForFinished(30000));
    platform::ProcessIdentity running;
    // The identity can no longer be read once the process is gone. The wait allows for the time
    // between the program's death and the worker's.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !platform::readProcessIdentity(pid, &running); }, 30000));

    // The next start (any command) clears the dead run's folder and leaves its own none.
    QProcess next;
    next.setProcessEnvironment(env);
    next.setWorkingDirectory(dir.path());
    // A plain CSV export: the clearing belongs to the start of the program and not to the grid
    // command.
    next.start(bin.filePath(QStringLiteral("quorrel")),
               {dir.filePath(QStringLiteral("survey.csv")), QStringLiteral("--export-csv"), dir.filePath("copy")});
    ASSERT_TRUE(next.waitForFinished(60000));
    EXPECT_EQ(next.exitCode(), 0) << next.readAllStandardError().toStdString();
    // The link is among the folders listed, and System keeps it in the list even if its target
    // were gone. The fifth folder, the killed run's, must be missing, and so must any made by this
    // second run.
    EXPECT_EQ(temp.entryList({QStringLiteral("Quorrel-run-*")}, QDir::Dirs | QDir::NoDotAndDotDot | QDir::System),
              (QStringList{"Quorrel-run-link", "Quorrel-run-live", "Quorrel-run-open", "Quorrel-run-unmarked"}));
    EXPECT_TRUE(QFileInfo::exists(temp.filePath(QStringLiteral("elsewhere/.run-owner"))));
}

// A FIFO in place of a run folder's marker is passed over, never opened for a read that would
// wait for a writer: every start would hang on it.
TEST_F(QuorrelExportsTest, AFifoMarkerInARunFolderDoesNotHoldUpTheStart)
{
    // Everything but the marker fits a run folder, the name and the 0700 mode, so the start gets
    // as far as looking at the marker itself.
    const QDir temp(dir.filePath(QStringLiteral("tmp")));
    ASSERT_TRUE(temp.mkpath(QStringLiteral("Quorrel-run-fifo")));
    ASSERT_EQ(::chmod(QFile::encodeName(temp.filePath(QStringLiteral("Quorrel-run-fifo"))).constData(), 0700), 0);
    const QString fifo = temp.filePath(QStringLiteral("Quorrel-run-fifo/.run-owner"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);

    QProcess run;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("HOME"), dir.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("TMPDIR"), temp.path());
    run.setProcessEnvironment(env);
    run.setWorkingDirectory(dir.path());
    run.start(QStringLiteral(TESSARON_BINARY_DIR "/bin/quorrel"), {input, QStringLiteral("--export-csv"), dir.filePath("copy")});
    // A program that opened the FIFO for reading would still be waiting when the time is up, so
    // the hang shows here as a failed wait.
    ASSERT_TRUE(run.waitForFinished(60000)) << "quorrel did not end: it waits on the FIFO";
    EXPECT_EQ(run.exitCode(), 0) << run.readAllStandardError().toStdString();
    EXPECT_TRUE(QFileInfo::exists(dir.filePath("copy.csv")));
    struct stat st {};
    // lstat reads the entry without opening it, so the test does not block on the FIFO either.
    EXPECT_EQ(::lstat(QFile::encodeName(fifo).constData(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

// A drawing GDAL cannot read is refused with GDAL's reason, without the driver's source file
// and line that GDAL puts before it.
TEST_F(QuorrelExportsTest, AnUnreadableDrawingIsRefusedWithGdalsReasonAlone)
{
    // Both drawings stop in the middle of a section. `line` is where GDAL says it gave up: for the
    // first, 10, one past its nine lines; for the second, the ninth and last.
    const struct {
        const char* name;
        QByteArray text;
        int line;
    } drawings[] = {{"tables", "0\nSECTION\n2\nTABLES\n0\nTABLE\n2\nLAYER\n0\n", 10},
                    {"header", "0\nSECTION\n2\nHEADER\n9\n$ACADVER\n1\nAC1015\n9\n", 9}};
    for (const auto& d : drawings) {
        SCOPED_TRACE(d.name);
        const QString dxf = write(QLatin1String(d.name) + QLatin1String(".dxf"), d.text);
        const ProgramRun run = runQuorrel({dxf, QStringLiteral("--export-csv"), QStringLiteral("drawing")}, dir.path());
        EXPECT_EQ(run.exitCode, 1) << run.err.toStdString();
        EXPECT_TRUE(run.err.endsWith(QStringLiteral("Unable to open vector file: error at line %1 of %2\n").arg(d.line).arg(dxf)))
            << run.err.toStdString();
        // GDAL's own message carries the name of a driver source file, so ".cpp" in the output
        // would mean that the prefix was passed on.
        EXPECT_FALSE(run.err.contains(QLatin1String(".cpp"))) << run.err.toStdString();
    }
}

// Samples a raster into a new column and follows the result through the headers, the cells and the
// status bar. It then samples again, and last tries a missing grid and a missing role. The window
// is headless and the file question goes to a hook.
TEST_F(QuorrelExportsTest, SampleGridAddsAColumn)
{
    auto window = loadedWindow();
    window->setRoleColumn(QuorrelWindow::XRole, 1);
    window->setRoleColumn(QuorrelWindow::YRole, 2);
    QAction* sample = menuAction(*window, QStringLiteral("Sample grid..."));
    ASSERT_TRUE(sample && sample->isEnabled());

    // 7/3 has no short decimal form, so the cell that reads it shows how many digits the sampled
    // column keeps.
    const QString grid = writeMagGrid(dir, 7.0 / 3.0);

    QStringList asked;
    window->setOpenFileHook([&](const QString& title, const QString& folder, const QString& filters) {
        asked = {title, folder, filters};
        return grid;
    });
    sample->trigger();
    EXPECT_EQ(asked, (QStringList{"Select grid to sample", dir.path(),
                                  "Grid files (*.ers *.grd);;ER Mapper grid (*.ers);;Geosoft grid (*.grd);;All files (*)"}));
    // The table has MAG: the new column is mag_2.
    EXPECT_EQ(window->headers(), (QStringList{"Line", "X", "Y", "MAG", "mag_2"}));
    // Of the six rows, the two at X 500000 lie west of the raster's edge at 500005 and count as
    // outside; the other four each fall into a cell. Nothing is invalid, since the bad MAG values
    // play no part in placing a row.
    const QString sampled =
        QStringLiteral("Sampled grid 'mag.tif' into column 'mag_2' (4 matched, 0 invalid XY, 2 outside grid).");
    EXPECT_EQ(window->statusBar()->currentMessage(), sampled);
    // It stays while the plots catch up with the new column, and the bar has room to show it.
    window->show();
    QTest::qWait(1000);
    EXPECT_EQ(window->statusBar()->currentMessage(), sampled);
    testsupport::saveScreenshot(window->statusBar(), QStringLiteral("quorrel-sample-grid-status"));
    // A row outside the grid gets an empty cell and not a no-data number.
    EXPECT_EQ(window->rows().at(0), (QStringList{"L1", "500000", "7000000", "1.5", ""}));
    EXPECT_EQ(window->rows().at(1).last(), QStringLiteral("4"));
    // 2.33333333333333 is 7/3 to 15 significant digits.
    EXPECT_EQ(window->rows().at(4), (QStringList{"L2", "500010", "7000010", "5", "2.33333333333333"}));
    EXPECT_EQ(window->rows().at(5).last(), QStringLiteral("2"));
    // The same grid again: mag_2 is taken by now, so the next free number is used and the earlier
    // column stays.
    sample->trigger();
    EXPECT_EQ(window->headers().last(), QStringLiteral("mag_3"));
    EXPECT_EQ(readAll(input), kSixRows);  // the file is not touched

    // Refusals.
    messages.clear();
    window->setOpenFileHook([&](const QString&, const QString&, const QString&) { return dir.filePath("none.ers"); });
    sample->trigger();
    EXPECT_EQ(messages, QStringList{QStringLiteral("Sample grid: Cannot open raster grid: %1").arg(dir.filePath("none.ers"))});
    window->setRoleColumn(QuorrelWindow::XRole, -1);
    messages.clear();
    sample->trigger();
    EXPECT_EQ(messages, QStringList{QStringLiteral("Sample grid: Assign X and Y columns in the local dataset before sampling.")});
}

// The user's road: the menu bar's Processing menu, its entry and the file dialog, each by the mouse
// or the keyboard; the result stays in the bar while the window settles after the dialog.
TEST_F(QuorrelExportsTest, SampleGridResultShowsAfterTheMenuAndTheFileDialog)
{
    auto window = std::make_unique<QuorrelWindow>(nullptr, false);
    window->resize(1320, 860);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    // Opens the file as a user would, with the load going on in the background, so the test has to
    // wait before it sets the roles.
    ASSERT_TRUE(window->openPath(input, false));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window->loadInFlight(); }, 20000));
    window->setRoleColumn(QuorrelWindow::XRole, 1);
    window->setRoleColumn(QuorrelWindow::YRole, 2);
    const QString grid = writeMagGrid(dir);

    QString caption;
    // Chooses the file in the real dialog and confirms with Return in its name field. The field is
    // found by the object name Qt's own file dialog gives it, so this works with that dialog and
    // not with a native one.
    testsupport::onModals([&](QWidget* modal) {
        auto* files = qobject_cast<QFileDialog*>(modal);
        if (!files)
            return false;
        caption = files->windowTitle();
        testsupport::chooseFile(files, grid);
        QTest::keyClick(files->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")), Qt::Key_Return);
        return true;
    });
    QMenuBar* bar = window->menuBar();
    QAction* processing = nullptr;
    for (QAction* action : bar->actions())
        if (action->text() == QLatin1String("Processing"))
            processing = action;
    ASSERT_TRUE(processing);
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(processing).center());
    // The menu opens through the event loop, so the popup is waited for and then taken as the menu
    // to work in.
    ASSERT_TRUE(QTest::qWaitFor([] { return qobject_cast<QMenu*>(QApplication::activePopupWidget()) != nullptr; }, 20000));
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    QAction* sample = nullptr;
    for (QAction* action : menu->actions())
        if (action->text() == QLatin1String("Sample grid..."))
            sample = action;
    ASSERT_TRUE(sample && sample->isEnabled());
    // Moving there first makes the entry the active one, as it is under a real pointer, before the
    // click.
    QTest::mouseMove(menu, menu->actionGeometry(sample).center());
    // The click runs the whole command, with the file dialog and the sampling inside it, so the
    // column is there when it returns.
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(sample).center());
    testsupport::disarmModalSteps();
    EXPECT_EQ(caption, QStringLiteral("Select grid to sample"));
    ASSERT_EQ(window->headers().last(), QStringLiteral("mag_2"));

    const QString sampled =
        QStringLiteral("Sampled grid 'mag.tif' into column 'mag_2' (4 matched, 0 invalid XY, 2 outside grid).");
    // The plots rebuild for the new column and the bar's own widgets refresh; the result stays.
    for (int turn = 0; turn < 20; ++turn)
        QCoreApplication::processEvents();
    EXPECT_EQ(window->statusBar()->currentMessage(), sampled);
    // Shown whole left of the bar's label.
    auto* shown = window->statusBar()->findChild<QLabel*>(QStringLiteral("StatusMessageLabel"));
    auto* label = window->statusBar()->findChild<QLabel*>(QStringLiteral("QuorrelTabStatusLabel"));
    ASSERT_TRUE(shown && label);
    EXPECT_EQ(shown->text(), sampled);
    // The label holds the full text even when it has too little room, so its width is compared
    // with the width of the text in its font. The next check makes sure that it does not run under
    // its neighbour.
    EXPECT_GE(shown->contentsRect().width(), shown->fontMetrics().horizontalAdvance(sampled));
    EXPECT_LE(shown->geometry().right(), label->geometry().left());
    testsupport::saveScreenshot(window->statusBar(), QStringLiteral("quorrel-sample-grid-menu-status"));
}

// A shown window on a table of `rows` rows, X and Y assigned; its messages go to `messages`.
std::unique_ptr<QuorrelWindow> shownWindowOn(const QString& path, QStringList& messages)
{
    // Waits until the load and the parsing are both over, since the roles and the commands need
    // the finished table. The hook keeps a reference to `messages`, which must live longer than
    // the window.
    auto window = std::make_unique<QuorrelWindow>(nullptr, false);
    window->setMessageHook([&messages](const QString& title, const QString& text) { messages.append(title + ": " + text); });
    window->resize(1320, 860);
    window->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    EXPECT_TRUE(window->openPath(path, false));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !window->loadInFlight() && !window->isParsing(); }, 20000));
    window->setRoleColumn(QuorrelWindow::XRole, 1);
    window->setRoleColumn(QuorrelWindow::YRole, 2);
    return window;
}

QByteArray manyRows(int count)
{
    QByteArray csv = "Line,X,Y,MAG\n";
    for (int i = 0; i < count; ++i)
        csv += QStringLiteral("L%1,%2,%3,%4\n").arg(i / 1000).arg(500000 + (i % 1000) * 10).arg(7000000 + (i / 1000) * 100).arg(i).toUtf8();
    return csv;
}

// One run of a table command on a worker held by `gate`: once its progress dialog is up, the GUI
// thread keeps turning (a timer of its own ticks), a click on the menu bar and on the table
// changes nothing, and then `whileUp` runs (it may cancel) before the worker is let go. True when
// the dialog was seen with the title.
bool runBehindProgress(QuorrelWindow& window, QAction* command, const std::shared_ptr<QSemaphore>& gate,
                       const QString& title, std::function<void(QProgressDialog*)> whileUp = {})
{
    // Counts how often the GUI thread gets back to its event loop. If the work ran on that thread,
    // the timer would stand still.
    int ticks = 0;
    QTimer probe;
    probe.setInterval(5);
    QObject::connect(&probe, &QTimer::timeout, [&ticks] { ++ticks; });
    probe.start();
    bool seen = false;
    testsupport::onModals([&](QWidget* modal) {
        auto* progress = qobject_cast<QProgressDialog*>(modal);
        if (!progress)
            return false;
        // At least five ticks of 5 ms are wanted as proof. Returning false leaves the handler
        // armed, so it looks again later while the worker is still held.
        if (ticks < 5)  // the GUI thread turns while the worker holds
            return false;
        seen = progress->windowTitle() == title;
        testsupport::saveScreenshot(progress, QStringLiteral("quorrel-progress-%1").arg(title.toLower().replace(QLatin1Char(' '), QLatin1Char('-'))));
        // Clicks as the window system brings them, so the modal dialog gets its say.
        QMenuBar* bar = window.menuBar();
        const QPoint onMenu = bar->mapTo(&window, bar->actionGeometry(bar->actions().first()).center());
        QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, onMenu);
        if (auto* table = window.findChild<QTableView*>())
            QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, table->viewport()->mapTo(&window, QPoint(20, 20)));
        // No menu opened, so the modal dialog kept the click from the window behind it.
        EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
        if (whileUp)
            whileUp(progress);
        // One release lets one worker go. It comes after `whileUp`, so a cancel made there is in
        // place before the work starts.
        gate->release();
        return true;
    });
    command->trigger();
    testsupport::disarmModalSteps();
    return seen;
}

// File > Save to file... writes on a worker behind a progress dialog: the window turns meanwhile,
// the result shows when it ends and stays there; Cancel leaves the earlier file and no part file.
TEST_F(QuorrelExportsTest, SaveToFileRunsBehindAProgressDialogThatCancels)
{
    input = write(QStringLiteral("many.csv"), manyRows(20000));
    auto window = shownWindowOn(input, messages);
    const QString answer = dir.filePath(QStringLiteral("saved.csv"));
    window->setSaveFileHook([&](const QString&, const QString&, const QString&, QString*) { return answer; });
    auto gate = std::make_shared<QSemaphore>(0);
    window->setTextFileTaskGate([gate] { gate->acquire(); });
    QAction* save = menuAction(*window, QStringLiteral("Save to file..."));
    ASSERT_TRUE(save);

    // The first run is left to finish. The helper returns true only when the dialog was seen with
    // the expected title.
    ASSERT_TRUE(runBehindProgress(*window, save, gate, QStringLiteral("Save to file")));
    const QString saved = QStringLiteral("Saved CSV to %1").arg(answer);
    EXPECT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
    // Several turns of the event loop give later updates the chance to overwrite the message,
    // which is what the next checks rule out.
    for (int turn = 0; turn < 20; ++turn)
        QCoreApplication::processEvents();
    EXPECT_EQ(window->statusBar()->currentMessage(), saved);
    auto* shown = window->statusBar()->findChild<QLabel*>(QStringLiteral("StatusMessageLabel"));
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->text(), saved);
    // The DATA tab's label beside it keeps the load's message: no selection has replaced it.
    auto* label = window->statusBar()->findChild<QLabel*>(QStringLiteral("QuorrelTabStatusLabel"));
    ASSERT_TRUE(label);
    EXPECT_TRUE(label->text().startsWith(QStringLiteral("Loaded %1 [").arg(input))) << label->text().toStdString();
    testsupport::saveScreenshot(window->statusBar(), QStringLiteral("quorrel-saved-csv-status"));
    // The generated rows hold no blanks, quotes or no-data values, so the saved file must equal
    // the input byte for byte.
    EXPECT_EQ(readAll(answer), readAll(input));
    const QByteArray before = readAll(answer);

    // Cancelled while the worker holds: nothing published, the status bar says so.
    window->setRoleColumn(QuorrelWindow::YRole, 3);
    ASSERT_TRUE(runBehindProgress(*window, save, gate, QStringLiteral("Save to file"),
                                  [](QProgressDialog* progress) {
                                      EXPECT_TRUE(testsupport::keyClickWhenActive(progress, Qt::Key_Escape));
                                  }));
    EXPECT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
    EXPECT_EQ(window->statusBar()->currentMessage(), QStringLiteral("Save cancelled; nothing was written."));
    EXPECT_EQ(readAll(answer), before);
    // The unfinished file is written under a hidden name that starts like the target, and a
    // cancelled save has to remove it.
    EXPECT_EQ(QDir(dir.path()).entryList({QStringLiteral(".saved*")}, QDir::AllEntries | QDir::Hidden), QStringList());
}

// Processing > Sample grid... opens the grid and samples every row on a worker behind a progress
// dialog; the table changes once, when the whole new column is made, and the result stays shown.
TEST_F(QuorrelExportsTest, SampleGridRunsBehindAProgressDialogThatCancels)
{
    input = write(QStringLiteral("many.csv"), manyRows(20000));
    auto window = shownWindowOn(input, messages);
    const QString grid = writeMagGrid(dir);
    window->setOpenFileHook([&](const QString&, const QString&, const QString&) { return grid; });
    auto gate = std::make_shared<QSemaphore>(0);
    window->setTextFileTaskGate([gate] { gate->acquire(); });
    QAction* sample = menuAction(*window, QStringLiteral("Sample grid..."));
    ASSERT_TRUE(sample);
    // The columns before any sampling. They are compared while the dialog is up as well as after
    // it, to show that the table does not change halfway.
    const QStringList names = window->headers();

    // Cancelled: the table stays as it was.
    ASSERT_TRUE(runBehindProgress(*window, sample, gate, QStringLiteral("Sample grid"), [&](QProgressDialog* progress) {
        EXPECT_EQ(window->headers(), names);
        EXPECT_TRUE(testsupport::keyClickWhenActive(progress, Qt::Key_Escape));
    }));
    EXPECT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
    EXPECT_EQ(window->statusBar()->currentMessage(), QStringLiteral("Sampling cancelled; the table is unchanged."));
    EXPECT_EQ(window->headers(), names);

    ASSERT_TRUE(runBehindProgress(*window, sample, gate, QStringLiteral("Sample grid"),
                                  [&](QProgressDialog*) { EXPECT_EQ(window->headers(), names); }));
    EXPECT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
    // mag_2, not mag_3: the cancelled run did not use up the name.
    ASSERT_EQ(window->headers(), names + QStringList{QStringLiteral("mag_2")});
    // Row 1 lies at 500010 east and 7000000 north, in the lower row of the raster, and reads 4.
    // Rows 2 and 3 are the other two matches, in the cells holding 5 and 6; the next line is 100 m
    // further north and outside.
    EXPECT_EQ(window->rows().at(1).last(), QStringLiteral("4"));
    EXPECT_EQ(window->rows().at(19999).last(), QString());
    const QString sampled =
        QStringLiteral("Sampled grid 'mag.tif' into column 'mag_2' (3 matched, 0 invalid XY, 19997 outside grid).");
    // The plots rebuild for the new column and the bar's own widgets refresh; the result stays.
    for (int turn = 0; turn < 20; ++turn)
        QCoreApplication::processEvents();
    EXPECT_EQ(window->statusBar()->currentMessage(), sampled);
    auto* shown = window->statusBar()->findChild<QLabel*>(QStringLiteral("StatusMessageLabel"));
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->text(), sampled);
    testsupport::saveScreenshot(window.get(), QStringLiteral("quorrel-sample-grid-after-progress"));

    // The same click now opens the menu; moving over its entries and closing it leaves the result.
    QMenuBar* bar = window->menuBar();
    // The same click as the one made while the dialog was up. That it opens a menu now proves that
    // it was aimed at the right place then.
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {},
                      bar->mapTo(window.get(), bar->actionGeometry(bar->actions().first()).center()));
    ASSERT_TRUE(QTest::qWaitFor([] { return qobject_cast<QMenu*>(QApplication::activePopupWidget()) != nullptr; }, 5000));
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    // Passing over menu entries makes Qt send status tips to the window, which could clear or
    // replace the message in the bar.
    for (QAction* entry : menu->actions())
        if (!entry->isSeparator() && entry->isVisible())
            QTest::mouseMove(menu, menu->actionGeometry(entry).center());
    QTest::keyClick(menu, Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([] { return QApplication::activePopupWidget() == nullptr; }, 5000));
    EXPECT_EQ(window->statusBar()->currentMessage(), sampled);
}

// A second vertical derivative sampled into a survey: values like 5.32486556039657e-05 show whole in
// the table, never wrapped at the decimal point with the exponent cut off.
TEST_F(QuorrelExportsTest, SampledSmallNumbersShowWholeInTheTable)
{
    // A small survey from the generator, with four lines of 150 stations, so that the table has
    // many rows of realistic coordinates to sample at.
    surveygen::Options options;
    options.lines = 4;
    options.stations = 150;
    options.components = 1;
    options.gates = 20;
    options.writeGdf2 = false;
    options.outputDirectory = dir.filePath(QStringLiteral("gen"));
    const surveygen::Outcome generated = surveygen::generateSurvey(options);
    ASSERT_TRUE(generated.ok) << generated.error.toStdString();
    auto window = std::make_unique<QuorrelWindow>(nullptr, false);
    window->setMessageHook([this](const QString& title, const QString& text) { messages.append(title + ": " + text); });
    window->resize(1320, 860);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    ASSERT_TRUE(window->openPath(dir.filePath(QStringLiteral("gen/survey.csv")), false));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window->loadInFlight() && !window->isParsing(); }, 20000));
    // The columns are looked up by name because the generator decides their order.
    const int east = int(window->headers().indexOf(QStringLiteral("Easting")));
    const int north = int(window->headers().indexOf(QStringLiteral("Northing")));
    ASSERT_GE(east, 0);
    ASSERT_GE(north, 0);
    window->setRoleColumn(QuorrelWindow::XRole, east);
    window->setRoleColumn(QuorrelWindow::YRole, north);

    // A 2VD grid over the survey: small values of both signs, in 1/s^2-like units.
    double minX = 1e300, maxX = -1e300, minY = 1e300, maxY = -1e300;
    // Takes the survey's limits from the table's own cells, so the grid made below fits what is
    // really sampled.
    for (qsizetype r = 0; r < window->rows().size(); ++r) {
        minX = std::min(minX, window->rows().cell(r, east).toDouble());
        maxX = std::max(maxX, window->rows().cell(r, east).toDouble());
        minY = std::min(minY, window->rows().cell(r, north).toDouble());
        maxY = std::max(maxY, window->rows().cell(r, north).toDouble());
    }
    // 62 cells span the survey and one more lies on each side, 64 in all. The raster starts one
    // cell before the smallest X and above the largest Y, so each station falls inside it and gets
    // a value.
    constexpr int kCells = 64;
    const double cellX = (maxX - minX) / (kCells - 2);
    const double cellY = (maxY - minY) / (kCells - 2);
    std::vector<double> values(kCells * kCells);
    for (int i = 0; i < kCells * kCells; ++i)
        values[std::size_t(i)] = 5.32486556039657e-05 * std::sin(0.37 * (i % kCells)) * std::cos(0.23 * (i / kCells));
    GDALAllRegister();
    const QString grid = dir.filePath(QStringLiteral("survey_2vd.tif"));
    GDALDatasetH ds = GDALCreate(GDALGetDriverByName("GTiff"), grid.toUtf8().constData(), kCells, kCells, 1, GDT_Float64, nullptr);
    double transform[6] = {minX - cellX, cellX, 0, maxY + cellY, 0, -cellY};
    GDALSetGeoTransform(ds, transform);
    ASSERT_EQ(GDALRasterIO(GDALGetRasterBand(ds, 1), GF_Write, 0, 0, kCells, kCells, values.data(), kCells, kCells,
                           GDT_Float64, 0, 0),
              CE_None);
    GDALClose(ds);

    window->setOpenFileHook([&](const QString&, const QString&, const QString&) { return grid; });
    QAction* sample = menuAction(*window, QStringLiteral("Sample grid..."));
    ASSERT_TRUE(sample && sample->isEnabled());
    sample->trigger();
    EXPECT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
    const int added = int(window->headers().size()) - 1;
    ASSERT_EQ(window->headers().at(added), QStringLiteral("survey_2vd"));

    auto* table = window->findChild<QTableView*>(QStringLiteral("quorrelDataTable"));
    ASSERT_TRUE(table);
    // The text is measured in the table's own font. An item view keeps the style's focus margin
    // plus one pixel on each side, so twice that is not available for the text.
    const QFontMetrics metrics(table->font());
    const int margins = 2 * (table->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, table) + 1);
    // Each number fits its column on one line, every row's (the widths follow a measurement on a worker).
    const auto whole = [&](int column) {
        // Looks at each row and not just the visible ones, because the longest number may stand
        // anywhere in the column.
        for (qsizetype r = 0; r < window->rows().size(); ++r) {
            const QString text = table->model()->index(int(r), column).data().toString();
            if (metrics.horizontalAdvance(text) > table->columnWidth(column) - margins)
                return false;
        }
        return true;
    };
    EXPECT_TRUE(QTest::qWaitFor([&] { return whole(added) && whole(east) && whole(north); }, 20000))
        << table->columnWidth(added) << " px for " << table->model()->index(0, added).data().toString().toStdString();
    EXPECT_FALSE(table->wordWrap());
    // Makes sure that the column really holds numbers written with an exponent. Without one the
    // width check would pass and prove nothing.
    bool exponent = false;
    for (qsizetype r = 0; r < window->rows().size(); ++r)
        exponent = exponent || window->rows().cell(r, added).contains(QLatin1String("e-0"));
    EXPECT_TRUE(exponent);
    table->scrollTo(table->model()->index(0, added));
    testsupport::saveScreenshot(window.get(), QStringLiteral("quorrel-sampled-2vd-table"));
}

// Samples the same six cells from two formats and expects equal columns. The formats give the
// position differently, one by a cell's centre and the other by the raster's corner, so a mistake
// of half a cell in either would move points into a neighbouring cell.
TEST_F(QuorrelExportsTest, SampleGridGivesAGeosoftGridTheValuesOfTheSameCellsInAnotherFormat)
{
    // Points off the cell centres, one within half a cell of the first centre's south-west.
    input = write(QStringLiteral("near.csv"), "Line,X,Y\n"
                                              "L1,499996,7000004\n"
                                              "L1,500014,7000014\n"
                                              "L1,500024,6999996\n"
                                              "L1,500006,7000004\n");
    auto window = loadedWindow();
    window->setRoleColumn(QuorrelWindow::XRole, 1);
    window->setRoleColumn(QuorrelWindow::YRole, 2);
    QAction* sample = menuAction(*window, QStringLiteral("Sample grid..."));
    ASSERT_TRUE(sample);

    // 3 x 2 cells of 10 m centred on 500000..500020 east and 7000000 / 7000010 north.
    GeosoftRaster raster;
    // The origin is the centre of the south-west cell, so the cells reach 5 m further out on each
    // side: 499995 to 500025 east and 6999995 to 7000015 north.
    raster.columns = 3;
    raster.rows = 2;
    raster.originX = 500000;
    raster.originY = 7000000;
    raster.cellSizeX = 10;
    raster.cellSizeY = 10;
    raster.values = {1, 2, 3, 4, 5, 6};  // top row first
    QString error;
    const QString geosoft = dir.filePath(QStringLiteral("cells.grd"));
    ASSERT_TRUE(writeGeosoftGrid(geosoft, raster, &error)) << error.toStdString();
    GDALAllRegister();
    const QString tiff = dir.filePath(QStringLiteral("cells.tif"));
    GDALDatasetH ds = GDALCreate(GDALGetDriverByName("GTiff"), tiff.toUtf8().constData(), 3, 2, 1, GDT_Float32, nullptr);
    // The same area given by its north-west corner, half a cell outside the first centre: 500000 -
    // 5 and 7000010 + 5.
    double transform[6] = {499995, 10, 0, 7000015, 0, -10};
    GDALSetGeoTransform(ds, transform);
    float values[6] = {1, 2, 3, 4, 5, 6};
    ASSERT_EQ(GDALRasterIO(GDALGetRasterBand(ds, 1), GF_Write, 0, 0, 3, 2, values, 3, 2, GDT_Float32, 0, 0), CE_None);
    GDALClose(ds);

    // The GeoTIFF goes first and makes the column "cells"; the second grid has the same base name,
    // so its column is "cells_2".
    for (const QString& grid : {tiff, geosoft}) {
        window->setOpenFileHook([grid](const QString&, const QString&, const QString&) { return grid; });
        sample->trigger();
    }
    ASSERT_EQ(window->headers(), (QStringList{"Line", "X", "Y", "cells", "cells_2"}));
    // The first point, (499996, 7000004), lies in column 0 of the lower row and reads 4; the
    // second, (500014, 7000014), in column 1 of the upper row and reads 2. The third and fourth
    // fall in the lower row, in columns 2 and 1, and read 6 and 5.
    const QStringList expected{"4", "2", "6", "5"};
    for (int row = 0; row < 4; ++row) {
        EXPECT_EQ(window->rows().at(row).at(3), expected.at(row)) << "GeoTIFF, row " << row;
        EXPECT_EQ(window->rows().at(row).at(4), expected.at(row)) << "Geosoft, row " << row;
    }
}

// Answers the next modal dialog when it shows: `act` gets it.
void whenModal(std::function<void(QWidget*)> act)
{
    // Looks for an active modal widget every 10 ms and calls `act` once with the first it finds.
    // Arm it before the call that opens the dialog: that call blocks, and the timer fires inside
    // the dialog's own event loop. It knows nothing of which dialog it gets, so the caller must be
    // sure of what comes up next.
    auto poll = std::make_shared<std::function<void()>>();
    *poll = [poll, act] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            act(modal);
            return;
        }
        QTimer::singleShot(10, *poll);
    };
    QTimer::singleShot(10, *poll);
}

// Numbers the lines by the distance between neighbouring stations and writes the result into the
// existing Line column. It goes through the real dialog and the real replace question, and also
// covers X and Y set to one column, a bad coordinate and a cancel.
TEST_F(QuorrelExportsTest, LineFieldFromXySeparation)
{
    // A shown-capable window: the dialog and the question are the real ones.
    QuorrelWindow window(nullptr, false);
    window.setMessageHook([this](const QString& title, const QString& text) { messages.append(title + ": " + text); });
    QString error;
    // The first header has a trailing blank and other capitals, the third row has a text for X,
    // and the fourth is one cell short.
    input = write(QStringLiteral("lines.csv"), "LINE ,X,Y,v\n"
                                              "a,0,0,1\n"
                                              "a,10,0,2\n"
                                              "b,x,0,3\n"
                                              "b,20,0\n"
                                              "b,100,0,5\n"
                                              "c,110,0,6\n");
    ASSERT_TRUE(window.loadPathBlocking(input, false, &error, true)) << error.toStdString();
    window.setRoleColumn(QuorrelWindow::XRole, 1);
    // Both roles on one column, which the command turns down before it opens its dialog.
    window.setRoleColumn(QuorrelWindow::YRole, 1);
    QAction* action = menuAction(window, QStringLiteral("Add line field from X/Y separation..."));
    ASSERT_TRUE(action && action->isEnabled());
    action->trigger();
    EXPECT_EQ(messages, QStringList{"Add line field from X/Y separation: Assign separate X and Y columns in the data table."});
    window.setRoleColumn(QuorrelWindow::YRole, 2);

    QStringList seen;
    whenModal([&](QWidget* dialog) {
        testsupport::saveScreenshot(dialog, QStringLiteral("quorrel-line-field-dialog"));
        for (QLabel* label : dialog->findChildren<QLabel*>())
            seen << label->text();
        dialog->findChild<QDoubleSpinBox*>()->setValue(15);
        QList<QSpinBox*> spins = dialog->findChildren<QSpinBox*>();
        spins.at(0)->setValue(-5);
        // Armed before OK is clicked, because that click stays inside the question until it is
        // answered. The question is up before the first look after 10 ms, so the handler gets it
        // and not the dialog again.
        whenModal([&](QWidget* question) {
            seen << question->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"))->text();
            testsupport::clickButton(static_cast<QMessageBox*>(question), QMessageBox::Yes);
        });
        dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
    });
    action->trigger();
    EXPECT_TRUE(seen.contains(QStringLiteral("X/Y separation (coordinate units):")));
    EXPECT_TRUE(seen.contains(QStringLiteral("Replace the values in the existing 'LINE' field?")));
    EXPECT_EQ(window.headers(), (QStringList{"Line", "X", "Y", "v"}));
    QStringList labels;
    for (qsizetype r = 0; r < window.rows().size(); ++r)
        labels << window.rows().cell(r, 0);
    // With a separation of 15, X goes 0, 10, 20 in steps of 10 and stays on line -5; the row with
    // the text is blank and skipped in measuring. From 20 to 100 is 80, more than 15, so the next
    // number begins, 5, which the last row at 110 keeps.
    EXPECT_EQ(labels, (QStringList{"-5", "-5", "", "-5", "5", "5"}));
    EXPECT_EQ(window.roleColumns().at(QuorrelWindow::LineRole), 0);
    EXPECT_EQ(window.statusBar()->currentMessage(),
              QStringLiteral("Line field updated: 2 lines, 1 rows without valid X/Y. Use File > Save to file to keep it."));
    EXPECT_EQ(readAll(input).left(5), QByteArray("LINE "));  // memory only; names load trimmed

    // A second column called line blocks the command.
    window.setRoleColumn(QuorrelWindow::XRole, 2);
    window.setRoleColumn(QuorrelWindow::YRole, 3);
    messages.clear();
    // Turns the dialog down, after which the headers must be as they were.
    whenModal([](QWidget* dialog) { static_cast<QDialog*>(dialog)->reject(); });
    action->trigger();  // cancelled at the dialog: no change
    EXPECT_EQ(window.headers(), (QStringList{"Line", "X", "Y", "v"}));
}

// Works out the pseudo-section columns for rows with known answers: currents before, behind and
// overlapping the potentials, a decimal comma, a text and a short row. Then it repeats the command
// to see the new names step on.
TEST_F(QuorrelExportsTest, IpToolsAppendPseudoSectionColumns)
{
    input = write(QStringLiteral("ip.csv"), "C1,C2,P1,P2,n\n"
                                           "0,10,20,30,a\n"
                                           "40,50,0,10,b\n"
                                           "0,20,10,30,c\n"
                                           "\"12,5\",22.5,32.5,42.5,d\n"
                                           "x,10,20,30,e\n"
                                           "5,5,7\n");
    auto window = loadedWindow();
    QAction* action = menuAction(*window, QStringLiteral("IP Tools..."));
    ASSERT_TRUE(action && action->isEnabled());
    // A remembered field name. The other three have no saved choice, so the dialog has to find
    // them by their headers.
    QSettings().setValue(QStringLiteral("Quorrel/ipTools/p2Field"), QStringLiteral("P2"));
    action->trigger();
    auto* dialog = window->findChild<QDialog*>(QStringLiteral("quorrelIpToolsDialog"));
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->width(), 520);
    const QList<QComboBox*> combos = dialog->findChildren<QComboBox*>();
    ASSERT_EQ(combos.size(), 4);
    QStringList chosen;
    for (QComboBox* combo : combos)
        chosen << combo->currentText();
    EXPECT_EQ(chosen, (QStringList{"C1", "C2", "P1", "P2"}));
    testsupport::saveScreenshot(dialog, QStringLiteral("quorrel-ip-tools-dialog"));
    dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Apply)->click();

    // The table already has a column "n", and names are compared without regard to case, so the
    // new one becomes N_2.
    EXPECT_EQ(window->headers(), (QStringList{"C1", "C2", "P1", "P2", "n", "PltPt", "N_2", "PseudoDepth", "Sense"}));
    // The plot point is midway between the centres of the two pairs: (5 + 25) / 2 = 15. The gap
    // from 10 to 20 is 10, one pair length, so N is 1, and the depth is half the gap, 5.
    EXPECT_EQ(window->rows().at(0).mid(5), (QStringList{"15", "1", "5", "C<P"}));
    EXPECT_EQ(window->rows().at(1).mid(5), (QStringList{"25", "3", "15", "C>P"}));
    // The pairs 0 to 20 and 10 to 30 overlap by 10, so the gap counts as -10: divided by the
    // length of 20 it gives -0.5, and halved -5. The row is still calculated and is marked Ovr.
    EXPECT_EQ(window->rows().at(2).mid(5), (QStringList{"15", "-0.5", "-5", "Ovr"}));
    // "12,5" is read as 12.5, so the centres are 17.5 and 37.5 and the plot point is 27.5.
    EXPECT_EQ(window->rows().at(3).mid(5), (QStringList{"27.5", "1", "5", "C<P"}));
    EXPECT_EQ(window->rows().at(4).mid(5), (QStringList{"", "", "", ""}));
    // The short row is filled up with blanks to the table's width and, lacking a P2, gets no
    // results.
    EXPECT_EQ(window->rows().at(5), (QStringList{"5", "5", "7", "", "", "", "", "", ""}));
    EXPECT_EQ(window->statusBar()->currentMessage(),
              QStringLiteral("IP Tools: appended PltPt, N_2, PseudoDepth, Sense using C1=C1, C2=C2, P1=P1, P2=P2 "
                             "(4 calculated, 1 overlap, 2 invalid)."));
    // The choice is saved when it is applied, so the dialog can offer it next time.
    EXPECT_EQ(QSettings().value(QStringLiteral("Quorrel/ipTools/c1Field")).toString(), QStringLiteral("C1"));

    // Again: a second set beside the first.
    window->applyIpTools(0, 1, 2, 3, {"C1", "C2", "P1", "P2"});
    // The new columns start at index 9, after the five loaded and the four added before. Each name
    // takes its own next free number, so N goes to 3 while the others go to 2.
    EXPECT_EQ(window->headers().mid(9), (QStringList{"PltPt_2", "N_3", "PseudoDepth_2", "Sense_2"}));
    messages.clear();
    // Column 99 does not exist. The call reports that and does not index past the end of a row.
    window->applyIpTools(0, 1, 2, 99, {});
    EXPECT_EQ(messages, QStringList{"IP Tools: Selected fields are not valid for the current dataset."});
}

// Checks the statistics of a small table whose numbers can be worked out by hand, then the same
// tab and the array channels on a real survey file.
TEST_F(QuorrelExportsTest, StatsTabAndArrayCellPlots)
{
    input = write(QStringLiteral("stats.csv"), "Name,V\n"
                                               "a,1\n"
                                               "b,-99999\n"
                                               "c,2\n"
                                               "d,-99999\n"
                                               "e,4\n"
                                               "f,-99999\n"
                                               "g,text\n");
    auto window = loadedWindow();
    auto* tabs = window->findChild<QTabWidget*>();
    auto* stats = window->findChild<QTableWidget*>(QStringLiteral("quorrelStatsTable"));
    ASSERT_TRUE(tabs && stats);
    // The tab is found by its label, so its position does not matter, and it is shown before its
    // table is read.
    for (int i = 0; i < tabs->count(); ++i) {
        if (tabs->tabText(i) == QLatin1String("STATS"))
            tabs->setCurrentIndex(i);
    }
    ASSERT_EQ(stats->rowCount(), 2);
    auto row = [&](int r) {
        QStringList texts;
        for (int c = 0; c < stats->columnCount(); ++c)
            texts << stats->item(r, c)->text();
        return texts;
    };
    EXPECT_EQ(row(0), (QStringList{"Name", "0", "-", "-", "-", "0", "7"}));
    // V has three numbers, 1, 2 and 4, with a mean of 7/3 shown to six digits, then three no-data
    // cells and one text. Name has seven texts and no numbers, so its lowest, highest and mean are
    // dashes.
    EXPECT_EQ(row(1), (QStringList{"V", "3", "1", "4", "2.33333", "3", "1"}));
    // A new column while the tab shows: the table follows.
    window->applyIpTools(1, 1, 1, 1, {});
    // The command appends four columns to the two there were, and each column has its row.
    EXPECT_EQ(stats->rowCount(), 6);

    // The survey with its array channels: the STATS tab, then the DATA tab in Plot mode.
    QuorrelWindow survey(nullptr, false);
    survey.resize(1320, 860);
    survey.show();
    QString error;
    const QString mugrave = QStringLiteral(TESSARON_TEST_DATA_DIR "/gdf2/Mugrave_WB_MGA52.dat");
    ASSERT_TRUE(survey.loadPathBlocking(mugrave, false, &error, true))
        << error.toStdString();
    auto* surveyTabs = survey.findChild<QTabWidget*>();
    for (int i = 0; i < surveyTabs->count(); ++i) {
        if (surveyTabs->tabText(i) == QLatin1String("STATS"))
            surveyTabs->setCurrentIndex(i);
    }
    EXPECT_EQ(survey.findChild<QTableWidget*>(QStringLiteral("quorrelStatsTable"))->rowCount(), survey.headers().size());
    testsupport::saveScreenshot(&survey, QStringLiteral("quorrel-stats-tab"));
    for (int i = 0; i < surveyTabs->count(); ++i) {
        if (surveyTabs->tabText(i) == QLatin1String("DATA"))
            surveyTabs->setCurrentIndex(i);
    }
    auto* view = survey.findChild<QTableView*>(QStringLiteral("quorrelDataTable"));
    // The view shows a proxy model, while the array values are known to the model behind it, so
    // the test goes through sourceModel to reach them.
    const auto* proxy = qobject_cast<const QAbstractProxyModel*>(view->model());
    const auto* model = qobject_cast<const quorrel::QuorrelGridModelImpl*>(proxy->sourceModel());
    // Finds the first member of the array however its index is written: Con, Con1, Con_1 and
    // Con[1] all match, while a name such as Con_10 does not.
    const int con = int(survey.headers().indexOf(QRegularExpression(QStringLiteral("^Con(\\[?_?1\\]?)?$"))));
    ASSERT_GE(con, 0) << survey.headers().join(',').toStdString();
    QList<double> values;
    ASSERT_TRUE(model->arrayValuesForCell(0, con, &values));
    // The cell of the first member gives the whole array of 30 values, which is what the plot is
    // drawn from. The column after it belongs to the same array and answers false.
    EXPECT_EQ(values.size(), 30);
    EXPECT_FALSE(model->arrayValuesForCell(0, con + 1, &values));  // members draw nothing of their own
    view->resizeColumnsToContents();
    testsupport::saveScreenshot(&survey, QStringLiteral("quorrel-data-plot-mode-arrays"));
}

}  // namespace
