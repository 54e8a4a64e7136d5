/*
 * Exercises the section map commands end to end: the JSON they build for the layout designer, and
 * the pages their export dialog writes. A fixture joins a test context, a fake port that supplies
 * lines, profiles, records and drill holes, and one small generated survey shared by the tests.
 * Designer tests read the returned objects; export tests take over the dialog through the
 * context's dialogRunner, then judge the final message and the files in the section_maps folder,
 * often pixel by pixel. The settings store and the tile server list are shared by the whole
 * process, so tests set what they need before an export, and the list is emptied after use. The
 * fixture's context and port hold plain pointers, so whatever a test points them at must live
 * until its last export.
 */
#include "TestCommandContext.h"

#include "common/Screenshot.h"
#include "common/SurveyProject.h"
#include "common/TemProfileSeries.h"
#include "TileTestServer.h"
#include "core/DataModel.h"
#include "core/archive/Manifest.h"
#include "drilling/DrillingModel.h"
#include "heatmap/SectionCells.h"
#include "maps/tiles/XyzTileServer.h"
#include "mainwindow/AuxiliaryRecord.h"
#include "mainwindow/commands/CommandRegistry.h"
#include "mainwindow/commands/SectionMapCommands.h"
#include "mainwindow/commands/SectionMapPort.h"
#include "mainwindow/commands/MainWindowLeftColumn.h"
#include "report/DefaultLayouts.h"
#include "report/dialogs/ExportSectionMapsDialog.h"
#include "settings/AppSettings.h"
#include "settings/Scope.h"
#include "settings/SettingsIO.h"
#include "settings/SettingsKeys.h"
#include "views/ProfileRowSettings.h"
#include "views/ProfileSeries.h"
#include "views/widgets/TerrariumDisplayPanel.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QCheckBox>
#include <QLineEdit>
#include <QProcess>
#include <QRadioButton>
#include <QProgressDialog>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

// The window's side as a test sets it: lines that load, fail or stay pending.
class FakeSectionMapPort : public mainwindow::SectionMapPort {
public:
    QList<ProfileRowSettings> profileRows() override { return rows; }
    bool profileLegendShown() const override { return legend; }
    QStringList profileComponentNames() const override { return components; }
    // The ground along the line stands in for the TEM channels.
    QList<ui::ProfileSeries> profileSeries(int line) override
    {
        // A temChannels above zero switches the profile from ground to TEM channels. The index is
        // checked here and again below, so a line outside the dataset gives a named series without
        // points instead of reading past the list.
        if (temChannels > 0 && dataset && line >= 0 && line < dataset->lines.size())
            return temSeries(dataset->lines.at(line));
        ui::ProfileSeries ground;
        ground.name = QStringLiteral("Elevation");
        // Pure magenta is more than decoration: ScaledPagesLineProfilesUpWithTheSection finds the
        // drawn profile by looking for pixels with strong red and blue and little green. Another
        // colour here would leave that search empty.
        ground.colour = QColor(255, 0, 255);
        if (dataset && line >= 0 && line < dataset->lines.size()) {
            for (const core::Station& s : dataset->lines.at(line).stations)
                ground.points.append(QPointF(s.station, s.rl));
        }
        return {ground};
    }
    bool ensureLineLoaded(int line) override
    {
        // A failed line and a pending one both give false here. The caller tells them apart
        // through lineLoadPending and lineLoadError, so a test puts a line in `failed` for an
        // error or in `pending` for a load that never ends.
        ++ensureCalls;
        return !failed.contains(line) && !pending.contains(line);
    }
    bool lineLoadPending(int line) const override { return pending.contains(line); }
    QString lineLoadError(int line) const override { return failed.value(line); }
    std::optional<std::pair<double, double>> globalDataRange(int) override
    {
        // The same fixed range is returned for whatever argument comes in, and the count shows how
        // often the export asked. The range doesn't follow the generated survey, which is why
        // tests that look at section colours turn histogramGlobal off in their layout.
        ++rangeCalls;
        return std::make_pair(-3.0, 0.0);
    }
    QStringList auxiliaryChannelNames() const override { return channels; }
    QList<mainwindow::AuxiliaryRecord> reloadAuxiliaryRecords() override { return records; }
    core::drilling::Model* drillingModel() override { return drilling; }

    // Neither pointer is owned. SetUp aims the dataset at the shared survey; a test that gives the
    // model other data must move this pointer too, or the profiles and the sections would come
    // from different stations.
    const core::ProjectDataset* dataset = nullptr;
    core::drilling::Model* drilling = nullptr;
    QList<ProfileRowSettings> rows;
    QStringList components;
    // Nothing in the fake takes a line out of this set, so a load listed here stays pending until
    // the test itself removes it or cancels the export.
    QSet<int> pending;
    // Maps a line index to its own error text. Lines that aren't in the map count as loaded and
    // give an empty error.
    QHash<int, QString> failed;
    QStringList channels;
    QList<mainwindow::AuxiliaryRecord> records;
    int ensureCalls = 0;
    int rangeCalls = 0;
    // TEM channels in place of the ground: late gates turn negative over the line's middle
    // third, so the decay analysis has something to shade.
    int temChannels = 0;
    bool legend = false;

    QList<ui::ProfileSeries> temSeries(const core::Line& line) const
    {
        QList<ui::ProfileSeries> series = testsupport::temChannelSeries(line, temChannels);
        const qsizetype n = line.stations.size();
        for (ui::ProfileSeries& s : series) {
            // Integer arithmetic sets the border: with 30 channels it is 30 * 2 / 3 = 20, so
            // series with a gateIndex below 20 keep their values and the later ones are bent
            // negative.
            if (s.gateIndex < temChannels * 2 / 3)
                continue;
            // For 40 stations the loop covers indices 13 to 25. Taking the absolute value before
            // negating makes each of these points zero or below, whatever sign it had. It relies
            // on a series having a point for each station.
            for (qsizetype i = n / 3; i < 2 * n / 3; ++i)
                s.points[i].setY(-std::abs(s.points[i].y()));
        }
        return series;
    }
};

// The generated survey with the folder it was written to. Both are kept together so that the
// folder exists as long as the dataset is in use.
struct Project {
    QTemporaryDir folder;
    core::ProjectDataset dataset;
    QString error;

    static Project& shared()
    {
        // The static pointer is filled on the first call, and later calls return the same object,
        // so the 3 lines of 40 stations are generated once per process. Because the tests share
        // it, one that needs other stations or frames copies the dataset and changes the copy.
        static Project* project = [] {
            auto* made = new Project;
            testsupport::SurveyProjectOptions options;
            options.lines = 3;
            options.stations = 40;
            options.components = 1;
            options.gates = 20;
            testsupport::SurveyDataset survey = testsupport::makeSurveyDataset(made->folder.path(), options);
            // The error is stored instead of checked here, because a fatal assertion cannot return
            // out of this lambda with a value. SetUp checks it for each test.
            made->error = survey.error;
            made->dataset = std::move(survey.dataset);
            return made;
        }();
        return *project;
    }
};

// Gives each test fresh commands, context, port and temporary project folder over the shared
// survey. The members are built before SetUp runs, so the commands start with a context whose
// model, folder and port are filled in only afterwards.
class SectionMapCommandsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so a survey that could not be
        // generated is reported by its own message and not by a row of failed exports.
        ASSERT_TRUE(Project::shared().error.isEmpty()) << Project::shared().error.toStdString();
        store.setProjectFolder(temp.path());
        model.setDataset(Project::shared().dataset);
        context.model = &model;
        context.folder = temp.path();
        context.sectionMapPort = &port;
        // The model and the port get the survey separately. Tests that replace it have to update
        // both, as the scaled page and drilling tests do.
        port.dataset = &Project::shared().dataset;
        context.coordinateReference = QStringLiteral("EPSG:28355");
    }
    void setStored(QLatin1StringView key, const QVariant& value)
    {
        // Values are written in project scope, after SetUp has pointed the store at the test's
        // temporary folder. The store itself is one instance for the process, so this order
        // matters.
        store.io().setValue(settings::Scope::Project, QString(key), value);
    }
    // The one tile server of the program, enabled as the line context source.
    void useTileServer(const QString& id, const QString& url,
                       ui::XyzTileServer::Encoding encoding = ui::XyzTileServer::image)
    {
        // The id saved with the server and the id stored in the project settings must be equal.
        // LineContextSourceIsCheckedOnce shows what a mismatch gives: the source counts as
        // unavailable even though it is enabled.
        ui::XyzTileServer server;
        server.id = id;
        server.name = id + QStringLiteral(" tiles");
        server.url = url;
        server.encoding = encoding;
        ui::saveXyzTileServers({server});
        setStored(settings::keys::LineContextXyzEnabled, true);
        setStored(settings::keys::LineContextXyzServerId, id);
    }

    // The order of these members matters. They are built from top to bottom and destroyed in
    // reverse, so the context outlives the registry and the commands that refer to it, and the
    // model and port outlive the context that points at them.
    QTemporaryDir temp;
    settings::AppSettings& store = settings::AppSettings::instance();
    core::DataModel model;
    FakeSectionMapPort port;
    commandtest::TestCommandContext context;
    mainwindow::CommandRegistry registry{context};
    mainwindow::SectionMapCommands commands{context, registry};
};

QJsonObject channelNamed(const QJsonObject& info, const QString& name)
{
    // Compares names exactly and returns the first match. An absent channel gives an empty object,
    // so the comparison in the test fails and shows the difference instead of stopping on a
    // missing entry.
    for (const QJsonValue& value : info.value(QStringLiteral("auxiliaryChannels")).toArray()) {
        if (value.toObject().value(QStringLiteral("field")) == name)
            return value.toObject();
    }
    return {};
}

TEST_F(SectionMapCommandsTest, DesignerInformationDescribesTheProject)
{
    port.channels = {QStringLiteral("Alt"), QStringLiteral("Mag")};
    mainwindow::AuxiliaryRecord mag;
    // The spaces are deliberate: the record must still be matched to the channel \"Mag\" and come
    // back with the trimmed name. The colour is given in capitals for a similar check, since it is
    // expected back as #ff0000.
    mag.field = QStringLiteral(" Mag ");
    mag.colour = QColor(QStringLiteral("#FF0000"));
    mag.nullEnabled = true;
    mag.nullValue = 5.0;
    port.records = {mag};

    const QJsonObject layout = commands.buildLayout();
    EXPECT_EQ(layout.value(QStringLiteral("reportData")).toObject().value(QStringLiteral("project")),
              QFileInfo(temp.path()).fileName());
    EXPECT_EQ(layout.value(QStringLiteral("reportData")).toObject().value(QStringLiteral("coordinateSystem")),
              QStringLiteral("EPSG:28355"));
    // With a label the project is named by it, not by its folder.
    core::archive::Manifest labelled;
    labelled.projectLabel = "Kalkaroo South";
    model.setManifest(labelled);
    EXPECT_EQ(commands.buildLayout().value(QStringLiteral("reportData")).toObject().value(QStringLiteral("project")),
              QStringLiteral("Kalkaroo South"));
    // The manifest is cleared again so that the checks below run on the unlabelled project.
    // `layout` was built before the label was set and still carries the folder name.
    model.setManifest(std::nullopt);

    const QJsonObject info = commands.buildDesignerInfo(layout);
    EXPECT_FALSE(info.value(QStringLiteral("sectionDefaults")).toObject().isEmpty());
    EXPECT_EQ(channelNamed(info, QStringLiteral("Mag")),
              (QJsonObject{{QStringLiteral("field"), QStringLiteral("Mag")}, {QStringLiteral("rightAxis"), false},
                           {QStringLiteral("colour"), QStringLiteral("#ff0000")}, {QStringLiteral("nullEnabled"), true},
                           {QStringLiteral("nullValue"), 5.0}}));
    // \"Alt\" is a channel without a record, so this pins the defaults: left axis, colour #004477,
    // and a null value of -99999 that is present but not enabled.
    EXPECT_EQ(channelNamed(info, QStringLiteral("Alt")),
              (QJsonObject{{QStringLiteral("field"), QStringLiteral("Alt")}, {QStringLiteral("rightAxis"), false},
                           {QStringLiteral("colour"), QStringLiteral("#004477")}, {QStringLiteral("nullEnabled"), false},
                           {QStringLiteral("nullValue"), -99999.0}}));
    // Palettes are listed once, each with 32 colours.
    const QJsonArray luts = info.value(QStringLiteral("luts")).toArray();
    QStringList paths;
    for (const QJsonValue& lut : luts) {
        paths << lut.toObject().value(QStringLiteral("path")).toString();
        EXPECT_EQ(lut.toObject().value(QStringLiteral("colours")).toArray().size(), 32);
    }
    // A set drops repeated paths, so the two sizes are equal only when no palette is listed twice.
    EXPECT_EQ(paths.size(), QSet<QString>(paths.cbegin(), paths.cend()).size());

    // A layout without a section panel has no section defaults; the first palette is the default one.
    QJsonObject noSection = layout;
    // Only the items are emptied; the rest of the layout stays. The difference in the result
    // therefore comes from the missing section panel, which shows that the defaults are taken from
    // the layout passed in and not from the project alone.
    noSection.insert(QStringLiteral("items"), QJsonArray{});
    const QJsonObject bare = commands.buildDesignerInfo(noSection);
    EXPECT_TRUE(bare.value(QStringLiteral("sectionDefaults")).toObject().isEmpty());
    EXPECT_EQ(bare.value(QStringLiteral("luts")).toArray().first().toObject().value(QStringLiteral("path")), QString());
    EXPECT_EQ(bare.value(QStringLiteral("luts")).toArray().first().toObject().value(QStringLiteral("name")), QStringLiteral("Default"));
}

TEST_F(SectionMapCommandsTest, LineContextSourceIsCheckedOnce)
{
    const QList<ui::XyzTileServer> servers = ui::loadXyzTileServers();
    ASSERT_FALSE(servers.isEmpty());
    struct Case {
        bool enabled;
        QString serverId;
        QString crs;
        QString error;
    };
    // Each of the first three rows breaks one condition and keeps the others: the source is off,
    // the server id is unknown, or the reference system is geographic (EPSG:4326 is in degrees).
    // The last row meets all of them and must give no error.
    const QList<Case> cases = {
        {false, servers.first().id, QStringLiteral("EPSG:28355"),
         QStringLiteral("Line context XYZ tiles are disabled. Enable LCM XYZ tiles and reopen Export Layout, or set "
                        "the Line context background to None.")},
        {true, QStringLiteral("no-such-server"), QStringLiteral("EPSG:28355"),
         QStringLiteral("Line context XYZ tile server is unavailable. Select an LCM XYZ tile server and reopen Export "
                        "Layout, or set the Line context background to None.")},
        {true, servers.first().id, QStringLiteral("EPSG:4326"), QStringLiteral("Line context needs a valid projected project CRS.")},
        {true, servers.first().id, QStringLiteral("EPSG:28355"), QString()},
    };
    for (const Case& c : cases) {
        setStored(settings::keys::LineContextXyzEnabled, c.enabled);
        setStored(settings::keys::LineContextXyzServerId, c.serverId);
        context.coordinateReference = c.crs;
        const QJsonObject info = commands.buildDesignerInfo(commands.buildLayout());
        EXPECT_EQ(info.value(QStringLiteral("lcmSourceError")).toString(), c.error) << c.crs.toStdString();
        const QString description = info.value(QStringLiteral("lcmSourceDescription")).toString();
        // The description depends only on the switch and the server. The EPSG:4326 row therefore
        // expects an error and a full description naming that system at the same time.
        if (c.enabled && c.serverId == servers.first().id) {
            EXPECT_EQ(description, QStringLiteral("%1; theme: No theme; CRS: %2. Reopen exporter to capture changes.")
                                       .arg(servers.first().name, c.crs));
        } else {
            EXPECT_EQ(description,
                      QStringLiteral("No enabled LCM XYZ source. Line context background None remains available."));
        }
    }
}

// Runs the command's dialog: every line exported as PNG, the summary kept.
QString exportLines(commandtest::TestCommandContext& context, mainwindow::SectionMapCommands& commands,
                    std::function<void(ui::ExportSectionMapsDialog&)> before = {})
{
    QString summary;
    // The runner captures this function's locals by reference and so is meant only for the call to
    // handleExportSectionMaps below. Each later export installs its own runner first.
    context.dialogRunner = [&](QDialog& dialog) {
        // The cast is to a reference, so a dialog of another type throws std::bad_cast here and
        // fails the test at once.
        auto& exporter = dynamic_cast<ui::ExportSectionMapsDialog&>(dialog);
        // Stands in for message boxes, which would otherwise block the run. Each message is
        // answered with Yes, and its text replaces the one before, so what is returned is the last
        // message; it stays empty if none was shown.
        exporter.setMessageHookForTests([&summary](QMessageBox::Icon, const QString& text,
                                                   QMessageBox::StandardButtons, const QString&) {
            summary = text;
            return QMessageBox::Yes;
        });
        // The lines are chosen before the test's own step runs, so that step sees a dialog that is
        // ready to export and can set the layout, the format or a timer that cancels.
        exporter.lineSelection()->handleAddAll();
        if (before)
            before(exporter);
        exporter.exportMaps();
        return 0;
    };
    commands.handleExportSectionMaps();
    return summary;
}

// The same run, written as PDF pages.
QString exportPdfLines(commandtest::TestCommandContext& context, mainwindow::SectionMapCommands& commands,
                       const std::function<void(ui::ExportSectionMapsDialog&)>& before)
{
    // The test's step comes first and the PDF choice last. Unlike exportLines, this wrapper calls
    // `before` without checking it, so it needs a real function: an empty one would throw
    // std::bad_function_call.
    return exportLines(context, commands, [&before](ui::ExportSectionMapsDialog& exporter) {
        before(exporter);
        exporter.findChild<QRadioButton*>(QStringLiteral("sectionMapPdf"))->setChecked(true);
    });
}

// Writes `layout` to `path`; the returned step makes the export dialog use it.
std::function<void(ui::ExportSectionMapsDialog&)> usingLayoutFile(const QJsonObject& layout, const QString& path)
{
    QFile file(path);
    // A fatal ASSERT can't be used in a function that returns a value, so a failed open is only
    // recorded. The file is closed, and its content flushed, when the QFile goes out of scope on
    // return, before any dialog reads it.
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QJsonDocument(layout).toJson());
    // The path is captured by value because the returned step runs later, and in the PDF tests
    // twice.
    return [path](ui::ExportSectionMapsDialog& exporter) {
        exporter.findChild<QLineEdit*>(QStringLiteral("sectionMapLayoutPath"))->setText(path);
    };
}

TEST_F(SectionMapCommandsTest, LinesFailWithTheirOwnLoadErrors)
{
    // The default layout's flight path map shows every line, so each page first needs all of
    // them: one broken line stops every page with that line's own error.
    port.failed.insert(1, QStringLiteral("Archive blob L2 is damaged."));
    const QString summary = exportLines(context, commands);
    EXPECT_TRUE(summary.startsWith(QStringLiteral("0 of 3 PNG file(s) exported to "))) << summary.toStdString();
    EXPECT_EQ(summary.count(QStringLiteral(": Archive blob L2 is damaged.")), 3) << summary.toStdString();
    EXPECT_FALSE(summary.contains(QStringLiteral("Unable to load the line.")));

    // Without the broken line every page is written, the project range asked once for the run.
    port.failed.clear();
    const QString written = exportLines(context, commands);
    EXPECT_TRUE(written.startsWith(QStringLiteral("3 of 3 PNG file(s) exported to "))) << written.toStdString();
    // The counter is not reset between the two runs, so the limit covers both. Asking once per
    // page would already give 3 in the second run.
    EXPECT_LE(port.rangeCalls, 1);
    const QDir pages(temp.filePath(QStringLiteral("section_maps")));
    EXPECT_EQ(pages.entryList(QDir::Files).size(), 3);
    // The default page is a fixed sheet, whatever the line's length.
    for (const QString& name : pages.entryList(QDir::Files))
        EXPECT_EQ(QImage(pages.filePath(name)).size(), QSize(1754, 1683)) << name.toStdString();
}

TEST_F(SectionMapCommandsTest, PendingLoadsWaitUntilCancelled)
{
    // The fake never finishes this load, so the export can only end through the cancel below.
    port.pending.insert(0);
    const QString summary = exportLines(context, commands, [](ui::ExportSectionMapsDialog& exporter) {
        // exportMaps doesn't return while it waits, so the cancel has to come from a timer that
        // fires during that wait. The dialog is the timer's context object: if it is destroyed
        // earlier, the timer is dropped and the captured reference is not used.
        QTimer::singleShot(200, &exporter, [&exporter] {
            if (auto* progress = exporter.findChild<QProgressDialog*>())
                progress->cancel();
        });
    });
    EXPECT_TRUE(summary.startsWith(QStringLiteral("0 of 3 PNG file(s) exported to "))) << summary.toStdString();
    EXPECT_TRUE(summary.endsWith(QStringLiteral("\nExport cancelled."))) << summary.toStdString();
    ui::saveXyzTileServers({});
}

// A layout file of these items on an A4 landscape page at 150 dpi.
QString writeLayout(const QString& path, const QJsonArray& items, double horizontalScale)
{
    // The smallest document these tests hand to the dialog. The page measures 297 x 210 mm at 150
    // dpi, which makes 1754 x 1240 pixels; the pixel checks below count on that size. Callers pass
    // a horizontalScale of 20000 for a scaled page and 0 for the others.
    const QJsonObject document{
        {QStringLiteral("contract"), QStringLiteral("tessaron-layout")},
        {QStringLiteral("version"), 4},
        {QStringLiteral("page"), QJsonObject{{QStringLiteral("width"), 297}, {QStringLiteral("height"), 210},
                                             {QStringLiteral("dpi"), 150}, {QStringLiteral("horizontalScale"), horizontalScale}}},
        {QStringLiteral("settings"), QJsonObject{{QStringLiteral("gridSize"), 5}}},
        {QStringLiteral("reportData"), QJsonObject{{QStringLiteral("dateFormat"), QStringLiteral("yyyy-MM-dd")}}},
        {QStringLiteral("items"), items},
    };
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QJsonDocument(document).toJson());
    return path;
}

// A section at 10, 10 mm (its own colour range) over a line context map at 10, 80 mm, 150 mm wide.
QString writeSectionAndMapLayout(const QString& path, double mapHeight)
{
    QJsonObject section = ui::makeLayoutItem(QStringLiteral("section"), QStringLiteral("cdi"), 10, 10, 150, 60, 2, false);
    QJsonObject options = section.value(QStringLiteral("options")).toObject();
    options.insert(QStringLiteral("histogramGlobal"), false);
    // value() and toObject() give copies, so the changed options must be put back into the
    // section. Without this the page would keep the project range, which the fake port fixes at -3
    // to 0.
    section.insert(QStringLiteral("options"), options);
    // The position and width are repeated in the Terrarium test, where the map's pixels are cut
    // out of the page. A change here has to be made there as well.
    const QJsonObject lcm =
        ui::makeLayoutItem(QStringLiteral("linecontextmap"), QStringLiteral("lcm"), 10, 80, 150, mapHeight, 2, false);
    return writeLayout(path, {section, lcm}, 0);
}

// Station values that are not metres along the line: on a scaled page the series and the cells
// are each put into metres once, so the profile spans the same columns as the section.
TEST_F(SectionMapCommandsTest, ScaledPagesLineProfilesUpWithTheSection)
{
    // Works on a copy, since the shared survey must stay as it is for the other tests. The 40
    // stations are renumbered from 5000 to 5019.5 in steps of 0.5.
    core::ProjectDataset dataset = Project::shared().dataset;
    for (core::Line& line : dataset.lines) {
        for (int i = 0; i < line.stations.size(); ++i)
            line.stations[i].station = 5000.0 + 0.5 * i;
        // Cells made for the former station values would no longer fit the new ones, so they are
        // dropped along with them.
        line.cells.clear();
    }
    model.setDataset(dataset);
    // Taken after setDataset, so that the port reads the model's own copy: the profile and the
    // section then start from the same changed stations.
    port.dataset = &model.dataset();

    const auto stretch = [](QJsonObject item) {
        item.insert(QStringLiteral("stretch"), true);
        return item;
    };
    QJsonObject section = stretch(ui::makeLayoutItem(QStringLiteral("section"), QStringLiteral("cdi"), 10, 70, 150, 60, 2, true));
    QJsonObject options = section.value(QStringLiteral("options")).toObject();
    options.insert(QStringLiteral("histogramGlobal"), false);
    section.insert(QStringLiteral("options"), options);
    const QJsonObject profile =
        stretch(ui::makeLayoutItem(QStringLiteral("profile"), QStringLiteral("Profile"), 10, 10, 150, 50, 2, true));
    const QString layoutPath = writeLayout(temp.filePath(QStringLiteral("scaled.json")), {profile, section}, 20000);
    const QString summary = exportLines(context, commands, [&layoutPath](ui::ExportSectionMapsDialog& exporter) {
        exporter.findChild<QLineEdit*>(QStringLiteral("sectionMapLayoutPath"))->setText(layoutPath);
    });
    const QStringList pages = QDir(temp.filePath(QStringLiteral("section_maps"))).entryList(QDir::Files);
    ASSERT_FALSE(pages.isEmpty()) << summary.toStdString();
    const QImage page(QDir(temp.filePath(QStringLiteral("section_maps"))).filePath(pages.first()));
    ASSERT_FALSE(page.isNull());

    // Columns holding the profile's magenta, and the section's saturated colours, below it.
    int profileLeft = page.width(), profileRight = -1, sectionLeft = page.width(), sectionRight = -1;
    // The profile panel ends at 60 mm and the section starts at 70 mm, so 62 mm lies in the gap.
    // On a page 1240 pixels high this is row 366.
    const int split = page.height() * 62 / 210;  // between the two panels
    for (int y = 0; y < page.height(); ++y) {
        for (int x = 0; x < page.width(); ++x) {
            const QColor c = page.pixelColor(x, y);
            // The distance between the strongest and weakest colour channel. It is 0 for black,
            // white and grey, so axes, frames and text don't count as section, while a saturated
            // cell colour passes the limit of 80.
            const int spread = std::max({c.red(), c.green(), c.blue()}) - std::min({c.red(), c.green(), c.blue()});
            if (y < split && c.red() > 200 && c.blue() > 200 && c.green() < 80) {
                profileLeft = std::min(profileLeft, x);
                profileRight = std::max(profileRight, x);
            } else if (y > split && spread > 80) {
                sectionLeft = std::min(sectionLeft, x);
                sectionRight = std::max(sectionRight, x);
            }
        }
    }
    // The right edges start at -1 and only grow when a matching pixel is found. These checks stop
    // the test when a panel was not drawn, before the starting values could be compared as if they
    // were edges.
    ASSERT_GE(profileRight, 0);
    ASSERT_GE(sectionRight, 0);
    // Allows a twentieth of the section's width plus 4 pixels: for a section 700 pixels wide that
    // is 39. This covers cell edges and line widths, but not a profile drawn at a clearly
    // different scale.
    const int tolerance = (sectionRight - sectionLeft) / 20 + 4;
    EXPECT_NEAR(profileLeft, sectionLeft, tolerance);
    EXPECT_NEAR(profileRight, sectionRight, tolerance);
}

// Drill holes shown on sections need the line's local grid: without it the page reports why.
TEST_F(SectionMapCommandsTest, SectionDrillingNeedsTheLineFrame)
{
    core::ProjectDataset dataset = Project::shared().dataset;
    // Removing the frame from each line makes all three pages hit the same condition, which is why
    // the message is counted three times below.
    for (core::Line& line : dataset.lines)
        line.hasStationFrame = false;
    model.setDataset(dataset);
    port.dataset = &model.dataset();
    core::drilling::Model drilling;
    // This is a separate copy of the settings. Changing it has no effect on the drilling model
    // until setConfiguration is called, so the second half of the test has to call it again.
    core::drilling::Configuration configuration = drilling.configuration();
    configuration.showSection = true;
    configuration.showMap = true;
    drilling.setConfiguration(configuration);
    port.drilling = &drilling;
    const QString summary = exportLines(context, commands);
    EXPECT_TRUE(summary.startsWith(QStringLiteral("0 of 3 PNG file(s)"))) << summary.toStdString();
    EXPECT_EQ(summary.count(QStringLiteral(": Drilling section requires a valid local-grid frame.")), 3)
        << summary.toStdString();

    // Shown on the maps only, the holes stop nothing.
    configuration.showSection = false;
    drilling.setConfiguration(configuration);
    EXPECT_TRUE(exportLines(context, commands).startsWith(QStringLiteral("3 of 3 PNG file(s)")));
}

// A tile server that never answers: the page waits only until Cancel, then says so.
TEST_F(SectionMapCommandsTest, UnansweredTilesEndWithTheCancel)
{
    tiletest::TileTestServer server;
    server.handler = [](const tiletest::Request&) {
        tiletest::Response response;
        response.neverAnswer = true;
        return response;
    };
    useTileServer(QStringLiteral("slow"), server.base() + QStringLiteral("/tiles/{z}/{x}/{y}.png"));
    // Makes sure that the source is accepted first. The empty pages below then come from the
    // unanswered requests and not from a rejected configuration.
    ASSERT_EQ(commands.buildDesignerInfo(commands.buildLayout()).value(QStringLiteral("lcmSourceError")).toString(),
              QString());

    const QString layoutPath = writeSectionAndMapLayout(temp.filePath(QStringLiteral("lcm.json")), 50);
    QElapsedTimer clock;
    clock.start();
    const QString summary = exportLines(context, commands, [&layoutPath](ui::ExportSectionMapsDialog& exporter) {
        exporter.findChild<QLineEdit*>(QStringLiteral("sectionMapLayoutPath"))->setText(layoutPath);
        QTimer::singleShot(700, &exporter, [&exporter] {
            if (auto* progress = exporter.findChild<QProgressDialog*>())
                progress->cancel();
        });
    });
    // A wide limit that only has to show that the cancel, sent after 700 ms, ended the wait; it is
    // no measure of speed.
    EXPECT_LT(clock.elapsed(), 60000);
    // At least one tile must have been requested. Otherwise the run could have been cancelled
    // before it reached the wait this test is about.
    EXPECT_GT(server.requests.size(), 0);
    EXPECT_TRUE(summary.startsWith(QStringLiteral("0 of 3 PNG file(s)"))) << summary.toStdString();
    EXPECT_TRUE(summary.endsWith(QStringLiteral("\nExport cancelled."))) << summary.toStdString();
    ui::saveXyzTileServers({});
}

// The survey's DOI channel, once a record names it, is offered to the designer and drawn on
// every page; without one, a section asking for DOI shading fails with its own message.
TEST_F(SectionMapCommandsTest, DoiChannelReachesTheDesignerAndThePages)
{
    mainwindow::AuxiliaryRecord doi;
    doi.field = QStringLiteral("DOI");
    doi.doi = true;
    doi.styleMode = mainwindow::AuxiliaryStyleMode::Dem;
    doi.scale = -1.0;
    // The copy differs from the first record in the doi flag alone. The field name \"DOI\" is the
    // same in both, so the cases show that the flag decides and not the name.
    mainwindow::AuxiliaryRecord plain = doi;
    plain.doi = false;

    QJsonObject section = ui::makeLayoutItem(QStringLiteral("section"), QStringLiteral("cdi"), 10, 20, 270, 150, 2, true);
    QJsonObject options = section.value(QStringLiteral("options")).toObject();
    options.insert(QStringLiteral("doiMode"), QStringLiteral("NoData"));
    section.insert(QStringLiteral("options"), options);
    const QString layoutPath = writeLayout(temp.filePath(QStringLiteral("doi.json")), {section}, 0);

    struct Case {
        QList<mainwindow::AuxiliaryRecord> records;
        bool available;
        QString summaryStart;
    };
    // No record, then an unmarked one, then both. In the last row the unmarked record comes first,
    // so the search must go on past it to the marked one for the same field.
    const QList<Case> cases{
        {{}, false, QStringLiteral("0 of 3 PNG file(s)")},
        {{plain}, false, QStringLiteral("0 of 3 PNG file(s)")},
        {{plain, doi}, true, QStringLiteral("3 of 3 PNG file(s)")},
    };
    for (const Case& c : cases) {
        port.records = c.records;
        EXPECT_EQ(commands.buildDesignerInfo(commands.buildLayout()).value(QStringLiteral("doiAvailable")).toBool(),
                  c.available);
        // Each case starts without pages from the one before, so an export never meets files left
        // by an earlier case.
        QDir(temp.filePath(QStringLiteral("section_maps"))).removeRecursively();
        const QString summary = exportLines(context, commands, [&layoutPath](ui::ExportSectionMapsDialog& exporter) {
            exporter.findChild<QLineEdit*>(QStringLiteral("sectionMapLayoutPath"))->setText(layoutPath);
        });
        EXPECT_TRUE(summary.startsWith(c.summaryStart)) << summary.toStdString();
        if (!c.available) {
            EXPECT_TRUE(summary.contains(QStringLiteral("DOI shading requested but this line has no usable DOI path.")))
                << summary.toStdString();
        }
    }
}

QImage pdfPageAsImage(const QString& pdf, const QString& stem)
{
    QProcess process;
    // At 150 dpi the image has the same pixel size as the PNG export, so the two can be held to
    // the same numbers. With -singlefile the tool writes just one page, to the stem plus .png and
    // without a page number, which is the name read below.
    process.start(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("150"), QStringLiteral("-png"),
                                                QStringLiteral("-singlefile"), pdf, stem});
    // Covers a tool that isn't installed, one that takes longer than a minute and one that reports
    // an error. All give a null image, which the callers turn into a skipped test.
    if (!process.waitForFinished(60000) || process.exitCode() != 0)
        return {};
    return QImage(stem + QStringLiteral(".png"));
}

// Keeps a picture for a person to look at, only when a screenshot folder is set. It has no
// influence on the test's result.
void savePicture(const QImage& image, const QString& name)
{
    const QString folder = testsupport::screenshotDir();
    if (!folder.isEmpty())
        image.save(QDir(folder).filePath(name + QStringLiteral(".png")));
}

// The default page of a line over picture tiles from a loopback server, as PNG and as PDF read
// back through pdftoppm: profiles with Tau and decay-analysis shading, legends, colour bar,
// histogram, flight paths and the line context map.
TEST_F(SectionMapCommandsTest, DefaultPageOverLoopbackTiles)
{
    tiletest::TileTestServer server;
    useTileServer(QStringLiteral("loopback"), server.base() + QStringLiteral("/tiles/{z}/{x}/{y}.png"));
    // The list names the ranges, and each range has its own pair of keys under its name. A range
    // added here without its fromChannel and toChannel would be incomplete.
    setStored(QLatin1StringView("tau/ranges"), QStringList{QStringLiteral("early"), QStringLiteral("late")});
    setStored(QLatin1StringView("tau/ranges/early/fromChannel"), 5);
    setStored(QLatin1StringView("tau/ranges/early/toChannel"), 15);
    setStored(QLatin1StringView("tau/ranges/late/fromChannel"), 18);
    setStored(QLatin1StringView("tau/ranges/late/toChannel"), 28);
    // Tau and the analysis from the first gate on (the generated gates end at 2 ms).
    setStored(QLatin1StringView("decayAnalysis/minTimeMs"), 0.01);
    // With 30 channels the fake turns the gates from index 20 on negative over the middle third of
    // the line, which gives the decay analysis something to shade.
    port.temChannels = 30;
    port.legend = true;
    port.rows = QList<ProfileRowSettings>(2);
    // Channels 1-15 and 16-30 (the rows count from 0): each row holds one of the Tau ranges.
    port.rows[0].startChannel = 0;
    port.rows[0].endChannel = 14;
    port.rows[1].startChannel = 15;
    port.rows[1].endChannel = 29;
    for (ProfileRowSettings& row : port.rows) {
        row.showTau = true;
        row.showDecayAnalysis = true;
    }

    // The default layout with the flight path map halved, the line context map below it and the
    // CDI histogram beside them.
    QJsonObject layout = commands.buildLayout();
    // The JSON values are copies at each level: the options go back into the item, the item into
    // the array, and the array into the layout. Leaving out one of these steps would lose the
    // change without any error.
    QJsonArray items = layout.value(QStringLiteral("items")).toArray();
    for (qsizetype i = 0; i < items.size(); ++i) {
        QJsonObject item = items.at(i).toObject();
        if (item.value(QStringLiteral("type")) == QLatin1String("flightpath"))
            item.insert(QStringLiteral("height"), 65);
        // The project range of the fake window would clip this survey's values.
        if (item.value(QStringLiteral("type")) == QLatin1String("section")) {
            QJsonObject options = item.value(QStringLiteral("options")).toObject();
            options.insert(QStringLiteral("histogramGlobal"), false);
            item.insert(QStringLiteral("options"), options);
        }
        items[i] = item;
    }
    // The last number is taken from the current item count, so the histogram appended next gets
    // the one after this map's. The map runs from 190 to 255 mm and stays on the page, which is
    // 285 mm high.
    items.append(ui::makeLayoutItem(QStringLiteral("linecontextmap"), QStringLiteral("Line context"), 10, 190, 65, 65,
                                    int(items.size()) + 1, false));
    items.append(ui::makeLayoutItem(QStringLiteral("cdihistogram"), QStringLiteral("CDI histogram"), 80, 150, 45, 60,
                                    int(items.size()) + 1, false));
    layout.insert(QStringLiteral("items"), items);
    const auto useLayout = usingLayoutFile(layout, temp.filePath(QStringLiteral("default-with-maps.json")));

    const QDir pages(temp.filePath(QStringLiteral("section_maps")));
    const QString summary = exportLines(context, commands, useLayout);
    EXPECT_TRUE(summary.startsWith(QStringLiteral("3 of 3 PNG file(s)"))) << summary.toStdString();
    EXPECT_GT(server.countPath(QStringLiteral("/tiles/")), 0);
    ASSERT_FALSE(pages.entryList(QDir::Files).isEmpty());
    // The name is taken while the folder holds only PNG files and is used again for the PDF of the
    // same line. Sorting by name makes the choice repeatable, and the check above keeps first()
    // off an empty list.
    const QString first = QFileInfo(pages.entryList(QDir::Files, QDir::Name).first()).completeBaseName();
    const QImage png(pages.filePath(first + QStringLiteral(".png")));
    ASSERT_EQ(png.size(), QSize(1754, 1683));

    // The served tiles' own colours are on the page: the map shows the loopback background.
    QSet<QRgb> tileColours;
    // Rebuilds the colour of each requested tile from its address. \"/tiles/2/3/1.png\" splits
    // into five parts, the first one empty; zoom 2, column 3 and row 1 give a hue of 3 * 47 + 1 *
    // 91 + 2 * 13 = 258. The formula must stay equal to the one the test server paints with.
    for (const tiletest::Request& request : server.requests) {
        const QStringList parts = request.path().split(u'/');
        if (parts.size() == 5)
            tileColours.insert(
                QColor::fromHsv((parts[3].toInt() * 47 + parts[4].chopped(4).toInt() * 91 + parts[2].toInt() * 13) % 360,
                                90, 235)
                    .rgb());
    }
    // Counts pixels that match a tile colour exactly. The image is brought to 32-bit RGB so that a
    // row can be read as QRgb values, and the alpha bits are set because the colours in the set
    // are opaque.
    const auto tilePixels = [&tileColours](const QImage& image) {
        qsizetype count = 0;
        const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
        for (int y = 0; y < rgb.height(); ++y) {
            const QRgb* row = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
            for (int x = 0; x < rgb.width(); ++x)
                count += tileColours.contains(row[x] | 0xff000000u) ? 1 : 0;
        }
        return count;
    };
    // The map of 65 x 65 mm covers about 384 x 384 pixels, some 147,000, so 5000 is a low bar that
    // leaves room for flight lines, labels and the frame.
    EXPECT_GT(tilePixels(png), 5000);
    savePicture(png, QStringLiteral("section-map-default-page-tiles"));

    // The same pages as PDF: one page each, drawn by poppler at the page's pixel size.
    const QString pdfSummary = exportPdfLines(context, commands, useLayout);
    EXPECT_TRUE(pdfSummary.startsWith(QStringLiteral("3 of 3 PDF file(s)"))) << pdfSummary.toStdString();
    const QImage fromPdf = pdfPageAsImage(pages.filePath(first + QStringLiteral(".pdf")),
        temp.filePath(QStringLiteral("page-from-pdf")));
    // The skip comes after the PNG checks and the PDF summary, so these still count on a machine
    // without the tool.
    if (fromPdf.isNull())
        GTEST_SKIP() << "pdftoppm is not available";
    // The writer rounds the page to whole points: 842 x 808 pt, up to a pixel more.
    EXPECT_NEAR(fromPdf.width(), 1754, 1);
    EXPECT_NEAR(fromPdf.height(), 1683, 1);
    // The bar is lower than for the PNG, since a colour has to come through the PDF and its
    // redrawing unchanged to be counted.
    EXPECT_GT(tilePixels(fromPdf), 1000);
    savePicture(fromPdf, QStringLiteral("section-map-default-page-pdf"));
    ui::saveXyzTileServers({});
}

// With a single profile the generated page is an A4 landscape sheet: 297 x 210 mm, written as a
// PNG of that size at the page's 150 dpi and as a PDF page of 842 x 595 pt.
TEST_F(SectionMapCommandsTest, SingleProfilePageIsAnA4SheetAsPngAndPdf)
{
    port.temChannels = 30;
    port.rows.clear();
    // The generated layout cut to an A4 sheet: what ends below 205 mm is shortened or left out.
    QJsonObject layout = commands.buildLayout();
    QJsonObject pageObject = layout.value(QStringLiteral("page")).toObject();
    pageObject.insert(QStringLiteral("height"), 210);
    layout.insert(QStringLiteral("page"), pageObject);
    QJsonArray kept;
    for (const QJsonValue& value : layout.value(QStringLiteral("items")).toArray()) {
        QJsonObject item = value.toObject();
        const double y = item.value(QStringLiteral("y")).toDouble();
        // An item at 150 mm with a height of 80 mm would end at 230 mm and is cut to 55 mm. One
        // that starts at 180 mm would keep only 25 mm, less than the 30 required, and is left out;
        // so is one that starts below 205 mm, where the rest is negative.
        if (y + item.value(QStringLiteral("height")).toDouble() > 205.0) {
            if (205.0 - y < 30.0)
                continue;
            item.insert(QStringLiteral("height"), 205.0 - y);
        }
        // The project range of the fake window would clip this survey's values.
        if (item.value(QStringLiteral("type")) == QLatin1String("section")) {
            QJsonObject options = item.value(QStringLiteral("options")).toObject();
            options.insert(QStringLiteral("histogramGlobal"), false);
            item.insert(QStringLiteral("options"), options);
        }
        kept.append(item);
    }
    layout.insert(QStringLiteral("items"), kept);
    // Only the height was changed above, so the width must already be that of an A4 landscape
    // sheet. If the generated page had another width, the pixel sizes below would mean nothing.
    ASSERT_EQ(pageObject.value(QStringLiteral("width")).toDouble(), 297.0);
    const auto useLayout = usingLayoutFile(layout, temp.filePath(QStringLiteral("a4.json")));
    const QDir pages(temp.filePath(QStringLiteral("section_maps")));
    const QString summary = exportLines(context, commands, useLayout);
    EXPECT_TRUE(summary.startsWith(QStringLiteral("3 of 3 PNG file(s)"))) << summary.toStdString();
    ASSERT_FALSE(pages.entryList(QDir::Files).isEmpty());
    const QString first = QFileInfo(pages.entryList(QDir::Files, QDir::Name).first()).completeBaseName();
    const QImage png(pages.filePath(first + QStringLiteral(".png")));
    EXPECT_EQ(png.size(), QSize(1754, 1240));
    savePicture(png, QStringLiteral("section-map-a4-page"));

    const QString pdfSummary = exportPdfLines(context, commands, useLayout);
    EXPECT_TRUE(pdfSummary.startsWith(QStringLiteral("3 of 3 PDF file(s)"))) << pdfSummary.toStdString();
    const QImage fromPdf = pdfPageAsImage(pages.filePath(first + QStringLiteral(".pdf")),
                                          temp.filePath(QStringLiteral("a4-from-pdf")));
    if (fromPdf.isNull())
        GTEST_SKIP() << "pdftoppm is not available";
    EXPECT_NEAR(fromPdf.width(), 1754, 1);
    EXPECT_NEAR(fromPdf.height(), 1240, 1);
    savePicture(fromPdf, QStringLiteral("section-map-a4-page-pdf"));
}

// Elevation tiles are shaded as the window's Terrarium panel shows them, only while its display
// is on when the export starts; otherwise the map shows the tiles as they came.
TEST_F(SectionMapCommandsTest, TerrariumTilesAreShadedWhileTheDisplayIsOn)
{
    tiletest::TileTestServer server;
    // Each tile gets the same ramp, whatever its address. The integer division px / 4 raises the
    // height by one metre every four pixels, so no fraction of a metre reaches the blue channel.
    server.handler = [](const tiletest::Request&) {
        tiletest::Response response;
        // 200 m rising to 263 m across each tile, whole metres: red 128, blue 0 as encoded.
        response.body = tiletest::terrariumTile([](int px, int) { return 200.0 + px / 4; });
        response.addHeader("Content-Type", "image/png");
        return response;
    };
    useTileServer(QStringLiteral("terrain"), server.base() + QStringLiteral("/terrain/{z}/{x}/{y}.png"),
                  ui::XyzTileServer::terrarium);

    ui::TerrariumDisplayPanel panel(QStringLiteral("LineContext"));
    panel.setSourceAvailable(true);
    // The column and the panel live on this test's stack, while the context belongs to the
    // fixture. The pointer set here is therefore taken back at the end of the test.
    mainwindow::LeftColumn column;
    column.terrarium = &panel;
    context.column = &column;

    const QString layoutPath = writeSectionAndMapLayout(temp.filePath(QStringLiteral("terrain.json")), 100);
    const QDir pages(temp.filePath(QStringLiteral("section_maps")));
    // The share of the map's pixels still in the raw encoding.
    const auto rawShare = [](const QImage& image) {
        // The map's place in millimetres as writeSectionAndMapLayout sets it, with 20 mm cut from
        // each side to keep the frame and labels out. What remains is 110 x 60 mm from 30, 100; at
        // 150 dpi that is 649 x 354 pixels starting at 177, 590.
        const QRect map = QRect(10, 80, 150, 100).adjusted(20, 20, -20, -20);
        const double perMm = 150.0 / 25.4;
        const QRect pixels(int(map.x() * perMm), int(map.y() * perMm), int(map.width() * perMm), int(map.height() * perMm));
        qsizetype raw = 0;
        for (int y = pixels.top(); y <= pixels.bottom(); ++y) {
            for (int x = pixels.left(); x <= pixels.right(); ++x) {
                const QColor c = image.pixelColor(x, y);
                // Terrarium stores the height plus 32768 as red * 256 + green + blue / 256, so 200
                // m is red 128, green 200. From 256 m on red becomes 129, so the last 32 of a
                // tile's 256 columns aren't counted and even an unshaded map stays below a full
                // share.
                raw += c.red() == 128 && c.blue() == 0 && c.green() >= 200 ? 1 : 0;
            }
        }
        return double(raw) / (pixels.width() * pixels.height());
    };
    const auto run = [&] {
        // Without this the plain pages would still be there in the second run, and a failed export
        // could be judged by the first run's picture.
        QDir(temp.filePath(QStringLiteral("section_maps"))).removeRecursively();
        const QString summary = exportLines(context, commands, [&layoutPath](ui::ExportSectionMapsDialog& exporter) {
            exporter.findChild<QLineEdit*>(QStringLiteral("sectionMapLayoutPath"))->setText(layoutPath);
        });
        EXPECT_TRUE(summary.startsWith(QStringLiteral("3 of 3 PNG file(s)"))) << summary.toStdString();
        const QStringList written = pages.entryList(QDir::Files, QDir::Name);
        return written.isEmpty() ? QImage() : QImage(pages.filePath(written.first()));
    };

    // The check box is found by its object name, which begins with the name given to the panel.
    // The display is off for the first run, so the tiles must appear in their raw colours over
    // more than half of the area.
    panel.findChild<QCheckBox*>(QStringLiteral("LineContextTerrariumDisplayCheck"))->setChecked(false);
    const QImage plain = run();
    ASSERT_FALSE(plain.isNull());
    EXPECT_GT(rawShare(plain), 0.5);

    panel.findChild<QCheckBox*>(QStringLiteral("LineContextTerrariumDisplayCheck"))->setChecked(true);
    ASSERT_TRUE(panel.isDisplayEnabled());
    const QImage shaded = run();
    ASSERT_FALSE(shaded.isNull());
    // Same tiles, same layout, with only the display switched on: hardly any pixel may keep the
    // raw encoding. The small remainder allows for shaded colours that happen to match.
    EXPECT_LT(rawShare(shaded), 0.01);
    EXPECT_GT(server.countPath(QStringLiteral("/terrain/")), 0);
    savePicture(shaded, QStringLiteral("section-map-terrarium-shaded"));
    // The panel and the column are destroyed before the fixture's context, which must not be left
    // pointing at them.
    context.column = nullptr;
    ui::saveXyzTileServers({});
}

TEST_F(SectionMapCommandsTest, NoProjectNoDialog)
{
    // A model that was never given a dataset stands for having no project open. It replaces the
    // fixture's model only through the context's pointer.
    core::DataModel empty;
    context.model = &empty;
    bool ran = false;
    // Records that a dialog was about to run without running it, so the test can't hang on the
    // export dialog even when the command opens it.
    context.dialogRunner = [&ran](QDialog&) {
        ran = true;
        return 0;
    };
    // If the command shows a modal message, the call below doesn't return until it is closed. The
    // timer fires in that message's event loop and accepts it; when there is no modal window it
    // does nothing.
    QTimer::singleShot(50, [] {
        if (QWidget* modal = QApplication::activeModalWidget())
            static_cast<QDialog*>(modal)->accept();
    });
    commands.handleExportSectionMaps();
    EXPECT_FALSE(ran);
}

}  // namespace
