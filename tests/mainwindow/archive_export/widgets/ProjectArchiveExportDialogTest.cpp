/*
 * Drives the project archive export dialog through its own controls and checks what it shows,
 * refuses and returns. A generated survey is shared by the fixture's tests, while each test has
 * its own destination and project folders and its own dialog, shown but not run modally. Message
 * boxes raised on the way are answered by armed handlers that are disarmed after each test. The
 * last tests leave the fixture and check how map track colours follow the palette, alone and
 * inside the export and import dialogs.
 */
#include "mainwindow/archive_export/widgets/ProjectArchiveExportDialog.h"

#include "common/FileBytes.h"
#include "common/ModalSteps.h"
#include "common/Screenshot.h"
#include "common/SurveyProject.h"
#include "heatmap/widgets/LineMapTheme.h"
#include "heatmap/widgets/PlanMapRasterWidget.h"
#include "ui/common/widgets/ChannelSelectionWidget.h"
#include "ui/common/widgets/LineSelectionWidget.h"
#include "ui/common/widgets/PlanDigitisingController.h"
#include "ui/import/ImportDialog.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <cmath>

// GoogleTest finds PrintTo by the namespace of the argument's type, so the overload has to sit in
// Qt's namespace, whatever Qt was built with. Failures then show the text in quotes.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}
QT_END_NAMESPACE

namespace {

using mainwindow::ProjectArchiveExportDialog;

// Tests that change the data must work on a copy, since the survey is built once and reused by
// those that follow. The folder paths are empty until makeDialog() has run.
class ExportDialogTest : public ::testing::Test {
protected:
    // Built once for the suite, so the tests do not each pay for generating a survey. Whether it
    // worked is kept in survey->ok.
    static void SetUpTestSuite()
    {
        suiteTemp = new QTemporaryDir;
        survey = new testsupport::SurveyDataset(
            testsupport::makeSurveyDataset(suiteTemp->filePath(QStringLiteral("twelve")), {20261218, 12, 60, 2, 20, false}));
    }
    static void TearDownTestSuite()
    {
        delete survey;
        delete suiteTemp;
    }
    // Handlers may capture a test's local variables by reference, so none may stay armed into the
    // next test.
    void TearDown() override { testsupport::disarmModalSteps(); }

    // Both folders are created, empty and distinct, so a fresh dialog starts in a state that can
    // be exported. Tests then break one condition at a time.
    std::unique_ptr<ProjectArchiveExportDialog> makeDialog(const core::ProjectDataset& dataset)
    {
        destination = temp.filePath(QStringLiteral("out"));
        QDir().mkpath(destination);
        project = temp.filePath(QStringLiteral("project"));
        QDir().mkpath(project);
        auto dialog = std::make_unique<ProjectArchiveExportDialog>(dataset, destination, project, QStringLiteral("project"));
        dialog->show();
        return dialog;
    }
    // Gives null when no descendant has both this type and this object name, so callers assert the
    // result or rely on the name being right.
    template <typename T>
    static T* child(QWidget* dialog, const QString& name)
    {
        return dialog->findChild<T*>(name);
    }
    static QPushButton* exportButton(QWidget* dialog)
    {
        return dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok);
    }
    // Matches the visible text exactly, dots included, and gives null when no button has it.
    static QPushButton* button(QWidget* dialog, const QString& text)
    {
        for (QPushButton* b : dialog->findChildren<QPushButton*>())
            if (b->text() == text)
                return b;
        return nullptr;
    }
    // Seven vertices around the middle of the survey's tracks.
    static QList<QPointF> heptagon(const core::ProjectDataset& dataset)
    {
        const mainwindow::LineMapPreview preview = mainwindow::buildLineMapPreview(dataset, {});
        QRectF box;
        // QRectF::united() disregards a null rectangle, and a rectangle without width and height
        // is null. Giving each point a size of 1e-6 makes it count.
        for (const QPointF& p : preview.points)
            box = box.isNull() ? QRectF(p, QSizeF(1e-6, 1e-6)) : box.united(QRectF(p, QSizeF(1e-6, 1e-6)));
        QList<QPointF> points;
        // The vertices lie on an ellipse with half axes of 0.3 of the box. For a box 1000 wide the
        // first vertex is 300 right of the centre, well within the tracks' extent.
        for (int i = 0; i < 7; ++i) {
            const double a = 2.0 * M_PI * i / 7.0;
            points.append(box.center() + QPointF(std::cos(a) * box.width() * 0.3, std::sin(a) * box.height() * 0.3));
        }
        return points;
    }

    // Plain pointers, because the suite's set-up and tear-down decide when the objects are made
    // and deleted, not the start and end of the program.
    static QTemporaryDir* suiteTemp;
    static testsupport::SurveyDataset* survey;
    QTemporaryDir temp;
    QString destination;
    QString project;
};

QTemporaryDir* ExportDialogTest::suiteTemp = nullptr;
testsupport::SurveyDataset* ExportDialogTest::survey = nullptr;

// One dialog goes through all the rules, so each step starts from what the one before left behind.
// A step first puts right the earlier fault, otherwise the earlier message would be given again.
TEST_F(ExportDialogTest, ValidationRulesApplyInOrder)
{
    ASSERT_TRUE(survey->ok) << survey->error.toStdString();
    auto dialog = makeDialog(survey->dataset);
    auto* edit = child<QLineEdit>(dialog.get(), QStringLiteral("ExportDestination"));
    auto* subset = child<QRadioButton>(dialog.get(), QStringLiteral("ExportSpatialSubset"));
    auto* lines = child<QRadioButton>(dialog.get(), QStringLiteral("ExportSelectedLines"));
    auto* fieldsSubset = child<QRadioButton>(dialog.get(), QStringLiteral("DataFieldsSubset"));
    auto* fields = dialog->findChild<ui::ChannelSelectionWidget*>();
    auto* selector = dialog->findChild<ui::LineSelectionWidget*>();
    ASSERT_TRUE(edit && subset && lines && fieldsSubset && fields && selector);
    // The folder holds nothing but a dot file, so a check that lists only visible entries would
    // wrongly take it for empty.
    const QString hidden = temp.filePath(QStringLiteral("hidden"));
    QDir().mkpath(hidden);
    ASSERT_TRUE(testsupport::writeFileBytes(QDir(hidden).filePath(QStringLiteral(".keep")), "x"));
    // The same folder spelled differently: a plain text comparison with the project path would
    // miss it.
    const QString projectSpelled = project + QStringLiteral("/./");

    // The arrange step changes the live dialog, and the message is what must then be reported.
    struct Rule {
        const char* name;
        std::function<void()> arrange;
        QString message;
    };
    // The list cannot be reordered freely. "no polygon" restores a good destination before
    // choosing the subset, and "the project folder" supplies a polygon so that the folder is the
    // only fault left. That folder exists and is empty, so the earlier destination rules let it
    // pass. "no field" leaves the subset scope, and "no line" goes back to all fields.
    const std::vector<Rule> rules = {
        {"blank", [&] { edit->setText(QStringLiteral("  ")); }, "Select a destination folder."},
        // A new folder is made on Export; one whose parent is missing cannot be.
        {"missing", [&] { edit->setText(temp.filePath(QStringLiteral("missing/deeper"))); },
         "The selected folder does not exist: " + QDir::toNativeSeparators(temp.filePath(QStringLiteral("missing/deeper")))},
        {"a hidden file", [&] { edit->setText(hidden); },
         "Destination folder must be empty (no overwrite): " + QDir::toNativeSeparators(hidden)},
        {"no polygon", [&] {
             edit->setText(destination);
             subset->setChecked(true);
         },
         "Load a polygon before using subset export."},
        {"the project folder", [&] {
             dialog->digitisingController()->setPolygon({{0, 0}, {10, 0}, {0, 10}});
             edit->setText(projectSpelled);
         },
         "Subset export destination must differ from the current project folder."},
        {"no field", [&] {
             edit->setText(destination);
             child<QRadioButton>(dialog.get(), QStringLiteral("ExportAllLines"))->setChecked(true);
             fieldsSubset->setChecked(true);
             fields->setSelectedChannels({});
         },
         "Select at least one data field for data-field subset export."},
        {"no line", [&] {
             child<QRadioButton>(dialog.get(), QStringLiteral("DataFieldsAll"))->setChecked(true);
             lines->setChecked(true);
             // The lines stay on offer but the selection passed with them is empty.
             selector->setLines(selector->selectedLines(), {});
         },
         "Select at least one line to export."},
    };
    // Export is allowed at the start, which shows that the refusals below come from the rules and
    // not from a button that was disabled all along.
    EXPECT_TRUE(exportButton(dialog.get())->isEnabled());
    for (const Rule& rule : rules) {
        SCOPED_TRACE(rule.name);
        rule.arrange();
        EXPECT_EQ(dialog->validateExportSelection(), rule.message);
        EXPECT_FALSE(exportButton(dialog.get())->isEnabled());
        // The reason for the disabled button must be the same text the validation returns.
        EXPECT_EQ(exportButton(dialog.get())->toolTip(), rule.message);
    }
    edit->setText(hidden);
    testsupport::saveScreenshot(dialog.get(), QStringLiteral("archive-export-dialog-destination-not-empty"));
}

TEST_F(ExportDialogTest, TabsAndScopesFollowEachOther)
{
    auto dialog = makeDialog(survey->dataset);
    auto* tabs = dialog->findChild<QTabWidget*>();
    auto* stack = child<QStackedWidget>(dialog.get(), QStringLiteral("SpatialExtentPages"));
    auto* all = child<QRadioButton>(dialog.get(), QStringLiteral("ExportAllLines"));
    auto* subset = child<QRadioButton>(dialog.get(), QStringLiteral("ExportSpatialSubset"));
    auto* lines = child<QRadioButton>(dialog.get(), QStringLiteral("ExportSelectedLines"));
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Export Project Archive"));
    EXPECT_EQ(tabs->currentIndex(), 0);
    // Choosing the lines tab selects the matching scope without a click on its radio button.
    tabs->setCurrentIndex(1);
    EXPECT_TRUE(lines->isChecked());
    testsupport::saveScreenshot(dialog.get(), QStringLiteral("archive-export-dialog-select-lines"));
    // The link works the other way as well: the subset scope brings back the first tab, turns to
    // its polygon page and allows editing on the map.
    subset->setChecked(true);
    EXPECT_EQ(tabs->currentIndex(), 0);
    EXPECT_EQ(stack->currentIndex(), 1);
    EXPECT_TRUE(dialog->digitisingController()->editEnabled());
    // Leaves the first tab before choosing all lines. Otherwise the index would be 0 already and
    // the check after it would prove nothing.
    tabs->setCurrentIndex(1);
    all->setChecked(true);
    EXPECT_EQ(tabs->currentIndex(), 0);
    EXPECT_EQ(stack->currentIndex(), 0);
    EXPECT_FALSE(dialog->digitisingController()->editEnabled());
}

TEST_F(ExportDialogTest, PolygonEditorLoadsSavesAndExpands)
{
    auto dialog = makeDialog(survey->dataset);
    child<QRadioButton>(dialog.get(), QStringLiteral("ExportSpatialSubset"))->setChecked(true);
    auto* summary = child<QLabel>(dialog.get(), QStringLiteral("SubsetPolygonSummary"));
    // Without a loaded file the summary falls back to the project name given to the dialog.
    EXPECT_EQ(summary->text(), QStringLiteral("Vertices: 0\nSource project: project\nLoaded file: n/a"));
    // There is nothing to save until a polygon exists.
    EXPECT_FALSE(button(dialog.get(), QStringLiteral("Save config..."))->isEnabled());

    // A JSON naming its source file shows that file and proposes its name for the config.
    const QString json = temp.filePath(QStringLiteral("seed.json"));
    // The source path is used as text only and need not exist on disk. The spaces around the name
    // are there to be trimmed.
    ASSERT_TRUE(testsupport::writeFileBytes(
        json, R"({"sourceProjectName": " Block A ", "sourcePath": "/data/areas/north_block.gpkg",
                  "polygons": [[[0, 0], [100, 0], [50, 80]]]})"));
    ASSERT_TRUE(dialog->loadSubsetFile(json));
    EXPECT_EQ(summary->text(), QStringLiteral("Vertices: 3\nSource project: Block A\nLoaded file: north_block.gpkg"));
    // The proposal joins the destination folder, the source's base name and "_config.json", so
    // north_block.gpkg gives north_block_config.json and not a name taken from seed.json.
    EXPECT_EQ(dialog->proposedConfigPath(), QDir(destination).filePath(QStringLiteral("north_block_config.json")));
    dialog->expandPolygonToBounds();
    // The triangle spans 0 to 100 in x and 0 to 80 in y, so its three vertices become the four
    // corners of that range.
    EXPECT_EQ(dialog->polygon(), (QList<QPointF>{{0, 0}, {100, 0}, {100, 80}, {0, 80}}));

    // Saving answers with an information box and makes the saved file the loaded one.
    testsupport::onModals([](QWidget* modal) {
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            // The accept is queued instead of called here, so it runs once control is back in the
            // event loop. Naming the box as context drops the call if the box is gone by then.
            QTimer::singleShot(0, box, &QMessageBox::accept);
            return true;
        }
        return false;
    });
    // Given without a suffix: the save adds ".json", which is why the file is read back under that
    // name.
    const QString saved = temp.filePath(QStringLiteral("kept"));
    ASSERT_TRUE(dialog->saveSubsetConfigTo(saved));
    // The proposed name now follows the saved file and no longer north_block.gpkg.
    EXPECT_EQ(dialog->proposedConfigPath(), QDir(destination).filePath(QStringLiteral("kept_config.json")));
    QList<QList<QPointF>> read;
    QString name;
    QString source;
    // The error output is optional here and is passed as null.
    ASSERT_TRUE(mainwindow::readSubsetJson(saved + QStringLiteral(".json"), &read, &name, &source, nullptr));
    EXPECT_EQ(read, QList<QList<QPointF>>{dialog->polygon()});
    EXPECT_EQ(name, QStringLiteral("Block A"));
    // The written file still names the original source, although the dialog now counts the saved
    // file as the loaded one.
    EXPECT_EQ(source, QStringLiteral("/data/areas/north_block.gpkg"));

    // A failed load changes nothing.
    QString warning;
    testsupport::onModals([&](QWidget* modal) {
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            // Title and text are joined so that a single comparison covers both.
            warning = box->windowTitle() + QLatin1Char('|') + box->text();
            QTimer::singleShot(0, box, &QMessageBox::accept);
            return true;
        }
        return false;
    });
    // The file is never created. The refusal rests on the suffix, so the message speaks of the
    // format and not of a missing file.
    EXPECT_FALSE(dialog->loadSubsetFile(temp.filePath(QStringLiteral("area.geojson"))));
    EXPECT_EQ(warning, QStringLiteral("Subset Polygon|Unsupported subset file format. Use JSON, GPKG, TAB, SHP, or DXF."));
    // The four vertices are those of the expanded rectangle from before the failed load.
    EXPECT_EQ(dialog->polygon().size(), 4);

    dialog->clearPolygon();
    // Clearing also forgets "Block A" and the loaded file, so the summary reads as it did at the
    // start.
    EXPECT_EQ(summary->text(), QStringLiteral("Vertices: 0\nSource project: project\nLoaded file: n/a"));

    // The picture: seven vertices over the tracks, one selected.
    dialog->digitisingController()->setPolygon(heptagon(survey->dataset));
    dialog->digitisingController()->selectNode(2);
    // The polygon was set on the controller and not through the dialog, so the summary must follow
    // the controller's changes.
    EXPECT_TRUE(summary->text().startsWith(QStringLiteral("Vertices: 7\n")));
    testsupport::saveScreenshot(dialog.get(), QStringLiteral("archive-export-dialog-subset-polygon"));
}

TEST_F(ExportDialogTest, DataFieldsAndTheResult)
{
    // Hz and hz are one TEM field, labelled after the first met; an auxiliary Hz is its own field.
    core::ProjectDataset dataset = survey->dataset;
    core::Station& first = dataset.lines[0].stations[0];
    // Put first so that "Hz" is met before any other spelling and decides the label.
    first.series.prepend(core::StationSeries{0, QStringLiteral("Hz"), {}, {{0, 1}}, {}});
    dataset.lines[0].stations[1].series.append(core::StationSeries{0, QStringLiteral("hz"), {}, {{0, 1}}, {}});
    // The same name in a different kind of series. The kind is part of the key, so aux:hz and
    // tem:hz stay apart.
    dataset.lines[0].stations[1].series.append(core::StationSeries{2, QStringLiteral("Hz"), {}, {{0, 1}}, {}});
    const mainwindow::ExportDataFields fields = mainwindow::collectExportDataFields(dataset);
    EXPECT_TRUE(fields.labels.contains(QStringLiteral("TEM component: Hz")));
    EXPECT_FALSE(fields.labels.contains(QStringLiteral("TEM component: hz")));
    EXPECT_EQ(fields.keyByLabel.value(QStringLiteral("Aux field: Hz")), QStringLiteral("aux:hz"));

    auto dialog = makeDialog(dataset);
    child<QRadioButton>(dialog.get(), QStringLiteral("DataFieldsSubset"))->setChecked(true);
    auto* widget = dialog->findChild<ui::ChannelSelectionWidget*>();
    // Switching to a subset of fields starts with all of them selected, so the user takes away
    // rather than adds.
    EXPECT_EQ(widget->selectedChannels().size(), fields.labels.size());
    widget->setSelectedChannels({QStringLiteral("TEM component: Hz"), QStringLiteral("Aux field: Hz")});
    dialog->findChild<QTabWidget*>()->setCurrentIndex(2);
    testsupport::saveScreenshot(dialog.get(), QStringLiteral("archive-export-dialog-data-fields"));
    child<QRadioButton>(dialog.get(), QStringLiteral("TemExportFormat"))->setChecked(true);
    // click() does nothing on a disabled button, so an accepted result also shows that the
    // selection passed validation.
    exportButton(dialog.get())->click();
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    const ui::ProjectArchiveExportSelection chosen = dialog->selection();
    EXPECT_EQ(chosen.exportDestinationFolder, destination);
    EXPECT_TRUE(chosen.temFiles);
    EXPECT_TRUE(chosen.subsetDataFields);
    // The selection comes back as keys, not labels, with aux:hz first although the TEM label was
    // set first.
    EXPECT_EQ(chosen.selectedDataFields, (QStringList{"aux:hz", "tem:hz"}));
    // Neither scope was chosen, so the result stands for all lines and carries no polygon.
    EXPECT_FALSE(chosen.subsetMode || chosen.selectLines);
    EXPECT_TRUE(chosen.subsetPolygons.isEmpty());

    // Cancel gives nothing, even with a polygon drawn.
    const auto none = mainwindow::promptProjectArchiveExportSelectionDialogImpl(
        nullptr, dataset, destination, project, QStringLiteral("project"), [](QDialog& d) {
            // The callback takes the place of running the dialog: it receives the finished dialog,
            // acts on it and returns the result code. The cast relies on that dialog being the
            // export dialog. The underscore is needed because export is a C++ keyword.
            auto& export_ = static_cast<ProjectArchiveExportDialog&>(d);
            export_.digitisingController()->setPolygon({{0, 0}, {10, 0}, {0, 10}});
            return int(QDialog::Rejected);
        });
    EXPECT_FALSE(none.has_value());
}

// The palette's text colour is used while it stands out from the base, as 220, 200, 180 does on
// 30. When both are dark or both are light, a fixed grey takes over: 238 on a dark base and 24 on
// a light one.
TEST(LineMapTheme, TrackColourFollowsThePaletteLightness)
{
    struct ThemeCase {
        const char* name;
        QColor base;
        QColor text;
        QColor expected;
    };
    for (const ThemeCase& c : {ThemeCase{"dark with light text", QColor(30, 30, 30), QColor(220, 200, 180), QColor(220, 200, 180)},
                               ThemeCase{"dark with dark text", QColor(30, 30, 30), QColor(50, 50, 50), QColor(238, 238, 238)},
                               ThemeCase{"light with light text", QColor(250, 250, 250), QColor(230, 230, 230), QColor(24, 24, 24)}}) {
        SCOPED_TRACE(c.name);
        QWidget dialog;
        QPalette palette = dialog.palette();
        palette.setColor(QPalette::Base, c.base);
        palette.setColor(QPalette::Text, c.text);
        dialog.setPalette(palette);
        // The map is declared after its parent, so it is destroyed first and removes itself from
        // the parent. In the other order the parent would try to delete an object on the stack.
        heatmap::PlanMapRasterWidget map(&dialog);
        ui::applyLineMapTheme(&dialog, &map);
        QColor expected = c.expected;
        // The table lists opaque colours, while the theme draws tracks at an alpha of 195
        // whichever colour it picks.
        expected.setAlpha(195);
        EXPECT_EQ(map.lineColour(), expected);
    }
}

TEST(LineMapTheme, APaletteChangeRecoloursTheExportAndImportMaps)
{
    QTemporaryDir temp;
    // This test does not use the fixture, so it makes a small survey of its own.
    const testsupport::SurveyDataset survey =
        testsupport::makeSurveyDataset(temp.filePath(QStringLiteral("s")), {20261218, 2, 20, 1, 20, false});
    // One folder serves as both destination and project, which does not matter here because
    // nothing is exported.
    ProjectArchiveExportDialog dialog(survey.dataset, temp.path(), temp.path(), QStringLiteral("s"));
    ui::ImportDialog import;
    // The maps are found by object name, so renaming either widget makes the lookup null and stops
    // the test at the assertion.
    auto* exportMap = dialog.findChild<heatmap::PlanMapRasterWidget*>(QStringLiteral("SubsetPolygonMapView"));
    auto* importMap = import.findChild<heatmap::PlanMapRasterWidget*>(QStringLiteral("ImportLineSummaryMapView"));
    ASSERT_TRUE(exportMap && importMap);
    // Text at 25 on a base of 20 is too close to see, so both maps must switch to the light grey.
    QPalette dark;
    dark.setColor(QPalette::Base, QColor(20, 20, 20));
    dark.setColor(QPalette::Text, QColor(25, 25, 25));
    // Setting the palette is the only trigger. The theme is not applied by hand, so the dialogs
    // have to react to the change themselves.
    dialog.setPalette(dark);
    import.setPalette(dark);
    const QColor nearWhite(238, 238, 238, 195);
    EXPECT_EQ(exportMap->lineColour(), nearWhite);
    EXPECT_EQ(importMap->lineColour(), nearWhite);
}

}  // namespace
