/*
 * Drives the digitising panel of TilvaneWindow by clicking its buttons and emitting the map views'
 * signals in place of mouse input. Clicked points gather in a pending polygon, a commit moves it
 * into the polygon list, and the views show the result as markers and overlay lines. The tests
 * compare that shared state with what the views hold, and some write to the state directly to set
 * up a case. Handlers for message boxes are armed before the click that opens the box. The last
 * test covers the choice of the browse folder.
 */
#include "common/ModalSteps.h"
#include "common/ProjectSettingsTest.h"
#include "common/Screenshot.h"
#include "LatticeGridRecord.h"

#include "grid/DigitisingEditor.h"
#include "grid/widgets/TilvaneWindow.h"
#include "heatmap/widgets/PlanMapRasterWidget.h"
#include "ui/common/widgets/CollapsiblePanel.h"

#include <QCheckBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QStatusBar>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <memory>

namespace {

using View = heatmap::PlanMapRasterWidget;
using Points = QList<QPointF>;

const QColor kCyan(0, 229, 255, 235);
const QColor kOrange(249, 115, 22, 230);

class TilvaneWindowDigitisingTest : public testsupport::ProjectSettingsTest {
protected:
    // The window is sized but not shown; a test that needs it on screen calls show() itself.
    std::unique_ptr<TilvaneWindow> standalone()
    {
        auto w = std::make_unique<TilvaneWindow>(TilvaneWindow::standaloneOptions(QString(), QString(), false));
        w->resize(1200, 800);
        return w;
    }

    // A missing name is recorded as a failure and null is returned. ASSERT cannot be used here,
    // because it needs a function that returns void.
    template <typename T>
    static T* child(const TilvaneWindow& w, const char* name)
    {
        T* found = w.findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }

    static QToolButton* button(const TilvaneWindow& w, const char* name) { return child<QToolButton>(w, name); }

    // Emits the view's signal directly, so the coordinates reach the window exactly as given and
    // do not depend on the view's size or zoom.
    static void clickAll(View* view, const Points& points)
    {
        for (const QPointF& p : points)
            emit view->digitizePointActivated(p, Qt::NoModifier);
    }

    // The colour has to match exactly, alpha included, so a line of the same hue with another
    // opacity is not counted.
    static int linesOfColour(const View* view, const QColor& colour)
    {
        int n = 0;
        for (const heatmap::OverlayPolyline& line : view->overlayPolylines())
            n += line.colour == colour ? 1 : 0;
        return n;
    }
};

// The buttons and the enabled state they must have.
struct EnabledCase {
    const char* name;
    bool enabled;
};

// The text in when tells apart several calls within one test. A widget that cannot be found ends
// this helper and skips the remaining cases, but the calling test goes on.
void expectEnabled(const TilvaneWindow& w, const QList<EnabledCase>& cases, const char* when)
{
    for (const EnabledCase& c : cases) {
        const QWidget* widget = w.findChild<QWidget*>(QString::fromLatin1(c.name));
        ASSERT_NE(widget, nullptr) << c.name;
        EXPECT_EQ(widget->isEnabled(), c.enabled) << c.name << " " << when;
    }
}

TEST_F(TilvaneWindowDigitisingTest, PanelSitsInEachWindowAndFollowsTheState)
{
    // Docked: the top of the left panel. Standalone: the right panel.
    TilvaneWindow docked(TilvaneWindow::dockedOptions(nullptr));
    ASSERT_NE(docked.digitisingPanel(), nullptr);
    EXPECT_EQ(docked.digitisingPanel()->parentWidget(), docked.leftPanel());
    // Limited to direct children, so that a collapsible panel nested inside some other child of
    // the left panel cannot be found first.
    EXPECT_EQ(docked.leftPanel()->findChildren<ui::CollapsiblePanel*>(Qt::FindDirectChildrenOnly).first(),
              docked.digitisingPanel());

    auto window = standalone();
    TilvaneWindow& w = *window;
    EXPECT_EQ(w.digitisingPanel()->parentWidget(), w.rightPanel());
    EXPECT_EQ(w.digitisingSavedLabel()->text(), "Last saved: none");
    // The label sits two levels below the panel, with one widget in between. The rows of buttons
    // are checked for the same nesting further down.
    EXPECT_EQ(w.digitisingSavedLabel()->parentWidget()->parentWidget(), w.digitisingPanel());

    // With an empty set only the edit toggle and Load have something to do, so these two alone are
    // enabled.
    const QList<EnabledCase> nothingDrawn = {
        {"TilvaneDigitisingEditToggle", true},          {"TilvaneDigitisingEraserToggle", false},
        {"TilvaneDigitisingUndoButton", false},         {"TilvaneDigitisingRedoButton", false},
        {"TilvaneDigitisingDeleteButton", false},       {"TilvaneDigitisingReverseDirectionButton", false},
        {"TilvaneDigitisingSaveButton", false},         {"TilvaneDigitisingLoadButton", true},
        {"TilvaneDigitisingReloadButton", false},       {"TilvaneDigitisingUnloadButton", false},
        {"TilvaneDigitisingClipButton", false},         {"TilvaneDigitisingSetNullInsideButton", false},
        {"TilvaneDigitisingExpandToMinMaxButton", false},
    };
    expectEnabled(w, nothingDrawn, "with nothing drawn");
    for (QDoubleSpinBox* spin : w.digitisingPanel()->findChildren<QDoubleSpinBox*>())
        EXPECT_FALSE(spin->isEnabled());

    // Two rows of the panel, each holding its controls in this order.
    const QList<QList<const char*>> rows = {
        {"TilvaneDigitisingEditToggle", "TilvaneDigitisingEraserToggle", "TilvaneDigitisingUndoButton",
         "TilvaneDigitisingRedoButton", "TilvaneDigitisingDeleteButton", "TilvaneDigitisingReverseDirectionButton",
         "TilvaneDigitisingSaveButton", "TilvaneDigitisingLoadButton", "TilvaneDigitisingReloadButton",
         "TilvaneDigitisingUnloadButton"},
        {"TilvaneDigitisingClipButton", "TilvaneDigitisingSetNullInsideButton",
         "TilvaneDigitisingExpandToMinMaxButton", "TilvaneDigitisingAutoClipNameCheck",
         "TilvaneDigitisingCustomClipSuffixEdit"},
    };
    for (const QList<const char*>& names : rows) {
        QWidget* row = child<QWidget>(w, names.first())->parentWidget();
        ASSERT_TRUE(row && row->layout());
        EXPECT_EQ(row->parentWidget()->parentWidget(), w.digitisingPanel());
        // The position in the layout must equal the position in the list, so an item inserted into
        // a row, even a spacer, shifts the controls after it and fails here.
        for (int i = 0; i < names.size(); ++i)
            EXPECT_EQ(row->layout()->indexOf(child<QWidget>(w, names[i])), i) << names[i];
    }
    // The spins show the node size, stroke width and tolerance in force.
    const QList<QDoubleSpinBox*> spins = w.digitisingPanel()->findChildren<QDoubleSpinBox*>();
    // The order is node size, stroke width, tolerance. Other tests in this fixture pick the boxes
    // by the same positions, so a new or moved spin box affects them too.
    ASSERT_EQ(spins.size(), 3);
    EXPECT_DOUBLE_EQ(spins[0]->value(), w.mapViews().first()->digitizeNodeSize());
    EXPECT_DOUBLE_EQ(spins[1]->value(), w.mapViews().first()->digitizeLineWidth());
    EXPECT_DOUBLE_EQ(spins[2]->value(), w.digitising().snapTolerance);

    // The suffix edit follows "Auto clip name".
    auto* autoName = child<QCheckBox>(w, "TilvaneDigitisingAutoClipNameCheck");
    auto* suffix = child<QLineEdit>(w, "TilvaneDigitisingCustomClipSuffixEdit");
    EXPECT_FALSE(suffix->isEnabled());
    autoName->click();
    EXPECT_TRUE(suffix->isEnabled());

    // Three clicks and a node click in edit mode: undo, delete, reverse and expand come on.
    // Polygons drawn in memory keep the clip buttons off.
    button(w, "TilvaneDigitisingEditToggle")->click();
    EXPECT_TRUE(w.digitising().editMode);
    View* view = w.mapViews().first();
    clickAll(view, {{0, 0}, {100, 0}, {100, 100}});
    // A plain click on a node of the pending path commits it, which is why the polygon list holds
    // one entry afterwards.
    emit view->digitizeNodeClicked(100, 0, Qt::NoModifier);
    ASSERT_EQ(w.digitising().polygons.size(), 1);
    expectEnabled(w,
                  {{"TilvaneDigitisingEraserToggle", true},
                   {"TilvaneDigitisingUndoButton", true},
                   {"TilvaneDigitisingRedoButton", false},
                   {"TilvaneDigitisingDeleteButton", true},
                   {"TilvaneDigitisingReverseDirectionButton", true},
                   {"TilvaneDigitisingExpandToMinMaxButton", true},
                   {"TilvaneDigitisingClipButton", false},
                   {"TilvaneDigitisingSetNullInsideButton", false}},
                  "after drawing");
    // One undo empties the set and disables Undo itself, so the three clicks and the commit count
    // as a single step. Redo brings the whole polygon back.
    button(w, "TilvaneDigitisingUndoButton")->click();
    EXPECT_TRUE(w.digitising().polygons.isEmpty());
    expectEnabled(w, {{"TilvaneDigitisingUndoButton", false}, {"TilvaneDigitisingRedoButton", true}}, "after undo");
    button(w, "TilvaneDigitisingRedoButton")->click();
    EXPECT_EQ(w.digitising().polygons.size(), 1);
}

TEST_F(TilvaneWindowDigitisingTest, GesturesFromEveryViewEditTheSetOnce)
{
    auto window = standalone();
    TilvaneWindow& w = *window;
    button(w, "TilvaneDigitisingEditToggle")->click();
    w.setPanelCount(2);
    w.setPanelCount(1);
    w.setPanelCount(2);  // views made anew are connected once
    View* second = w.mapViews()[1];
    // If the second view were connected twice, each click would arrive twice; the count of exactly
    // 3 pending points is there to catch that.
    clickAll(second, {{0, 0}, {100, 0}, {100, 100}});
    EXPECT_EQ(w.digitising().pendingPolygon.points.size(), 3);

    // Switching edit mode off commits polygon 1; its line stays on every view, the markers go.
    EXPECT_EQ(second->digitizedNodes().size(), 3);
    button(w, "TilvaneDigitisingEditToggle")->click();
    ASSERT_EQ(w.digitising().polygons.size(), 1);
    EXPECT_EQ(w.digitising().activePolygonId, 1);
    EXPECT_EQ(w.digitising().nextPolygonId, 2);
    // The clicks came from the second view only, but both views must show the result, since they
    // draw the same set.
    for (View* view : w.mapViews()) {
        EXPECT_TRUE(view->digitizedNodes().isEmpty());
        ASSERT_EQ(linesOfColour(view, kCyan), 1);
        // The line drawn is closed by repeating the first point, so three stored points give four
        // here.
        EXPECT_EQ(view->overlayPolylines().last().points, (Points{{0, 0}, {100, 0}, {100, 100}, {0, 0}}));
    }
    // Polygon 1 is still the active one, but outside edit mode no ring is reported. It returns
    // when edit mode is switched on again.
    EXPECT_TRUE(w.activeDigitisingRing().isEmpty());

    // Back in edit mode: drag, Ctrl-select, rubber band, delete and the eraser, each from a view.
    button(w, "TilvaneDigitisingEditToggle")->click();
    EXPECT_EQ(w.activeDigitisingRing(), (Points{{0, 0}, {100, 0}, {100, 100}, {0, 0}}));
    emit second->digitizeNodeDragPreview(100, 0, 120, 0);
    // The drop still names the node by its old place (100, 0), although the preview had moved to
    // 120. The preview must therefore leave the stored point alone, and only the drop moves it to
    // 130.
    emit second->digitizeNodeDragged(100, 0, 130, 0);
    emit second->digitizeDragPreviewCleared();
    EXPECT_EQ(w.digitising().polygons[0].points[1], QPointF(130, 0));
    // The band spans x from -5 to 140 and y from -5 to 5, so it takes (0, 0) and the moved (130,
    // 0) but not (100, 100).
    emit second->digitizeSelectionMade(QRectF(QPointF(-5, -5), QPointF(140, 5)));
    EXPECT_EQ(w.digitising().selectedNodes.size(), 2);
    emit second->digitizeDeleteRequested(Qt::NoModifier);
    // Deleting two of three nodes keeps the polygon in the list with its one remaining point.
    EXPECT_EQ(w.digitising().polygons[0].points, (Points{{100, 100}}));
    button(w, "TilvaneDigitisingEraserToggle")->click();
    EXPECT_TRUE(w.digitising().eraserMode);
    // The last point lies exactly on the corner of this rectangle, so the edge counts as inside.
    // Erasing the last point removes the polygon as well.
    emit second->digitizeEraserSelectionMade(QRectF(QPointF(90, 90), QPointF(100, 100)));
    EXPECT_TRUE(w.digitising().polygons.isEmpty());
}

TEST_F(TilvaneWindowDigitisingTest, OptionsRedrawOnlyWhatTheyChange)
{
    auto window = standalone();
    TilvaneWindow& w = *window;
    w.show();
    w.setPanelCount(2);
    button(w, "TilvaneDigitisingEditToggle")->click();
    View* first = w.mapViews()[0];
    View* second = w.mapViews()[1];
    clickAll(first, {{0, 0}, {100, 0}});

    // The tolerance only changes the next search.
    const QList<heatmap::DigitisedNode> before = first->digitizedNodes();
    // Emptied by hand as a marker: a redraw would fill the view again, so the list staying empty
    // after the tolerance changes shows that no redraw took place.
    second->clearDigitizedNodes();
    QDoubleSpinBox* snap = w.digitisingPanel()->findChildren<QDoubleSpinBox*>()[2];
    snap->setValue(30);
    EXPECT_DOUBLE_EQ(w.digitising().snapTolerance, 30);
    EXPECT_TRUE(second->digitizedNodes().isEmpty());

    // A hidden view keeps its old overlay until it shows again.
    second->hide();
    emit first->digitizePointActivated(QPointF(100, 100), Qt::NoModifier);
    EXPECT_TRUE(second->digitizedNodes().isEmpty());
    // The list held two nodes before, so the visible view now has three while the hidden one still
    // has none.
    EXPECT_EQ(first->digitizedNodes().size(), before.size() + 1);
    second->show();
    // The rebuild must bring the second view fully up to date, including the point that was placed
    // while it was hidden.
    w.rebuildDigitisingOverlay();
    EXPECT_EQ(second->digitizedNodes().size(), 3);

    // "Show nodes" off hides the markers in the views; "Open" marks the pending path.
    QCheckBox* showNodes = nullptr;
    QCheckBox* open = nullptr;
    for (QCheckBox* box : w.digitisingPanel()->findChildren<QCheckBox*>()) {
        if (box->text() == "Show nodes")
            showNodes = box;
        else if (box->text() == "Open")
            open = box;
    }
    ASSERT_TRUE(showNodes && open);
    showNodes->click();
    EXPECT_FALSE(first->digitizeNodesVisible());
    // The flag is set on the pending path and must survive the commit below, where it is read
    // again from the polygon list.
    open->click();
    EXPECT_TRUE(w.digitising().pendingPolygon.open);
    EXPECT_TRUE(open->isChecked());

    // Ticked before the first click of a new path, the box stays ticked and the path is open.
    emit first->digitizeNodeClicked(0, 0, Qt::NoModifier);  // commits the pending polygon
    ASSERT_EQ(w.digitising().polygons.size(), 1);
    EXPECT_TRUE(w.digitising().polygons[0].open);
    emit first->digitizeNodeClicked(0, 0, Qt::ControlModifier);  // no active polygon now
    // An id of -1 stands for no active polygon. The box then has no polygon to reflect and keeps
    // its tick as the choice for the next path.
    EXPECT_EQ(w.digitising().activePolygonId, -1);
    EXPECT_TRUE(open->isChecked());
    // Clicked off and on again with no active polygon, to show that the box still obeys the user
    // and is not reset by a refresh of the panel.
    open->click();
    EXPECT_FALSE(open->isChecked());
    open->click();
    EXPECT_TRUE(open->isChecked());
    // These four clicks alone bring a second polygon into the list, without a node click or a
    // switch of edit mode, and it takes its open flag from the ticked box.
    clickAll(first, {{500, 500}, {600, 500}, {600, 600}, {700, 700}});
    ASSERT_EQ(w.digitising().polygons.size(), 2);
    EXPECT_TRUE(w.digitising().polygons[1].open);

    // Node size and stroke width restyle every view.
    const QList<QDoubleSpinBox*> spins = w.digitisingPanel()->findChildren<QDoubleSpinBox*>();
    spins[0]->setValue(12);
    spins[1]->setValue(3);
    for (const View* view : {first, second}) {
        EXPECT_DOUBLE_EQ(view->digitizeNodeSize(), 12);
        EXPECT_DOUBLE_EQ(view->digitizeLineWidth(), 3);
    }
}

TEST_F(TilvaneWindowDigitisingTest, EditModeQuestionOverLoadedPolygons)
{
    struct Case {
        const char* button;
        bool editMode;
        int polygons;
        bool inMemory;
    };
    // Each row gives the button to press and the state it must leave. Cancel keeps the loaded
    // polygon and stays out of edit mode, "Create new" empties the list, and the two edit choices
    // keep the polygon and differ only in editInMemory.
    const Case cases[] = {
        {"Cancel", false, 1, false},
        {"Create new", true, 0, false},
        {"Edit in memory", true, 1, true},
        {"Edit existing (loaded polygons)", true, 1, false},
    };
    for (const Case& c : cases) {
        auto window = standalone();
        TilvaneWindow& w = *window;
        w.digitising().polygons = {grid::DigitisedPolygon{1, {{0, 0}, {10, 0}, {10, 10}}, false}};
        // Stands in for loading a file: one polygon is written straight into the state and marked
        // as file backed, the situation in which the toggle asks its question.
        w.digitising().fileBacked = true;
        QStringList texts;
        testsupport::onModals([&](QWidget* modal) {
            auto* box = qobject_cast<QMessageBox*>(modal);
            if (!box)
                return false;
            // The first three entries are title, text and informative text, and the button labels
            // follow. The checks below split the list at that point.
            texts << box->windowTitle() << box->text() << box->informativeText();
            if (QString::fromLatin1(c.button) == QLatin1String("Cancel"))
                testsupport::saveScreenshot(box, QStringLiteral("grid-digitising-edit-question"));
            // All labels are collected before one is clicked, because the click returns from the
            // handler. Ampersands are removed since they only mark keyboard shortcuts.
            for (QAbstractButton* b : box->buttons())
                texts << b->text().remove('&');
            for (QAbstractButton* b : box->buttons()) {
                if (b->text().remove('&') == QString::fromLatin1(c.button)) {
                    b->click();
                    return true;
                }
            }
            // Closes the box when no label matches, so the click that opened it can return and the
            // test fails on its checks instead of waiting.
            box->reject();
            return true;
        });
        button(w, "TilvaneDigitisingEditToggle")->click();
        EXPECT_EQ(texts.mid(0, 3),
                  (QStringList{"Digitising", "Digitising polygons are already loaded.",
                               "Choose whether to keep editing loaded polygons or create a new polygon set."}));
        QStringList buttons = texts.mid(3);
        // Sorted so that the comparison does not depend on the order in which the box lists its
        // buttons.
        buttons.sort();
        EXPECT_EQ(buttons, (QStringList{"Cancel", "Create new", "Edit existing (loaded polygons)", "Edit in memory"}));
        EXPECT_EQ(w.digitising().editMode, c.editMode) << c.button;
        // The click itself flips the toggle, so after Cancel the window has to set it back to
        // match the edit mode.
        EXPECT_EQ(button(w, "TilvaneDigitisingEditToggle")->isChecked(), c.editMode) << c.button;
        EXPECT_EQ(w.digitising().polygons.size(), c.polygons) << c.button;
        EXPECT_EQ(w.digitising().editInMemory, c.inMemory) << c.button;
    }
}

TEST_F(TilvaneWindowDigitisingTest, ExpandReportsTooSmallAndExpands)
{
    auto window = standalone();
    TilvaneWindow& w = *window;
    button(w, "TilvaneDigitisingEditToggle")->click();
    View* view = w.mapViews().first();
    // All three points have x = 5, so the bounds are 200 high but have no width, which is what
    // makes the expansion refuse.
    clickAll(view, {{5, 0}, {5, 100}, {5, 200}});
    w.commitPendingPolygon();
    QString text;
    testsupport::onModals([&text](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        if (!box)
            return false;
        // Title and text are joined so that one comparison covers both. If no box appears, the
        // string stays empty and the comparison fails.
        text = box->windowTitle() + "|" + box->text();
        box->accept();
        return true;
    });
    button(w, "TilvaneDigitisingExpandToMinMaxButton")->click();
    EXPECT_EQ(text, "Expand to Min Max|Selected polygon bounds are too small to expand.");
    // The one entry comes from drawing the polygon; the refused expansion must not add an undo
    // step.
    EXPECT_TRUE(w.digitising().undoStack.size() == 1);

    // Written straight into the polygon, which stays selected. The bounds are now x 0 to 20 and y
    // 0 to 10, so the triangle becomes their four corners, starting at the minimum of both and
    // going up in y first.
    w.digitising().polygons[0].points = {{0, 0}, {0, 10}, {20, 5}};
    button(w, "TilvaneDigitisingExpandToMinMaxButton")->click();
    EXPECT_EQ(w.digitising().polygons[0].points, (Points{{0, 0}, {0, 10}, {20, 10}, {20, 0}}));
    EXPECT_EQ(w.statusBar()->currentMessage(), "Expanded selected polygon to min/max bounds");
}

TEST_F(TilvaneWindowDigitisingTest, BrowseFolderPrefersTheCurrentGridThenStartThenStoredPath)
{
    struct Case {
        const char* name;
        QString gridPath;
        QString startFolder;
        QString stored;
        QString expected;
    };
    // The rows take away one source after another, so each shows which one comes next. A start
    // folder of blanks counts as missing once trimmed. The test creates none of the named folders,
    // so the choice cannot depend on their existence.
    const Case cases[] = {
        {"current grid over the start folder", "/data/survey/a.grd", "/start", "/stored", "/data/survey"},
        {"start folder, trimmed", QString(), "  /start  ", "/stored", "/start"},
        {"stored path, trimmed", QString(), "  ", " /stored ", "/stored"},
        {"the process's folder", QString(), QString(), QString(), QDir::currentPath()},
    };
    for (const Case& c : cases) {
        TilvaneWindow::Options options;
        // The window has to start without a current grid, because the folder of such a grid would
        // win over the start folder and the stored path.
        options.restoreGridRecords = false;
        options.persistState = false;
        options.workingFolder = c.startFolder;
        TilvaneWindow w(options);
        // Set after the window is built, so the stored path has to be read when the folder is
        // asked for.
        w.setSettingValue(QStringLiteral("tilvane/startupPath"), c.stored);
        if (!c.gridPath.isEmpty()) {
            grid::GridRecord r = gridtest::latticeGridRecord(QStringLiteral("a"), 0, 10, 1, 2, 2, {1, 2, 3, 4});
            // Only the path matters for the result: /data/survey/a.grd gives /data/survey. The
            // small lattice is there just to have a record that can be made current.
            r.path = c.gridPath;
            w.setCurrentGridIndex(w.addGridRecord(r, true));
        }
        EXPECT_EQ(w.defaultBrowseDirectory(), c.expected) << c.name;
    }
}

}  // namespace
