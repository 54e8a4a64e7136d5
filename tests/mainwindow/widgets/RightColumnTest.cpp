/*
 * Exercises the right control column of a main window through its widgets: annotation styles and
 * types, the digitising buttons, the edit mode and the station depth plot. The window runs on
 * fakes that record the calls made to them, and the tests compare that record with an exact
 * ordered list, clearing it just before the step of interest. Settings that must be seen at
 * construction are written before the window is made. Modal dialogs are answered by steps armed
 * before the call that opens them.
 */
#include "WindowFixture.h"
#include "mainwindow/commands/AnnotationCommands.h"

#include "common/MessageCapture.h"
#include "common/ModalSteps.h"
#include "common/Screenshot.h"
#include "common/SurveyProject.h"
#include "heatmap/widgets/StationCdiWidget.h"
#include "mainwindow/panels/PanelTables.h"
#include "mainwindow/commands/MainWindowRightColumn.h"
#include "ui/common/widgets/FloatInputWidget.h"

#include <QApplication>
#include <QCheckBox>
#include <QHeaderView>
#include <QColorDialog>
#include <QComboBox>
#include <QLayout>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSettings>
#include <QStatusBar>
#include <QTableWidget>
#include <QToolButton>

namespace shelltest {
namespace {

class RightColumnTest : public WindowTest {
protected:
    // Looks a widget up by object name and type. It uses EXPECT because ASSERT cannot be used in a
    // function that returns a value, so a missing widget is reported and null still goes back to
    // the caller.
    template <typename T>
    static T* find(MainWindow* window, const char* name)
    {
        T* found = window->findChild<T*>(QString::fromLatin1(name));
        EXPECT_TRUE(found) << name;
        return found;
    }
    // Gives a copy of the recorded calls; what was logged while the window was being built stays
    // in it until a test clears the log.
    QStringList calls() const { return fakes.log->calls; }
    // Answers the next colour dialog with the colour, or cancels it when the colour is invalid.
    static void answerColourDialog(const QColor& colour, int* shown)
    {
        // Arm this before opening the dialog. The step adds to the caller's counter through the
        // pointer, so the counter must outlive the dialog, and it keeps adding up over several
        // answers.
        testsupport::actOnModals({[colour, shown](QWidget* modal) {
            if (auto* dialog = qobject_cast<QColorDialog*>(modal)) {
                ++*shown;
                if (colour.isValid()) {
                    dialog->setCurrentColor(colour);
                    dialog->accept();
                } else {
                    dialog->reject();
                }
            }
        }});
    }
};

// The state of a new window: one annotation type, the default file name, and the controls that
// need an edit mode or a selection switched off.
TEST_F(RightColumnTest, ColumnSitsInTheSectionPropertiesDockWithItsPanels)
{
    MainWindow* window = makeWindow(false);
    auto* scroll = find<QScrollArea>(window, "WorkspaceSectionPropertiesScroll");
    ASSERT_TRUE(scroll);
    auto* table = find<QTableWidget>(window, "AnnotationTypeTable");
    ASSERT_TRUE(table);
    EXPECT_TRUE(scroll->widget()->isAncestorOf(table));
    // Column 0 holds the visibility check, column 1 the colour under the user role and column 2
    // the name.
    ASSERT_EQ(table->rowCount(), 1);
    EXPECT_EQ(table->item(0, 2)->text(), QStringLiteral("Points"));
    EXPECT_EQ(table->item(0, 1)->data(Qt::UserRole).value<QColor>(), QColor(QStringLiteral("#f97316")));
    EXPECT_EQ(table->item(0, 0)->checkState(), Qt::Checked);
    EXPECT_EQ(table->currentColumn(), 2);
    EXPECT_EQ(table->minimumHeight(), mainwindow::tableHeightForRows(table, 2)) << "never shorter than two rows";
    // Equal minimum and maximum fix the height, so the table holds space for two rows even with
    // its single one.
    EXPECT_EQ(table->maximumHeight(), table->minimumHeight());
    EXPECT_EQ(find<QLineEdit>(window, "AnnotationFileNameEdit")->text(), QStringLiteral("annotations.gpkg"));
    EXPECT_FALSE(find<QComboBox>(window, "AnnotationRecentProperties")->isEnabled());
    EXPECT_FALSE(find<QToolButton>(window, "DigitisingEraserToggle")->isEnabled());
    EXPECT_FALSE(find<QToolButton>(window, "AnnotationUndoButton")->isEnabled());
    EXPECT_FALSE(find<QPushButton>(window, "DigitisingApplyAutoPickButton")->isEnabled());
    ASSERT_TRUE(window->controlColumns().right().stationCdiWidget());
    EXPECT_EQ(window->controlColumns().right().stationCdiWidget()->message(), QStringLiteral("Select a station"));
    EXPECT_GE(window->controlColumns().right().stationCdiWidget()->minimumHeight(), 220);
    EXPECT_TRUE(window->controlColumns().right().annotationPointsVisible());
}

// Editing works only on a running digitising service; auto-fit and the surface buttons wait for
// their section commands whatever the service.
TEST_F(RightColumnTest, DigitisingButtonsFollowTheDigitisingService)
{
    for (const bool service : {false, true}) {
        // The flag is set before the window is made, so each pass checks a window built under that
        // setting.
        fakes.digitisingService = service;
        MainWindow* window = makeWindow(false);
        EXPECT_EQ(find<QToolButton>(window, "DigitisingEditToggle")->isEnabled(), service) << "service " << service;
        EXPECT_FALSE(find<QToolButton>(window, "DigitisingFitButton")->isEnabled()) << "service " << service;
        for (const char* name : {"DigitisingSurfaceCreateButton", "DigitisingSurfaceRemoveButton"})
            EXPECT_FALSE(find<QPushButton>(window, name)->isEnabled()) << name << " service " << service;
    }
}

// Stored values are brought into range when read, but reading does not write them back: the stored
// 100 is still there after the window shows 32, until a valid entry replaces it.
TEST_F(RightColumnTest, StoredStylesAreClampedWhenShown)
{
    // The annotation style is the user's, kept for every project.
    store().io().setValue(settings::Scope::Application, QStringLiteral("annotation/style/nodeDiameter"), 100);
    store().io().setValue(settings::Scope::Application, QStringLiteral("annotation/style/strokeWidth"), 0);
    store().io().setValue(settings::Scope::Application, QStringLiteral("annotation/style/snapTolerance"), QStringLiteral("x"));
    store().io().setValue(settings::Scope::Project, QStringLiteral("digitising/showNodes"), false);
    MainWindow* window = makeWindow(false);
    const auto fields = window->findChildren<ui::FloatInputWidget*>();
    QStringList texts;
    for (ui::FloatInputWidget* field : fields)
        texts.append(field->lineEdit()->text());
    ASSERT_GE(texts.size(), 6);
    // The size 100 comes down to the upper limit 32 and the stroke 0 goes up to the lower limit
    // 0.25. The snap value "x" is no number, so it becomes 12 and not one of the limits.
    EXPECT_EQ(texts.mid(0, 3), (QStringList{"32", "0.25", "12"}));
    store().io().setValue(settings::Scope::Application, QStringLiteral("annotation/style/snapTolerance"), 0);
    // Written after the window was built, the 0 still reaches the style, raised to 0.1; the lower
    // limit here differs from the 0.25 of the stroke.
    EXPECT_EQ(window->controlColumns().right().annotationStyle().snapTolerance, 0.1);
    const auto boxes = window->findChildren<QCheckBox*>();
    for (QCheckBox* box : boxes)
        if (box->text() == QStringLiteral("Interpolated nodes")) {
            EXPECT_FALSE(box->isEnabled()) << "follows the Nodes switch";
        }

    // An entry out of its range is refused in the status bar and nothing is written.
    fields.at(0)->lineEdit()->setText(QStringLiteral("40"));
    // 40 is above the limit of 32. A typed value is refused, unlike a stored one, which is
    // clamped.
    EXPECT_FALSE(window->controlColumns().right().applyAnnotationStyleInputs());
    EXPECT_EQ(window->statusBar()->currentMessage(),
              QStringLiteral("Enter valid annotation Size, Stroke and Snap values within the tooltip ranges."));
    EXPECT_EQ(store().io().value(settings::Scope::Application, QStringLiteral("annotation/style/nodeDiameter")).toInt(), 100);
    fields.at(0)->lineEdit()->setText(QStringLiteral("10"));
    // With the size at 10 and the other two fields still at their clamped values, the inputs pass
    // together.
    EXPECT_TRUE(window->controlColumns().right().applyAnnotationStyleInputs());
    EXPECT_EQ(store().io().value(settings::Scope::Application, QStringLiteral("annotation/style/nodeDiameter")).toDouble(), 10.0);
    // The style belongs to the application scope; a copy in the project scope would tie it to one
    // project.
    EXPECT_FALSE(store().io().value(settings::Scope::Project, QStringLiteral("annotation/style/nodeDiameter")).isValid());
}

// Follows one window through entering edit mode, a refused exit, a successful exit and the recent
// properties. The order of the recorded calls is part of what is checked, so a reordered step
// fails the test.
TEST_F(RightColumnTest, AnnotationModeRunsItsStepsInOrderAndARefusedCommitKeepsEditing)
{
    MainWindow* window = makeWindow(false);
    // The section's key equals the path given to the dataset's only line below, which is how the
    // current section leads to that line.
    fakes.sections->lineKey = QStringLiteral("L7.cdi");
    core::ProjectDataset dataset;
    core::Line line;
    // The name is blank and the id is padded, so the label has to come from the trimmed id: the
    // log below shows "1070".
    line.name = QStringLiteral("  ");
    line.id = QStringLiteral(" 1070 ");
    dataset.lines.append(line);
    dataset.linePaths() = {QStringLiteral("L7.cdi")};
    window->dataModel()->setDataset(dataset);
    auto* edit = find<QToolButton>(window, "AnnotationEditToggle");
    auto* eraser = find<QToolButton>(window, "AnnotationEraserToggle");
    auto* digitising = find<QToolButton>(window, "DigitisingEditToggle");
    auto* label = window->findChildren<QLineEdit*>().at(0);
    // Digitising is on beforehand so that entering annotation mode has something to switch off;
    // the log is cleared afterwards to leave that setup out.
    digitising->setChecked(true);
    fakes.log->calls.clear();

    edit->setChecked(true);
    // The other two modes are switched off before annotation editing begins, so that two modes
    // never compete for the same section. The store is loaded last, after the map and the actions
    // have been brought up to date.
    EXPECT_EQ(calls(), (QStringList{"setDigitisingEditMode 0", "setDesignPlacementMode 0",
                                    "beginAnnotationEditing L7.cdi 1070", "syncPlanMapInteractionMode",
                                    "updateAnnotationActionStates", "ensureAnnotationStoreLoaded 0"}));
    EXPECT_FALSE(digitising->isChecked());
    auto* kind = find<QLineEdit>(window, "AnnotationLinkGroup");
    EXPECT_FALSE(kind->isReadOnly());
    (void)label;

    // A commit that fails keeps edit mode on and the fields editable.
    eraser->setChecked(true);
    // The fake now refuses the commit. Leaving edit mode tries to commit first, and on refusal the
    // toggle goes back on and nothing after the commit runs, so the store stays open with the
    // unsaved edits.
    fakes.digitising->annotationsCommit = false;
    fakes.log->calls.clear();
    edit->setChecked(false);
    EXPECT_TRUE(edit->isChecked());
    EXPECT_FALSE(kind->isReadOnly());
    EXPECT_EQ(calls(), QStringList{"applyAnnotationEdits"});

    // The same exit with the commit accepted: only now is the store closed, and the overlays, map
    // mode and actions follow. The eraser switched on earlier goes off along with the mode.
    fakes.digitising->annotationsCommit = true;
    fakes.log->calls.clear();
    edit->setChecked(false);
    EXPECT_EQ(calls(), (QStringList{"applyAnnotationEdits", "closeAnnotationStore", "refreshDigitisingOverlays 0",
                                    "syncPlanMapInteractionMode", "updateAnnotationActionStates"}));
    EXPECT_TRUE(kind->isReadOnly());
    EXPECT_FALSE(eraser->isChecked());

    // The eraser outside edit mode switches itself off again.
    eraser->setChecked(true);
    EXPECT_FALSE(eraser->isChecked());

    // Recent properties: nothing outside edit mode; in edit mode a list of three fills the fields.
    auto* recent = find<QComboBox>(window, "AnnotationRecentProperties");
    // An entry carries its properties as a list in the item data. Three items are usable; the
    // two-item list below stands for a broken record.
    recent->addItem(QStringLiteral("Gossan"), QStringList{"Gossan", "outcrop", "iron-stained"});
    recent->addItem(QStringLiteral("Broken"), QStringList{"only two", "items"});
    fakes.log->calls.clear();
    // The signal is emitted by hand because a combo box sends it for a user's pick and not for an
    // index set from code.
    emit recent->activated(0);
    EXPECT_TRUE(calls().isEmpty());
    edit->setChecked(true);
    fakes.log->calls.clear();
    emit recent->activated(0);
    // Picking an entry fills the fields and commits them in the same step. The third item,
    // "iron-stained", ends up in the multi-line text.
    EXPECT_EQ(calls(), QStringList{"applyAnnotationEdits"});
    EXPECT_EQ(window->findChild<QPlainTextEdit*>()->toPlainText(), QStringLiteral("iron-stained"));
    testsupport::MessageCapture capture;
    fakes.log->calls.clear();
    emit recent->activated(1);
    // The broken entry is dropped before any commit and leaves one message in the log output.
    EXPECT_TRUE(calls().isEmpty());
    EXPECT_EQ(capture.count(QStringLiteral("[AnnotationStore] Invalid recent annotation properties")), 1);
}

TEST_F(RightColumnTest, PointColourIsStoredWithItsAlphaAndAnUnreadableOneFallsBack)
{
    // Stored before the window is made, since the unreadable colour has to be met while the table
    // is being filled.
    store().io().setValue(settings::Scope::Project, QStringLiteral("annotation/style/pointsColour"), QStringLiteral("nope"));
    std::unique_ptr<testsupport::MessageCapture> capture = std::make_unique<testsupport::MessageCapture>();
    MainWindow* window = makeWindow(false);
    auto* table = find<QTableWidget>(window, "AnnotationTypeTable");
    // The same colour as in a window with nothing stored, so the fallback is the default. The
    // message must appear exactly once.
    EXPECT_EQ(table->item(0, 1)->data(Qt::UserRole).value<QColor>(), QColor(QStringLiteral("#f97316")));
    EXPECT_EQ(capture->count(QStringLiteral("Invalid saved annotation point colour: nope")), 1);
    capture.reset();

    int dialogs = 0;
    // An invalid colour makes the step cancel the dialog. Cancelling must leave the stored text
    // alone, even though that text is unreadable.
    answerColourDialog(QColor(), &dialogs);
    // The handler returns only after its dialog has been answered, so the counter can be checked
    // on the next line.
    window->commandModules().annotationCommands().typeItemClicked(table->item(0, 1));
    EXPECT_EQ(dialogs, 1);
    EXPECT_EQ(store().io().value(settings::Scope::Project, QStringLiteral("annotation/style/pointsColour")).toString(),
              QStringLiteral("nope"));

    answerColourDialog(QColor(16, 32, 48), &dialogs);
    fakes.log->calls.clear();
    window->commandModules().annotationCommands().typeItemClicked(table->item(0, 1));
    EXPECT_EQ(dialogs, 2);
    // Reads the project's own ini file instead of asking the store. 16, 32 and 48 are 10, 20 and
    // 30 in hexadecimal, and the opaque alpha ff comes first, which gives #ff102030.
    const QSettings file(QDir(projectFolder()).filePath(QStringLiteral("tessaron.ini")), QSettings::IniFormat);
    EXPECT_EQ(file.value(QStringLiteral("annotation/style/pointsColour")).toString(), QStringLiteral("#ff102030"));
    EXPECT_EQ(table->item(0, 1)->data(Qt::UserRole).value<QColor>(), QColor(16, 32, 48));
    // A new colour redraws both sets of overlays; the visibility check further down redraws only
    // the digitising ones.
    EXPECT_EQ(calls(), (QStringList{"refreshDigitisingOverlays 0", "refreshAnnotationOverlays 0"}));

    // The visibility check only redraws.
    fakes.log->calls.clear();
    // The check state is changed before the handler is called, because the handler is told which
    // cell was clicked and not its new state.
    table->item(0, 0)->setCheckState(Qt::Unchecked);
    window->commandModules().annotationCommands().typeItemClicked(table->item(0, 0));
    EXPECT_EQ(calls(), QStringList{"refreshDigitisingOverlays 0"});
    EXPECT_FALSE(window->controlColumns().right().annotationPointsVisible());
}

// A dark application palette whose style leaves the base light: the tables follow the window.
TEST_F(RightColumnTest, TablesFollowAPaletteChange)
{
    MainWindow* window = makeWindow(false);
    // The palette belongs to the whole application, so it is kept here and put back at the end;
    // otherwise later tests in the same process would run dark.
    const QPalette original = QApplication::palette();
    QPalette dark = original;
    dark.setColor(QPalette::Window, QColor(45, 45, 45));
    dark.setColor(QPalette::Base, QColor(250, 250, 250));
    dark.setColor(QPalette::AlternateBase, QColor(250, 250, 250));
    dark.setColor(QPalette::WindowText, QColor(230, 230, 230));
    QApplication::setPalette(dark);
    QCoreApplication::processEvents();
    auto* types = find<QTableWidget>(window, "AnnotationTypeTable");
    // The expected base is a slightly lighter shade of the window colour 45, about 49, and not the
    // 250 the palette gives as its base. The header text colour #e6e6e6 is the window text value
    // 230.
    EXPECT_EQ(types->palette().color(QPalette::Base), QColor(45, 45, 45).lighter(110));
    EXPECT_TRUE(types->horizontalHeader()->styleSheet().contains(QStringLiteral("color: #e6e6e6")))
        << types->horizontalHeader()->styleSheet().toStdString();
    auto* auxiliary = find<QTableWidget>(window, "AuxiliaryTable");
    EXPECT_TRUE(auxiliary->horizontalHeader()->styleSheet().contains(QStringLiteral("padding: 4px")));
    QApplication::setPalette(original);
}

TEST_F(RightColumnTest, PictureOfTheColumnWithAStationModel)
{
    const testsupport::SurveyDataset survey =
        testsupport::makeSurveyDataset(temp.filePath(QStringLiteral("survey")), {20261217, 2, 40, 3, 20, false});
    ASSERT_TRUE(survey.ok) << survey.error.toStdString();
    MainWindow* window = makeWindow(true, QSize(1400, 1000));
    settle();
    QWidget* root = window->findChild<QWidget*>(QStringLiteral("SectionRightControlsRoot"));
    ASSERT_TRUE(root);

    auto* surfaces = find<QTableWidget>(window, "DigitisingSurfaceTable");
    const QPair<QString, QColor> rows[] = {{QStringLiteral("Basement"), QColor(220, 50, 47)},
                                           {QStringLiteral("Palaeochannel base"), QColor(38, 139, 210)}};
    // The rows are put straight into the table, without a digitising service, to give the picture
    // some surfaces. Unlike the annotation types, the colour sits in the decoration role, which
    // the table draws as a swatch.
    for (const auto& [name, colour] : rows) {
        const int row = surfaces->rowCount();
        surfaces->insertRow(row);
        auto* visible = new QTableWidgetItem;
        visible->setCheckState(Qt::Checked);
        surfaces->setItem(row, 0, visible);
        auto* swatch = new QTableWidgetItem;
        swatch->setData(Qt::DecorationRole, colour);
        surfaces->setItem(row, 1, swatch);
        surfaces->setItem(row, 2, new QTableWidgetItem(name));
        surfaces->setItem(row, 3, new QTableWidgetItem(QStringLiteral("interpreted")));
    }
    const core::Station& station = survey.dataset.lines.at(0).stations.at(20);
    ui::StationCdiWidget* model = window->controlColumns().right().stationCdiWidget();
    // The colour range runs from the station's own minimum to its maximum, so its layers use the
    // whole scale.
    model->setColourMapping({0xff2c7bb6, 0xffabd9e9, 0xffffffbf, 0xfffdae61, 0xffd7191c}, station.minValue,
                            station.maxValue, false, QStringLiteral("Conductivity"));
    QList<ui::DepthLayer> layers;
    for (const core::CdiLayer& l : station.layers)
        layers.append({l.top, l.bottom, l.value});
    model->setLayers(layers, station.rl);
    // The table gets the same converted layers as the plot, so both show one model.
    ui::fillCdiDiagnosticsTable(window->controlColumns().right().cdiDiagnosticsTable(), station.series, layers);
    // The old parent is remembered because the column is about to leave the window and has to go
    // back into that layout.
    QWidget* home = root->parentWidget();
    // Without a parent the column is a window of its own, which can take its full hinted height
    // instead of being cut off by the scroll area. Changing the parent also hides it, hence the
    // show below.
    root->setParent(nullptr);
    root->setFixedWidth(340);
    root->resize(340, root->sizeHint().height());
    root->show();
    settle(100);
    EXPECT_TRUE(model->hasData());
    testsupport::saveScreenshot(root, "right-column");
    // Putting the column back returns its ownership to the window, which then deletes it as usual.
    home->layout()->addWidget(root);
}

// Layers given above the surface (negative depths, as some CDI files hold them) do not move the
// column's top: it starts at the surface, and the hover there reads 0 m.
TEST_F(RightColumnTest, StationCdiDepthAxisStartsAtTheSurface)
{
    MainWindow* window = makeWindow(false);
    ui::StationCdiWidget* panel = window->controlColumns().right().stationCdiWidget();
    ASSERT_NE(panel, nullptr);
    panel->setColourMapping({0xff2c7bb6, 0xffd7191c}, 0.0, 1.0, false, QStringLiteral("Conductivity"));
    // The first layer lies wholly above the surface, the second crosses it and the last ends at
    // 120, so the axis should run from 0 to 120. An axis that started at the first layer would
    // read -23.9 at its top.
    panel->setLayers({{-23.9, -10.0, 0.2}, {-10.0, 5.0, 0.4}, {5.0, 40.0, 0.6}, {40.0, 120.0, 0.8}}, 300.0);
    panel->resize(320, 400);
    (void)panel->grab();
    // The panel is painted once through grab before its plot area is read, because the hover
    // positions below are taken from that area.
    ASSERT_TRUE(panel->isPlotValid());
    // Starting from NaN makes the comparisons fail if no hover report arrives, where a start of 0
    // would pass for the surface.
    double depth = qQNaN();
    double rl = qQNaN();
    QObject::connect(panel, &ui::StationCdiWidget::hoverInfoChanged, panel, [&](bool has, double d, double r, double) {
        // A report without data leaves the last reading as it is.
        if (has)
            depth = d, rl = r;
    });
    const QRectF plot = panel->plotRect();
    // The pointer is 5 pixels inside the left edge and exactly on the top edge, where the depth is
    // 0 and the level equals the surface level 300.
    QMouseEvent move(QEvent::MouseMove, QPointF(plot.left() + 5.0, plot.top()), panel->mapToGlobal(QPointF(plot.left() + 5.0, plot.top())),
                     Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(panel, &move);
    EXPECT_NEAR(depth, 0.0, 1e-9) << "the top of the column is the surface";
    EXPECT_NEAR(rl, 300.0, 1e-9);
    QMouseEvent bottom(QEvent::MouseMove, QPointF(plot.left() + 5.0, plot.bottom()),
                       panel->mapToGlobal(QPointF(plot.left() + 5.0, plot.bottom())), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(panel, &bottom);
    // The bottom edge reads the end of the deepest layer, so cutting off the top does not shift or
    // shorten the rest of the axis.
    EXPECT_NEAR(depth, 120.0, 1e-9);
    testsupport::saveScreenshot(panel, "station-cdi-from-surface");
}

}  // namespace
}  // namespace shelltest
