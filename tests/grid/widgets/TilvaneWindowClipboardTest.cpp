/*
 * Checks what the grid window puts on the clipboard: SVG histograms and colour bars, and pictures
 * of the current view in the light, dark and transparent forms. The tests build a window, add
 * grids made in memory or loaded from a generated survey, trigger a copy, and read the system
 * clipboard back. Clipboard, application theme and TMPDIR are shared by the whole process. The
 * tests therefore put a known text on the clipboard where stale content could mislead, and the
 * theme and the folder are set back afterwards.
 */
#include "common/ModalSteps.h"
#include "common/ProjectSettingsTest.h"
#include "common/Screenshot.h"
#include "common/SurveyGrids.h"

#include "ui/common/widgets/ApplicationTheme.h"
#include "grid/widgets/TilvaneWindow.h"
#include "gridrecord/GridLoad.h"
#include "heatmap/widgets/PlanMapRasterWidget.h"
#include "LatticeGridRecord.h"
#include "ProcessingMenu.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QPainter>
#include <QStatusBar>
#include <QSvgRenderer>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Points the temporary folder elsewhere for as long as it lives.
class CopyTempFolder {
public:
    // The old value is saved in the initialiser, before the body overwrites it. On Unix, Qt takes
    // its temporary path from TMPDIR, and the change affects the whole process, so objects of this
    // class are kept in small scopes.
    explicit CopyTempFolder(const QString& path) : m_old(qgetenv("TMPDIR")) { qputenv("TMPDIR", path.toUtf8()); }
    ~CopyTempFolder() { qputenv("TMPDIR", m_old); }

private:
    QByteArray m_old;
};

// Mean lightness from 0 to 255 over every fourth pixel in both directions, so an 8 x 8 image is
// judged by 4 pixels. A null or empty image gives -1, which is below any real result.
int copyLightness(const QImage& image)
{
    if (image.isNull())
        return -1;
    qint64 sum = 0;
    qint64 count = 0;
    for (int y = 0; y < image.height(); y += 4) {
        for (int x = 0; x < image.width(); x += 4) {
            sum += QColor(image.pixel(x, y)).lightness();
            ++count;
        }
    }
    return count ? int(sum / count) : -1;
}

// Draws the SVG at its default size times `scale` and returns a null image if the data cannot be
// parsed, so callers test validity with isNull().
QImage renderCopiedSvg(const QByteArray& svg, int scale)
{
    QSvgRenderer renderer(svg);
    if (!renderer.isValid())
        return {};
    QImage image(renderer.defaultSize() * scale, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined content, and parts the SVG leaves unpainted should show as white.
    image.fill(Qt::white);
    QPainter painter(&image);
    renderer.render(&painter);
    return image;
}

// The screenshot helper takes a widget, so the picture is put on a label of exactly its own size.
void saveCopiedPicture(const QImage& image, const QString& name)
{
    QLabel view;
    view.setPixmap(QPixmap::fromImage(image));
    view.resize(image.size());
    testsupport::saveScreenshot(&view, name);
}

// Holds the grids shared by the tests and undoes what they change for the whole application.
class TilvaneWindowClipboardTest : public testsupport::ProjectSettingsTest {
protected:
    void TearDown() override
    {
        testsupport::disarmModalSteps();
        // Palette and style belong to the application, so a dark theme set by one test would
        // otherwise carry over into the next.
        applyApplicationTheme(qApp, ApplicationThemeMode::System);
        ProjectSettingsTest::TearDown();
    }

    // The generated survey's magnetic grid, loaded.
    static void loadSurveyMagnetics(grid::GridRecord* record)
    {
        // ASSERT macros need a function returning void, hence the output pointer. They leave only
        // this function, so callers wrap the call in ASSERT_NO_FATAL_FAILURE to stop as well.
        const testsupport::SurveyGrids& survey = testsupport::surveyGrids(QStringLiteral(TESSARON_GMT_WORKER));
        ASSERT_TRUE(survey.ok) << survey.error.toStdString();
        *record = grid::initialiseRecordForPath(survey.magErs, false);
        QString error;
        grid::LoadOptions options;
        // Keeps the load from writing a histogram file next to the survey, which other tests also
        // use.
        options.generateHistogramSidecar = false;
        ASSERT_TRUE(grid::loadGridFile(survey.magErs, record, &error, record->grdFlavor, options)) << error.toStdString();
    }

    static void setAppValue(const QString& key, const QVariant& value)
    {
        io().setValue(settings::Scope::Application, key, value);
    }

    // A hidden lattice, a shown one and, current, a shown grid without values yet.
    static void addGrids(TilvaneWindow& w)
    {
        grid::GridRecord loading;
        loading.path = QStringLiteral("/data/no-values-yet.grd");
        loading.name = QStringLiteral("no-values-yet");
        // Marked as loaded and visible but given no values, so these two flags alone are not
        // enough to pick a grid for copying.
        loading.loaded = true;
        loading.visible = true;
        grid::GridRecord hidden =
            gridtest::latticeGridRecord(QStringLiteral("hidden"), 0.0, 100.0, 10.0, 4, 4, QList<float>(16, 3.0f));
        hidden.visible = false;
        QList<float> ramp(16);
        for (int i = 0; i < ramp.size(); ++i)
            ramp[i] = float(i);
        grid::GridRecord shown = gridtest::latticeGridRecord(QStringLiteral("mag"), 0.0, 100.0, 10.0, 4, 4, ramp);
        // The dots are deliberate: the title should be survey.mag.tmi, with only the last suffix
        // removed.
        shown.path = QStringLiteral("/data/survey.mag.tmi.grd");
        shown.autoRange = false;
        // Minimum and maximum are equal, so the range has zero width. Scaling a value by (v - 7) /
        // (7 - 7) would give NaN or infinity, and the SVG test looks for such text.
        shown.rangeMin = 7.0;
        shown.rangeMax = 7.0;
        w.addGridRecord(hidden, false);
        w.addGridRecord(shown, false);
        // The records end up as 0 hidden, 1 shown and 2 without values. addGridRecord returns the
        // new index, here 2, which becomes the current one.
        w.setCurrentGridIndex(w.addGridRecord(loading, true));
    }
};

// Index 1 is expected although 2 is current, because 0 is hidden and 2 has nothing to draw. All
// three SVG entries are then copied from that grid.
TEST_F(TilvaneWindowClipboardTest, SvgCopiesTakeTheFirstShownGridWithDataAndLeaveNoFile)
{
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    TilvaneWindow w(TilvaneWindow::standaloneOptions(QString(), QString(), false));
    w.resize(900, 600);
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    addGrids(w);
    // Whatever the window made current, the copy takes the shown grid with values.
    EXPECT_EQ(w.activeCopyRecordIndex(), 1);

    const struct {
        const char* entry;
        const char* status;
        const char* marker;
    } cases[] = {
        {"Histogram", "Copied histogram SVG to clipboard", nullptr},
        {"Colourbar Horiz", "Copied horizontal scalebar SVG to clipboard", nullptr},
        {"Colourbar Vert", "Copied vertical scalebar SVG to clipboard", nullptr},
    };
    for (const auto& c : cases) {
        // Replaces the previous round's SVG, so a copy that did nothing cannot pass on old
        // content.
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
        {
            // Redirected for the trigger alone. Afterwards the folder must be empty, which shows
            // that files written on the way to the clipboard were removed.
            const CopyTempFolder tmp(temp.path());
            QAction* action = testsupport::menuEntry(w.clipboardMenu(), QString::fromLatin1(c.entry));
            ASSERT_TRUE(action && action->isEnabled()) << c.entry;
            action->trigger();
        }
        EXPECT_EQ(w.statusBar()->currentMessage(), QString::fromLatin1(c.status));
        const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
        ASSERT_TRUE(mime && mime->hasFormat(QStringLiteral("image/svg+xml"))) << c.entry;
        const QByteArray svg = mime->data(QStringLiteral("image/svg+xml"));
        // The same SVG is offered as plain text as well, so it can be pasted into a text editor.
        EXPECT_EQ(mime->text(), QString::fromUtf8(svg));
        EXPECT_TRUE(svg.contains("survey.mag.tmi")) << c.entry;  // the complete base name
        // An empty user range still draws: no position or label is lost to NaN.
        EXPECT_FALSE(svg.contains("\"nan") || svg.contains(">nan") || svg.contains("\"-nan")) << c.entry;
        EXPECT_FALSE(renderCopiedSvg(svg, 1).isNull()) << c.entry;
        EXPECT_TRUE(QDir(temp.path()).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)) << c.entry;
    }
}

TEST_F(TilvaneWindowClipboardTest, SvgCopiesReportAMissingGridAndAFolderThatCannotBeMade)
{
    TilvaneWindow w(TilvaneWindow::standaloneOptions(QString(), QString(), false));
    QStringList boxes;
    // Notes title and text as "title|text" and closes the box. Returning true finishes the
    // handler, so it is registered again before each copy.
    const auto answer = [&boxes](QWidget* modal) {
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            boxes.append(box->windowTitle() + QLatin1Char('|') + box->text());
            box->accept();
            return true;
        }
        return false;
    };
    testsupport::onModals(answer);
    // No grid has been added yet, so both copies have to stop with a message. Their wording
    // differs, which shows which of the two copies spoke.
    w.copyColourBarSvgToClipboard(Qt::Horizontal);
    testsupport::onModals(answer);
    w.copyHistogramSvgToClipboard();
    EXPECT_EQ(boxes, (QStringList{"Clipboard|No loaded grid is available for scalebar export.",
                                  "Clipboard|No loaded grid is available for histogram export."}));

    // A file where the temporary folder must go.
    addGrids(w);
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    // A folder cannot be created below a plain file, so preparing the export folder fails whatever
    // the user's permissions are.
    const QString blocker = QDir(temp.path()).filePath(QStringLiteral("not-a-folder"));
    QFile file(blocker);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    // The two earlier messages are dropped so that the comparison below sees only the new one.
    boxes.clear();
    {
        const CopyTempFolder tmp(blocker);
        testsupport::onModals(answer);
        w.copyHistogramSvgToClipboard();
    }
    EXPECT_EQ(boxes, QStringList{"Clipboard|Unable to prepare temporary export folder."});
    // A failed copy must leave the user's clipboard content alone.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("before"));
}

TEST_F(TilvaneWindowClipboardTest, LightThemeCopyPutsBackTheThemeInUseWhateverIsStored)
{
    grid::GridRecord record;
    ASSERT_NO_FATAL_FAILURE(loadSurveyMagnetics(&record));

    // Set before the window is built, so the window starts out dark.
    applyApplicationTheme(qApp, ApplicationThemeMode::Dark);
    TilvaneWindow w(TilvaneWindow::standaloneOptions(QString(), QString(), false));
    w.resize(1000, 700);
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    w.addGridRecord(record, true);
    // Gives the event loop time to draw the new grid before the view is copied.
    QTest::qWait(200);
    setAppValue(QStringLiteral("appearance/lightThemeOnCopy"), true);

    // Recorded while the dark theme is in use. After each copy, palette and style must match these
    // again, whichever theme name is stored.
    const QPalette before = QApplication::palette();
    const QString styleBefore = QApplication::style()->name();
    // Docked in Tessaron the grid window's own stored theme may name anything.
    for (const char* stored : {"dark", "system", "no-such-theme"}) {
        setAppValue(QStringLiteral("appearance/tilvane/themeMode"), QString::fromLatin1(stored));
        testsupport::menuEntry(w.clipboardMenu(), QStringLiteral("Current view"))->trigger();
        EXPECT_EQ(w.statusBar()->currentMessage(), QStringLiteral("Copied current view to clipboard"));
        const QImage light = QGuiApplication::clipboard()->image();
        ASSERT_FALSE(light.isNull()) << stored;
        // The image is measured in device pixels and the view in logical ones: at a ratio of 2, a
        // 600 x 400 view gives 1200 x 800.
        EXPECT_EQ(light.size(), w.mapViews().first()->size() * light.devicePixelRatio());
        EXPECT_TRUE(QApplication::palette() == before) << stored;
        EXPECT_EQ(QApplication::style()->name(), styleBefore) << stored;
        // The window has a palette of its own, so the application palette being right does not
        // prove that the window went back to dark.
        EXPECT_LT(w.palette().color(QPalette::Window).lightness(), 90) << stored;
        if (QString::fromLatin1(stored) == QLatin1String("dark"))
            saveCopiedPicture(light, QStringLiteral("grid-light-copy-of-dark-view"));
    }
    // Taken now because the next copy replaces the clipboard content. It is the light copy from
    // the last round.
    const QImage lightCopy = QGuiApplication::clipboard()->image();

    setAppValue(QStringLiteral("appearance/lightThemeOnCopy"), false);
    // The same copy is reached through the File menu this time, so both entries are exercised.
    QAction* fileCopy = testsupport::menuEntry(testsupport::windowMenu(w, QStringLiteral("&File")), QStringLiteral("Copy view to clipboard"));
    ASSERT_TRUE(fileCopy && fileCopy->isEnabled());
    fileCopy->trigger();
    const QImage darkCopy = QGuiApplication::clipboard()->image();
    ASSERT_FALSE(darkCopy.isNull());
    // The same view is copied twice, so the light copy must be brighter on average than the dark
    // one.
    EXPECT_GT(copyLightness(lightCopy), copyLightness(darkCopy));
    testsupport::saveScreenshot(&w, QStringLiteral("grid-dark-window"));
}

TEST_F(TilvaneWindowClipboardTest, TransparentCopyKeepsTheThemeAndTheViewSize)
{
    applyApplicationTheme(qApp, ApplicationThemeMode::Dark);
    // Switched on deliberately: even with this setting, the palette must be the same after a
    // transparent copy.
    setAppValue(QStringLiteral("appearance/lightThemeOnCopy"), true);
    TilvaneWindow w(TilvaneWindow::standaloneOptions(QString(), QString(), false));
    w.resize(800, 600);
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    addGrids(w);
    const QPalette before = QApplication::palette();
    testsupport::menuEntry(w.clipboardMenu(), QStringLiteral("Current view - transparent"))->trigger();
    EXPECT_EQ(w.statusBar()->currentMessage(), QStringLiteral("Copied transparent view to clipboard"));
    const QImage image = QGuiApplication::clipboard()->image();
    // Compared with the logical view size and no pixel ratio, unlike the copy of the current view.
    EXPECT_EQ(image.size(), w.mapViews().first()->size());
    EXPECT_TRUE(image.hasAlphaChannel());
    EXPECT_TRUE(QApplication::palette() == before);
}

// Mostly produces pictures for looking at. The checks only require that both SVGs can be drawn,
// and the survey grid supplies realistic values.
TEST_F(TilvaneWindowClipboardTest, CopiedLegendPicture)
{
    grid::GridRecord record;
    ASSERT_NO_FATAL_FAILURE(loadSurveyMagnetics(&record));
    TilvaneWindow w(TilvaneWindow::standaloneOptions(QString(), QString(), false));
    w.addGridRecord(record, true);
    w.copyColourBarSvgToClipboard(Qt::Vertical);
    // Drawn at twice the default size so that small labels stay readable in the saved picture.
    const QImage legend = renderCopiedSvg(QGuiApplication::clipboard()->mimeData()->data(QStringLiteral("image/svg+xml")), 2);
    ASSERT_FALSE(legend.isNull());
    saveCopiedPicture(legend, QStringLiteral("grid-copied-colourbar"));
    w.copyHistogramSvgToClipboard();
    const QImage histogram =
        renderCopiedSvg(QGuiApplication::clipboard()->mimeData()->data(QStringLiteral("image/svg+xml")), 2);
    ASSERT_FALSE(histogram.isNull());
    saveCopiedPicture(histogram, QStringLiteral("grid-copied-histogram"));
}

}  // namespace
