// The roads a user takes to the views' own commands, through the program's views on a generated
// survey: the clipboard copies of the profile legend and the map colourbar, the plan map's Tau
// ranges button and the Help menu's manual.
#include "SurveyWindowFixture.h"

#include "common/ModalSteps.h"
#include "common/Screenshot.h"
#include "core/DataModel.h"
#include "core/NumberText.h"
#include "mainwindow/commands/UtilityCommands.h"
#include "mainwindow/widgets/MainWindowSectionViewer3D.h"
#include "mainwindow/widgets/PlanMapWindowView.h"
#include "mainwindow/widgets/SectionPipeline.h"
#include "export/LegendSvg.h"
#include "settings/AppSettings.h"
#include "settings/DisplayDataType.h"
#include "mainwindow/widgets/WindowSectionHistogram.h"
#include "heatmap/SectionHelpers.h"
#include "mainwindow/widgets/ProfileWindowView.h"
#include "mainwindow/PlanMapRefresh.h"
#include "ui/common/TauSettings.h"
#include "ui/common/widgets/HelpWindow.h"
#include "ui/dock/AutoHideContainer.h"
#include "ui/dock/AutoHidePanels.h"
#include "ui/dock/DockPanel.h"
#include "ui/common/widgets/ViewDockWidget.h"
#include "heatmap/widgets/PlanMapRasterWidget.h"
#include "views/widgets/PlanMapWindow.h"
#include "views/widgets/ProfileWindow.h"
#include "survey-gen/SurveyGen.h"

#include <QAction>
#include <QClipboard>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QDir>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStatusBar>
#include <QSvgRenderer>
#include <QTabWidget>
#include <QTextBrowser>
#include <QToolButton>
#include <QTreeView>

#include <algorithm>
#include <cmath>

namespace shelltest {

namespace {

// Compares the whole text, including any mnemonic mark, and returns the first match. A null menu
// gives null, so lookups can be chained without a check between them.
QAction* entryIn(QMenu* menu, const QString& text)
{
    if (!menu)
        return nullptr;
    for (QAction* action : menu->actions())
        if (action->text() == text)
            return action;
    return nullptr;
}

// An entry of the menu bar's Clipboard button, through its submenus.
QAction* clipboardEntry(MainWindow* window, const QStringList& path)
{
    auto* button = window->findChild<QToolButton*>(QStringLiteral("TessaronMenuBarClipboard"));
    QMenu* menu = button ? button->menu() : nullptr;
    QAction* action = nullptr;
    // Each text picks an entry and then goes down into its submenu. For "Map colourbar",
    // "Horizontal" the first step yields the submenu and the second the entry inside it. A step
    // that is not found leaves the menu null, and the steps after it give null too.
    for (const QString& text : path) {
        action = entryIn(menu, text);
        menu = action ? action->menu() : nullptr;
    }
    return action;
}

void saveImage(const QImage& image, const QString& name)
{
    // The screenshot helper takes a widget, so the image is put on a label of the same size.
    QLabel view;
    view.setPixmap(QPixmap::fromImage(image));
    view.resize(image.size());
    testsupport::saveScreenshot(&view, name);
}

QImage renderSvg(const QByteArray& svg)
{
    QSvgRenderer renderer(svg);
    // The picture takes the drawing's own size. If the SVG cannot be parsed there is no size and
    // the image is null, which the callers test for.
    QImage picture(renderer.defaultSize(), QImage::Format_ARGB32);
    // A new QImage holds undefined pixels, so it is filled before anything is painted on it.
    picture.fill(Qt::white);
    QPainter painter(&picture);
    renderer.render(&painter);
    return picture;
}

}  // namespace

class ViewRoadsTest : public SurveyWindowTest {
protected:
    void TearDown() override
    {
        // The manual path and the Tau ranges are kept outside the window and would carry over into
        // the next test.
        mainwindow::UtilityCommands::setManualPath({});
        ui::saveTauRanges({});
        SurveyWindowTest::TearDown();
    }

    MainWindow* openSurvey(int lines, int stations)
    {
        const QString folder = makeSurvey(lines, stations);
        // Stored before the window opens, so the value is in place when the map first reads it.
        store().setTypedValue(settings::KeyId::PlanMapValueSource, 0);
        return openSurveyFolder(folder, QSize(1400, 900));
    }

    static PlanMapWindow* planMap(MainWindow* window)
    {
        auto* view = qobject_cast<mainwindow::PlanMapWindowView*>(window->viewFeeds().planMapWindow());
        return view ? view->planMap() : nullptr;
    }

    static PlanMapWindow* shownPlanMap(MainWindow* window)
    {
        PlanMapWindow* map = planMap(window);
        if (!map)
            return nullptr;
        window->workspace().setMapShown(true);
        // The samples arrive some time after the map is shown. A timeout is reported as a failure
        // but the map is still returned, as ASSERT cannot be used in a function that returns a
        // value.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !map->samples().isEmpty(); }, 20000));
        return map;
    }

    // A folder of survey-gen CDI files (60 stations a line) under `name`; empty on failure.
    QString makeCdiFolder(const QString& name, int lines)
    {
        surveygen::Options options;
        options.outputDirectory = temp.filePath(name);
        options.lines = lines;
        options.stations = 60;
        // CDI is the sole output asked for, so the folder is not accompanied by CSV or GDF2 files.
        options.writeCsv = false;
        options.writeGdf2 = false;
        options.writeCdi = true;
        const surveygen::Outcome outcome = surveygen::generateSurvey(options);
        EXPECT_TRUE(outcome.ok) << outcome.error.toStdString();
        return outcome.ok ? surveygen::outputFiles(options).cdiFolder : QString();
    }

    static bool mapSettled(MainWindow* window, PlanMapWindow* map)
    {
        // The work passes through several stages: the Tau scan, the collecting of values, the
        // refresh and the building of the heatmap. All are asked, since one may be idle while
        // another is still at work.
        const mainwindow::PlanMapRefresher& refresher = window->planMapRefresher();
        return !refresher.tauScanPending() && !refresher.isCollecting() && !refresher.isRefreshing()
            && !map->heatmapBuildPending();
    }
};

// Clipboard > "Profile legend" takes the lines the program's profile shows; both "Map colourbar"
// entries take the colour bar of the field the program's plan map shows.
TEST_F(ViewRoadsTest, ClipboardCopiesTheShownProfileLegendAndMapColourbar)
{
    MainWindow* window = openSurvey(3, 120);
    QAction* legend = clipboardEntry(window, {QStringLiteral("Profile legend")});
    ASSERT_TRUE(legend);
    window->viewFeeds().ensureProfileWindow();
    // The profile's series load in the background; the legend has no entries to compare before
    // they are there.
    waitForProfileSeries(window);
    auto* profileView = qobject_cast<mainwindow::ProfileWindowView*>(window->viewFeeds().profileWindow());
    ASSERT_TRUE(profileView) << "the program's profile, not a stand-in";
    // The number of entries sets the least height of the copied image below: three entries need
    // more than 22 + 3 * 12 = 58 pixels.
    const QList<ui::ProfileLegendEntry> shown = profileView->profileWindow()->legendEntries();
    ASSERT_FALSE(shown.isEmpty());

    // Text is put on the clipboard first, so an image found afterwards must come from this command
    // and not from an earlier copy.
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    legend->trigger();
    EXPECT_EQ(window->statusBar()->currentMessage(), QStringLiteral("Copied profile legend to clipboard"));
    const QImage legendImage = QGuiApplication::clipboard()->image();
    ASSERT_FALSE(legendImage.isNull());
    // One row per shown line under the title.
    EXPECT_GT(legendImage.height(), 22 + shown.size() * 12);
    saveImage(legendImage, QStringLiteral("clipboard-profile-legend"));

    PlanMapWindow* map = shownPlanMap(window);
    ASSERT_TRUE(map);
    // The colour bar is compared with the map's data further down, so both must be read when
    // nothing is being recomputed.
    ASSERT_TRUE(QTest::qWaitFor([&] { return mapSettled(window, map); }, 20000));
    struct Case {
        QString entry;
        QString status;
        QString picture;
    };
    for (const Case& c : {Case{QStringLiteral("Horizontal"), QStringLiteral("Copied map colourbar (horizontal) to clipboard"),
                               QStringLiteral("clipboard-map-colourbar-horizontal")},
                          Case{QStringLiteral("Vertical"), QStringLiteral("Copied map colourbar (vertical) to clipboard"),
                               QStringLiteral("clipboard-map-colourbar-vertical")}}) {
        QAction* entry = clipboardEntry(window, {QStringLiteral("Map colourbar"), c.entry});
        ASSERT_TRUE(entry) << c.entry.toStdString();
        // Replaces the copy made in the previous round, which would otherwise pass for this one.
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
        entry->trigger();
        EXPECT_EQ(window->statusBar()->currentMessage(), c.status);
        // Fetched after the trigger, because the data belongs to the clipboard and is replaced by
        // each copy.
        const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
        ASSERT_TRUE(mime);
        const QByteArray svg = mime->data(QStringLiteral("image/svg+xml"));
        ASSERT_TRUE(svg.startsWith("<?xml")) << c.entry.toStdString();
        // The map's own range: its lowest shown value is a tick or the bar's end.
        QList<QRgb> colours;
        double lo = 0.0;
        double hi = 0.0;
        QList<double> ticks;
        QString label;
        // The expected label comes from the map itself, so the test does not depend on which field
        // is shown.
        ASSERT_TRUE(map->colourBarData(&colours, &lo, &hi, &ticks, &label));
        EXPECT_TRUE(svg.contains(QByteArray(">") + label.toUtf8() + "</text>")) << label.toStdString();
        // Drawing the SVG shows that it can be parsed, which the text checks alone do not prove.
        const QImage picture = renderSvg(svg);
        EXPECT_FALSE(picture.isNull());
        saveImage(picture, c.picture);
    }
}

// Clipboard > "Section colourbar" > "Horizontal" / "Vertical" copy the colour bar of the shown
// CDI section, whether it comes from an archive project or a folder of CDI files: the SVG bar
// of the section's own colours and range, titled with its data type.
TEST_F(ViewRoadsTest, ClipboardCopiesTheShownSectionColourbar)
{
    struct Project {
        const char* name;
        bool cdiFolder;
    };
    for (const Project project : {Project{"archive project", false}, Project{"CDI folder", true}}) {
        SCOPED_TRACE(project.name);
        QString folder;
        if (project.cdiFolder) {
            folder = makeCdiFolder(QStringLiteral("cdi-colourbar"), 3);
            ASSERT_FALSE(folder.isEmpty());
            store().setProjectFolder(folder);
        } else {
            folder = makeSurvey(3, 120);
        }
        MainWindow* window = openSurveyFolder(folder, QSize(1400, 900));
        // The window holds the sections through an interface; the cast gives null if something
        // other than the program's pipeline is installed.
        auto* sections = dynamic_cast<mainwindow::SectionPipeline*>(window->neighbours().sections.get());
        ASSERT_NE(sections, nullptr);
        int shownLine = -1;
        // A slot counts once its raster has content, its line is known and no render is under way.
        // The loop does not stop at the first such slot, so the last one gives the line.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                for (const mainwindow::SectionPipeline::PlotWidget& slot : sections->plots())
                    if (slot.raster && slot.raster->hasContent() && slot.renderedLine >= 0 && !sections->renderInFlight())
                        shownLine = slot.renderedLine;
                return shownLine >= 0;
            },
            20000));
        QList<QRgb> colours;
        double lo = 0.0;
        double hi = 0.0;
        // The colours and range of the shown line are what the copied bar has to carry. The last
        // output is not needed, so null is passed for it.
        ASSERT_TRUE(sections->sectionColourMapping(shownLine, &colours, &lo, &hi, nullptr));
        ASSERT_FALSE(colours.isEmpty());
        // The name of the data type chosen in the settings is the title expected on the bar.
        const QString dataType = settings::section::displayDataTypeName(
            settings::AppSettings::instance().sectionGroup().displayDataType);

        for (const QString& orientation : {QStringLiteral("Horizontal"), QStringLiteral("Vertical")}) {
            SCOPED_TRACE(orientation.toStdString());
            QAction* entry = clipboardEntry(window, {QStringLiteral("Section colourbar"), orientation});
            ASSERT_TRUE(entry);
            QGuiApplication::clipboard()->setText(QStringLiteral("before"));
            entry->trigger();
            EXPECT_EQ(window->statusBar()->currentMessage().toStdString(), "Copied section colourbar to clipboard");
            const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
            ASSERT_TRUE(mime);
            const QByteArray svg = mime->data(QStringLiteral("image/svg+xml"));
            // On failure the clipboard's text is printed; "before" there means that nothing was
            // copied.
            ASSERT_TRUE(svg.startsWith("<?xml")) << mime->text().toStdString();
            EXPECT_TRUE(svg.contains(QByteArray(">") + dataType.toUtf8() + "</text>")) << dataType.toStdString();
            // The bar spans the section's own range through its own colours.
            for (const double end : {lo, hi})
                EXPECT_TRUE(svg.contains(">" + core::formatFixedTrimmed(end, 3).toUtf8() + "</text>")) << end;
            // The first and last colours must appear in the SVG as hex values, which ties both
            // ends of the bar to the section's own colours.
            EXPECT_TRUE(svg.contains("#" + exporting::svgColourHex(colours.first()).toUtf8()));
            EXPECT_TRUE(svg.contains("#" + exporting::svgColourHex(colours.last()).toUtf8()));
            const QImage picture = renderSvg(svg);
            ASSERT_FALSE(picture.isNull());
            // Both sides must agree: the horizontal bar has to be wider than high, and the
            // vertical one must not be.
            EXPECT_EQ(picture.width() > picture.height(), orientation == QStringLiteral("Horizontal"));
            saveImage(picture, QStringLiteral("clipboard-section-colourbar-%1-%2")
                                   .arg(project.cdiFolder ? QStringLiteral("cdi") : QStringLiteral("archive"),
                                        orientation.toLower()));
        }
        // Destroys the archive project's window before the next round opens the CDI folder. The
        // pointers taken from it above are not used after this.
        windows.clear();
    }
}

// The first "Dock in Tessaron" of the floated Map gives it a usable share of the window, fitted to
// the survey; the views above it are refitted to the height they keep.
TEST_F(ViewRoadsTest, DockedMapGetsAUsableShareAndEveryViewRefits)
{
    MainWindow* window = openSurvey(4, 200);
    PlanMapWindow* map = shownPlanMap(window);
    ASSERT_TRUE(map);
    ASSERT_TRUE(QTest::qWaitFor([&] { return mapSettled(window, map); }, 20000));
    ui::ViewDockWidget* dock = window->workspace().mapDock();
    QWidget* host = dock->hostWindow();
    // While the map floats, it sits in a host window of its own, and the menu searched below
    // belongs to that host.
    ASSERT_NE(host, dock);
    QAction* back = nullptr;
    if (auto* title = host->findChild<QToolButton*>(QStringLiteral("ViewTitleMenuButton")))
        back = entryIn(title->menu(), QStringLiteral("Dock in Tessaron"));
    ASSERT_TRUE(back);
    back->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dock->isFloating() && dock->isVisible(); }, 3000));
    // The layout and the refit of the views go on after the dock is visible, and there is no
    // single state to wait for, so a fixed time is given.
    QTest::qWait(500);
    heatmap::PlanMapRasterWidget* raster = map->rasterWidget();
    ASSERT_TRUE(raster);
    // Normalized, so that left is not greater than right nor top greater than bottom; the
    // comparisons below rely on that order even if the vertical axis runs the other way.
    const QRectF view = raster->viewRect().normalized();
    const QRectF data = raster->dataBounds().normalized();
    // A usable share: two fifths of the window's height, not the dock's minimum.
    EXPECT_GE(dock->height() * 5, window->height() * 2 - 10) << dock->height() << " of " << window->height();
    // The map shows the whole survey and is fitted to it in one direction.
    const auto covers = [](const QRectF& outer, const QRectF& inner) {
        // Allows a millionth of the inner size for rounding: data 5000 wide may stick out by
        // 0.005.
        const double sx = 1e-6 * inner.width(), sy = 1e-6 * inner.height();
        return outer.left() <= inner.left() + sx && outer.right() >= inner.right() - sx && outer.top() <= inner.top() + sy
            && outer.bottom() >= inner.bottom() - sy;
    };
    EXPECT_TRUE(covers(view, data));
    // One direction is enough, as the window and the survey differ in shape. For data of 1000 x
    // 4000 a view 4400 high passes, however wide it is.
    EXPECT_TRUE(view.width() <= data.width() * 1.1 || view.height() <= data.height() * 1.1)
        << view.width() << " x " << view.height() << " for data " << data.width() << " x " << data.height();
    // The sections above, shorter now, still show all of their line.
    auto* sections = dynamic_cast<mainwindow::SectionPipeline*>(window->neighbours().sections.get());
    ASSERT_NE(sections, nullptr);
    // Slots without content have no bounds to compare and are passed over.
    for (const mainwindow::SectionPipeline::PlotWidget& slot : sections->plots())
        if (slot.raster && slot.raster->hasContent()) {
            EXPECT_TRUE(covers(slot.raster->viewRect().normalized(), slot.raster->dataBounds().normalized()))
                << "the section is cropped";
        }
    testsupport::saveScreenshot(window, QStringLiteral("map-docked-first"));
}

// The Tau "..." button of the plan map opens the Tau ranges editor; an accepted change shows
// "Recomputing Tau...", reaches the window and the map offers and colours by the new range.
TEST_F(ViewRoadsTest, PlanMapTauButtonEditsTheRangesAndRecolours)
{
    MainWindow* window = openSurvey(3, 120);
    // One range is stored before the map is first shown, so the map starts from a known list and
    // the edit below must bring it to two.
    ui::saveTauRanges({{3, 10}});
    ui::saveTauComponents({});
    PlanMapWindow* map = shownPlanMap(window);
    ASSERT_TRUE(map);
    auto* radio = map->findChild<QRadioButton*>(QStringLiteral("PlanMapTauSourceRadio"));
    auto* combo = map->findChild<QComboBox*>(QStringLiteral("PlanMapAuxiliaryCombo"));
    auto* button = map->findChild<QToolButton*>(QStringLiteral("PlanMapTauSettingsButton"));
    ASSERT_TRUE(radio && combo && button);
    radio->click();
    // The map must be at rest and the Tau list filled; otherwise the count taken below would not
    // be a fair starting point.
    ASSERT_TRUE(QTest::qWaitFor([&] { return mapSettled(window, map) && combo->count() > 0; }, 20000));
    // The map tools slide out as from their side tab.
    map->setLeftPanelVisible(true);
    // Opens the containers that hold the button and leaves the others as they are.
    for (ui::AutoHideContainer* container : map->findChildren<ui::AutoHideContainer*>())
        if (container->isAncestorOf(button))
            container->collapseView(false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return button->isVisible(); }, 5000));
    // The list must grow beyond this count once the new range has been computed.
    const int before = combo->count();

    auto* view = window->viewFeeds().planMapWindow();
    // The spy listens to the view that the window works with, not to the map inside it, so the
    // signal must have been passed on.
    QSignalSpy edited(view, &mainwindow::PlanMapView::tauSettingsEdited);
    bool dialogSeen = false;
    // The editor runs inside button->click(), so the locals captured by reference are still alive
    // and dialogSeen can be read right after the click.
    testsupport::actOnModals({[&](QWidget* modal) {
        auto* dialog = qobject_cast<QDialog*>(modal);
        if (!dialog || dialog->objectName() != QStringLiteral("TauRangesDialog")) {
            // Any other modal is closed, so that the click returns and the test fails on
            // dialogSeen and does not hang.
            modal->close();
            return;
        }
        dialogSeen = true;
        const QList<QListWidget*> lists = dialog->findChildren<QListWidget*>();
        ASSERT_GE(lists.size(), 2);
        // Rows count from 0 and channels from 1, so rows 0 and 5 choose channels 1 and 6, the pair
        // named in the label looked for later.
        lists.at(0)->setCurrentRow(0);
        lists.at(1)->setCurrentRow(5);
        for (QPushButton* push : dialog->findChildren<QPushButton*>())
            if (push->text() == QStringLiteral("Add"))
                push->click();
        // The picture is composed only when a screenshot folder is set; the checks do not depend
        // on it.
        if (!testsupport::screenshotDir().isEmpty()) {
            // The editor as it stands over the map.
            QWidget* mapWindow = map->window();
            QImage scene = mapWindow->grab().toImage();
            QPainter painter(&scene);
            const QImage editor = dialog->grab().toImage();
            // The editor is a window of its own and is missing from the map's grab, so it is
            // painted in, centred: 600 wide on a scene of 1400 it starts at 400. An editor wider
            // than the scene starts at 0.
            painter.drawImage(QPoint(std::max(0, (scene.width() - editor.width()) / 2), 10), editor);
            // Painting has to be finished before the image is read for saving.
            painter.end();
            saveImage(scene, QStringLiteral("planmap-tau-range-editor"));
        }
        dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
    }});
    button->click();
    EXPECT_TRUE(dialogSeen);
    EXPECT_EQ(edited.count(), 1);
    EXPECT_EQ(ui::loadTauRanges().size(), 2);

    // Being at rest is not enough, since the map could be asked before the recomputing begins; the
    // longer list shows that the result has arrived.
    ASSERT_TRUE(QTest::qWaitFor([&] { return mapSettled(window, map) && combo->count() > before; }, 20000));
    QStringList offered;
    for (int i = 0; i < combo->count(); ++i)
        offered.append(combo->itemText(i));
    const QString added = QStringLiteral("Z Tau %1-%2").arg(ui::channelLabel(1), ui::channelLabel(6));
    EXPECT_TRUE(offered.contains(added)) << offered.join(", ").toStdString();
    // The map is coloured by the new range once it is chosen.
    combo->setCurrentIndex(combo->findText(added));
    // Choosing another range starts new work, so the samples are read only after the map is at
    // rest again.
    ASSERT_TRUE(QTest::qWaitFor([&] { return mapSettled(window, map); }, 20000));
    EXPECT_EQ(map->currentSettings().tauChannel, added);
    qsizetype coloured = 0;
    // A sample without a value for the new range yields NaN and adds 0, a finite value adds 1. Of
    // 360 samples more than 180 must have one.
    for (const planmap::Sample& sample : map->samples())
        coloured += std::isfinite(sample.auxValues.value(added, std::nan("")));
    EXPECT_GT(coloured, map->samples().size() / 2);

    // Cancel changes nothing and announces nothing.
    testsupport::actOnModals({[](QWidget* modal) {
        if (auto* box = modal->findChild<QDialogButtonBox*>())
            box->button(QDialogButtonBox::Cancel)->click();
        else
            modal->close();
    }});
    // The same spy is still counting, so a total of one means that Cancel sent nothing.
    button->click();
    EXPECT_EQ(edited.count(), 1);
}

// The button's own window says it recomputes before it announces the change.
TEST_F(ViewRoadsTest, TauButtonShowsRecomputingBeforeItAnnounces)
{
    PlanMapWindow map;
    map.resize(900, 600);
    map.show();
    // The window stands alone here, without a survey, so it is told its gate count and component
    // directly.
    map.setTauChannels({}, 12, {QStringLiteral("Z")});
    QString busyText;
    // The slot runs during the emission itself and so catches the overlay's text at that moment.
    // Without an overlay the text stays empty. The texts of all its labels are joined, so any
    // further label with text would break the comparison.
    QObject::connect(&map, &PlanMapWindow::tauSettingsEdited, &map, [&] {
        if (auto* overlay = map.findChild<QWidget*>(QStringLiteral("PlanMapLoadingOverlay")))
            for (QLabel* label : overlay->findChildren<QLabel*>())
                busyText += label->text();
    });
    int channels = 0;
    testsupport::actOnModals({[&](QWidget* modal) {
        // The first list in the editor must have one row for each of the 12 gates.
        if (auto* list = modal->findChild<QListWidget*>())
            channels = list->count();
        if (auto* box = modal->findChild<QDialogButtonBox*>())
            box->button(QDialogButtonBox::Ok)->click();
        else
            modal->close();
    }});
    map.findChild<QToolButton*>(QStringLiteral("PlanMapTauSettingsButton"))->click();
    EXPECT_EQ(channels, 12) << "the gate count the window was given";
    EXPECT_EQ(busyText, QStringLiteral("Recomputing Tau..."));
}

// A folder of CDI files opens with its files listed only; each line is read when a view first
// needs it.
TEST_F(ViewRoadsTest, ACdiFolderOpensListedAndReadsLinesOnDemand)
{
    const QString folder = makeCdiFolder(QStringLiteral("cdi-survey"), 4);
    // Confirms that the generator wrote one file per line, as the counts further down depend on
    // it.
    ASSERT_EQ(QDir(folder).entryList({QStringLiteral("*.cdi")}, QDir::Files).size(), 4);
    store().setProjectFolder(folder);

    Fakes::uninstall();
    store().setWindowMaximized(false);
    store().setWindowWidth(1400);
    store().setWindowHeight(900);
    // The window is built here and not by openSurveyFolder(), so that the watchers below are
    // connected before it is shown and events run.
    windows.push_back(std::make_unique<MainWindow>(0, folder, nullptr));
    MainWindow* window = windows.back().get();
    QStringList messages;
    QObject::connect(window->statusBar(), &QStatusBar::messageChanged, window,
                     [&messages](const QString& text) { messages.append(text); });
    // What the window installs first: four listed lines, none read yet.
    qsizetype listed = -1;
    // -1 means that no dataset has been seen yet, which 0 could not express, as 0 is the expected
    // number of lines read.
    qsizetype readAtInstall = -1;
    // Only the first change is recorded. Later changes return early, so lines read on demand
    // afterwards cannot alter the two numbers.
    QObject::connect(window->dataModel(), &core::DataModel::projectDatasetChanged, window, [&] {
        if (listed >= 0)
            return;
        const core::ProjectDataset& dataset = window->dataModel()->dataset();
        listed = dataset.linePaths().size();
        // A line that is merely listed has no stations, so lines with stations are the ones that
        // have been read.
        readAtInstall = std::count_if(dataset.lines.cbegin(), dataset.lines.cend(),
                                      [](const core::Line& line) { return !line.stations.isEmpty(); });
    });
    window->resize(1400, 900);
    window->show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return listed >= 0; }, 20000));
    EXPECT_EQ(listed, 4);
    EXPECT_EQ(readAtInstall, 0);
    EXPECT_TRUE(messages.contains(QStringLiteral("Found 4 CDI files (loading sections on demand)")))
        << messages.join(u'|').toStdString();

    // The sections ask for their line: it is read from its file.
    const auto readLines = [window] {
        // Asks the model anew on each call, as the wait below repeats it while lines are being
        // read.
        const core::ProjectDataset& dataset = window->dataModel()->dataset();
        return std::count_if(dataset.lines.cbegin(), dataset.lines.cend(),
                             [](const core::Line& line) { return !line.stations.isEmpty(); });
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return readLines() > 0; }, 20000)) << messages.join(u'|').toStdString();
    const core::ProjectDataset& dataset = window->dataModel()->dataset();
    // How many lines the views have asked for by now is not fixed, so unread ones are passed over.
    // A line that was read must have the 60 stations the generator was given, with layers.
    for (qsizetype i = 0; i < dataset.lines.size(); ++i)
        if (!dataset.lines.at(i).stations.isEmpty()) {
            EXPECT_EQ(dataset.lines.at(i).stations.size(), 60);
            EXPECT_FALSE(dataset.lines.at(i).stations.first().layers.isEmpty());
        }
    // Gives the window time to draw before the picture; no check depends on it.
    QTest::qWait(300);
    testsupport::saveScreenshot(window, QStringLiteral("cdi-folder-on-demand"));
}

// View > "Pin All Tools" and "Auto-hide All Tools" reach the plan map's own tool panels, and the
// layout the map saves is the one it restores.
TEST_F(ViewRoadsTest, ToolCommandsReachThePlanMapsPanels)
{
    MainWindow* window = openSurvey(2, 60);
    PlanMapWindow* map = shownPlanMap(window);
    ASSERT_TRUE(map && map->toolPanels());
    QAction* pin = nullptr;
    QAction* autoHide = nullptr;
    for (QAction* action : window->findChild<QMenu*>(QStringLiteral("ViewMenu"))->actions()) {
        if (action->text() == QStringLiteral("Pin All Tools"))
            pin = action;
        if (action->text() == QStringLiteral("Auto-hide All Tools"))
            autoHide = action;
    }
    // Both entries must exist before they are triggered below.
    ASSERT_TRUE(pin && autoHide);
    const auto mapToolsHidden = [map] {
        const QList<ui::DockPanel*> panels = map->toolPanels()->panels();
        // all_of is true for an empty list, so a map without panels is ruled out first and would
        // not pass as hidden.
        return !panels.isEmpty() && std::all_of(panels.cbegin(), panels.cend(), [](ui::DockPanel* p) { return p->isAutoHide(); });
    };
    autoHide->trigger();
    EXPECT_TRUE(mapToolsHidden());
    pin->trigger();
    // Pinning must have brought at least one panel out of auto-hide.
    EXPECT_FALSE(mapToolsHidden());

    mainwindow::PlanMapView* view = window->viewFeeds().planMapWindow();
    // The state is saved while the tools are pinned, then the opposite state is set, so the
    // restore has something to change.
    const QByteArray pinned = view->saveToolState();
    ASSERT_FALSE(pinned.isEmpty());
    autoHide->trigger();
    // Without this the last check could pass on panels that had stayed pinned all along.
    ASSERT_TRUE(mapToolsHidden());
    EXPECT_TRUE(view->restoreToolState(pinned));
    EXPECT_FALSE(mapToolsHidden());
}

// The 3D viewer takes the project-wide range the window keeps (never computing one itself) and
// the window's digitised surfaces.
TEST_F(ViewRoadsTest, TheViewersHostAnswersFromTheWindow)
{
    MainWindow* window = openSurvey(2, 60);
    // The host is built directly on the window, so its answers can be compared without opening the
    // 3D viewer.
    mainwindow::MainWindowSectionViewer3D host(*window);
    const int type = int(store().sectionGroup().displayDataType);
    // Loading the survey may already have left a histogram behind; the empty answer is expected
    // only when there is none.
    if (!window->sectionHistogram().cachedGlobalSectionHistogram(type)) {
        EXPECT_FALSE(host.cachedGlobalSectionRange().has_value()) << "nothing kept, nothing computed";
    }
    // Makes sure that a project-wide histogram exists. From here on the host must find it among
    // those the window keeps.
    const heatmap::SectionHistogram& global = window->sectionHistogram().globalSectionHistogram(type, true);
    ASSERT_TRUE(global.valid);
    const std::optional<std::pair<double, double>> range = host.cachedGlobalSectionRange();
    ASSERT_TRUE(range.has_value());
    // Compared exactly, without a tolerance, because the host is to hand over the same numbers and
    // not compute its own.
    EXPECT_EQ(range->first, global.minimum);
    EXPECT_EQ(range->second, global.maximum);
    EXPECT_EQ(host.digitisingService(), window->neighbours().digitising->service());
    // Two null pointers would satisfy the comparison above, so the service is also required to
    // exist.
    EXPECT_NE(host.digitisingService(), nullptr);
}

// Help > "Help" is offered and opens the offline manual in the help window.
TEST_F(ViewRoadsTest, HelpMenuOpensTheManual)
{
    // The path comes from a macro set by the build and is stored before the window is made;
    // TearDown() clears it.
    mainwindow::UtilityCommands::setManualPath(QStringLiteral(TESSARON_MANUAL));
    MainWindow* window = makeWindow(true);
    auto* help = window->findChild<QMenu*>(QStringLiteral("HelpMenu"));
    QAction* entry = entryIn(help, QStringLiteral("Help"));
    ASSERT_TRUE(entry);
    // An entry can be found in a menu and still be hidden or disabled, so being offered is checked
    // separately.
    EXPECT_TRUE(entry->isVisible());
    EXPECT_TRUE(entry->isEnabled());
    entry->trigger();
    auto* manual = window->findChild<ui::HelpWindow*>(QStringLiteral("TessaronHelpWindow"));
    ASSERT_TRUE(manual);
    EXPECT_TRUE(manual->isVisible());
    auto* browser = manual->findChild<QTextBrowser*>(QStringLiteral("HelpBrowser"));
    ASSERT_TRUE(browser);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !browser->toPlainText().trimmed().isEmpty(); }, 5000));
    // Every "Help > entry" the home page sends the user to is in the Help menu, shown.
    static const QRegularExpression helpEntry(QStringLiteral("Help > ([^.(\n]+?)\\s*[.(]"));
    // The pattern takes the words after "Help > " up to the first full stop or opening bracket,
    // without trailing blanks: "Help > Online help (" gives "Online help".
    QStringList named;
    for (auto it = helpEntry.globalMatch(browser->toPlainText()); it.hasNext();)
        named.append(it.next().captured(1).trimmed());
    // With no names found, the loop below would pass without having checked anything.
    EXPECT_FALSE(named.isEmpty()) << "the home page points to more help";
    for (const QString& name : named) {
        QAction* pointed = entryIn(help, name);
        EXPECT_TRUE(pointed && pointed->isVisible()) << "the manual sends the user to Help > " << name.toStdString();
    }
    auto* tabs = manual->findChild<QTabWidget*>();
    ASSERT_TRUE(tabs);
    auto* contents = qobject_cast<QTreeView*>(tabs->widget(0));
    ASSERT_TRUE(contents) << "the Contents tab holds the manual's tree";
    // The tree may get its model and rows after the window is shown, so both are awaited.
    EXPECT_TRUE(QTest::qWaitFor([&] { return contents->model() && contents->model()->rowCount() > 0; }, 10000));
    testsupport::saveScreenshot(manual, QStringLiteral("help-window-manual"));

    // The import page says what this build reads: no Geosoft databases, and how to bring them in.
    browser->setSource(browser->source().resolved(QUrl(QStringLiteral("importing.html"))));
    // Waits for words expected on the import page, so the text read next is not that of the home
    // page.
    ASSERT_TRUE(QTest::qWaitFor([&] { return browser->toPlainText().contains(QStringLiteral("Source files")); }, 5000));
    const QString importing = browser->toPlainText();
    EXPECT_FALSE(importing.contains(QStringLiteral("when the Geosoft runtime is installed")));
    EXPECT_TRUE(importing.contains(QStringLiteral("cannot be read: this build has no Geosoft GX runtime")))
        << importing.toStdString();

    // A second time shows the same window.
    entry->trigger();
    EXPECT_EQ(window->findChildren<ui::HelpWindow*>().size(), 1);
    manual->close();
}

}  // namespace shelltest
