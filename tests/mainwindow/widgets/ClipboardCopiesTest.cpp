/*
 * Drives the copy commands of the main window and the project folder command, then reads the
 * result from the real clipboard, the status bar and any message box. Fake profile and map windows
 * supply the legend entries and colourbar state, and a recording section neighbour supplies the
 * displayed line and its value range. The fixture installs these through the neighbour factory,
 * which has to happen before a test makes its window. A marker text put on the clipboard
 * beforehand shows whether a refused copy left it alone.
 */
#include "ColumnFixture.h"
#include "mainwindow/commands/ProjectCommands.h"

#include "mainwindow/commands/ClipboardCommands.h"
#include "ui/common/widgets/ApplicationTheme.h"
#include "common/ModalSteps.h"
#include "common/Screenshot.h"
#include "common/UrlRecorder.h"
#include "core/DataModel.h"
#include "export/LegendSvg.h"

#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QStatusBar>
#include <QSvgRenderer>
#include <QTimer>
#include <QPainter>

using columntest::ColumnTest;

namespace {

// A profile window whose legend is whatever the test puts in entries; it starts with none.
class LegendProfile : public shelltest::FakeProfile {
public:
    using FakeProfile::FakeProfile;
    QList<ui::ProfileLegendEntry> legendEntries() const override { return entries; }
    QList<ui::ProfileLegendEntry> entries;
};

// A plan map with a fixed blue, white and red scale from 1 to 3. While available is false it
// reports failure and leaves the output arguments untouched.
class ColourbarMap : public shelltest::FakePlanMap {
public:
    using FakePlanMap::FakePlanMap;
    bool colourbarState(QList<QRgb>* colours, double* minimum, double* maximum, QList<double>* ticks,
                        QString* dataType) override
    {
        if (!available)
            return false;
        *colours = {0xff0000ffu, 0xffffffffu, 0xffff0000u};
        *minimum = 1.0;
        *maximum = 3.0;
        *ticks = {1.0, 1.5, 3.0};
        *dataType = QStringLiteral("Tau (ms)");
        return true;
    }
    bool available = true;
};

// Keeps plain pointers to the windows it creates so tests can change their answers. The widgets
// are handed to their parent, and the pointers stay null until a window is asked for, so tests
// call the matching ensure function first.
class CopyWindows : public mainwindow::ViewWindowFactory {
public:
    mainwindow::ProfileView* createProfile(QWidget* parent) override
    {
        profile = new LegendProfile(parent);
        return profile;
    }
    mainwindow::PlanMapView* createPlanMap(QWidget* parent) override
    {
        map = new ColourbarMap(parent);
        return map;
    }
    LegendProfile* profile = nullptr;
    ColourbarMap* map = nullptr;
};

QString statusText(MainWindow* window)
{
    return window->statusBar()->currentMessage();
}

// Qt's lightness runs from 0 for black to 255 for white; the tests use it to tell a light theme
// from a dark one.
int lightness(const QImage& image, int x, int y)
{
    return image.pixelColor(x, y).lightness();
}

// Extends the column fixture with the fake windows above, a known clipboard text, and a theme
// reset after each test.
class ClipboardTest : public ColumnTest {
protected:
    void SetUp() override
    {
        // The base goes first because the factory set next has to replace the one in place and
        // uses the fakes of the base.
        ColumnTest::SetUp();
        // The copy windows on top of the column fakes.
        mainwindow::ShellNeighbours::setFactory([this] {
            mainwindow::ShellNeighbours n;
            auto load_ = std::make_unique<shelltest::RecordingProjectLoad>(fakes.log);
            auto sections_ = std::make_unique<columntest::RecordingSectionCommands>(fakes.log);
            auto windows_ = std::make_unique<CopyWindows>();
            auto views_ = std::make_unique<shelltest::RecordingViews>(fakes.log);
            // The pointers are taken before the moves below empty the unique_ptrs. The neighbours
            // own the objects, so the pointers are good only while the window's neighbours live,
            // and a further run of the factory redirects them to the newer objects.
            fakes.load = load_.get();
            sections = sections_.get();
            copyWindows = windows_.get();
            fakes.views = views_.get();
            n.projectLoad = std::move(load_);
            n.sections = std::move(sections_);
            n.windows = std::move(windows_);
            n.views = std::move(views_);
            return n;
        });
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    }
    void TearDown() override
    {
        // The theme belongs to the whole application, so a dark one left behind would carry over
        // into later tests.
        applyApplicationTheme(qApp, ApplicationThemeMode::System);
        ColumnTest::TearDown();
    }
    static void setLightOnCopy(bool on)
    {
        store().io().setValue(settings::Scope::Application, QStringLiteral("appearance/lightThemeOnCopy"), on);
    }
    CopyWindows* copyWindows = nullptr;
};

TEST_F(ClipboardTest, LightOnCopyGivesALightPictureOfADarkWindow)
{
    // The mode is both stored and applied, so the setting and the colours on screen agree when the
    // window is built.
    store().io().setValue(settings::Scope::Application, QStringLiteral("appearance/tessaron/themeMode"),
                          QStringLiteral("dark"));
    applyApplicationTheme(qApp, ApplicationThemeMode::Dark);
    MainWindow* window = makeWindow(true, QSize(1600, 900));
    QWidget* column = window->findChild<QWidget*>(QStringLiteral("SectionToolsPage"));
    ASSERT_TRUE(column);
    // A point 4 pixels in from the column's top right corner, in window coordinates so that it can
    // be looked up in a picture of the whole window.
    const QPoint probe = column->mapTo(window, QPoint(column->width() - 4, 4));

    setLightOnCopy(true);
    window->commandModules().clipboardCommands().copyWidgetSnapshot(window, QStringLiteral("copied"), QStringLiteral("failed"), true);
    const QImage light = QGuiApplication::clipboard()->image();
    ASSERT_FALSE(light.isNull());
    EXPECT_EQ(statusText(window), QStringLiteral("copied"));
    const int menuHeight = window->menuBar()->height();
    EXPECT_EQ(light.height(), window->height() - menuHeight);  // cropped below the menu bar
    // The picture starts below the menu bar, so its rows lie menuHeight higher than in the window.
    // With a 20 pixel bar, window row 104 would be picture row 84.
    EXPECT_GT(lightness(light, probe.x(), probe.y() - menuHeight), 180);
    // The light theme is only borrowed for the picture; the window must have its dark palette back
    // once the call returns.
    EXPECT_LT(window->palette().color(QPalette::Window).lightness(), 90);  // dark again after
    QLabel view;
    view.setPixmap(QPixmap::fromImage(light));
    view.resize(light.size());
    testsupport::saveScreenshot(&view, QStringLiteral("mainwindow-light-snapshot-of-dark"));

    setLightOnCopy(false);
    window->menuBar()->hide();
    // The same call with the setting off and the menu bar hidden, so the probe is now used without
    // a shift and must be dark.
    window->commandModules().clipboardCommands().copyWidgetSnapshot(window, QStringLiteral("copied"), QStringLiteral("failed"), true);
    const QImage dark = QGuiApplication::clipboard()->image();
    EXPECT_EQ(dark.height(), window->height());  // no visible menu bar: not cropped
    EXPECT_LT(lightness(dark, probe.x(), probe.y()), 90);

    // With no widget to picture the command reports the failure text it was given.
    window->commandModules().clipboardCommands().copyWidgetSnapshot(nullptr, QStringLiteral("copied"), QStringLiteral("failed"), false);
    EXPECT_EQ(statusText(window), QStringLiteral("failed"));
}

TEST_F(ClipboardTest, ProfileLegendCopiesNamedLinesOnly)
{
    MainWindow* window = makeWindow(false);
    window->commandModules().clipboardCommands().copyProfileLegend();  // no profile window
    EXPECT_EQ(statusText(window), QStringLiteral("No visible profile lines to include in legend"));
    window->viewFeeds().ensureProfileWindow();
    ASSERT_TRUE(copyWindows->profile);
    // A name made only of spaces counts as no name, so this single entry gives the same refusal as
    // a missing window.
    copyWindows->profile->entries = {{QStringLiteral("  "), QPen(Qt::red), Qt::NoBrush}};
    window->commandModules().clipboardCommands().copyProfileLegend();
    EXPECT_EQ(statusText(window), QStringLiteral("No visible profile lines to include in legend"));
    // A refused copy must not replace what the user had on the clipboard.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("before"));

    // Names run from L1000 to L1399, all equally long, and are added after the blank entry, which
    // must not block the copy.
    for (int i = 0; i < 400; ++i)
        copyWindows->profile->entries.append({QStringLiteral("L%1").arg(1000 + i), QPen(Qt::blue), Qt::NoBrush});
    window->commandModules().clipboardCommands().copyProfileLegend();
    EXPECT_EQ(statusText(window), QStringLiteral("Copied profile legend to clipboard"));
    const QImage image = QGuiApplication::clipboard()->image();
    EXPECT_FALSE(image.isNull());
    // In a single column 400 short names would be far taller than wide. A width above half the
    // height is only reached when the entries are split over columns.
    EXPECT_GT(image.width(), image.height() / 2);  // several columns
}

TEST_F(ClipboardTest, AuxiliaryLegendTakesVisibleNamedRecords)
{
    MainWindow* window = makeWindow(false);
    window->commandModules().clipboardCommands().copySectionAuxiliaryLegend();
    EXPECT_EQ(statusText(window), QStringLiteral("No visible section auxiliary lines to copy"));
    // One hidden record with a proper name and one visible record whose name has blanks around it;
    // only the second qualifies, and it is enough for a copy.
    mainwindow::AuxiliaryRecord hidden;
    hidden.field = QStringLiteral("MagTMI");
    hidden.visible = false;
    mainwindow::AuxiliaryRecord shown;
    shown.field = QStringLiteral(" TxHeight ");
    window->setAuxiliaryRecords({hidden, shown});
    window->commandModules().clipboardCommands().copySectionAuxiliaryLegend();
    EXPECT_EQ(statusText(window), QStringLiteral("Copied section auxiliary legend to clipboard"));
    EXPECT_FALSE(QGuiApplication::clipboard()->image().isNull());
}

TEST_F(ClipboardTest, SectionColourbarGoesOnTheClipboardAsSvgAndText)
{
    MainWindow* window = makeWindow(false);
    // The command checks its needs in turn, and each stage below adds one of them: first a
    // dataset, then a displayed section. The status text tells which one stopped it.
    window->commandModules().clipboardCommands().copySectionColourbar(true);
    EXPECT_EQ(statusText(window), QStringLiteral("No project data is available for its colourbar"));

    core::ProjectDataset dataset;
    // One empty line is enough to count as project data, which moves the refusal on to the next
    // stage.
    dataset.lines.append(core::Line{});
    window->dataModel()->replaceDataset(dataset);
    window->commandModules().clipboardCommands().copySectionColourbar(true);
    EXPECT_EQ(statusText(window), QStringLiteral("No displayed CDI section is available for its colourbar"));

    // Line index 0 is a valid displayed line and must not be taken for none.
    sections->displayedLine = 0;
    window->commandModules().clipboardCommands().copySectionColourbar(true);
    EXPECT_EQ(statusText(window), QStringLiteral("Copied section colourbar to clipboard"));
    const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
    ASSERT_TRUE(mime);
    const QByteArray svg = mime->data(QStringLiteral("image/svg+xml"));
    EXPECT_TRUE(svg.startsWith("<?xml"));
    // The same SVG is offered as plain text too, so it can be pasted where the image type is not
    // accepted.
    EXPECT_EQ(mime->text().toUtf8(), svg);
    EXPECT_TRUE(svg.contains("width=\"640\""));
    QSvgRenderer renderer(svg);
    EXPECT_TRUE(renderer.isValid());

    // Pictures of both orientations as the clipboard holds them.
    for (bool horizontal : {true, false}) {
        window->commandModules().clipboardCommands().copySectionColourbar(horizontal);
        QSvgRenderer svgRenderer(QGuiApplication::clipboard()->mimeData()->data(QStringLiteral("image/svg+xml")));
        QImage picture(svgRenderer.defaultSize(), QImage::Format_ARGB32);
        // A new QImage has undefined pixels, so it needs a background before the SVG is drawn over
        // it.
        picture.fill(Qt::white);
        QPainter painter(&picture);
        svgRenderer.render(&painter);
        // Painting has to be finished before the image is converted for the label.
        painter.end();
        QLabel view;
        view.setPixmap(QPixmap::fromImage(picture));
        view.resize(picture.size());
        testsupport::saveScreenshot(&view, horizontal ? QStringLiteral("section-colourbar-horizontal")
                                                      : QStringLiteral("section-colourbar-vertical"));
    }

    QString boxText;
    // The step is set up before the command runs, because a modal box keeps the call from
    // returning until it is closed. Any modal is closed, but only a message box has its text
    // recorded.
    testsupport::actOnModals({[&boxText](QWidget* modal) {
        if (auto* box = qobject_cast<QMessageBox*>(modal))
            boxText = box->text();
        modal->close();
    }});
    // The error text of the range mapping must reach the user unchanged.
    sections->mappingError = QStringLiteral("Project CDI minimum and maximum are required in global range mode.");
    window->commandModules().clipboardCommands().copySectionColourbar(false);
    EXPECT_EQ(boxText, sections->mappingError);

    // A NaN bound: only the status message.
    sections->mappingError.clear();
    sections->mappingMin = std::nan("");
    // The earlier copies replaced the marker, so it is put back to show that this failure leaves
    // the clipboard alone.
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    window->commandModules().clipboardCommands().copySectionColourbar(true);
    EXPECT_EQ(statusText(window), QStringLiteral("Unable to copy section colourbar"));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("before"));
}

TEST_F(ClipboardTest, MapColourbarNeedsTheMapAndItsState)
{
    MainWindow* window = makeWindow(false);
    // Makes the feeds ask the factory for the map; before this the pointer checked next is null.
    window->viewFeeds().ensurePlanMapWindow();
    ASSERT_TRUE(copyWindows->map);
    window->commandModules().clipboardCommands().copyMapColourbar(false);
    EXPECT_EQ(statusText(window), QStringLiteral("Copied map colourbar (vertical) to clipboard"));
    const QString svg = QGuiApplication::clipboard()->text();
    // The ticks are 1, 1.5 and 3, so the middle label shows that a fraction is written as it is
    // and not rounded.
    EXPECT_TRUE(svg.contains(QStringLiteral(">1.5</text>")));
    EXPECT_TRUE(svg.contains(QStringLiteral(">Tau (ms)</text>")));
    // The map is still there but now declines to give its state, and the command must report that
    // instead of copying.
    copyWindows->map->available = false;
    window->commandModules().clipboardCommands().copyMapColourbar(true);
    EXPECT_EQ(statusText(window), QStringLiteral("Unable to copy map colourbar"));
}

TEST_F(ClipboardTest, FolderExplorerShowsAnExistingFolderAndExplainsAMissingOne)
{
    MainWindow* window = makeWindow(false);
    {
        testsupport::UrlRecorder recorder({QStringLiteral("file")});
        auto boxShown = std::make_shared<bool>(false);
        QTimer guard;
        guard.setInterval(20);
        // If a box does open, its own event loop still runs this timer, which notes the box and
        // closes it so that the test cannot hang.
        QObject::connect(&guard, &QTimer::timeout, [boxShown] {
            if (QWidget* modal = QApplication::activeModalWidget()) {
                *boxShown = true;
                modal->close();
            }
        });
        guard.start();
        window->commandModules().projectCommands().openProjectFolder();
        // Longer than the timer's 20 milliseconds, so a box that opens without blocking the call
        // is still noticed.
        QTest::qWait(30);
        EXPECT_FALSE(*boxShown);
        for (const QUrl& url : recorder.urls)
            EXPECT_EQ(url, QUrl::fromLocalFile(QFileInfo(projectFolder()).absoluteFilePath()));
    }

    const QString gone = temp.filePath(QStringLiteral("moved away"));
    // The path is stored first and removed afterwards, so the folder is gone even if storing it
    // created one.
    store().setProjectFolder(gone);
    QDir(gone).removeRecursively();
    QString title;
    QString text;
    testsupport::actOnModals({[&](QWidget* modal) {
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            title = box->windowTitle();
            text = box->text();
        }
        modal->close();
    }});
    window->commandModules().projectCommands().openProjectFolder();
    EXPECT_EQ(title, QStringLiteral("Folder Explorer"));
    // The box shows the path with the platform's own separators, so the expected text is converted
    // in the same way.
    EXPECT_EQ(text, QStringLiteral("The project folder no longer exists:\n%1\n\nIt may have been moved or deleted. Use "
                                   "Project > Open Project... to choose its new location.")
                        .arg(QDir::toNativeSeparators(gone)));
}

}  // namespace
