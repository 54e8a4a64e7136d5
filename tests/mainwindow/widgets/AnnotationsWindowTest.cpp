// Point annotations through the window: the Annotation panel's edit toggle makes section clicks
// place points in the project's annotation GeoPackage, which a GIS reads; selection, property
// edits, deletion, undo and redo by line snapshots, moves and rubber bands, and the points on the
// plan map.
#include "SectionFraming.h"
#include "SurveyWindowFixture.h"

#include "common/FifoRescue.h"
#include "common/FileBytes.h"
#include "common/StandardErrorCapture.h"

#include "core/DataModel.h"
#include "core/PerfLog.h"
#include "core/ProjectDataset.h"
#include "digitising/AnnotationStore.h"
#include "heatmap/widgets/CdiRasterWidget.h"
#include "mainwindow/commands/LineOrderCommands.h"
#include "mainwindow/commands/MainWindowRightColumn.h"
#include "mainwindow/widgets/WindowCommandModules.h"
#include "mainwindow/widgets/PlanMapWindowView.h"
#include "mainwindow/widgets/SectionPipeline.h"
#include "mainwindow/widgets/WindowAnnotations.h"
#include "mainwindow/widgets/WindowDigitising.h"
#include "settings/KeyDescriptors.h"
#include "ui/common/widgets/CollapsiblePanel.h"
#include "ui/common/widgets/FloatInputWidget.h"
#include "ui/dock/DockPanel.h"
#include "views/widgets/PlanMapWindow.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QStatusBar>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <tuple>

#include <sqlite3.h>

#include <sys/stat.h>
#include <unistd.h>

namespace shelltest {

namespace {

using mainwindow::WindowDigitising;

QString ogrinfo(const QStringList& arguments)
{
    QProcess process;
    process.start(QStringLiteral("ogrinfo"), arguments);
    process.waitForFinished(30000);
    return QString::fromUtf8(process.readAllStandardOutput());
}

// What this process's SQLite connections ask to sleep while they wait on another connection's
// lock, summed since `reset()`: the wait the window was willing to make, the same however loaded
// the machine is. Every connection opened from the first use on sleeps through it.
class LockWaits {
public:
    LockWaits()
    {
        static const bool installed = [] {
            static sqlite3_vfs counting = *sqlite3_vfs_find(nullptr);
            static sqlite3_vfs* const base = sqlite3_vfs_find(nullptr);
            counting.zName = "tessaron-test-lock-waits";
            counting.xSleep = [](sqlite3_vfs*, int microseconds) {
                asked() += microseconds;
                return base->xSleep(base, microseconds);
            };
            return sqlite3_vfs_register(&counting, 1) == SQLITE_OK;
        }();
        EXPECT_TRUE(installed);
        reset();
    }
    void reset() { asked() = 0; }
    std::chrono::microseconds total() const { return std::chrono::microseconds(asked().load()); }

private:
    static std::atomic<qint64>& asked()
    {
        static std::atomic<qint64> sum{0};
        return sum;
    }
};

// Brief waits on another program's lock, all told: far under the seconds SQLite would wait.
constexpr std::chrono::milliseconds kBriefWaits(500);

}  // namespace

class AnnotationsWindowTest : public SurveyWindowTest {
protected:
    void openWindow(int sections = 1, const std::function<void(const QString& folder)>& beforeOpen = {})
    {
        folder = makeSurvey(2, 60);
        if (beforeOpen)
            beforeOpen(folder);
        store().setSectionCount(sections);
        store().setCoordinateReference(QStringLiteral("EPSG:28354"));
        window = openSurveyFolder(folder, QSize(1400, 900));
        digitising = dynamic_cast<WindowDigitising*>(window->neighbours().digitising.get());
        pipeline = dynamic_cast<mainwindow::SectionPipeline*>(window->neighbours().sections.get());
        ASSERT_TRUE(digitising && pipeline);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                for (int i = 0; i < sections; ++i)
                    if (pipeline->plots().size() <= i || pipeline->plots().at(i).renderedLine < 0)
                        return false;
                return true;
            },
            20000));
        raster = pipeline->plots().first().raster;
        const int index = pipeline->plots().first().renderedLine;
        path = pipeline->linePathAt(index);
        line = window->dataModel()->dataset().lines.at(index);
        ASSERT_GE(line.stations.size(), 50);
        gpkg = QDir(folder).filePath(QStringLiteral("annotations.gpkg"));
    }

    mainwindow::RightColumn& column() const { return *window->controlColumns().right().rightColumn(); }
    QString status() const { return window->statusBar()->currentMessage(); }

    void setEditing(bool on)
    {
        if (column().annotationEdit->isChecked() != on)
            column().annotationEdit->click();
        ASSERT_EQ(column().annotationEdit->isChecked(), on);
    }

    // A click on the first section between stations i and i+1, `below` metres under the ground.
    QPointF pointAt(int i, double below, double fraction = 0.37) const
    {
        const core::Station& a = line.stations.at(i);
        const core::Station& b = line.stations.at(i + 1);
        return QPointF(a.station + (b.station - a.station) * fraction, a.rl - below);
    }

    // The editors belong to the selected point: a click on empty section first, then new text.
    void typeNewLabel(heatmap::CdiRasterWidget* on, const QString& label)
    {
        emit on->digitizeNodeClicked(-1e6, 0.0, Qt::NoModifier);
        column().annotationLabel->setText(label);
    }

    // Waits until the write-ahead log of the file is folded back into it and gone.
    bool logFolded() const
    {
        return QTest::qWaitFor([&] { return !QFile::exists(gpkg + QStringLiteral("-wal")); }, 20000);
    }

    qint64 place(heatmap::CdiRasterWidget* on, QPointF at)
    {
        emit on->digitizePointActivated(at, Qt::NoModifier);
        return digitising->annotations().selectedAnnotationFid();
    }

    QString feature(qint64 fid) const
    {
        return ogrinfo({QStringLiteral("-ro"), QStringLiteral("-q"), gpkg, QStringLiteral("annotations"), QStringLiteral("-fid"),
                        QString::number(fid)});
    }

    // Read by another program, as a GIS would while the window edits.
    int featureCount(const QString& file = QString()) const
    {
        const QString summary = ogrinfo({QStringLiteral("-ro"), QStringLiteral("-so"), file.isEmpty() ? gpkg : file,
                                         QStringLiteral("annotations")});
        const qsizetype at = summary.indexOf(QStringLiteral("Feature Count: "));
        return at < 0 ? -1 : summary.mid(at + 15).section(QLatin1Char('\n'), 0, 0).toInt();
    }

    // The window's own copy, reloaded from the file.
    const core::AnnotationStore& reloaded() const
    {
        EXPECT_TRUE(digitising->ensureAnnotationStoreLoaded(true));
        return *digitising->annotations().annotationStore();
    }

    void TearDown() override
    {
        core::AnnotationRuntime::setWriteHookForTests({});
        SurveyWindowTest::TearDown();
    }

    QString folder;
    QString gpkg;
    MainWindow* window = nullptr;
    WindowDigitising* digitising = nullptr;
    mainwindow::SectionPipeline* pipeline = nullptr;
    heatmap::CdiRasterWidget* raster = nullptr;
    QString path;
    core::Line line;
};

TEST_F(AnnotationsWindowTest, AClickInEditModeWritesAPointAGisReadsAndClosingLeavesNoLog)
{
    openWindow();
    EXPECT_FALSE(QFile::exists(gpkg));
    // Outside edit mode a click is no annotation.
    emit raster->digitizePointActivated(pointAt(20, 30), Qt::NoModifier);
    EXPECT_FALSE(QFile::exists(gpkg));

    setEditing(true);
    column().annotationLabel->setText(QStringLiteral("Conductor A"));
    column().annotationKind->setText(QStringLiteral("target"));
    const QPointF click = pointAt(20, 30);
    const qint64 fid = place(raster, click);
    ASSERT_GE(fid, 1) << status().toStdString();
    EXPECT_EQ(status(), QStringLiteral("Annotation point FID %1 saved to annotations.gpkg").arg(fid));

    const QString summary = ogrinfo({QStringLiteral("-ro"), QStringLiteral("-so"), gpkg, QStringLiteral("annotations")});
    EXPECT_TRUE(summary.contains(QStringLiteral("Geometry: 3D Point"))) << summary.toStdString();
    EXPECT_TRUE(summary.contains(QStringLiteral("Feature Count: 1")));
    EXPECT_TRUE(summary.contains(QStringLiteral("ID[\"EPSG\",28354]")));
    // The exact click, not a CDI station: line_no is the line's identifier, station to 0.1, z the RL.
    const QString text = feature(fid);
    EXPECT_TRUE(text.contains(QStringLiteral("line_no (String) = %1").arg(line.id))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("station (Real) = %1").arg(QString::number(std::round(click.x() * 10) / 10, 'g', 12))))
        << text.toStdString() << " " << click.x();
    EXPECT_TRUE(text.contains(QStringLiteral("label (String) = Conductor A")));
    EXPECT_TRUE(text.contains(QString::number(click.y(), 'g', 15) + QLatin1Char(')'))) << text.toStdString();

    // The section shows it selected, in the annotation style and the Points colour.
    const QList<heatmap::DigitisedNode> nodes = raster->digitizedNodes();
    ASSERT_EQ(nodes.size(), 1);
    EXPECT_TRUE(nodes.at(0).selected);
    EXPECT_EQ(nodes.at(0).label, QStringLiteral("Conductor A"));
    EXPECT_EQ(raster->digitizeNodeColour(), digitising->annotations().annotationPointsColour());
    EXPECT_EQ(raster->digitizeNodeSize(), window->controlColumns().right().annotationStyle().nodeDiameter);
    EXPECT_TRUE(column().annotationUndo->isEnabled());
    EXPECT_TRUE(column().annotationDelete->isEnabled());

    if (!testsupport::screenshotDir().isEmpty()) {
        for (const auto& [i, below, label] : {std::tuple{30, 45.0, "Shear zone"}, {8, 60.0, "Base of cover"}}) {
            typeNewLabel(raster, QString::fromLatin1(label));
            place(raster, pointAt(i, below));
        }
        emit raster->digitizeNodeClicked(click.x(), click.y(), Qt::NoModifier);
        frameSectionForPicture(window, raster, {line});
        testsupport::saveScreenshot(raster, QStringLiteral("mainwindow-annotations-section"));
        // The newest recent entry shown in the combo (a popup is a window of its own).
        column().annotationRecent->setCurrentIndex(0);
        testsupport::saveScreenshot(column().annotationPanel, QStringLiteral("mainwindow-annotations-panel"));
        column().annotationRecent->setCurrentIndex(-1);
    }

    // Leaving edit mode closes the file cleanly (on a worker, so it takes a moment); so does
    // closing the window.
    setEditing(false);
    EXPECT_TRUE(logFolded());
    setEditing(true);
    place(raster, pointAt(40, 20));
    EXPECT_TRUE(QFile::exists(gpkg + QStringLiteral("-wal")));
    // The orderly shut-down, so the test process lives on (the fast one closes the file the same way).
    qputenv("TESSARON_FAST_SHUTDOWN", "0");
    window->close();
    qunsetenv("TESSARON_FAST_SHUTDOWN");
    windows.clear();
    EXPECT_FALSE(QFile::exists(gpkg + QStringLiteral("-wal")));
}

// The pencil turned off lets go of the file at once: folding the write-ahead log back into the
// file, which after a long session waits on the disk, runs on a worker, and the pencil turned on
// again opens the file only once that is done.
TEST_F(AnnotationsWindowTest, ThePencilTurnedOffClosesTheFileOffTheGuiThread)
{
    openWindow();
    const QString csv = temp.filePath(QStringLiteral("perf.csv"));
    perf::setPerfCsvPath(csv);
    for (int round = 0; round < 2; ++round) {
        setEditing(true);
        for (int i = 0; i < 5; ++i)
            ASSERT_GE(place(raster, pointAt(10 + 6 * round + i, 30)), 1) << status().toStdString();
        setEditing(false);
    }
    const auto closeRows = [&] {
        QFile file(csv);
        if (!file.open(QIODevice::ReadOnly))
            return QStringList();
        return QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts).filter(QStringLiteral(",annotations.close,"));
    };
    // The worker's row follows the file's release: the log can be gone a moment before it.
    EXPECT_TRUE(logFolded());
    EXPECT_TRUE(QTest::qWaitFor([&] { return closeRows().size() >= 2; }, 20000));
    perf::setPerfCsvPath(QString());
    EXPECT_EQ(featureCount(), 10) << "every point in the file itself";

    const QStringList closes = closeRows();
    ASSERT_EQ(closes.size(), 2) << "one close for each time the pencil was turned off";
    // The pencil turned on again waits for the first close, and runs it itself when no worker has
    // taken it yet; the last close, which nothing waits for, is the worker's.
    EXPECT_NE(closes.last().section(QLatin1Char(','), 3, 3), QStringLiteral("main")) << closes.last().toStdString();
}

// While the window holds the file, another program reads a whole GeoPackage after every commit:
// its header in the file itself (not only in the write-ahead log) and every point.
TEST_F(AnnotationsWindowTest, AnotherProgramReadsAValidGeoPackageAfterEveryCommit)
{
    openWindow();
    setEditing(true);
    const auto readElsewhere = [&] {
        QProcess process;
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(QStringLiteral("ogrinfo"), {QStringLiteral("-ro"), QStringLiteral("-al"), QStringLiteral("-q"), gpkg});
        EXPECT_TRUE(process.waitForFinished(30000));
        return QString::fromUtf8(process.readAll());
    };
    const QStringList labels{QStringLiteral("Conductor A"), QStringLiteral("Shear zone"), QStringLiteral("Base of cover")};
    for (int i = 0; i < labels.size(); ++i) {
        SCOPED_TRACE(labels.at(i).toStdString());
        typeNewLabel(raster, labels.at(i));
        ASSERT_GE(place(raster, pointAt(10 + 12 * i, 30.0 + 10 * i)), 1) << status().toStdString();
        QFile file(gpkg);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.read(72).mid(68), QByteArray("GPKG")) << "application_id in the file's own header";
        const QString text = readElsewhere();
        EXPECT_FALSE(text.contains(QStringLiteral("Warning"))) << text.toStdString();
        EXPECT_EQ(text.count(QStringLiteral("OGRFeature(annotations):")), i + 1) << text.toStdString();
        for (int j = 0; j <= i; ++j)
            EXPECT_TRUE(text.contains(QStringLiteral("label (String) = ") + labels.at(j))) << text.toStdString();
    }
    // An undone point is gone for the other program too.
    column().annotationUndo->click();
    EXPECT_EQ(readElsewhere().count(QStringLiteral("OGRFeature(annotations):")), 2);
}

// A project copied with `cp -al` shares its annotation file with the copy: a point placed in the
// window goes to the project's file only, which the window first makes a file of its own.
TEST_F(AnnotationsWindowTest, APointPlacedInAProjectCopiedWithHardLinksStaysInTheProject)
{
    openWindow();
    setEditing(true);
    ASSERT_GE(place(raster, pointAt(20, 30)), 1) << status().toStdString();
    ASSERT_GE(place(raster, pointAt(30, 40)), 1) << status().toStdString();
    setEditing(false);
    ASSERT_TRUE(logFolded());
    QTemporaryDir outside;
    const QString copy = outside.filePath(QStringLiteral("annotations.gpkg"));
    ASSERT_EQ(::link(QFile::encodeName(gpkg).constData(), QFile::encodeName(copy).constData()), 0);
    const QByteArray copyBytes = testsupport::readFileBytes(copy);

    setEditing(true);
    const qint64 third = place(raster, pointAt(40, 20));
    ASSERT_GE(third, 1) << status().toStdString();
    EXPECT_EQ(status(), QStringLiteral("Annotation point FID %1 saved to annotations.gpkg").arg(third));
    setEditing(false);
    EXPECT_EQ(featureCount(), 3);
    EXPECT_EQ(featureCount(copy), 2);
    EXPECT_EQ(testsupport::readFileBytes(copy), copyBytes);
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(gpkg).constData(), &st), 0);
    EXPECT_EQ(st.st_nlink, 1u);
}

// A file at the annotation name that is no GeoPackage: a placed point is refused with the reason,
// and the read failure is written to standard error once, however often the window reads again.
TEST_F(AnnotationsWindowTest, AFileThatIsNoGeoPackageIsRefusedWithItsReasonAndReportedOnce)
{
    QTemporaryDir logs;
    testsupport::StandardErrorCapture captured(logs.filePath(QStringLiteral("stderr.txt")));
    openWindow(1, [](const QString& folder) {
        QFile file(QDir(folder).filePath(QStringLiteral("annotations.gpkg")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("field notes, not a GeoPackage\n");
    });
    setEditing(true);
    for (int i = 0; i < 4; ++i) {
        emit raster->digitizePointActivated(pointAt(20 + i, 30), Qt::NoModifier);
        EXPECT_EQ(status(), QStringLiteral("Annotation save failed: Failed to open GeoPackage: the file is not an SQLite database"));
        setEditing(false);
        setEditing(true);
    }
    EXPECT_EQ(testsupport::readFileBytes(gpkg), "field notes, not a GeoPackage\n");
    const QString said = captured.text();
    EXPECT_EQ(said.count(QStringLiteral("[AnnotationStore]")), 1) << said.toStdString();
}

// The project's settings file replaced by a FIFO while the window runs: the settings save the
// pencil makes never opens it, and the window says why it was not saved.
TEST_F(AnnotationsWindowTest, TheEditToggleStaysLiveWithAFifoInPlaceOfTheSettingsFile)
{
    openWindow();
    const QString ini = QDir(folder).filePath(QStringLiteral("tessaron.ini"));
    ASSERT_TRUE(QFile::remove(ini));
    ASSERT_EQ(::mkfifo(QFile::encodeName(ini).constData(), 0600), 0);
    const testsupport::FifoRescue rescue(ini);
    QStringList statuses;
    QObject::connect(window->statusBar(), &QStatusBar::messageChanged, window, [&](const QString& text) { statuses << text; });
    setEditing(true);
    column().annotationSize->setValue(column().annotationSize->value() + 1.0);
    emit column().annotationSize->editingFinished();
    setEditing(false);
    const QString refusal = QStringLiteral("Not a regular file (a FIFO): %1").arg(ini);
    EXPECT_TRUE(QTest::qWaitFor([&] { return statuses.contains(refusal); }, 10000)) << statuses.join('|').toStdString();
    EXPECT_FALSE(rescue.readerCameBy()) << "the settings file was opened";
    struct stat st {};
    EXPECT_TRUE(::lstat(QFile::encodeName(ini).constData(), &st) == 0 && S_ISFIFO(st.st_mode)) << "the FIFO is kept";
}

TEST_F(AnnotationsWindowTest, PlacementChecksTheTypeTheSampleAndTheLinkOrder)
{
    openWindow();
    setEditing(true);
    QTableWidget* types = column().annotationTypes;
    struct Case {
        const char* what;
        std::function<void()> prepare;
        QPointF click;
        QString message;
    };
    const QPointF good = pointAt(20, 30);
    const std::vector<Case> cases = {
        {"no type row", [&] { types->setCurrentCell(-1, -1); }, good,
         QStringLiteral("Select an annotation type row before placing points.")},
        {"hidden type",
         [&] {
             types->setCurrentCell(0, 2);
             types->item(0, 0)->setCheckState(Qt::Unchecked);
         },
         good, QStringLiteral("Selected annotation type is hidden; enable visibility first.")},
        {"another type",
         [&] {
             types->item(0, 0)->setCheckState(Qt::Checked);
             types->item(0, 2)->setText(QStringLiteral("Lines"));
         },
         good, QStringLiteral("Only point annotations are wired in this slice; select Points.")},
        {"no map position", [&] { types->item(0, 2)->setText(QStringLiteral("points")); },
         QPointF(std::nan(""), good.y()),
         QStringLiteral("Could not derive map XY for this section pick; annotation was not saved.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.prepare();
        emit raster->digitizePointActivated(c.click, Qt::NoModifier);
        EXPECT_EQ(status(), c.message);
        EXPECT_FALSE(QFile::exists(gpkg));
        EXPECT_TRUE(digitising->annotations().annotationUndoStack().isEmpty());
    }

    // Lower-case "points" passes. A new link group starts at 1, the next point of it gets 2.
    column().annotationLinkGroup->setText(QStringLiteral("ridge"));
    const qint64 first = place(raster, good);
    ASSERT_GE(first, 1) << status().toStdString();
    EXPECT_EQ(column().annotationLinkOrder->text(), QStringLiteral("1"));
    const qint64 second = place(raster, pointAt(30, 40));
    EXPECT_EQ(column().annotationLinkOrder->text(), QStringLiteral("2"));
    EXPECT_TRUE(feature(second).contains(QStringLiteral("link_order (Integer) = 2")));
    const QString links = ogrinfo({QStringLiteral("-ro"), QStringLiteral("-q"), gpkg, QStringLiteral("annotation_links")});
    EXPECT_TRUE(links.contains(QStringLiteral("link_group (String) = ridge"))) << links.toStdString();
}

TEST_F(AnnotationsWindowTest, EditsUndoRedoAndTheHistoryBound)
{
    openWindow();
    setEditing(true);
    const QPointF a = pointAt(20, 30);
    const qint64 fid = place(raster, a);
    ASSERT_GE(fid, 1);

    // Undo of the first creation empties the line; redo writes the point back with a new FID.
    column().annotationUndo->click();
    EXPECT_EQ(status(), QStringLiteral("Annotation undo complete."));
    EXPECT_EQ(featureCount(), 0);
    EXPECT_TRUE(raster->digitizedNodes().isEmpty());
    column().annotationRedo->click();
    EXPECT_EQ(status(), QStringLiteral("Annotation redo complete."));
    ASSERT_EQ(featureCount(), 1);
    EXPECT_EQ(digitising->annotations().selectedAnnotationFid(), -1);
    ASSERT_EQ(digitising->annotations().sectionAnnotations().size(), 1);
    const qint64 again = digitising->annotations().sectionAnnotations().at(0).fid;
    EXPECT_NE(again, fid);

    // A click near it selects it and fills the editors; far away clears them.
    emit raster->digitizeNodeClicked(a.x() + 1.0, a.y() + 0.5, Qt::NoModifier);
    EXPECT_EQ(digitising->annotations().selectedAnnotationFid(), again);
    EXPECT_EQ(status(), QStringLiteral("Selected annotation FID %1").arg(again));
    emit raster->digitizeNodeClicked(a.x() + 500.0, a.y(), Qt::NoModifier);
    EXPECT_EQ(digitising->annotations().selectedAnnotationFid(), -1);
    EXPECT_EQ(status(), QStringLiteral("No annotation selected."));
    emit raster->digitizeNodeClicked(a.x(), a.y(), Qt::NoModifier);

    // Saving unchanged values writes nothing and pushes nothing.
    const qsizetype entries = digitising->annotations().annotationUndoStack().size();
    EXPECT_TRUE(digitising->applyAnnotationEdits());
    EXPECT_EQ(digitising->annotations().annotationUndoStack().size(), entries);

    // A new group takes the group's next order; an order of 0 in the same group is refused.
    column().annotationLabel->setText(QStringLiteral("renamed"));
    column().annotationLinkGroup->setText(QStringLiteral("g"));
    column().annotationLinkOrder->setText(QStringLiteral("7"));
    ASSERT_TRUE(digitising->applyAnnotationEdits()) << status().toStdString();
    EXPECT_EQ(column().annotationLinkOrder->text(), QStringLiteral("1"));
    EXPECT_EQ(status(), QStringLiteral("Updated annotation FID %1").arg(again));
    EXPECT_TRUE(feature(again).contains(QStringLiteral("label (String) = renamed")));
    column().annotationLinkOrder->setText(QStringLiteral("0"));
    EXPECT_FALSE(digitising->applyAnnotationEdits());
    EXPECT_EQ(status(), QStringLiteral("Link order must be a positive integer."));
    // The refused edit keeps the selection: a click elsewhere does not go through.
    emit raster->digitizeNodeClicked(a.x() + 500.0, a.y(), Qt::NoModifier);
    EXPECT_EQ(digitising->annotations().selectedAnnotationFid(), again);
    column().annotationLinkGroup->clear();
    ASSERT_TRUE(digitising->applyAnnotationEdits());
    EXPECT_TRUE(column().annotationLinkOrder->text().isEmpty());
    EXPECT_TRUE(feature(again).contains(QStringLiteral("link_order (Integer) = 0")))
        << status().toStdString();

    // A Size outside its range blocks the style, never the property save.
    column().annotationSize->lineEdit()->setText(QStringLiteral("40"));
    column().annotationKind->setText(QStringLiteral("vein"));
    EXPECT_TRUE(digitising->applyAnnotationEdits());
    EXPECT_TRUE(feature(again).contains(QStringLiteral("kind (String) = vein")));
    EXPECT_NE(store().io().value(settings::Scope::Application, QStringLiteral("annotation/style/nodeDiameter")).toDouble(), 40.0);
    column().annotationSize->lineEdit()->setText(QStringLiteral("10"));

    // After 101 edits the oldest entry is gone; an edit after an undo empties the redo stack.
    for (int i = 0; i < 101; ++i) {
        column().annotationDescription->setPlainText(QStringLiteral("edit %1").arg(i));
        ASSERT_TRUE(digitising->applyAnnotationEdits());
    }
    EXPECT_EQ(digitising->annotations().annotationUndoStack().size(), 100);
    column().annotationUndo->click();
    EXPECT_EQ(digitising->annotations().annotationRedoStack().size(), 1);
    emit raster->digitizeNodeClicked(a.x(), a.y(), Qt::NoModifier);
    column().annotationDescription->setPlainText(QStringLiteral("new"));
    ASSERT_TRUE(digitising->applyAnnotationEdits());
    EXPECT_TRUE(digitising->annotations().annotationRedoStack().isEmpty());

    // Another file resets the history; the same name again changes nothing.
    column().annotationFile->setText(QStringLiteral("annotations"));
    emit column().annotationFile->editingFinished();
    EXPECT_FALSE(digitising->annotations().annotationUndoStack().isEmpty());
    column().annotationFile->setText(QStringLiteral("other"));
    emit column().annotationFile->editingFinished();
    EXPECT_TRUE(digitising->annotations().annotationUndoStack().isEmpty());
    EXPECT_TRUE(digitising->annotations().sectionAnnotations().isEmpty());
    const qint64 other = place(raster, a);
    ASSERT_GE(other, 1);
    EXPECT_TRUE(QFile::exists(QDir(folder).filePath(QStringLiteral("other.gpkg"))));
}

TEST_F(AnnotationsWindowTest, DeletionRubberBandsAndMoves)
{
    openWindow(2);
    setEditing(true);
    // The active line is the first section's; the points go on the second section's line.
    heatmap::CdiRasterWidget* second = pipeline->plots().at(1).raster;
    const int secondIndex = pipeline->plots().at(1).renderedLine;
    const QString secondPath = pipeline->linePathAt(secondIndex);
    ASSERT_NE(secondPath, path);
    const core::Line secondLine = window->dataModel()->dataset().lines.at(secondIndex);
    const auto at = [&](int i, double below) {
        return QPointF(secondLine.stations.at(i).station + 1.3, secondLine.stations.at(i).rl - below);
    };
    QList<qint64> fids;
    for (int i : {10, 20, 30})
        fids.append(place(second, at(i, 40)));
    ASSERT_EQ(featureCount(), 3);

    // A band around two of them selects those two.
    const QRectF band(QPointF(at(10, 40).x() - 5, at(10, 40).y() - 5), QPointF(at(20, 40).x() + 5, at(20, 40).y() + 5));
    emit second->digitizeSelectionMade(band);
    EXPECT_EQ(digitising->annotations().selectedAnnotationFids(), (QSet<qint64>{fids[0], fids[1]}));
    EXPECT_EQ(status(), QStringLiteral("Selected 2 annotation point(s). Press Delete to remove."));
    emit second->digitizeSelectionMade(QRectF(QPointF(0, -5000), QPointF(1, -4000)));
    EXPECT_TRUE(digitising->annotations().selectedAnnotationFids().isEmpty());
    EXPECT_EQ(status(), QStringLiteral("No annotation points inside selection."));

    // Three selected, one refused by the file: two go, one undo entry brings the line back.
    const QRectF all(QPointF(at(10, 40).x() - 5, -1e5), QPointF(at(30, 40).x() + 5, 1e5));
    emit second->digitizeSelectionMade(all);
    ASSERT_EQ(digitising->annotations().selectedAnnotationFids().size(), 3);
    const qsizetype entries = digitising->annotations().annotationUndoStack().size();
    const qint64 refused = fids[1];
    core::AnnotationRuntime::setWriteHookForTests([refused](qint64 fid) { return fid != refused; });
    column().annotationDelete->click();
    core::AnnotationRuntime::setWriteHookForTests({});
    EXPECT_EQ(status(), QStringLiteral("Deleted 2 annotation point(s)."));
    EXPECT_EQ(featureCount(), 1);
    EXPECT_EQ(digitising->annotations().annotationUndoStack().size(), entries + 1);
    column().annotationUndo->click();
    EXPECT_EQ(featureCount(), 3);
    EXPECT_EQ(reloaded().pointsForLine(secondLine.id).size(), 3);

    // The annotation eraser deletes what its band catches.
    column().annotationEraser->click();
    emit second->digitizeEraserSelectionMade(band);
    EXPECT_EQ(status(), QStringLiteral("Deleted 2 annotation point(s)."));
    EXPECT_EQ(featureCount(), 1);
    column().annotationEraser->click();

    // A drag far from every point, with nothing selected, moves nothing.
    const QPointF last = at(30, 40);
    emit second->digitizeNodeClicked(last.x() + 900, last.y(), Qt::NoModifier);
    emit second->digitizeNodeDragged(last.x() + 900, last.y(), last.x() + 950, last.y());
    EXPECT_EQ(status(), QStringLiteral("Select an annotation point before moving it."));
    // A drag from the point moves it, keeping its property time.
    const QString before = ogrinfo({QStringLiteral("-ro"), QStringLiteral("-q"), gpkg, QStringLiteral("annotations")});
    const QPointF to = at(35, 55);
    emit second->digitizeNodeDragged(last.x(), last.y(), to.x(), to.y());
    ASSERT_TRUE(status().startsWith(QStringLiteral("Moved annotation FID"))) << status().toStdString();
    const core::AnnotationStore& check = reloaded();
    ASSERT_EQ(check.annotations().size(), 1);
    EXPECT_NEAR(check.annotations().at(0).station, to.x(), 0.051);
    EXPECT_NEAR(check.annotations().at(0).rl, to.y(), 0.051);
    EXPECT_TRUE(before.contains(QStringLiteral("properties_updated (Integer64) = %1").arg(check.annotations().at(0).propertiesUpdated)));
}

TEST_F(AnnotationsWindowTest, LineKeysComeFromTheDatasetRecordAndThePlanMapGetsThePoints)
{
    openWindow();
    // Every line's record answers, loaded or not; an unknown path has no key (never the path).
    const core::ProjectDataset dataset = window->dataModel()->dataset();
    for (int i = 0; i < dataset.lines.size(); ++i)
        EXPECT_EQ(digitising->annotations().resolveLineKey(dataset.linePathAt(i)), dataset.lines.at(i).id);
    EXPECT_TRUE(digitising->annotations().resolveLineKey(QStringLiteral("/elsewhere/L9.cdi")).isEmpty());

    setEditing(true);
    for (const auto& [i, below, group, label] :
         {std::tuple{12, 35.0, "trend", "North"}, {28, 35.0, "trend", "Middle"}, {44, 35.0, "trend", "South"},
          {5, 80.0, "pair", "Pair A"}, {50, 80.0, "pair", "Pair B"}}) {
        typeNewLabel(raster, QString::fromLatin1(label));
        column().annotationLinkGroup->setText(QString::fromLatin1(group));
        ASSERT_GE(place(raster, pointAt(i, below)), 1) << label;
    }

    // The Recent list: one entry per label, newest first, HTML escaped in the tooltip.
    emit raster->digitizeNodeClicked(pointAt(50, 80).x(), pointAt(50, 80).y(), Qt::NoModifier);
    column().annotationDescription->setPlainText(QStringLiteral("a < b\nsecond"));
    ASSERT_TRUE(digitising->applyAnnotationEdits());
    QComboBox* recent = column().annotationRecent;
    ASSERT_EQ(recent->count(), 5);
    EXPECT_TRUE(recent->itemText(0).startsWith(QStringLiteral("Pair B")));
    EXPECT_EQ(recent->itemData(0, Qt::ToolTipRole).toString(),
              QStringLiteral("<b>Label:</b> Pair B<br><b>Kind:</b> <br><b>Description:</b> a &lt; b<br>second"));
    EXPECT_TRUE(recent->isEnabled());

    auto* view = qobject_cast<mainwindow::PlanMapWindowView*>(window->viewFeeds().planMapWindow());
    ASSERT_NE(view, nullptr);
    // A hidden map gets nothing; shown, it gets every point with its label and one line per group.
    ASSERT_FALSE(window->neighbours().views->planMapVisible());
    digitising->refreshAnnotationOverlays(true);
    EXPECT_TRUE(view->planMap()->annotationPoints().isEmpty());
    window->workspace().setMapShown(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->neighbours().views->planMapVisible(); }, 5000));
    digitising->refreshAnnotationOverlays(true);
    PlanMapWindow* map = view->planMap();
    // Its "Annotations" switch draws them, "Label" their labels.
    auto* shown = map->findChild<QCheckBox*>(QStringLiteral("PlanMapShowAnnotations"));
    auto* labelled = map->findChild<QCheckBox*>(QStringLiteral("PlanMapShowAnnotationLabels"));
    ASSERT_TRUE(shown && labelled);
    shown->setChecked(true);
    labelled->setChecked(true);
    EXPECT_EQ(map->annotationPoints().size(), 5);
    EXPECT_EQ(map->annotationLabels(), (QStringList{"North", "Middle", "South", "Pair A", "Pair B"}));
    EXPECT_EQ(map->annotationColour(), digitising->annotations().annotationPointsColour());
    savePlanMapPicture(window, map, QStringLiteral("mainwindow-annotations-planmap"));
}

}  // namespace shelltest

namespace shelltest {

// Another program holding the annotation GeoPackage's lock (a second SQLite connection in
// exclusive mode): the window says so in the status bar instead of waiting on it at every read,
// keeps the points it shows, writes nothing, and reads the file again once the lock goes. A file
// that is no GeoPackage names its fault.
TEST_F(AnnotationsWindowTest, ALockedFileIsSaidAndReadAgainWhenTheLockGoes)
{
    LockWaits waits;
    openWindow();
    setEditing(true);
    ASSERT_GE(place(raster, pointAt(20, 30)), 1) << status().toStdString();
    setEditing(false);
    ASSERT_EQ(reloaded().annotations().size(), 1);

    QProcess holder;
    holder.start(QStringLiteral("python3"), {QStringLiteral("-c"), QStringLiteral(R"(
import sqlite3, sys
c = sqlite3.connect(sys.argv[1], isolation_level=None)
c.execute('PRAGMA locking_mode=EXCLUSIVE')
c.execute('BEGIN EXCLUSIVE')
c.execute('CREATE TABLE held_by_another_program(a)')
print('held', flush=True)
sys.stdin.readline()
)"),
                                             gpkg});
    ASSERT_TRUE(holder.waitForReadyRead(20000)) << holder.readAllStandardError().toStdString();
    ASSERT_EQ(holder.readLine().trimmed(), QByteArray("held"));

    const QString locked = QStringLiteral("Annotations locked by another program: annotations.gpkg.");
    waits.reset();
    EXPECT_FALSE(digitising->ensureAnnotationStoreLoaded(true));
    window->commandModules().lineOrderCommands().selectNextLine();
    window->commandModules().lineOrderCommands().selectNextLine();
    EXPECT_GT(waits.total().count(), 0) << "the read met the lock";
    EXPECT_LT(waits.total(), kBriefWaits) << "waited on the other program's lock";
    EXPECT_TRUE(status().startsWith(locked)) << status().toStdString();
    EXPECT_EQ(digitising->annotations().annotationStore()->annotations().size(), 1);
    // Nothing is written meanwhile.
    QString refused;
    EXPECT_FALSE(digitising->annotations().ensureAnnotationRuntime(false, &refused));
    EXPECT_TRUE(refused.startsWith(locked)) << refused.toStdString();
    if (!testsupport::screenshotDir().isEmpty())
        testsupport::saveScreenshot(window, QStringLiteral("mainwindow-annotations-locked"));

    holder.write("\n");
    holder.closeWriteChannel();
    ASSERT_TRUE(holder.waitForFinished(10000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return status().startsWith(QStringLiteral("Annotations read from annotations.gpkg")); },
                                10000))
        << status().toStdString();
    EXPECT_FALSE(digitising->annotations().annotationStore()->isLockedByAnotherProgram());
    EXPECT_EQ(digitising->annotations().annotationStore()->annotations().size(), 1);
    EXPECT_EQ(featureCount(), 1);

    const struct {
        QByteArray bytes;
        QString cause;
    } damaged[] = {{"", QStringLiteral("the file is empty")},
                   {"line,station\n", QStringLiteral("the file is not an SQLite database")}};
    for (const auto& d : damaged) {
        QFile file(gpkg);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(d.bytes);
        file.close();
        EXPECT_FALSE(digitising->ensureAnnotationStoreLoaded(true));
        EXPECT_EQ(status().toStdString(),
                  QStringLiteral("Annotation loading failed: Failed to read annotation GeoPackage: %1").arg(d.cause).toStdString());
    }
}

// Another program writes the file while the user clicks a section: the click is refused at once
// with the text the read road shows (the event loop turns while the lock is held), GDAL says
// nothing on the terminal, and the next click after the lock goes writes its point.
TEST_F(AnnotationsWindowTest, AClickWhileAnotherProgramWritesIsRefusedAtOnceAndQuietly)
{
    LockWaits waits;
    openWindow();
    setEditing(true);
    frameSectionForPicture(window, raster, {line});  // clicks far apart on screen
    const auto click = [&](QPointF at) {
        const QPointF pos = raster->mapFromData(at, raster->viewportMetrics());
        QTest::mouseClick(raster, Qt::LeftButton, Qt::NoModifier, pos.toPoint());
    };
    click(pointAt(20, 30));
    ASSERT_TRUE(status().startsWith(QStringLiteral("Annotation point FID "))) << status().toStdString();
    ASSERT_EQ(featureCount(), 1);

    // The holder keeps its lock until the test says so: a click that waited until the lock went
    // would return only then (and would write its point), one that waited a while would have
    // asked SQLite for long sleeps.
    const struct {
        const char* mode;
        int row;
    } holders[] = {{"write", 8}, {"exclusive", 36}};
    int written = 1;
    for (const auto& h : holders) {
        SCOPED_TRACE(h.mode);
        // A program that takes the file whole can take it only while the window has it closed.
        const bool whole = QByteArray(h.mode) == "exclusive";
        if (whole)
            setEditing(false);
        QProcess holder;
        holder.start(QStringLiteral("python3"), {QStringLiteral("-c"), QStringLiteral(R"(
import select, sqlite3, sys
c = sqlite3.connect(sys.argv[1], isolation_level=None)
if sys.argv[2] == 'exclusive':
    c.execute('PRAGMA locking_mode=EXCLUSIVE')
c.execute('BEGIN EXCLUSIVE')
c.execute('CREATE TABLE held_by_another_program(a)')
print('held', flush=True)
# Let go once the test writes a line or is gone, and after two minutes whatever happens.
select.select([sys.stdin], [], [], 120)
c.execute('ROLLBACK')
c.close()
print('released', flush=True)
)"),
                                                 gpkg, QString::fromLatin1(h.mode)});
        ASSERT_TRUE(holder.waitForReadyRead(20000)) << holder.readAllStandardError().toStdString();
        ASSERT_EQ(holder.readLine().trimmed(), QByteArray("held"));
        waits.reset();
        if (whole)
            setEditing(true);
        bool released = false;
        QObject::connect(&holder, &QProcess::readyReadStandardOutput, &holder, [&] {
            released = released || holder.readAllStandardOutput().contains("released");
        });
        int ticks = 0;
        QTimer ticker;
        ticker.setInterval(20);
        QObject::connect(&ticker, &QTimer::timeout, &ticker, [&] { ++ticks; });
        ticker.start();

        QTemporaryDir temp;
        testsupport::StandardErrorCapture terminal(temp.filePath(QStringLiteral("stderr.txt")));
        click(pointAt(h.row, 25));
        EXPECT_TRUE(status().startsWith(QStringLiteral("Annotations locked by another program: annotations.gpkg.")))
            << status().toStdString();
        EXPECT_GT(waits.total().count(), 0) << "the window met the lock";
        EXPECT_LT(waits.total(), kBriefWaits) << "the click waited on the other program's lock";
        // The event loop turns while the lock is held.
        EXPECT_TRUE(QTest::qWaitFor([&] { return ticks >= 5; }, 20000));
        EXPECT_FALSE(released);
        if (!testsupport::screenshotDir().isEmpty())
            testsupport::saveScreenshot(window, QStringLiteral("mainwindow-annotations-write-locked-%1")
                                                    .arg(QString::fromLatin1(h.mode)));
        holder.write("\n");
        ASSERT_TRUE(QTest::qWaitFor([&] { return released; }, 20000));
        EXPECT_EQ(terminal.text().toStdString(), std::string());
        EXPECT_EQ(featureCount(), written) << "the refused click wrote its point";

        // Lock gone: a click writes.
        EXPECT_TRUE(QTest::qWaitFor([&] {
            click(pointAt(h.row + 12, 60));
            return status().startsWith(QStringLiteral("Annotation point FID "));
        }, 10000)) << status().toStdString();
        EXPECT_EQ(featureCount(), ++written);
        EXPECT_TRUE(QTest::qWaitFor([&] { return holder.state() == QProcess::NotRunning; }, 10000));
        EXPECT_EQ(holder.exitCode(), 0) << holder.readAllStandardError().toStdString();
    }
}

}  // namespace shelltest
