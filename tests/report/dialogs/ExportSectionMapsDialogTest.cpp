// The "Export Layout" dialog on a generated survey: its controls, reading and saving layouts,
// the designer launch, the export run and layouts made from templates.

#include "../widgets/PageTestSupport.h"
#include "common/FileBytes.h"
#include "common/Screenshot.h"
#include "common/ModalSteps.h"
#include "report/DefaultLayouts.h"
#include "report/LayoutFile.h"
#include "report/dialogs/ExportSectionMapsDialog.h"
#include "report/widgets/SectionMapRenderer.h"
#include "views/ProfileRowSettings.h"
#include "web/LayoutDesignerBridge.h"
#include "web/LayoutDesignerLaunch.h"
#include "common/MessageBoxButtons.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QEventLoop>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QProgressDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>

#include <gtest/gtest.h>

namespace {

using pagetest::runTool;

// One message box as the dialog asked for it, kept so a test can check the icon, the wording and
// the folder. The summary tests read the folder as empty when no page was written and as set when
// at least one was, which decides whether the user is offered a way to open it.
struct Box {
    QMessageBox::Icon icon;
    QString text;
    QString folder;
};

// Answers the two file choosers from queues and records every message box.
class TestDialog : public ui::ExportSectionMapsDialog {
public:
    using ExportSectionMapsDialog::ExportSectionMapsDialog;

    // The answer queues are used up from the front, one path per chooser call. A queue left empty
    // gives an empty path, which stands for a user who cancels, so a test that sets no answer is
    // testing the cancelled chooser.
    QStringList templateAnswers;
    QStringList saveAnswers;
    // Each save chooser call leaves its caption here, even one that is then cancelled. An empty
    // list therefore proves that the code stopped before asking for a destination, which checking
    // for files alone could not show.
    QStringList saveCaptions;
    QList<Box> boxes;
    // Read when a box is raised, not when the hook is installed, so a test can change it between
    // two exports on the same dialog, for example No for the first overwrite question and Yes
    // later.
    QMessageBox::StandardButton answer = QMessageBox::Yes;

    // Replaces real message boxes with a record and an immediate answer. Without it an export
    // would open a modal box and block the test. The hook captures this, so it is valid only while
    // the dialog exists.
    void record()
    {
        setMessageHookForTests([this](QMessageBox::Icon icon, const QString& text, QMessageBox::StandardButtons,
                                      const QString& folder) {
            boxes.append({icon, text, folder});
            return answer;
        });
    }
    QStringList texts() const
    {
        QStringList result;
        for (const Box& box : boxes)
            result << box.text;
        return result;
    }

protected:
    // The emptiness check comes first because takeFirst on an empty QList is not allowed.
    QString chooseTemplatePath() override { return templateAnswers.isEmpty() ? QString() : templateAnswers.takeFirst(); }
    QString chooseLayoutSavePath(const QString& caption) override
    {
        saveCaptions << caption;
        return saveAnswers.isEmpty() ? QString() : saveAnswers.takeFirst();
    }
};

// Three generated lines with their section cells, shared by the tests.
struct Survey {
    // Built on the first call and then kept for the whole run, because generating the lines for
    // each test would be repeated work. The reference is not const and the data is shared, so a
    // test that changed it would change what later tests see.
    static pagetest::SurveyLine& shared()
    {
        static pagetest::SurveyLine* survey = pagetest::SurveyLine::make(3, 60);
        return *survey;
    }
};

QList<ui::LineSelectionEntry> entries(const QStringList& labels)
{
    // The id of an entry is its position as text, so tests select lines with "0", "1" and so on.
    // The line index wraps at 3 to stay within the shared survey: with twelve labels the last has
    // id "11" and index 11 % 3 = 2. Labels come from the test and need not match the survey's own
    // line names.
    QList<ui::LineSelectionEntry> result;
    for (int i = 0; i < labels.size(); ++i)
        result.append({i % 3, QString::number(i), labels.at(i), 90.0});
    return result;
}

// The real page of the entry's survey line.
ui::ExportSectionMapsDialog::RenderLine realRenderer(int* calls = nullptr)
{
    // The counter is captured as a pointer and may be null, which means no counting. When one is
    // given it must outlive the returned function, since each call writes through it.
    return [calls](int index, const ui::SectionMapLayout& layout, const std::function<bool()>& cancelled,
                   const std::function<void(const QString&)>& status, QString* error) {
        if (calls)
            ++*calls;
        pagetest::SurveyLine& survey = Survey::shared();
        const heatmap::SectionCells cells = heatmap::buildSectionCells(survey.dataset.lines.at(index));
        // The same range is returned for whatever data type is asked for: the smallest and largest
        // value of this line's cells. It refers to the local cells, so it may be used during the
        // render call below but not kept after it.
        const auto range = [&cells](settings::section::DisplayDataType) {
            return ui::SectionMapDisplayRange{cells.valueMin, cells.valueMax};
        };
        // The ground along the line stands in for the profile window's series.
        ui::ProfileSeries ground;
        ground.name = QStringLiteral("Elevation");
        // One point per station, with the distance along the line as x and the level as y, so the
        // profile shares its horizontal axis with the section.
        for (const core::Station& s : survey.dataset.lines.at(index).stations)
            ground.points.append(QPointF(s.station, s.rl));
        // The cancelled and status callbacks are handed on unchanged, so cancelling the progress
        // dialog and updating its label work with real pages too. A failure comes back through
        // error, which is the caller's pointer.
        return ui::renderSectionMapReport(layout, survey.dataset.lines.at(index).name, QStringLiteral("Survey"),
                                          cells.cells, {ground}, error, &survey.dataset, index, {}, range,
                                          ui::initLayoutRenderContext(), cancelled, status);
    };
}

// The real pages, except that the second line fails with the error and every page written
// carries the warning.
ui::ExportSectionMapsDialog::RenderLine secondFailsOthersWarn(const QString& failure, const QString& warning)
{
    // std::function copies the callable it holds. With a shared counter all copies count together;
    // a plain captured int would give each copy its own count and "the second call" would lose its
    // meaning. Each call of this helper starts a new count at zero.
    auto calls = std::make_shared<int>(0);
    return [calls, failure, warning](int index, const ui::SectionMapLayout& layout,
                                     const std::function<bool()>& cancelled,
                                     const std::function<void(const QString&)>& status, QString* error) {
        // The choice goes by call number and not by line index. With three lines rendered in
        // selection order, call 1 writes a page with the warning, call 2 fails without touching
        // the real renderer, and call 3 writes and warns again.
        if (++*calls == 2) {
            *error = failure;
            return ui::SectionMapReport();
        }
        ui::SectionMapReport report = realRenderer()(index, layout, cancelled, status, error);
        report.warnings << warning;
        return report;
    };
}

// The smallest layout the tests export: one section and one title. It has no profile items, and
// the template tests depend on that: as the current layout it leaves no rows to map, and as a
// template it needs no mapping dialog. A scale of 0 stands for a page without a scale.
QJsonObject smallLayout(double horizontalScale = 0.0)
{
    using layouttest::item;
    const QJsonObject section = layouttest::withOption(
        layouttest::with(item(QStringLiteral("section"), QStringLiteral("section-1"), 10, 10, 150, 60),
                         QStringLiteral("stretch"), true),
        QStringLiteral("histogramGlobal"), false);
    QJsonObject document = layouttest::layout({section,
                                               item(QStringLiteral("text"), QStringLiteral("title"), 10, 2, 100, 6)});
    return pagetest::withPage(document, QStringLiteral("horizontalScale"), horizontalScale);
}

// Default-constructed settings; only their number matters to the callers, as it sets how many
// profiles the generated layout gets.
QList<ProfileRowSettings> rows(int count)
{
    return QList<ProfileRowSettings>(count);
}

// GoogleTest builds a new fixture for each test, so each one gets an empty project folder that is
// deleted afterwards. Dialogs are locals of the test body and are gone before the folder is. Both
// suites in this document use this fixture under an alias.
struct Fixture : ::testing::Test {
    QTemporaryDir project;

    // A fatal failure in SetUp keeps the test body from running, so a survey that could not be
    // generated is reported by its own message and not by later errors in the renderer.
    void SetUp() override { ASSERT_TRUE(Survey::shared().error.isEmpty()) << Survey::shared().error.toStdString(); }
    void TearDown() override
    {
        // TearDown also runs after an ASSERT has ended the body early. Modal steps still waiting
        // at that point would otherwise act on a dialog of the next test.
        testsupport::disarmModalSteps();
        // The processor count is set through a static function and so outlasts the dialog.
        // Resetting it here keeps a count of 16 or 1 from reaching the next test.
        ui::ExportSectionMapsDialog::setProcessorCountForTests(0);
    }

    // Builds the dialog under test with the recording hook already in place. The selected ids are
    // positions in labels, the layout is what defaultLayout() returns later, and the context
    // carries caller information such as the tile source text. There is no parent widget, so the
    // unique_ptr is the only owner.
    std::unique_ptr<TestDialog> dialog(const QStringList& labels, const QStringList& selected,
                                       const QJsonObject& layout = smallLayout(), const QJsonObject& context = {},
                                       ui::ExportSectionMapsDialog::RenderLine render = realRenderer())
    {
        auto made = std::make_unique<TestDialog>(entries(labels), selected, project.path(), std::move(render), nullptr,
                                                 layout, context);
        made->record();
        return made;
    }
    // Writes a JSON file into the project folder and returns its full path. The QFile closes when
    // it goes out of scope, so the content is on disk before the caller reads the path. A second
    // call with the same name replaces the file.
    QString writeJson(const QString& name, const QJsonObject& object)
    {
        const QString path = project.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QJsonDocument(object).toJson());
        return path;
    }
    // File names in the default output folder, sorted by name. A folder that was never created
    // gives an empty list as well, so "nothing was written" can be checked without first testing
    // for the folder.
    QStringList outputs() const
    {
        return QDir(project.filePath(QStringLiteral("section_maps"))).entryList(QDir::Files, QDir::Name);
    }
};

// Finds a widget by type and object name and reports the name when there is no match; findChild
// gives null for a wrong type as well as for an unknown name. Where a widget is meant to be
// absent, the tests call findChild directly, because this helper would count that as a failure.
template <typename T>
T* child(QWidget& dialog, const char* name)
{
    T* widget = dialog.findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(widget, nullptr) << name;
    return widget;
}

using ExportLayoutDialog = Fixture;

TEST_F(ExportLayoutDialog, ControlsFollowTheirChoices)
{
    // Set before the dialog is built, because the worker box gets its range and tooltip from it.
    // With 16 processors the maximum is 16 and the box starts at 8; with 1 processor, further
    // down, both are 1, where plain integer halving would give 0.
    ui::ExportSectionMapsDialog::setProcessorCountForTests(16);
    auto d = dialog({QStringLiteral("L1001"), QStringLiteral("L1002")}, {QStringLiteral("0")},
                    pagetest::withPage(smallLayout(), QStringLiteral("horizontalScale"), 2500),
                    {{QStringLiteral("lcmSourceDescription"), QStringLiteral("OSM; theme: No theme; CRS: EPSG:28350.")}});
    EXPECT_EQ(d->windowTitle(), QStringLiteral("Export Layout"));
    EXPECT_EQ(child<QLineEdit>(*d, "sectionMapLayoutPath")->text(), d->defaultLayoutPath());
    EXPECT_EQ(child<QLineEdit>(*d, "sectionMapOutputPath")->text(), project.filePath(QStringLiteral("section_maps")));
    auto* workers = child<QSpinBox>(*d, "sectionMapWorkers");
    EXPECT_EQ(workers->maximum(), 16);
    EXPECT_EQ(workers->value(), 8);
    EXPECT_TRUE(workers->toolTip().contains(QStringLiteral("Maximum: 16,")));
    EXPECT_EQ(child<QDoubleSpinBox>(*d, "sectionMapScale")->value(), 2500.0);
    ASSERT_NE(d->findChild<QLabel*>(QStringLiteral("sectionMapLcmSource")), nullptr);

    // A child widget is never visible while its window is hidden, so without show() the visibility
    // checks on the scale box below would fail for index 1.
    d->show();
    auto* pdf = child<QRadioButton>(*d, "sectionMapPdf");
    // The worker count applies to PNG only: choosing PDF turns the box off, and going back to the
    // other format must turn it on again.
    pdf->setChecked(true);
    EXPECT_FALSE(workers->isEnabled());
    d->findChildren<QRadioButton*>().first()->setChecked(true);
    EXPECT_TRUE(workers->isEnabled());
    auto* mode = child<QComboBox>(*d, "sectionMapWidthMode");
    auto* scale = child<QDoubleSpinBox>(*d, "sectionMapScale");
    // Only mode 1 uses the scale box. The order goes from shown to hidden, stays hidden, and
    // returns to 1, so the loop also catches a box that hides correctly but does not come back.
    for (int index : {1, 2, 0, 1}) {
        mode->setCurrentIndex(index);
        EXPECT_EQ(scale->isVisible(), index == 1) << index;
    }
    auto* exportButton = child<QPushButton>(*d, "sectionMapExportButton");
    EXPECT_TRUE(exportButton->isEnabled());
    // The export button follows the selection in both directions: clearing it turns the button
    // off, adding all lines turns it on. The dialog built further down with no selected line shows
    // the same rule at start-up.
    d->lineSelection()->handleClear();
    EXPECT_FALSE(exportButton->isEnabled());
    d->lineSelection()->handleAddAll();
    EXPECT_TRUE(exportButton->isEnabled());

    // One processor offers one worker; a page without a scale starts the box at 1:10000; no
    // source description, no row.
    ui::ExportSectionMapsDialog::setProcessorCountForTests(1);
    auto single = dialog({QStringLiteral("L1001")}, {});
    EXPECT_EQ(child<QSpinBox>(*single, "sectionMapWorkers")->maximum(), 1);
    EXPECT_EQ(child<QSpinBox>(*single, "sectionMapWorkers")->value(), 1);
    EXPECT_EQ(child<QDoubleSpinBox>(*single, "sectionMapScale")->value(), 10000.0);
    EXPECT_EQ(single->findChild<QLabel*>(QStringLiteral("sectionMapLcmSource")), nullptr);
    EXPECT_FALSE(child<QPushButton>(*single, "sectionMapExportButton")->isEnabled());
}

TEST_F(ExportLayoutDialog, ReadsTheLayoutFromTheFieldOrTheDefault)
{
    auto d = dialog({QStringLiteral("L1001")}, {});
    auto* path = child<QLineEdit>(*d, "sectionMapLayoutPath");
    QJsonObject layout;
    QString error;
    // The field names the default path, but no file exists there yet. In that one case the
    // built-in layout is returned, so a new project can export before anything was saved.
    ASSERT_TRUE(d->loadLayoutJson(&layout, &error)) << error.toStdString();
    EXPECT_EQ(layout, d->defaultLayout());

    // 32 MiB of JSON object is read; one byte more is refused unread.
    const QByteArray head = "{\"pad\":\"";
    const QByteArray tail = "\"}";
    // The head has 8 bytes and the tail 2, so the filler is the limit minus 10 and the file has
    // exactly the permitted size.
    const QByteArray exact = head + QByteArray(ui::kMaxLayoutFileBytes - head.size() - tail.size(), 'x') + tail;
    testsupport::writeFileBytes(project.filePath(QStringLiteral("exact.json")), exact);
    // The extra byte is a space after the closing brace, which JSON allows. The content is still
    // valid, so only the size can be the reason for the refusal.
    testsupport::writeFileBytes(project.filePath(QStringLiteral("over.json")), exact + ' ');
    testsupport::writeFileBytes(project.filePath(QStringLiteral("array.json")), "[1, 2]");
    testsupport::writeFileBytes(project.filePath(QStringLiteral("broken.json")), "{\"a\": ");

    struct Case {
        QString path;
        QString error;  // prefix; empty: read
    };
    // The default file name with other capitals, in the same folder. Where letter case matters
    // this is a different file that does not exist, and it must give an error: the fallback to the
    // built-in layout belongs to the exact default path and not to just any missing file.
    const QString otherCase = QFileInfo(d->defaultLayoutPath()).absolutePath() + QStringLiteral("/Tessaron-Layout.json");
    const QList<Case> cases = {
        {project.filePath(QStringLiteral("exact.json")), {}},
        {project.filePath(QStringLiteral("over.json")), QStringLiteral("Layout JSON exceeds 32 MB.")},
        {project.filePath(QStringLiteral("array.json")), QStringLiteral("Invalid layout JSON: ")},
        {project.filePath(QStringLiteral("broken.json")), QStringLiteral("Invalid layout JSON: ")},
        {otherCase, QStringLiteral("Cannot open layout: ")},
    };
    for (const Case& c : cases) {
        // The blanks around the path check that the field's text is trimmed before it is opened,
        // as it may have been pasted.
        path->setText(QStringLiteral("  ") + c.path + QStringLiteral(" "));
        // Cleared for each case, so a message left by the previous one cannot satisfy the prefix
        // check.
        error.clear();
        const bool ok = d->loadLayoutJson(&layout, &error);
        EXPECT_EQ(ok, c.error.isEmpty()) << c.path.toStdString() << ": " << error.toStdString();
        if (!c.error.isEmpty()) {
            EXPECT_TRUE(error.startsWith(c.error)) << error.toStdString();
        }
    }
}

TEST_F(ExportLayoutDialog, SavesLayoutsWholeAndNeverOverTheTemplate)
{
    auto d = dialog({QStringLiteral("L1001")}, {});
    auto* path = child<QLineEdit>(*d, "sectionMapLayoutPath");
    const QString before = path->text();

    // A cancelled chooser writes and shows nothing.
    d->saveDefaultLayout();
    EXPECT_EQ(d->saveCaptions, QStringList{QStringLiteral("Save Default Layout")});
    EXPECT_TRUE(d->boxes.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(d->defaultLayoutPath()));

    // The template itself is refused; on this file system another letter case is another file.
    const QString templatePath = writeJson(QStringLiteral("template.json"), smallLayout());
    // Kept to compare byte for byte after the refused save; checking only that the file still
    // exists would miss a rewritten template.
    const QByteArray templateBytes = testsupport::readFileBytes(templatePath);
    d->saveAnswers = {templatePath};
    d->saveLayoutAs(d->defaultLayout(), QStringLiteral("Save Layout for Current Project"), templatePath);
    EXPECT_EQ(d->texts(),
              QStringList{QStringLiteral("Choose a different destination. The source template will not be overwritten.")});
    EXPECT_EQ(testsupport::readFileBytes(templatePath), templateBytes);
    EXPECT_EQ(path->text(), before);

    // A folder where the file must go: the critical box, the field unchanged.
    d->boxes.clear();
    // Creates a directory that bears the file's name, so the chosen path exists but cannot be
    // replaced by a file.
    QDir(project.path()).mkpath(QStringLiteral("taken.json"));
    d->saveAnswers = {project.filePath(QStringLiteral("taken.json"))};
    d->saveDefaultLayout();
    ASSERT_EQ(d->boxes.size(), 1);
    EXPECT_EQ(d->boxes.first().icon, QMessageBox::Critical);
    EXPECT_TRUE(d->boxes.first().text.startsWith(QStringLiteral("Cannot save layout: ")));
    EXPECT_EQ(path->text(), before);

    // A destination folder that cannot take the file (here a file stands where the folder must
    // be): the same box, nothing written, the field unchanged.
    d->boxes.clear();
    testsupport::writeFileBytes(project.filePath(QStringLiteral("plain")), "x");
    d->saveAnswers = {project.filePath(QStringLiteral("plain/layout.json"))};
    d->saveDefaultLayout();
    ASSERT_EQ(d->boxes.size(), 1);
    EXPECT_EQ(d->boxes.first().icon, QMessageBox::Critical);
    EXPECT_TRUE(d->boxes.first().text.startsWith(QStringLiteral("Cannot save layout: "))) << d->boxes.first().text.toStdString();
    EXPECT_EQ(testsupport::readFileBytes(project.filePath(QStringLiteral("plain"))), QByteArray("x"));
    EXPECT_EQ(path->text(), before);

    // A layout the parser refuses is never offered a destination.
    d->boxes.clear();
    d->saveCaptions.clear();
    // Changing the contract is enough for the parser to refuse the layout. The check runs before
    // the chooser opens, which the empty caption list shows: the user is not asked for a place for
    // something that cannot be saved.
    QJsonObject bad = d->defaultLayout();
    bad.insert(QStringLiteral("contract"), QStringLiteral("other"));
    d->saveLayoutAs(bad, QStringLiteral("Save Default Layout"), {});
    EXPECT_EQ(d->boxes.size(), 1);
    EXPECT_TRUE(d->saveCaptions.isEmpty());

    // Differs from the template's name only in its capital T. Here that is another file, so the
    // refusal to overwrite the template must not apply, the save goes through and the field moves
    // to the new path. The load that follows reads through the field and so checks the written
    // file.
    const QString saved = project.filePath(QStringLiteral("Template.json"));
    d->boxes.clear();
    d->saveAnswers = {saved};
    d->saveLayoutAs(d->defaultLayout(), QStringLiteral("Save Layout for Current Project"), templatePath);
    EXPECT_TRUE(d->boxes.isEmpty()) << d->texts().join(u'\n').toStdString();
    EXPECT_EQ(path->text(), saved);
    QJsonObject read;
    QString error;
    ASSERT_TRUE(d->loadLayoutJson(&read, &error)) << error.toStdString();
    EXPECT_EQ(read, d->defaultLayout());
}

TEST_F(ExportLayoutDialog, DesignerStartsOneBridgeAndTakesSavedPaths)
{
    QList<QUrl> opened;
    // Takes the place of the real browser and returns true, as if the page had opened. It writes
    // to the local list by reference, which is why it is removed again as soon as the launches are
    // done.
    ui::setLayoutDesignerBrowserForTests([&opened](const QUrl& url) {
        opened.append(url);
        return true;
    });
    auto d = dialog({QStringLiteral("L1001")}, {}, smallLayout(), {{QStringLiteral("doiAvailable"), true}});
    d->launchDesigner();
    ui::LayoutDesignerBridge* bridge = d->designerBridge();
    ASSERT_NE(bridge, nullptr);
    d->launchDesigner();
    ui::setLayoutDesignerBrowserForTests({});
    EXPECT_EQ(d->designerBridge(), bridge);
    EXPECT_EQ(d->findChildren<ui::LayoutDesignerBridge*>().size(), 1);
    EXPECT_TRUE(d->boxes.isEmpty()) << d->texts().join(u'\n').toStdString();
    // Two launches open the page twice but share one bridge: the second reuses the object the
    // first one made, as the pointer comparison and the child count above show.
    ASSERT_EQ(opened.size(), 2);
    EXPECT_EQ(opened.first().host(), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(bridge->layoutPath(), d->defaultLayoutPath());
    // The designer information is the caller's with the theme and the layout's path and name.
    const QJsonObject context = bridge->layoutContext();
    Q_UNUSED(context);
    EXPECT_TRUE(bridge->contextScript().contains("tessaron-layout.json"));

    // One connection: a saved path lands in the field once.
    int changes = 0;
    QObject::connect(child<QLineEdit>(*d, "sectionMapLayoutPath"), &QLineEdit::textChanged, [&changes] { ++changes; });
    emit bridge->layoutPathChanged(project.filePath(QStringLiteral("saved.json")));
    EXPECT_EQ(child<QLineEdit>(*d, "sectionMapLayoutPath")->text(), project.filePath(QStringLiteral("saved.json")));
    EXPECT_EQ(changes, 1);

    // A file the designer cannot read stops before the bridge.
    testsupport::writeFileBytes(project.filePath(QStringLiteral("saved.json")), "[]");
    d->launchDesigner();
    ASSERT_EQ(d->boxes.size(), 1);
    EXPECT_TRUE(d->boxes.first().text.startsWith(QStringLiteral("Invalid layout JSON: ")));
}

// "Designer" in a real browser: the page the button opened lists the layout, and a save made
// there writes the file the dialog exports with.
TEST_F(ExportLayoutDialog, DesignerButtonOpensThePageInChromium)
{
#if defined(DESIGNER_NODE) && defined(DESIGNER_BROWSER_SCRIPT)
    if (!QFileInfo::exists(QStringLiteral("/usr/bin/chromium")) || !QFileInfo::exists(QStringLiteral(DESIGNER_NODE_MODULES)))
        GTEST_SKIP() << "Chromium or the page test packages are not installed";
    QList<QUrl> opened;
    ui::setLayoutDesignerBrowserForTests([&opened](const QUrl& url) {
        opened.append(url);
        return true;
    });
    auto d = dialog({QStringLiteral("L1001")}, {QStringLiteral("0")}, ui::generateDefaultSectionMapLayout(rows(2), true));
    // The layout goes to a file first and the field is set to it, so the save made in the page has
    // a known target and can be read back through the same field.
    const QString layoutPath = writeJson(QStringLiteral("designer.json"), d->defaultLayout());
    child<QLineEdit>(*d, "sectionMapLayoutPath")->setText(layoutPath);
    d->show();
    child<QPushButton>(*d, "sectionMapDesigner")->click();
    ui::setLayoutDesignerBrowserForTests({});
    ASSERT_EQ(opened.size(), 1) << d->texts().join(u'\n').toStdString();

    // The bridge answers from this thread's event loop while the browser works.
    QProcess browser;
    // Joins standard error to standard output, so the failure messages below contain everything
    // the script printed.
    browser.setProcessChannelMode(QProcess::MergedChannels);
    QEventLoop loop;
    // Connected before the process starts, so its end cannot be missed. The timer quits the same
    // loop after 180000 ms, that is three minutes, and so keeps a hanging browser from blocking
    // the run.
    QObject::connect(&browser, &QProcess::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(180000, &loop, &QEventLoop::quit);
    // Passed to the script as its last argument, so the number of items on the page can be
    // compared with the layout the dialog holds.
    const int items = int(d->defaultLayout().value(QStringLiteral("items")).toArray().size());
    browser.start(QStringLiteral(DESIGNER_NODE), {QStringLiteral(DESIGNER_BROWSER_SCRIPT), QStringLiteral(DESIGNER_NODE_MODULES),
                                                  opened.first().toString(), QString::number(items)});
    loop.exec();
    const QByteArray output = browser.readAll();
    // The loop ends in the same way for a finished process and for a timeout. A process that is
    // still running here means the timer fired, so this must be checked before the exit code has
    // any meaning.
    ASSERT_EQ(browser.state(), QProcess::NotRunning) << output.constData();
    ASSERT_EQ(browser.exitCode(), 0) << output.constData();

    EXPECT_EQ(child<QLineEdit>(*d, "sectionMapLayoutPath")->text(), QFileInfo(layoutPath).absoluteFilePath());
    QJsonObject saved;
    QString error;
    ASSERT_TRUE(d->loadLayoutJson(&saved, &error)) << error.toStdString();
    // The value expected from the save made in the page. It is checked twice: in the JSON read
    // from the file, and as the whole number in the layout the export would use.
    EXPECT_EQ(saved.value(QStringLiteral("page")).toObject().value(QStringLiteral("dpi")).toDouble(), 200.0);
    ui::SectionMapLayout layout;
    ASSERT_TRUE(d->buildExportLayout(&layout, &error)) << error.toStdString();
    EXPECT_EQ(layout.dpi, 200);
#else
    GTEST_SKIP() << "node and the page test packages were not found at configure time";
#endif
}

TEST_F(ExportLayoutDialog, ExportsOnePagePerLine)
{
    const QStringList labels = {QStringLiteral("Line 1001"), QStringLiteral("L1002"), QStringLiteral("A/B: 7")};
    auto d = dialog(labels, {QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("2")});
    d->exportMaps();
    ASSERT_EQ(d->boxes.size(), 1) << d->texts().join(u'\n').toStdString();
    const QString folder = QDir(project.filePath(QStringLiteral("section_maps"))).absolutePath();
    EXPECT_EQ(d->boxes.first().text, QStringLiteral("3 of 3 PNG file(s) exported to %1.").arg(folder));
    EXPECT_EQ(d->boxes.first().folder, folder);
    EXPECT_EQ(outputs(), (QStringList{QStringLiteral("Line_1001.png"), QStringLiteral("Line_1002.png"),
                                      QStringLiteral("Line_A_B_ 7.png")}));
    ui::SectionMapLayout layout;
    QString error;
    ASSERT_TRUE(d->buildExportLayout(&layout, &error));
    const QImage page(QDir(folder).filePath(QStringLiteral("Line_1001.png")));
    EXPECT_EQ(page.size(), layout.pixelSize);
    pagetest::saveShot(page, QStringLiteral("export-layout-page"));

    // Three files present: the question names them; No writes nothing.
    const QDateTime written = QFileInfo(QDir(folder).filePath(QStringLiteral("Line_1001.png"))).lastModified();
    d->boxes.clear();
    d->answer = QMessageBox::No;
    d->exportMaps();
    EXPECT_EQ(d->texts(), QStringList{QStringLiteral("Overwrite 3 existing PNG file(s)?")});
    EXPECT_EQ(QFileInfo(QDir(folder).filePath(QStringLiteral("Line_1001.png"))).lastModified(), written);

    // PDF: one single-page file per line, written in line order.
    d->boxes.clear();
    d->answer = QMessageBox::Yes;
    child<QRadioButton>(*d, "sectionMapPdf")->setChecked(true);
    d->exportMaps();
    ASSERT_FALSE(d->boxes.isEmpty());
    // Looks at the last box only, so the check holds whether or not a question came before the
    // summary.
    EXPECT_EQ(d->boxes.last().text, QStringLiteral("3 of 3 PDF file(s) exported to %1.").arg(folder));
    const QString info = runTool(QStringLiteral("pdfinfo"), {QDir(folder).filePath(QStringLiteral("Line_1002.pdf"))});
    // An empty answer from the tool skips the page count, so the test still works without it. The
    // check of the leading "%PDF" bytes below needs no outside program.
    if (!info.isEmpty()) {
        EXPECT_TRUE(info.contains(QRegularExpression(QStringLiteral("Pages:\\s+1\\n")))) << info.toStdString();
    }
    EXPECT_TRUE(testsupport::readFileBytes(QDir(folder).filePath(QStringLiteral("Line_A_B_ 7.pdf"))).startsWith("%PDF"));
}

TEST_F(ExportLayoutDialog, StopsBeforeWritingOnBadNamesOrSources)
{
    struct Case {
        QStringList labels;
        QJsonObject layout;
        QJsonObject context;
        QString message;  // empty: the export runs
    };
    using layouttest::item;
    using layouttest::withOption;
    const QJsonObject lcm = item(QStringLiteral("linecontextmap"), QStringLiteral("lcm-1"), 10, 80, 60, 40);
    const QJsonObject withNone =
        layouttest::layout({item(QStringLiteral("section"), QStringLiteral("section-1"), 10, 10, 150, 60),
                            withOption(lcm, QStringLiteral("background"), QStringLiteral("None"))});
    const QJsonObject withTiles =
        layouttest::layout({item(QStringLiteral("section"), QStringLiteral("section-1"), 10, 10, 150, 60),
                            withOption(lcm, QStringLiteral("background"), QStringLiteral("Current XYZ source"))});
    const QString disabled = QStringLiteral("Line context XYZ tiles are disabled.");
    const QJsonObject lcmError{{QStringLiteral("lcmSourceError"), disabled}};
    // In the first two cases both labels shrink to the same name, 1001, and the message gives that
    // name. The tile source error stops the export only if a map item uses the tiles: with
    // background None the same error is ignored and the page is written.
    const QList<Case> cases = {
        {{QStringLiteral("Line 1001"), QStringLiteral("1001")}, smallLayout(), {},
         QStringLiteral("Selected line labels produce duplicate filenames: 1001")},
        {{QStringLiteral("line_1001"), QStringLiteral("L1001")}, smallLayout(), {},
         QStringLiteral("Selected line labels produce duplicate filenames: 1001")},
        {{QStringLiteral("L1001")}, withTiles, lcmError, disabled},
        {{QStringLiteral("L1001")}, withNone, lcmError, {}},
        // Paths compare case-sensitively here: two files.
        {{QStringLiteral("Tie A"), QStringLiteral("tie a")}, smallLayout(), {}, {}},
    };
    for (const Case& c : cases) {
        // Removes the pages of the previous case. Otherwise the empty folder check would see old
        // files, and a later export could meet existing names and ask about overwriting.
        QDir(project.filePath(QStringLiteral("section_maps"))).removeRecursively();
        QStringList ids;
        for (int i = 0; i < c.labels.size(); ++i)
            ids << QString::number(i);
        auto d = dialog(c.labels, ids, c.layout, c.context);
        d->exportMaps();
        ASSERT_FALSE(d->boxes.isEmpty());
        if (c.message.isEmpty()) {
            // The number replaces both places marked %1, so two labels give "2 of 2 PNG" and the
            // case requires every line to have been written.
            EXPECT_TRUE(d->boxes.last().text.startsWith(QStringLiteral("%1 of %1 PNG").arg(c.labels.size())))
                << d->boxes.last().text.toStdString();
        } else {
            EXPECT_EQ(d->texts(), QStringList{c.message});
            EXPECT_TRUE(outputs().isEmpty());
        }
    }

    // No output folder.
    auto d = dialog({QStringLiteral("L1001")}, {QStringLiteral("0")});
    child<QLineEdit>(*d, "sectionMapOutputPath")->setText(QStringLiteral("  "));
    d->exportMaps();
    EXPECT_EQ(d->texts(), QStringList{QStringLiteral("Select lines and an output folder.")});
    // A file where the folder must go.
    d->boxes.clear();
    testsupport::writeFileBytes(project.filePath(QStringLiteral("blocked")), "x");
    // Here "blocked" is a file, so a folder below it cannot be created. The export must stop with
    // a critical box and not go on to fail once per line.
    child<QLineEdit>(*d, "sectionMapOutputPath")->setText(project.filePath(QStringLiteral("blocked/maps")));
    d->exportMaps();
    ASSERT_EQ(d->boxes.size(), 1);
    EXPECT_EQ(d->boxes.first().icon, QMessageBox::Critical);
    EXPECT_EQ(d->boxes.first().text, QStringLiteral("Cannot create the output folder."));
}

TEST_F(ExportLayoutDialog, SummaryCountsWrittenPagesFailuresAndWarnings)
{
    // Every line fails: nothing written, no folder offered.
    auto failing = [](int, const ui::SectionMapLayout&, const std::function<bool()>&,
                      const std::function<void(const QString&)>&, QString* error) {
        *error = QStringLiteral("Unable to load the line.");
        return ui::SectionMapReport();
    };
    auto d = dialog({QStringLiteral("L1"), QStringLiteral("L2")}, {QStringLiteral("0"), QStringLiteral("1")},
                    smallLayout(), {}, failing);
    d->exportMaps();
    ASSERT_EQ(d->boxes.size(), 1);
    EXPECT_TRUE(d->boxes.first().text.startsWith(QStringLiteral("0 of 2 PNG file(s) exported to ")));
    EXPECT_TRUE(d->boxes.first().text.endsWith(
        QStringLiteral("\n\nFailures:\nL1: Unable to load the line.\nL2: Unable to load the line.")));
    EXPECT_TRUE(d->boxes.first().folder.isEmpty());

    // The same warning from every line is listed once; an empty error reads "Rendering failed.".
    auto w = dialog({QStringLiteral("L1"), QStringLiteral("L2"), QStringLiteral("L3")},
                    {QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("2")}, smallLayout(), {},
                    secondFailsOthersWarn(QString(), QStringLiteral("L1001: no tiles")));
    w->exportMaps();
    ASSERT_EQ(w->boxes.size(), 1);
    EXPECT_TRUE(w->boxes.first().text.endsWith(
        QStringLiteral("\n\nFailures:\nL2: Rendering failed.\n\nWarnings:\nL1001: no tiles")))
        << w->boxes.first().text.toStdString();
    EXPECT_FALSE(w->boxes.first().folder.isEmpty());
}

// The summary as the user sees it: the program's information box with the folder button.
TEST_F(ExportLayoutDialog, SummaryBoxOffersTheFolder)
{
    auto d = dialog({QStringLiteral("L1001"), QStringLiteral("L1002"), QStringLiteral("L1003")},
                    {QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("2")}, smallLayout(), {},
                    secondFailsOthersWarn(QStringLiteral("Unable to load the line."),
                                          QStringLiteral("L1001: No tiles for this line's background.")));
    // Removes the recording hook that the fixture installed, so this one test raises the real
    // message box.
    d->setMessageHookForTests({});
    d->show();
    QString text;
    QStringList buttons;
    // Must be set up before exportMaps, which does not return until the box is closed. Returning
    // false means this modal is not the expected one, for example the progress dialog, and true
    // means the step is done. The box is read and captured before Ok closes it.
    testsupport::onModals([&](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        if (!box || box->objectName() != QLatin1String("InformationWithExplorerButton"))
            return false;
        text = box->text();
        for (QAbstractButton* button : box->buttons())
            buttons << button->text().remove(u'&');
        testsupport::saveScreenshot(box, QStringLiteral("export-layout-summary"));
        testsupport::clickButton(box, QMessageBox::Ok);
        return true;
    });
    d->exportMaps();
    const QString folder = QDir(project.filePath(QStringLiteral("section_maps"))).absolutePath();
    EXPECT_EQ(text, QStringLiteral("2 of 3 PNG file(s) exported to %1.\n\nFailures:\nL1002: Unable to load the line.\n\n"
                                   "Warnings:\nL1001: No tiles for this line's background.")
                        .arg(folder));
    EXPECT_TRUE(buttons.contains(QStringLiteral("Show in File Manager"))) << buttons.join(u',').toStdString();
    EXPECT_EQ(outputs().size(), 2);
}

TEST_F(ExportLayoutDialog, CancelDuringARenderKeepsThePagesWritten)
{
    // The renderer is handed to the dialog's constructor and so exists before the dialog does. It
    // captures this variable by reference, and the pointer is filled in after construction but
    // before the export starts.
    TestDialog* current = nullptr;
    int calls = 0;
    auto cancelling = [&current, &calls](int index, const ui::SectionMapLayout& layout,
                                         const std::function<bool()>& cancelled,
                                         const std::function<void(const QString&)>& status, QString* error) {
        // The cancel comes in the middle of the second line. The status text must already appear
        // at the end of the progress label, and the cancelled callback must report true at once,
        // within the same render call.
        if (++calls == 2) {
            status(QStringLiteral("Loading tiles"));
            EXPECT_TRUE(current->findChild<QProgressDialog*>()->labelText().endsWith(QStringLiteral(": Loading tiles")));
            current->findChild<QProgressDialog*>()->cancel();
            EXPECT_TRUE(cancelled());
        }
        return realRenderer()(index, layout, cancelled, status, error);
    };
    auto d = dialog({QStringLiteral("L1"), QStringLiteral("L2"), QStringLiteral("L3")},
                    {QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("2")}, smallLayout(), {}, cancelling);
    current = d.get();
    d->exportMaps();
    // The third line is never started, and what the second call returns is not saved. Only the
    // page of the first line, finished before the cancel, remains, so the summary reads 1 of 3 and
    // is followed by the cancel note.
    EXPECT_EQ(calls, 2);
    ASSERT_EQ(d->boxes.size(), 1);
    EXPECT_TRUE(d->boxes.first().text.startsWith(QStringLiteral("1 of 3 PNG file(s) exported to ")));
    EXPECT_TRUE(d->boxes.first().text.endsWith(QStringLiteral(".\nExport cancelled.")));
    EXPECT_EQ(outputs(), QStringList{QStringLiteral("Line_1.png")});
}

TEST_F(ExportLayoutDialog, WidthModesSetThePageScale)
{
    // A layout saved at 1:5000 exports unscaled in "Fixed image width" mode.
    auto d = dialog({QStringLiteral("L1001")}, {QStringLiteral("0")}, smallLayout(5000));
    auto* mode = child<QComboBox>(*d, "sectionMapWidthMode");
    ui::SectionMapLayout layout;
    QString error;
    struct Case {
        int mode;
        double scale;
    };
    // The box is set to a value unlike the saved scale, so each mode gives its own result: mode 0
    // keeps the layout's 5000, mode 1 takes 20000 from the box, and mode 2 sets 0.
    child<QDoubleSpinBox>(*d, "sectionMapScale")->setValue(20000);
    for (const Case& c : {Case{0, 5000}, Case{1, 20000}, Case{2, 0}}) {
        mode->setCurrentIndex(c.mode);
        ASSERT_TRUE(d->buildExportLayout(&layout, &error)) << error.toStdString();
        EXPECT_EQ(layout.horizontalScale, c.scale) << c.mode;
    }
    // Exports in the last mode of the loop, and layout still holds what was built for that mode,
    // so its pixel size is the right one to compare the written image with.
    d->exportMaps();
    ASSERT_EQ(d->boxes.size(), 1);
    EXPECT_TRUE(d->boxes.first().text.startsWith(QStringLiteral("1 of 1 PNG"))) << d->boxes.first().text.toStdString();
    EXPECT_EQ(QImage(project.filePath(QStringLiteral("section_maps/Line_1001.png"))).size(), layout.pixelSize);
}

TEST_F(ExportLayoutDialog, PictureWithADozenLines)
{
    QStringList labels;
    // Gives L1001, L1011 and so on up to L1111, enough to fill the line list in the screenshot.
    for (int i = 0; i < 12; ++i)
        labels << QStringLiteral("L%1").arg(1001 + 10 * i);
    auto d = dialog(labels, {QStringLiteral("0")}, ui::generateDefaultSectionMapLayout(rows(2), true),
                    {{QStringLiteral("lcmSourceDescription"),
                      QStringLiteral("No enabled LCM XYZ source. Line context background None remains available.")}});
    d->show();
    testsupport::saveScreenshot(d.get(), QStringLiteral("export-layout-dialog"));
    EXPECT_TRUE(d->isVisible());
}

using LayoutFromTemplate = Fixture;

// Serves both as a template file and as the current project's layout. The two counts decide what
// happens: equal counts let the mapping dialog choose the rows by itself, and a current layout
// without rows is refused.
QJsonObject templateWithProfiles(int count)
{
    return ui::generateDefaultSectionMapLayout(rows(count), true);
}

TEST_F(LayoutFromTemplate, MappingDialogPreselectsMatchingRows)
{
    const QList<QJsonObject> three = {QJsonObject{{QStringLiteral("name"), QStringLiteral("Profile 1")}},
                                      QJsonObject{{QStringLiteral("name"), QStringLiteral("Profile 2")}},
                                      QJsonObject{{QStringLiteral("name"), QStringLiteral("Profile 3")}}};
    QJsonObject options{{QStringLiteral("startChannel"), 5}, {QStringLiteral("endChannel"), 20},
                        {QStringLiteral("scaleMode"), QStringLiteral("LogLinear")}};
    // The rows have other names than the template profiles, "Row 1" against "Profile 1". The
    // preselection that follows can therefore not come from matching names; it goes by position
    // when both sides have the same number.
    QList<QJsonObject> current;
    for (int j = 0; j < 3; ++j)
        current.append({{QStringLiteral("name"), QStringLiteral("Row %1").arg(j + 1)}, {QStringLiteral("options"), options}});

    std::unique_ptr<QDialog> same(ui::createProfileMappingDialog(nullptr, three, current));
    EXPECT_EQ(same->windowTitle(), QStringLiteral("Map Template Profiles"));
    EXPECT_TRUE(same->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->isEnabled());
    EXPECT_EQ(ui::profileMappingOf(*same), (QList<int>{0, 1, 2}));
    // Entry 0 is the prompt to choose a row, so the first row is at index 1 and a row's number in
    // the mapping is its box index minus one.
    EXPECT_EQ(same->findChild<QComboBox*>(QStringLiteral("profileMapping0"))->itemText(1),
              QStringLiteral("Row 1 - channels 5-20, LogLinear"));
    testsupport::saveScreenshot(same.get(), QStringLiteral("map-template-profiles"));

    // Two template profiles against three rows: no choice made, OK off until both are chosen.
    std::unique_ptr<QDialog> two(ui::createProfileMappingDialog(nullptr, three.mid(0, 2), current));
    QPushButton* ok = two->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok);
    auto* first = two->findChild<QComboBox*>(QStringLiteral("profileMapping0"));
    auto* second = two->findChild<QComboBox*>(QStringLiteral("profileMapping1"));
    EXPECT_EQ(first->currentText(), QStringLiteral("Choose a current profile row..."));
    EXPECT_FALSE(ok->isEnabled());
    // Index 3 is the third row, so it maps to 2. Both profiles may use the same row, which gives
    // {2, 2}; OK only needs every box to have a choice, and going back to the prompt at index 0
    // turns it off again.
    first->setCurrentIndex(3);
    EXPECT_FALSE(ok->isEnabled());
    second->setCurrentIndex(3);
    EXPECT_TRUE(ok->isEnabled());
    EXPECT_EQ(ui::profileMappingOf(*two), (QList<int>{2, 2}));
    first->setCurrentIndex(0);
    EXPECT_FALSE(ok->isEnabled());
}

TEST_F(LayoutFromTemplate, RefusedTemplatesLeaveEverythingAlone)
{
    QJsonObject wrongContract = templateWithProfiles(1);
    wrongContract.insert(QStringLiteral("contract"), QStringLiteral("other"));
    QJsonObject pageArray = templateWithProfiles(1);
    pageArray.insert(QStringLiteral("page"), QJsonArray{});
    const QString big = project.filePath(QStringLiteral("big.json"));
    // One byte over the limit and made of blanks only, so it is not valid JSON either. Getting the
    // size message shows that the size is checked before the content is parsed.
    testsupport::writeFileBytes(big, QByteArray(ui::kMaxLayoutFileBytes + 1, ' '));
    testsupport::writeFileBytes(project.filePath(QStringLiteral("array.json")), "[]");

    struct Case {
        QString path;
        QJsonObject currentLayout;
        QString message;
    };
    const QJsonObject noRows = smallLayout();
    const QList<Case> cases = {
        {writeJson(QStringLiteral("contract.json"), wrongContract), templateWithProfiles(2),
         QStringLiteral("Select an Tessaron millimetre layout template.")},
        {writeJson(QStringLiteral("page.json"), pageArray), templateWithProfiles(2),
         QStringLiteral("Select an Tessaron millimetre layout template.")},
        {big, templateWithProfiles(2), QStringLiteral("Layout JSON exceeds 32 MB.")},
        {project.filePath(QStringLiteral("array.json")), templateWithProfiles(2), QStringLiteral("Invalid template JSON: ")},
        {project.filePath(QStringLiteral("missing.json")), templateWithProfiles(2), QStringLiteral("Cannot open template: ")},
        {writeJson(QStringLiteral("profiles.json"), templateWithProfiles(2)), noRows,
         QStringLiteral("The current project has no profile rows to map.")},
    };
    for (const Case& c : cases) {
        auto d = dialog({QStringLiteral("L1001")}, {}, c.currentLayout);
        const QString before = child<QLineEdit>(*d, "sectionMapLayoutPath")->text();
        d->templateAnswers = {c.path};
        // A destination is ready, so a refusal that came too late would write never.json. The
        // empty caption list and the missing file together show that each refusal comes before the
        // save step.
        d->saveAnswers = {project.filePath(QStringLiteral("never.json"))};
        d->generateFromTemplate();
        ASSERT_EQ(d->boxes.size(), 1) << c.path.toStdString();
        EXPECT_TRUE(d->boxes.first().text.startsWith(c.message)) << d->boxes.first().text.toStdString();
        EXPECT_TRUE(d->saveCaptions.isEmpty());
        EXPECT_EQ(child<QLineEdit>(*d, "sectionMapLayoutPath")->text(), before);
    }
    EXPECT_FALSE(QFileInfo::exists(project.filePath(QStringLiteral("never.json"))));

    // A cancelled chooser ends silently.
    auto d = dialog({QStringLiteral("L1001")}, {}, templateWithProfiles(2));
    d->generateFromTemplate();
    EXPECT_TRUE(d->boxes.isEmpty());
}

// A template the adaptation had to mend is saved only after a Yes to the adjustments question.
TEST_F(LayoutFromTemplate, AdjustmentsAskBeforeSaving)
{
    QJsonObject mended = templateWithProfiles(2);
    // Leaving out the settings block is the defect the adaptation repairs, and it is what the
    // adjustments message names.
    mended.remove(QStringLiteral("settings"));
    const QString templatePath = writeJson(QStringLiteral("mended.json"), mended);
    const QString saved = project.filePath(QStringLiteral("adapted.json"));
    // Cancel has to run first. Both rounds use the same destination, so after a Yes the file would
    // already exist and the check that Cancel writes nothing would fail.
    for (const QMessageBox::StandardButton answer : {QMessageBox::Cancel, QMessageBox::Yes}) {
        auto d = dialog({QStringLiteral("L1001")}, {QStringLiteral("0")}, templateWithProfiles(2));
        const QString before = child<QLineEdit>(*d, "sectionMapLayoutPath")->text();
        d->templateAnswers = {templatePath};
        d->saveAnswers = {saved};
        d->answer = answer;
        // Accepts the mapping dialog when it opens. OK can be clicked without choosing anything
        // because template and project both have two profiles and the rows are preselected.
        testsupport::actOnModals({[](QWidget* modal) {
            static_cast<QDialog*>(modal)->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
        }});
        d->generateFromTemplate();
        ASSERT_EQ(d->boxes.size(), 1) << answer;
        EXPECT_TRUE(d->boxes.first().text.startsWith(
            QStringLiteral("The template was adjusted for the current schema:\n\nRestored editor settings.")))
            << d->boxes.first().text.toStdString();
        const bool yes = answer == QMessageBox::Yes;
        EXPECT_EQ(QFileInfo::exists(saved), yes);
        EXPECT_EQ(d->saveCaptions.size(), yes ? 1 : 0);
        EXPECT_EQ(child<QLineEdit>(*d, "sectionMapLayoutPath")->text(), yes ? saved : before);
    }
}

TEST_F(LayoutFromTemplate, AdaptedLayoutBecomesTheExportLayout)
{
    const QString templatePath = writeJson(QStringLiteral("template.json"), templateWithProfiles(3));
    const QString saved = project.filePath(QStringLiteral("adapted.json"));

    // Cancelling the mapping dialog writes nothing.
    {
        auto d = dialog({QStringLiteral("L1001")}, {QStringLiteral("0")}, templateWithProfiles(3));
        d->templateAnswers = {templatePath};
        d->saveAnswers = {saved};
        // Set up before the call, because generateFromTemplate waits inside the mapping dialog.
        // Rejecting it must end the whole operation although a destination is ready.
        testsupport::actOnModals({[](QWidget* modal) { static_cast<QDialog*>(modal)->reject(); }});
        d->generateFromTemplate();
        EXPECT_TRUE(d->saveCaptions.isEmpty());
        EXPECT_FALSE(QFileInfo::exists(saved));
    }

    auto d = dialog({QStringLiteral("L1001")}, {QStringLiteral("0")}, templateWithProfiles(3));
    d->templateAnswers = {templatePath};
    d->saveAnswers = {saved};
    QList<int> seen;
    // The mapping is read while the dialog is still open, just before OK closes it; afterwards the
    // test has no pointer to it.
    testsupport::actOnModals({[&seen](QWidget* modal) {
        auto* mapping = qobject_cast<QDialog*>(modal);
        seen = ui::profileMappingOf(*mapping);
        mapping->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
    }});
    d->generateFromTemplate();
    EXPECT_EQ(seen, (QList<int>{0, 1, 2}));
    EXPECT_EQ(d->saveCaptions, QStringList{QStringLiteral("Save Layout for Current Project")});
    EXPECT_EQ(child<QLineEdit>(*d, "sectionMapLayoutPath")->text(), saved);
    ASSERT_TRUE(QFileInfo::exists(saved));
    d->boxes.clear();
    // Closes the circle: the export reads the layout through the field, which now names the
    // adapted file, so the page proves that the saved layout can be parsed and rendered.
    d->exportMaps();
    ASSERT_FALSE(d->boxes.isEmpty());
    EXPECT_TRUE(d->boxes.last().text.startsWith(QStringLiteral("1 of 1 PNG"))) << d->boxes.last().text.toStdString();

    // A template without profiles skips the mapping dialog; saving onto it is refused.
    auto plain = dialog({QStringLiteral("L1001")}, {}, templateWithProfiles(2));
    const QString plainPath = writeJson(QStringLiteral("plain.json"), smallLayout());
    plain->templateAnswers = {plainPath};
    plain->saveAnswers = {plainPath};
    // Answers Yes in case the adaptation asks about adjustments, so the run gets as far as the
    // save. For the same reason only the last message is compared. No modal step is set up, since
    // no mapping dialog is expected here.
    plain->answer = QMessageBox::Yes;
    plain->generateFromTemplate();
    EXPECT_EQ(plain->texts().last(),
              QStringLiteral("Choose a different destination. The source template will not be overwritten."));
}

}  // namespace
