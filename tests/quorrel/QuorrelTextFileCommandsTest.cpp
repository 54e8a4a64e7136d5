/*
 * Drives Quorrel's clipping and coordinate transformation commands through the real window: files
 * are written to a temporary folder, loaded, given X and Y columns, and the command is triggered
 * from its menu. The commands open modal dialogs, so a ModalScript with its steps in order has to
 * exist before trigger() is called; its timer answers the dialogs while the command is still
 * running. Messages sent to the window's hook gather in the fixture's list, which load() needs to
 * be empty. Results are checked in the report texts, in the bytes on disk and by loading outputs
 * again. JobGate holds a job for tests that act in mid run.
 */
#include "quorrel/widgets/QuorrelWindow.h"

#include "../grid/ClipFixtures.h"
#include "common/FakeDatasetReader.h"
#include "common/ActiveWindowKeys.h"
#include "common/ModalSteps.h"
#include "common/Screenshot.h"
#include "grid/widgets/PolygonClipDialog.h"
#include "processing/TextRecords.h"
#include "ui/common/EpsgCatalog.h"
#include "ui/common/widgets/EpsgSelectorWidget.h"
#include "common/MessageBoxButtons.h"
#include "datareaders/Gdf2Header.h"
#include "import/DataRecordLayout.h"
#include "import/Gdf2ImportStream.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QSpinBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QSemaphore>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <gdal.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

using quorrel::QuorrelWindow;

namespace {

// File dialogs, message boxes and progress dialogs are QDialogs too, so a step for a plain QDialog
// needs this object name to take the right one.
const QString kCrsDialog = QStringLiteral("quorrelTransformCoordinatesDialog");
const QString kMugraveDir = QStringLiteral(TESSARON_TEST_DATA_DIR "/gdf2");
const QString kRecordTypesDir = QStringLiteral(TESSARON_TEST_DATA_DIR "/gdf2/record-types");

// The data rows of a GDF2 file as the importer reads them.
QList<QStringList> importedRows(const QString& data, const QString& definitionPath)
{
    // The definition is read first because the layout of the data records is derived from it.
    // Without a data record type the list comes back empty, which the callers notice by its size.
    gdf2::Definition definition;
    gdf2::readHeader(definition, definitionPath);
    const std::optional<qirdata::DataRecordLayout> layout = qirdata::dataRecordType(definition);
    if (!layout)
        return {};
    QList<QStringList> rows;
    const qirdata::Gdf2StreamResult result = qirdata::streamGdf2Rows(
        definition, *layout, data,
        [&](const QStringList& tokens, int) {
            rows.append(tokens);
            return true;
        },
        [] { return true; });
    // A stream that ends early is recorded as a failure, yet the rows read so far are still
    // returned, so the caller's own checks run as well.
    EXPECT_EQ(result.end, qirdata::Gdf2StreamResult::End::Completed) << result.error.toStdString();
    return rows;
}

// Answers the modal widgets that come up, in order: each step takes the active modal widget
// and returns true when it dealt with it.
class ModalScript {
public:
    using Step = std::function<bool(QWidget*)>;
    // The script must be built before the command is triggered: the command blocks in the dialogs'
    // event loops, and the timer fires inside those loops. Steps that write to a test's variables
    // hold references or pointers to them, so these variables must outlive the script.
    explicit ModalScript(QList<Step> steps)
        : m_steps(std::move(steps))
    {
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            QWidget* modal = QApplication::activeModalWidget();
            // A step that returns false is tried again at the next tick, 10 ms later, so it can
            // wait for a dialog to appear or to change its text. The index moves on only after the
            // step has returned true. Once the steps are used up, further modal widgets are left
            // alone.
            if (modal && m_next < m_steps.size() && m_steps[m_next](modal))
                ++m_next;
        });
        m_timer.start(10);
    }
    // Checked after trigger(): false means that an expected dialog never came or was never in the
    // state its step waits for.
    bool done() const { return m_next == m_steps.size(); }

private:
    QList<Step> m_steps;
    qsizetype m_next = 0;
    // Declared last, so it is destroyed first and cannot fire into a step list that is already
    // gone. The connection ends with it too.
    QTimer m_timer;
};

// Builds a step for a modal widget of type T, or of a class derived from it. An empty object name
// accepts any name.
template <typename T, typename Action>
ModalScript::Step on(Action action, const QString& objectName = {})
{
    return [action, objectName](QWidget* widget) {
        T* typed = qobject_cast<T*>(widget);
        // A widget of another kind, one not shown yet or one with another name is turned down
        // without running the action, so the script keeps waiting for the right one.
        if (!typed || !typed->isVisible() || (!objectName.isEmpty() && typed->objectName() != objectName))
            return false;
        action(typed);
        return true;
    };
}

// Gives the clipping dialog the polygon source and the output folder and runs it; its input label
// goes to *label when asked, and a picture is taken when named.
// The preview's top rows go to *preview as "name: from" when asked.
ModalScript::Step runClipDialog(const QString& polygons, const QString& out, QString* label = nullptr,
                                const QString& picture = {}, QStringList* preview = nullptr)
{
    // Captured by value because the step runs long after this function has returned. For label and
    // preview that copies only the pointers, so the strings they point to must still exist when
    // the dialog comes up.
    return on<ui::PolygonClipDialog>([=](ui::PolygonClipDialog* dialog) {
        if (label)
            *label = dialog->findChild<QLabel*>(QStringLiteral("polygonClipInputLabel"))->text();
        dialog->findChild<QLineEdit*>(QStringLiteral("polygonClipPolygonEdit"))->setText(polygons);
        dialog->findChild<QLineEdit*>(QStringLiteral("polygonClipOutputFolderEdit"))->setText(out);
        // Built after both paths are in place, because the preview rows are read from the tree
        // straight afterwards.
        dialog->buildClipPlan();
        if (preview) {
            auto* tree = dialog->findChild<QTreeWidget*>(QStringLiteral("polygonClipPreviewTree"));
            for (int i = 0; i < tree->topLevelItemCount(); ++i)
                *preview << tree->topLevelItem(i)->text(0) + ": " + tree->topLevelItem(i)->text(1);
        }
        if (!picture.isEmpty())
            testsupport::saveScreenshot(dialog, picture);
        // The click comes last, since it starts the run: label, preview and picture all show the
        // dialog as it stood before.
        dialog->findChild<QPushButton*>(QStringLiteral("polygonClipProcessButton"))->click();
    });
}

// Finds an action by the exact texts of its top menu and itself. Submenus are not searched, and
// nullptr is the answer when nothing matches; trigger() turns that into a failure.
QAction* menuAction(QuorrelWindow& window, const QString& menu, const QString& text)
{
    for (QAction* top : window.menuBar()->actions()) {
        if (top->text() != menu || !top->menu())
            continue;
        for (QAction* action : top->menu()->actions()) {
            if (action->text() == text)
                return action;
        }
    }
    return nullptr;
}

class QuorrelTextFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // GDAL's drivers have to be registered before the fixtures write their GeoPackage files.
        GDALAllRegister();
        // Sends the standard paths to test locations, away from the user's own files.
        QStandardPaths::setTestModeEnabled(true);
        QCoreApplication::setOrganizationName(QStringLiteral("Vantrel"));
        QCoreApplication::setApplicationName(QStringLiteral("Quorrel"));
        // Cleared after the names are set, since they choose the store, and before the window is
        // built, so that the window begins without values from an earlier run.
        QSettings().clear();
        window = std::make_unique<QuorrelWindow>();
        // Keeps each message as "title: text" in the order they come, so a test can compare a
        // whole list at once.
        window->setMessageHook([this](const QString& title, const QString& text) { messages << title + ": " + text; });
        window->resize(1100, 760);
        window->show();
    }

    void load(const QString& path)
    {
        ASSERT_TRUE(window->openPath(path, false));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !window->loadInFlight(); }, 20000));
        // A message left from an earlier command would fail this check, so tests clear the list
        // before they load the next file. A failed ASSERT here ends load() only; the calling test
        // goes on.
        ASSERT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
    }

    // A copy of the Mugrave survey with comment records, its DFN and its description beside it.
    QString mugraveCopy()
    {
        const QString data = dir.filePath(QStringLiteral("Mugrave_WB_MGA52.dat"));
        clipfixtures::writeBytes(data, "COMM first comment\r\n"
                                           + clipfixtures::fileBytes(kMugraveDir + "/Mugrave_WB_MGA52.dat")
                                           + "COMM last comment\r\n");
        QFile::copy(kMugraveDir + "/Mugrave_WB_MGA52.dfn", dir.filePath(QStringLiteral("Mugrave_WB_MGA52.dfn")));
        clipfixtures::writeBytes(dir.filePath(QStringLiteral("Mugrave_WB_MGA52.des")), "description\n");
        return data;
    }

    // Runs the command in place. Tests look at script.done() and at the messages right after this
    // call, so they count on the dialogs being over by then. A missing or disabled action is a
    // failure.
    void trigger(const QString& menu, const QString& text)
    {
        QAction* action = menuAction(*window, menu, text);
        ASSERT_NE(action, nullptr);
        ASSERT_TRUE(action->isEnabled());
        action->trigger();
    }

    // The first member, and so the last destroyed: the window goes before the folder that holds
    // its files.
    QTemporaryDir dir;
    std::unique_ptr<QuorrelWindow> window;
    QStringList messages;
};

// Blocks the whole-file job until released, so tests see the window while it runs.
struct JobGate {
    // Starts without permits, so the first acquire blocks. The gate function holds its own
    // reference to the semaphore, which therefore stays valid even if this JobGate is destroyed
    // first.
    std::shared_ptr<QSemaphore> semaphore = std::make_shared<QSemaphore>(0);
    void install(QuorrelWindow& window)
    {
        // To be installed before the command is triggered. The gated job must not run on the GUI
        // thread: release() is called from a ModalScript step, and that needs the event loop to
        // keep turning.
        window.setTextFileTaskGate([s = semaphore] { s->acquire(); });
    }
    // Ten permits instead of one, so further passes through the gate do not block either.
    void release() { semaphore->release(10); }
};

using QuorrelClipTest = QuorrelTextFileTest;
using QuorrelTransformTest = QuorrelTextFileTest;

TEST_F(QuorrelClipTest, RefusesSourcesThatAreNoTextDataFileOnDisk)
{
    // Data pasted from the clipboard has no file on disk.
    QGuiApplication::clipboard()->setText(QStringLiteral("id,x,y\n1,500000,6000000\n"));
    ASSERT_TRUE(window->loadFromClipboard());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window->loadInFlight(); }, 20000));
    // Both columns are set so that the refusals below are about the source and not about missing
    // columns.
    window->setRoleColumn(QuorrelWindow::XRole, 1);
    window->setRoleColumn(QuorrelWindow::YRole, 2);
    trigger(QStringLiteral("Export"), QStringLiteral("Clipping..."));
    trigger(QStringLiteral("Processing"), QStringLiteral("Transform coordinates..."));
    EXPECT_EQ(messages, (QStringList{"Clip to Polygons: Open a data file from disk before clipping to polygons.",
                                     "Transform coordinates: Open a text data file from disk first."}));
    // load() fails when messages are waiting, so the list is emptied after each comparison.
    messages.clear();

    const QString vector = dir.filePath(QStringLiteral("points.gpkg"));
    clipfixtures::writeGpkg(vector, {{"p", {"POINT(1 2)", "POINT(3 4)"}}});
    load(vector);
    trigger(QStringLiteral("Export"), QStringLiteral("Clipping..."));
    trigger(QStringLiteral("Processing"), QStringLiteral("Transform coordinates..."));
    EXPECT_EQ(messages, (QStringList{"Clip to Polygons: Polygon clipping supports text data files (CSV, DAT/DFN, etc.); "
                                     "Geosoft GDB databases and GIS vector files are not supported.",
                                     "Transform coordinates: Open a text data file from disk first."}));
    messages.clear();

    // A Geosoft database, read through a stand-in reader.
    auto reader = std::make_shared<testsupport::FakeDatasetReader>();
    reader->addChannel(QStringLiteral("X"), 1);
    reader->addChannel(QStringLiteral("Y"), 1);
    auto& line = reader->addLine(QStringLiteral("L10"));
    line.values.insert(QStringLiteral("X"), {1.0, 2.0});
    line.values.insert(QStringLiteral("Y"), {3.0, 4.0});
    // Each call hands out a new copy of the prepared reader, so the original stays as filled in
    // however often the window asks. The factory must be in place before the .gdb file is loaded.
    window->setGeosoftReaderFactory([reader]() -> std::unique_ptr<datareaders::DatasetReader> {
        return std::make_unique<testsupport::FakeDatasetReader>(*reader);
    });
    const QString gdb = dir.filePath(QStringLiteral("survey.gdb"));
    // The file has to exist under this name, but its content is only a placeholder; the channels
    // and the line were set on the reader above.
    clipfixtures::writeBytes(gdb, "database");
    load(gdb);
    window->setRoleColumn(QuorrelWindow::XRole, 1);
    window->setRoleColumn(QuorrelWindow::YRole, 2);
    trigger(QStringLiteral("Export"), QStringLiteral("Clipping..."));
    trigger(QStringLiteral("Processing"), QStringLiteral("Transform coordinates..."));
    EXPECT_EQ(messages, (QStringList{"Clip to Polygons: Polygon clipping supports text data files (CSV, DAT/DFN, etc.); "
                                     "Geosoft GDB databases and GIS vector files are not supported.",
                                     "Transform coordinates: Coordinate transformation export to a new Geosoft GDB is "
                                     "not implemented yet."}));
    messages.clear();

    const QString csv = dir.filePath(QStringLiteral("points.csv"));
    clipfixtures::writeBytes(csv, "id,x,y\n1,2,3\n");
    load(csv);
    // Two kinds of bad columns: X unset for clipping, then X and Y both on column 1 for the
    // transformation.
    window->setRoleColumn(QuorrelWindow::XRole, -1);
    trigger(QStringLiteral("Export"), QStringLiteral("Clipping..."));
    window->setRoleColumn(QuorrelWindow::XRole, 1);
    window->setRoleColumn(QuorrelWindow::YRole, 1);
    trigger(QStringLiteral("Processing"), QStringLiteral("Transform coordinates..."));
    EXPECT_EQ(messages, (QStringList{"Clip to Polygons: Set X and Y columns before clipping to polygons.",
                                     "Transform coordinates: Set distinct X and Y columns first."}));

    // The header row counts only when the header selector says "Header: Yes".
    window->setRoleColumn(QuorrelWindow::YRole, 2);
    // The selector has no name to look for here, so it is recognised by its first entry.
    QComboBox* header = nullptr;
    for (QComboBox* combo : window->findChildren<QComboBox*>()) {
        if (combo->itemText(0) == QLatin1String("Header: Auto"))
            header = combo;
    }
    ASSERT_TRUE(header);
    QSpinBox* row = nullptr;  // the spin box beside the header selector
    for (QSpinBox* spin : header->parentWidget()->findChildren<QSpinBox*>()) {
        // The first spin box with a maximum of 100 under the selector's parent is taken for the
        // header row.
        if (!row && spin->maximum() == 100)
            row = spin;
    }
    ASSERT_TRUE(row);
    // Row 4 differs from the 1 expected for "Header: Auto" and "Header: No", so a request that
    // took the spin box value regardless of the selector would show.
    row->setValue(4);
    for (const auto& [choice, expected] : {std::pair{"Header: Auto", 1}, {"Header: No", 1}, {"Header: Yes", 4}}) {
        header->setCurrentText(QLatin1String(choice));
        processing::CoordinateTextRequest request;
        ASSERT_TRUE(window->configureTextFileRequest(request, nullptr));
        EXPECT_EQ(request.layout.headerRow, expected) << choice;
        EXPECT_EQ(request.inputPath, csv);
    }
}

TEST_F(QuorrelClipTest, ClipsMugraveByTwoPolygonFilesAndReportsEachFile)
{
    const QString data = mugraveCopy();
    load(data);
    // Columns 5 and 6 are Easting and NORTH, as the dialog's label confirms further down.
    window->setRoleColumn(QuorrelWindow::XRole, 5);
    window->setRoleColumn(QuorrelWindow::YRole, 6);
    const QString polygons = dir.filePath(QStringLiteral("polygons"));
    QDir().mkpath(polygons);
    clipfixtures::writeGpkg(polygons + "/west.gpkg", {{"w", {"POLYGON((799000 7029000,801000 7029000,801000 7030000,"
                                                             "799000 7030000,799000 7029000))"}}});
    // The second ring cuts a hole into the east square. No record lies in it: the expected output
    // below keeps each record with an easting above 900000.
    clipfixtures::writeGpkg(polygons + "/east.gpkg",
                            {{"e", {"POLYGON((947000 7034000,949000 7034000,949000 7036000,947000 7036000,947000 7034000),"
                                    "(947500 7035000,947600 7035000,947600 7035100,947500 7035000))"}}});
    const QString out = dir.filePath(QStringLiteral("out"));
    QString label;
    QString report;
    ModalScript script({runClipDialog(polygons, out, &label, QStringLiteral("quorrel-clip-dialog")),
                        on<QMessageBox>([&](QMessageBox* box) {
                            report = box->text();
                            testsupport::saveScreenshot(box, QStringLiteral("quorrel-clip-report"));
                            testsupport::clickButton(box, QMessageBox::Ok);
                        })});
    trigger(QStringLiteral("Export"), QStringLiteral("Clipping..."));
    EXPECT_TRUE(script.done());
    EXPECT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
    EXPECT_EQ(label, QStringLiteral("%1   (X: Easting, Y: NORTH)\nSidecars: Mugrave_WB_MGA52.des, Mugrave_WB_MGA52.dfn")
                         .arg(QDir::toNativeSeparators(data)));
    // Only the beginning and the end of the report are compared. The counts fit together: 16
    // inside and 22 outside make the 38 valid points for the east file, and the west file has the
    // same numbers the other way round.
    EXPECT_TRUE(report.startsWith(QStringLiteral("Clipping completed.\nValid points: 38\nInvalid/missing coordinates: 0\n")))
        << report.toStdString();
    EXPECT_TRUE(report.endsWith(QStringLiteral("\neast.gpkg: 16 inside, 22 outside\nwest.gpkg: 22 inside, 16 outside")))
        << report.toStdString();

    // Comment records go to every output; data records byte for byte; sidecars under the output's name.
    const QList<QByteArray> source = clipfixtures::fileBytes(data).split('\n');
    // The expected file is built from the source bytes. Characters 63 to 74 of a data record hold
    // the easting, and a carriage return stays on its line because only line feeds are split off.
    // The empty piece after the last line feed reads as 0 and is left out.
    QByteArray east;
    for (const QByteArray& line : source) {
        if (line.startsWith("COMM") || line.mid(63, 12).trimmed().toDouble() > 900000)
            east += line + (line.isEmpty() ? "" : "\n");
    }
    EXPECT_EQ(clipfixtures::fileBytes(out + "/east_Mugrave_WB_MGA52.dat"), east);
    EXPECT_EQ(clipfixtures::fileBytes(out + "/west_Mugrave_WB_MGA52.dfn"),
              clipfixtures::fileBytes(dir.filePath(QStringLiteral("Mugrave_WB_MGA52.dfn"))));
    EXPECT_EQ(clipfixtures::fileBytes(out + "/east_Mugrave_WB_MGA52.des"), QByteArray("description\n"));
}

// The clipped copies take the input's definition, header and projection along, never another data
// file of the same survey under a clipped name: the report names what stays behind.
TEST_F(QuorrelClipTest, AnotherDataFileOfTheSurveyIsNotCopiedAsAClippedOne)
{
    const QString survey = dir.filePath(QStringLiteral("survey.csv"));
    clipfixtures::writeBytes(survey, "id,x,y\n1,500,500\n2,1500,500\n3,600,400\n");
    const QByteArray gdf = "     1     500.0     500.0\n     2    1500.0     500.0\n     3     600.0     400.0\n";
    // Shares the base name with the loaded CSV file and holds the same three records, but it is a
    // data file itself and not a companion of the CSV.
    clipfixtures::writeBytes(dir.filePath(QStringLiteral("survey.dat")), gdf);
    clipfixtures::writeBytes(dir.filePath(QStringLiteral("survey.DFN")), "DEFN ST=RECD,RT=;id:I6;x:F10.1;y:F10.1;END DEFN\n");
    clipfixtures::writeBytes(dir.filePath(QStringLiteral("survey.prj")), "PROJCS[\"local\"]\n");
    const QByteArray metadata = "Survey: Mugrave\nContractor: example\nSystem: TEM\n";
    clipfixtures::writeBytes(dir.filePath(QStringLiteral("survey.met")), metadata);
    clipfixtures::writeBytes(dir.filePath(QStringLiteral("survey.txt.bak")), "an older copy\n");
    load(survey);
    window->setRoleColumn(QuorrelWindow::XRole, 1);
    window->setRoleColumn(QuorrelWindow::YRole, 2);
    const QString polygons = dir.filePath(QStringLiteral("polygons"));
    QDir().mkpath(polygons);
    // The square from 0 to 1000 holds records 1 (500, 500) and 3 (600, 400). Record 2 has x = 1500
    // and falls outside, which gives the "2 inside, 1 outside" of the report.
    clipfixtures::writeGpkg(polygons + "/poly.gpkg", {{"p", {"POLYGON((0 0,1000 0,1000 1000,0 1000,0 0))"}}});
    const QString out = dir.filePath(QStringLiteral("out"));
    QString label;
    QString report;
    QStringList preview;
    ModalScript script({runClipDialog(polygons, out, &label, QStringLiteral("quorrel-clip-preview-leaves-out-data-files"),
                                      &preview),
                        on<QMessageBox>([&](QMessageBox* box) {
                            report = box->text();
                            testsupport::clickButton(box, QMessageBox::Ok);
                        })});
    trigger(QStringLiteral("Export"), QStringLiteral("Clipping..."));
    EXPECT_TRUE(script.done());
    EXPECT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
    // Companion files are listed by name; the .dat and .bak files must not appear among them.
    EXPECT_TRUE(label.endsWith(QStringLiteral("\nSidecars: survey.DFN, survey.met, survey.prj"))) << label.toStdString();
    // The preview says before Process what the report says after.
    EXPECT_EQ(preview.mid(preview.size() - 2), (QStringList{"survey.dat: not copied, as a data file of its own",
                                                            "survey.txt.bak: not copied, as a data file of its own"}))
        << preview.join('\n').toStdString();
    EXPECT_TRUE(report.startsWith(QStringLiteral("Clipping completed.\nValid points: 3\n"))) << report.toStdString();
    EXPECT_TRUE(report.endsWith(QStringLiteral("\npoly.gpkg: 2 inside, 1 outside\n"
                                               "Not copied, as data files of their own: survey.dat, survey.txt.bak")))
        << report.toStdString();
    EXPECT_EQ(clipfixtures::fileBytes(out + "/poly_survey.csv"), "id,x,y\n1,500,500\n3,600,400\n");
    EXPECT_EQ(clipfixtures::fileBytes(out + "/poly_survey.prj"), "PROJCS[\"local\"]\n");
    EXPECT_EQ(clipfixtures::fileBytes(out + "/poly_survey.met"), metadata);  // the survey's metadata goes along
    // The extension keeps the capitals of the source file.
    EXPECT_TRUE(QFileInfo::exists(out + "/poly_survey.DFN"));
    EXPECT_FALSE(QFileInfo::exists(out + "/poly_survey.dat"));
    EXPECT_FALSE(QFileInfo::exists(out + "/poly_survey.txt.bak"));
    // The data file that stays behind must also be left unchanged in its own folder.
    EXPECT_EQ(clipfixtures::fileBytes(dir.filePath(QStringLiteral("survey.dat"))), gdf);
}

TEST_F(QuorrelClipTest, CancellingReportsTheRunLogAsWritten)
{
    load(mugraveCopy());
    window->setRoleColumn(QuorrelWindow::XRole, 5);
    window->setRoleColumn(QuorrelWindow::YRole, 6);
    const QString polygon = dir.filePath(QStringLiteral("west.gpkg"));
    clipfixtures::writeGpkg(polygon, {{"w", {"POLYGON((799000 7029000,801000 7029000,801000 7030000,799000 7029000))"}}});
    const QString out = dir.filePath(QStringLiteral("out"));
    // Without the gate the job could finish before the progress dialog has been looked at and
    // cancelled.
    JobGate gate;
    gate.install(*window);
    ModalScript script({runClipDialog(polygon, out),
                        [&](QWidget* widget) {
                            // The 100 ms tick turns "Loading polygons..." into the clipping state.
                            auto* progress = qobject_cast<QProgressDialog*>(widget);
                            // Returns false while the first label is still showing, so the script
                            // asks again at each tick until the clipping state is reached.
                            if (!progress || progress->labelText() != QLatin1String("Clipping original file from disk..."))
                                return false;
                            testsupport::saveScreenshot(progress, QStringLiteral("quorrel-clip-progress"));
                            EXPECT_TRUE(testsupport::keyClickWhenActive(progress, Qt::Key_Escape));  // as the Cancel button
                            EXPECT_EQ(progress->labelText(), QStringLiteral("Cancelling; discarding staged outputs..."));
                            // After Escape the dialog has to stay open with its new text until the
                            // job has really stopped.
                            EXPECT_TRUE(progress->isVisible());
                            testsupport::saveScreenshot(progress, QStringLiteral("quorrel-clip-cancelling"));
                            // Released only after the checks: the job is still blocked until here,
                            // so the cancelling state cannot pass by unseen.
                            gate.release();
                            return true;
                        }});
    trigger(QStringLiteral("Export"), QStringLiteral("Clipping..."));
    EXPECT_TRUE(script.done());
    // A cancelled run reports through the message hook. The script therefore has no step for a
    // message box.
    ASSERT_EQ(messages.size(), 1);
    const QStringList logs = QDir(out).entryList(QDir::Files);
    // The log is the only file in the output folder, so no clipped file was left there.
    ASSERT_EQ(logs.size(), 1);
    EXPECT_TRUE(logs.first().startsWith(QStringLiteral("clip_log_")));
    EXPECT_TRUE(messages.first().startsWith(QStringLiteral("Clip to Polygons: Clipping cancelled.\n")));
    EXPECT_TRUE(messages.first().endsWith(QStringLiteral("\n\nFiles already written:\n%1").arg(QDir(out).filePath(logs.first()))))
        << messages.first().toStdString();
}

// The transformed file read back through the GDF reader: every column in its place, whatever line
// the source definition's END DEFN stands on.
TEST_F(QuorrelTransformTest, TransformsMugraveIntoTheNextZoneWithADefinitionThatReadsBack)
{
    const QByteArray real = clipfixtures::fileBytes(kMugraveDir + "/Mugrave_WB_MGA52.dfn");
    // The cases below are cut from this ending, so a definition that closes differently must stop
    // the test here.
    ASSERT_TRUE(real.endsWith("layer;END DEFN\n"));
    // Takes off ";END DEFN" with its line feed and puts the line feed back, which leaves the field
    // lines without an end mark.
    const QByteArray fields = real.chopped(int(qstrlen(";END DEFN\n"))) + "\n";
    QByteArray unnumbered;  // CRLF, no line numbers, the comment type last, END DEFN alone
    QByteArray comment;
    for (QByteArray line : fields.split('\n')) {
        if (line.isEmpty())
            continue;
        // Drops the line number: "DEFN 3 ST=RECD,RT=;x:F10.1" becomes "DEFN ST=RECD,RT=;x:F10.1".
        // The text after DEFN is trimmed before the part from "ST=" on is taken.
        line = "DEFN " + line.mid(4).trimmed().mid(line.mid(4).trimmed().indexOf("ST="));
        // The comment type is held back and added after the loop, so that the data record's fields
        // are not the last lines of the definition.
        if (line.contains("RT=COMM"))
            comment = line;
        else
            unnumbered += line + "\r\n";
    }
    unnumbered += comment + "\r\nEND DEFN\r\n";
    const struct {
        const char* name;
        QByteArray definition;
        QByteArray declared;  // the definition's end as written
    } cases[] = {
        {"the survey's own definition: END DEFN on the last field's line", real,
         "layer\nDEFN 17 ST=RECD,RT=; EAST_28353:F24.3:NULL=-99999\n"
         "DEFN 18 ST=RECD,RT=; NORTH_28353:F24.3:NULL=-99999;END DEFN\n"},
        {"END DEFN on a DEFN line of its own", fields + "DEFN 17 ST=RECD,RT=;END DEFN\n",
         "layer\nDEFN 17 ST=RECD,RT=; EAST_28353:F24.3:NULL=-99999\n"
         "DEFN 18 ST=RECD,RT=; NORTH_28353:F24.3:NULL=-99999\nDEFN 19 ST=RECD,RT=;END DEFN\n"},
        {"unnumbered CRLF lines, another record type last, END DEFN alone", unnumbered,
         "layer\r\nDEFN ST=RECD,RT=; EAST_28353:F24.3:NULL=-99999\r\n"
         "DEFN ST=RECD,RT=; NORTH_28353:F24.3:NULL=-99999\r\n" + comment + "\r\nEND DEFN\r\n"},
    };
    const QString data = mugraveCopy();
    const QString definitionPath = dir.filePath(QStringLiteral("Mugrave_WB_MGA52.dfn"));
    const QString output = dir.filePath(QStringLiteral("moved.dat"));
    bool first = true;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The three names are used again in each round. Removing them makes sure that what is
        // checked later was written in this round.
        for (const QString& name : {definitionPath, output, dir.filePath(QStringLiteral("moved.dfn"))})
            QFile::remove(name);
        clipfixtures::writeBytes(definitionPath, c.definition);
        load(data);
        window->setRoleColumn(QuorrelWindow::XRole, 5);
        window->setRoleColumn(QuorrelWindow::YRole, 6);
        const QStringList headers = window->headers();
        // The first and the last of the 38 records, copied now because loading the output replaces
        // the window's rows.
        const QList<QStringList> source{window->rows().at(0), window->rows().at(37)};
        QString proposed;
        QString report;
        ModalScript script(
            {on<QDialog>([&](QDialog* dialog) {
                 dialog->findChild<ui::EpsgSelectorWidget*>(QStringLiteral("quorrelTransformCurrentCrs"))->setValue("EPSG:28352");
                 dialog->findChild<ui::EpsgSelectorWidget*>(QStringLiteral("quorrelTransformNewCrs"))->setValue("EPSG:28353");
                 if (first)
                     testsupport::saveScreenshot(dialog, QStringLiteral("quorrel-transform-dialog"));
                 dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
             }, kCrsDialog),
             on<QFileDialog>([&](QFileDialog* files) {
                 // Read before another file is chosen, as that replaces the name the command
                 // proposed.
                 proposed = files->selectedFiles().value(0);
                 testsupport::chooseFile(files, output);
                 // accept() is protected in QFileDialog but public in QDialog. The call through
                 // the base still reaches the file dialog's own version, because the function is
                 // virtual.
                 static_cast<QDialog*>(files)->accept();
             }),
             on<QMessageBox>([&](QMessageBox* box) {
                 report = box->text();
                 testsupport::clickButton(box, QMessageBox::Ok);
             })});
        trigger(QStringLiteral("Processing"), QStringLiteral("Transform coordinates..."));
        first = false;
        EXPECT_TRUE(script.done());
        EXPECT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
        EXPECT_EQ(proposed, dir.filePath(QStringLiteral("Mugrave_WB_MGA52_transformed.dat")));
        EXPECT_EQ(report, QStringLiteral("Transformed 38 records from EPSG:28352 to EPSG:28353.\nNo record had invalid/missing "
                                         "coordinates.\nNew columns: EAST_28353, "
                                         "NORTH_28353\nUpdated DFN: %1")
                              .arg(dir.filePath(QStringLiteral("moved.dfn"))));
        const QByteArray written = clipfixtures::fileBytes(dir.filePath(QStringLiteral("moved.dfn")));
        // With F24.3 each new value is 24 characters wide with three decimals, and -99999 stands
        // for no value.
        EXPECT_TRUE(written.endsWith(c.declared)) << written.right(300).toStdString();
        // Nothing else of the definition changes.
        EXPECT_TRUE(written.startsWith(c.definition.left(c.definition.lastIndexOf("layer") + 5)));

        const QList<QByteArray> in = clipfixtures::fileBytes(data).split('\n');
        const QList<QByteArray> moved = clipfixtures::fileBytes(output).split('\n');
        // One output line for each input line, so both files can be compared by index.
        ASSERT_EQ(moved.size(), in.size());
        EXPECT_EQ(moved.first(), in.first());  // comment records pass through
        EXPECT_TRUE(moved[1].startsWith(in[1]));

        // Read back: the source columns hold what they held, the new ones the moved coordinates.
        load(output);
        // The new columns come after the old ones, so headers.size() is the index of the first new
        // column in the checks that follow. An ASSERT, because those indexes mean nothing if the
        // headers differ.
        ASSERT_EQ(window->headers(), headers + QStringList({"EAST_28353", "NORTH_28353"}));
        for (int i = 0; i < 2; ++i) {
            const QStringList row = window->rows().at(i == 0 ? 0 : 37);
            EXPECT_EQ(row.mid(0, headers.size()), source[i]) << "record " << i;
        }
        EXPECT_EQ(window->rows().at(0).value(headers.size()), QStringLiteral("351023.846"));
        EXPECT_EQ(window->rows().at(0).value(headers.size() + 1), QStringLiteral("7042275.219"));
        // Counted back from the first new column. A column lost or added among the last ones would
        // put another value here.
        EXPECT_EQ(window->rows().at(0).value(headers.size() - 30), QStringLiteral("0.745"));  // RUnc's first layer
    }
    // The current reference comes first and the new one second.
    EXPECT_EQ(recentCoordinateReferences().mid(0, 2), (QStringList{"EPSG:28352", "EPSG:28353"}));
}

// A definition may leave its data record type blank, name it, or name it with a tag field the
// records carry: Transform coordinates and Clipping take the records the GDF reader takes as data
// and pass the comment records through.
TEST_F(QuorrelTransformTest, TransformsAndClipsWhateverTheDataRecordTypeIsNamed)
{
    // EPSG:28352 to 28353 by gdaltransform; the fifth record has no northing.
    const double expected[][2] = {{350938.331291995, 7042153.71055514},
                                  {350986.088328884, 7042210.65529188},
                                  {351032.599514648, 7042267.54113999},
                                  {351124.219625513, 7042347.53322485},
                                  {},
                                  {351214.45709141, 7042440.94509043}};
    const QString polygon = dir.filePath(QStringLiteral("line1001.gpkg"));
    clipfixtures::writeGpkg(polygon, {{"l", {"POLYGON((947900 7035100,948050 7035100,948050 7035250,947900 7035250,"
                                             "947900 7035100))"}}});
    // The same survey in three spellings. Each gets its own folder and the names survey.dat and
    // survey.dfn, so the outputs of one round cannot be taken for those of another.
    for (const char* kind : {"blank", "untagged", "tagged"}) {
        SCOPED_TRACE(kind);
        const QString folder = dir.filePath(QString::fromLatin1(kind));
        QDir().mkpath(folder);
        const QString data = folder + "/survey.dat";
        const QString definitionPath = folder + "/survey.dfn";
        QFile::copy(kRecordTypesDir + "/" + kind + ".dat", data);
        QFile::copy(kRecordTypesDir + "/" + kind + ".dfn", definitionPath);
        load(data);
        const QStringList headers = window->headers();
        // Looked up by name, because the position can differ between the three definitions.
        const int east = int(headers.indexOf(QStringLiteral("EAST")));
        const int north = int(headers.indexOf(QStringLiteral("NORTH")));
        ASSERT_GE(east, 0) << headers.join(' ').toStdString();
        ASSERT_EQ(window->rows().size(), 6);
        window->setRoleColumn(QuorrelWindow::XRole, east);
        window->setRoleColumn(QuorrelWindow::YRole, north);
        const QList<QByteArray> in = clipfixtures::fileBytes(data).split('\n');
        const auto isComment = [](const QByteArray& line) { return line.startsWith("COMM"); };

        const QString output = folder + "/moved.dat";
        QString report;
        ModalScript script(
            {on<QDialog>([&](QDialog* dialog) {
                 dialog->findChild<ui::EpsgSelectorWidget*>(QStringLiteral("quorrelTransformCurrentCrs"))->setValue("EPSG:28352");
                 dialog->findChild<ui::EpsgSelectorWidget*>(QStringLiteral("quorrelTransformNewCrs"))->setValue("EPSG:28353");
                 dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
             }, kCrsDialog),
             on<QFileDialog>([&](QFileDialog* files) {
                 testsupport::chooseFile(files, output);
                 static_cast<QDialog*>(files)->accept();
             }),
             on<QMessageBox>([&](QMessageBox* box) {
                 report = box->text();
                 testsupport::saveScreenshot(box, QStringLiteral("quorrel-transform-report-%1-data-type").arg(kind));
                 testsupport::clickButton(box, QMessageBox::Ok);
             })});
        trigger(QStringLiteral("Processing"), QStringLiteral("Transform coordinates..."));
        EXPECT_TRUE(script.done());
        EXPECT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
        EXPECT_TRUE(report.startsWith(QStringLiteral("Transformed 5 records from EPSG:28352 to EPSG:28353.\n1 record had "
                                                     "invalid/missing coordinates and retains empty/null new coordinates.\n")))
            << report.toStdString();

        // The new fields are declared in the data record type.
        const QByteArray type = qstrcmp(kind, "blank") == 0 ? "" : "DATA";
        // The data type is declared as "RT=" in the blank case and as "RT=DATA" in the other two.
        // Where the records carry the DATA tag the definition has one more numbered line, so the
        // new fields are 8 and 9 there, and 7 and 8 otherwise.
        const QByteArray written = clipfixtures::fileBytes(folder + "/moved.dfn");
        EXPECT_TRUE(written.endsWith("ELEV:F8.1:UNIT=m\nDEFN " + QByteArray::number(in[1].startsWith("DATA") ? 8 : 7)
                                     + " ST=RECD,RT=" + type + "; EAST_28353:F24.3:NULL=-99999\nDEFN "
                                     + QByteArray::number(in[1].startsWith("DATA") ? 9 : 8) + " ST=RECD,RT=" + type
                                     + "; NORTH_28353:F24.3:NULL=-99999;END DEFN\n"))
            << written.toStdString();
        // Comment records as they were, each data record its bytes and the two new fields.
        const QList<QByteArray> moved = clipfixtures::fileBytes(output).split('\n');
        ASSERT_EQ(moved.size(), in.size());
        int record = 0;
        for (qsizetype i = 0; i < in.size(); ++i) {
            // Comment lines and the empty piece after the last line feed must be identical and do
            // not count as records, so record stays in step with the expected table.
            if (in[i].isEmpty() || isComment(in[i])) {
                EXPECT_EQ(moved[i], in[i]);
                continue;
            }
            // Two new fields of 24 characters make 48, also for the record without a northing,
            // whose fields are filled as empty values.
            ASSERT_EQ(moved[i].size(), in[i].size() + 48) << moved[i].toStdString();
            EXPECT_TRUE(moved[i].startsWith(in[i]));
            // Record 4 is the fifth one, without a northing. Its entry in the expected table is
            // only a filler and is not compared.
            if (record != 4) {
                // The first new field starts where the source line ends, the second 24 characters
                // further on.
                EXPECT_NEAR(moved[i].mid(in[i].size(), 24).trimmed().toDouble(), expected[record][0], 0.001);
                EXPECT_NEAR(moved[i].mid(in[i].size() + 24, 24).trimmed().toDouble(), expected[record][1], 0.001);
            }
            ++record;
        }
        EXPECT_EQ(record, 6);

        // Read back by the importer and by Quorrel: every source column, then the new ones.
        const QList<QStringList> imported = importedRows(output, folder + "/moved.dfn");
        // Checked before the rows are indexed. The first and the sixth record lie on either side
        // of the one with a missing coordinate, so a dropped record would be noticed.
        ASSERT_EQ(imported.size(), 6);
        EXPECT_NEAR(imported[0].value(headers.size()).toDouble(), expected[0][0], 0.001);
        EXPECT_NEAR(imported[5].value(headers.size() + 1).toDouble(), expected[5][1], 0.001);
        // Copied before the output is loaded in place of the source; the clipping check at the end
        // uses these rows again.
        QList<QStringList> source;
        for (int i = 0; i < 6; ++i)
            source.append(window->rows().at(i));
        load(output);
        ASSERT_EQ(window->headers(), headers + QStringList({"EAST_28353", "NORTH_28353"}));
        ASSERT_EQ(window->rows().size(), 6);
        for (int i = 0; i < 6; ++i) {
            EXPECT_EQ(window->rows().at(i).mid(0, headers.size()), source[i]) << "record " << i;
            if (i != 4) {
                EXPECT_NEAR(window->rows().at(i).value(headers.size()).toDouble(), expected[i][0], 0.001);
            }
        }

        // Clipping keeps line 1001's records and every comment, byte for byte.
        load(data);
        window->setRoleColumn(QuorrelWindow::XRole, east);
        window->setRoleColumn(QuorrelWindow::YRole, north);
        const QString out = folder + "/clipped";
        QString clipReport;
        ModalScript clip({runClipDialog(polygon, out),
                          on<QMessageBox>([&](QMessageBox* box) {
                              clipReport = box->text();
                              testsupport::saveScreenshot(box, QStringLiteral("quorrel-clip-report-%1-data-type").arg(kind));
                              testsupport::clickButton(box, QMessageBox::Ok);
                          })});
        trigger(QStringLiteral("Export"), QStringLiteral("Clipping..."));
        EXPECT_TRUE(clip.done());
        EXPECT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
        EXPECT_TRUE(clipReport.startsWith(QStringLiteral("Clipping completed.\nValid points: 5\nInvalid/missing coordinates: 1\n")))
            << clipReport.toStdString();
        QByteArray kept;
        // Expected output from the source bytes: comments, and records with 1001 as a word between
        // spaces. Comments are kept wherever they stand, as they have no position to test.
        for (qsizetype i = 0; i < in.size(); ++i) {
            if (!in[i].isEmpty() && (isComment(in[i]) || in[i].contains(" 1001 ")))
                kept += in[i] + "\n";
        }
        const QString clipped = out + "/line1001_survey.dat";
        EXPECT_EQ(clipfixtures::fileBytes(clipped), kept);
        // The importer must find the records through the copied definition too, not only the
        // window.
        EXPECT_EQ(importedRows(clipped, out + "/line1001_survey.dfn").size(), 3);
        load(clipped);
        EXPECT_EQ(window->headers(), headers);
        ASSERT_EQ(window->rows().size(), 3);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(window->rows().at(i), source[i]);
    }
}

TEST_F(QuorrelTransformTest, NamesAvoidExistingColumnsAndTheCurrentCrsLeadsTheRecentList)
{
    const QString survey = dir.filePath(QStringLiteral("survey.txt"));
    // The X column already has the name that a new easting in EPSG:32755 would get.
    clipfixtures::writeBytes(survey, "id,EAST_32755,y\n1,500000,6000000\n");
    load(survey);
    window->setRoleColumn(QuorrelWindow::XRole, 1);
    window->setRoleColumn(QuorrelWindow::YRole, 2);
    // Shared by both scripts below, so the two runs ask for the same pair of references.
    const auto crsStep = on<QDialog>([&](QDialog* dialog) {
        dialog->findChild<ui::EpsgSelectorWidget*>(QStringLiteral("quorrelTransformCurrentCrs"))->setValue("EPSG:28355");
        dialog->findChild<ui::EpsgSelectorWidget*>(QStringLiteral("quorrelTransformNewCrs"))->setValue("EPSG:32755");
        dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
    }, kCrsDialog);
    QString proposed;
    {
        // The save dialog cancelled: nothing runs, the recent list has both references.
        ModalScript script({crsStep, on<QFileDialog>([&](QFileDialog* files) {
                                proposed = files->selectedFiles().value(0);
                                // Rejecting the file dialog ends the command before a job starts,
                                // so this script has no step for a report.
                                files->reject();
                            })});
        trigger(QStringLiteral("Processing"), QStringLiteral("Transform coordinates..."));
        EXPECT_TRUE(script.done());
    }
    EXPECT_EQ(proposed, dir.filePath(QStringLiteral("survey_transformed.txt")));
    // The references are remembered as soon as the first dialog is accepted, even though no file
    // was written.
    EXPECT_EQ(recentCoordinateReferences().mid(0, 2), (QStringList{"EPSG:28355", "EPSG:32755"}));
    EXPECT_FALSE(QFile::exists(proposed));

    QString report;
    // The proposed name is accepted as it stands, which is why the output is looked for under
    // proposed afterwards.
    ModalScript script({crsStep, on<QFileDialog>([&](QFileDialog* files) { static_cast<QDialog*>(files)->accept(); }),
                        on<QMessageBox>([&](QMessageBox* box) {
                            report = box->text();
                            testsupport::clickButton(box, QMessageBox::Ok);
                        })});
    trigger(QStringLiteral("Processing"), QStringLiteral("Transform coordinates..."));
    EXPECT_TRUE(script.done());
    // EAST_32755 is taken and becomes EAST_32755_2. NORTH_32755 is free and gets no number, so
    // each name is settled separately.
    EXPECT_TRUE(report.endsWith(QStringLiteral("New columns: EAST_32755_2, NORTH_32755"))) << report.toStdString();
    EXPECT_TRUE(clipfixtures::fileBytes(proposed).startsWith("id,EAST_32755,y,EAST_32755_2,NORTH_32755\n"));
}

TEST_F(QuorrelTransformTest, ClosingTheWindowMidRunCancelsAndWritesNothing)
{
    const QString survey = dir.filePath(QStringLiteral("survey.csv"));
    clipfixtures::writeBytes(survey, "id,x,y\n1,500000,6000000\n");
    load(survey);
    window->setRoleColumn(QuorrelWindow::XRole, 1);
    window->setRoleColumn(QuorrelWindow::YRole, 2);
    JobGate gate;
    // Holds the job so that the window is sure to close while it is still running.
    gate.install(*window);
    ModalScript script({on<QDialog>([&](QDialog* dialog) {
                            dialog->findChild<ui::EpsgSelectorWidget*>(QStringLiteral("quorrelTransformCurrentCrs"))
                                ->setValue("EPSG:28355");
                            dialog->findChild<ui::EpsgSelectorWidget*>(QStringLiteral("quorrelTransformNewCrs"))
                                ->setValue("EPSG:28356");
                            dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
                        }, kCrsDialog),
                        on<QFileDialog>([&](QFileDialog* files) { static_cast<QDialog*>(files)->accept(); }),
                        on<QProgressDialog>([&](QProgressDialog*) {
                            // The order matters: the window is closed while the job is blocked,
                            // and only then is the job let go. Released first, it could finish and
                            // write its file before the close.
                            window->close();
                            gate.release();
                        })});
    trigger(QStringLiteral("Processing"), QStringLiteral("Transform coordinates..."));
    EXPECT_TRUE(script.done());
    // Closing cancels without a word: no message reaches the hook, and the script has no step for
    // a report.
    EXPECT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
    // Hidden entries are listed as well, so a temporary file left by the cancelled run would be
    // found; only the source may remain.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{"survey.csv"});
}

}  // namespace
