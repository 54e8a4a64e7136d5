// The grid window's Digitising panel and the polygon editing on its map views; the model and its
// edits are grid::DigitisingEditor.

#include "grid/DigitisingEditor.h"
#include "grid/widgets/GridProbeState.h"
#include "grid/widgets/GridViewHandlers.h"
#include "grid/widgets/TilvaneWindow.h"
#include "heatmap/widgets/PlanMapRasterWidget.h"
#include "ui/common/widgets/CollapsiblePanel.h"
#include "ui/common/widgets/ThemedIconButtons.h"

#include <QCheckBox>
#include <QDialog>
#include <QDoubleSpinBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Builds the Digitising panel and carries polygon edits between the map views, the panel and the
// editor model. A gesture on a view reaches the window through a handler object, and an edit
// button through its signal; both end in a window method that calls m_digitising. The model holds
// the truth: after an edit the window rebuilds the overlay for the views and sets the panel's
// controls from the model again. Toggles and ticks are set with signals blocked, so a refresh does
// not start another edit. Mode changes must also be pushed to the views by applyDigitisingModes().
const QColor kLineColour(0, 229, 255, 235);
const QColor kHighlightColour(249, 115, 22, 230);
// The fourth number is the alpha. This colour is also the fallback for a line whose role is
// neither Line nor Highlight.
const QColor kActiveRingColour(255, 214, 10, 235);

// The views' gestures go straight to the window's digitising handlers.
class WindowDigitisingHandlers final : public grid::GridViewHandlers {
public:
    // Keeps a reference and owns nothing, so the window has to outlive the handlers.
    explicit WindowDigitisingHandlers(TilvaneWindow& window) : m_window(window) {}
    // The window reads hover itself; the probe takes it over here.
    void handleGridHover(heatmap::PlanMapRasterWidget*, QPointF) override {}
    // The view is dropped from the call: whichever map was clicked, the edit goes to the one
    // polygon set held by the window.
    void handleDigitisingMapClick(heatmap::PlanMapRasterWidget*, QPointF point) override
    {
        m_window.handleDigitisingMapClick(point);
    }
    void selectDigitisingNodesInRect(QRectF rect) override { m_window.handleDigitisingSelectionRect(rect); }
    void eraseDigitisingNodesInRect(QRectF rect) override { m_window.handleDigitisingEraserRect(rect); }
    // A node is named by its old position, ox and oy, not by an index. Nothing else in the call
    // says which node moved, so the start point must be passed on unchanged.
    void moveDigitisingNode(double ox, double oy, double nx, double ny) override
    {
        m_window.handleDigitisingNodeDragged(ox, oy, nx, ny);
    }
    // ox may be non-finite, which stands for a new node being placed rather than an old one being
    // dragged; the window's handler tells the two apart by it.
    void previewDigitisingNodeDrag(double ox, double oy, double px, double py) override
    {
        m_window.handleDigitisingDragPreview(ox, oy, px, py);
    }
    // Ends in cancelDigitisingPreview(), which does nothing when no preview is active, so this may
    // follow any gesture.
    void finishDigitisingEdit() override { m_window.cancelDigitisingPreview(); }
    void handleDigitisingNodeClicked(double x, double y, Qt::KeyboardModifiers modifiers) override
    {
        m_window.handleDigitisingNodeClicked(x, y, modifiers);
    }
    void deleteDigitisingNodes() override { m_window.deleteDigitisingNodes(); }

private:
    TilvaneWindow& m_window;
};

// Brings a button into line with the model without telling its listeners. The edit toggle's signal
// runs handleDigitisingEditToggled(), which may open a question box and refreshes the controls
// again, so an unblocked change here could prompt the user in the middle of a refresh. A null
// button or an unchanged state is left alone.
void setDigitisingCheckQuietly(QAbstractButton* button, bool checked)
{
    if (!button || button->isChecked() == checked)
        return;
    const QSignalBlocker blocker(button);
    button->setChecked(checked);
}

// Accepts null so that updateDigitisingControls() can go through its controls without testing each
// one.
void enableDigitisingWidget(QWidget* widget, bool enabled)
{
    if (widget)
        widget->setEnabled(enabled);
}

}  // namespace

// Makes a new handler object on each call and passes ownership to the caller, who must not use it
// after this window is gone.
std::unique_ptr<grid::GridViewHandlers> TilvaneWindow::makeDigitisingHandlers()
{
    return std::make_unique<WindowDigitisingHandlers>(*this);
}

// The order of the steps matters: the buttons come first because the two rows only place them, and
// the connections come after the options because they use those controls too. Start values are set
// before the connections exist, so they trigger none of the window's handlers. m_digitising must
// exist already, as the options read the snap tolerance from it.
ui::CollapsiblePanel* TilvaneWindow::buildDigitisingPanel(QWidget* parent)
{
    auto* panel = new ui::CollapsiblePanel(QStringLiteral("Digitising"), parent);
    panel->setObjectName(QStringLiteral("TilvaneDigitisingPanel"));
    m_digitisingPanel = panel;
    QVBoxLayout* content = panel->contentLayout();
    content->setContentsMargins(0, 0, 0, 0);
    content->setSpacing(6);

    createDigitisingButtons(panel);
    content->addWidget(buildDigitisingEditRow(panel));
    // The alignment keeps this row at its own width instead of stretching it across the panel.
    content->addWidget(buildDigitisingClipRow(panel), 0, Qt::AlignLeft);

    auto* hint = new QLabel(
        QStringLiteral("Edit mode: click to add vertices. Toggle edit mode off to close the current polygon."), panel);
    hint->setWordWrap(true);
    content->addWidget(hint);
    content->addWidget(buildDigitisingOptions(panel));

    auto* saved = new QLabel(QStringLiteral("Last saved: none"), panel);
    saved->setObjectName(QStringLiteral("TilvaneDigitisingLastSaved"));
    saved->setWordWrap(true);
    content->addWidget(saved);
    m_digitisingSavedLabel = saved;

    connectDigitisingControls();
    // Brings the new controls into line with the model, including the enabled states, which have
    // not been set so far for the buttons.
    updateDigitisingControls();
    return panel;
}

// The panel's tool buttons; the rows below place them.
void TilvaneWindow::createDigitisingButtons(QWidget* panel)
{
    // The panel is only the first parent; adding a button to a row's layout moves it to that row.
    const auto makeButton = [panel](const QString& name, const QString& tip, const QString& icon, bool checkable) {
        auto* b = new QToolButton(panel);
        b->setObjectName(name);
        b->setAutoRaise(true);
        b->setToolTip(tip);
        b->setCheckable(checkable);
        ui::applyThemedIcon(b, icon);
        return b;
    };
    // Only the edit and eraser buttons are checkable, since they stand for modes that stay on. The
    // others act once per click.
    m_digitisingEditToggle = makeButton(QStringLiteral("TilvaneDigitisingEditToggle"), QStringLiteral("Toggle edit mode"),
                                        QStringLiteral(":/app/icons/digitise-edit.svg"), true);
    m_digitisingEraserToggle =
        makeButton(QStringLiteral("TilvaneDigitisingEraserToggle"),
                   QStringLiteral("Toggle eraser mode (drag to delete polygons)"), QStringLiteral(":/app/icons/eraser.svg"), true);
    m_digitisingUndoButton = makeButton(QStringLiteral("TilvaneDigitisingUndoButton"), QStringLiteral("Undo last change"),
                                        QStringLiteral(":/app/icons/digitise-undo.svg"), false);
    m_digitisingRedoButton = makeButton(QStringLiteral("TilvaneDigitisingRedoButton"), QStringLiteral("Redo last change"),
                                        QStringLiteral(":/app/icons/digitise-redo.svg"), false);
    m_digitisingDeleteButton = makeButton(QStringLiteral("TilvaneDigitisingDeleteButton"),
                                          QStringLiteral("Delete selected node"),
                                          QStringLiteral(":/app/icons/digitise-delete.svg"), false);
    m_digitisingReverseButton = makeButton(QStringLiteral("TilvaneDigitisingReverseDirectionButton"),
                                           QStringLiteral("Reverse polygon direction for the selected polygon(s)"),
                                           QStringLiteral(":/app/icons/arrow-right-left.svg"), false);
    m_digitisingSaveButton = makeButton(
        QStringLiteral("TilvaneDigitisingSaveButton"),
        QStringLiteral("Save digitising paths to GeoPackage, MapInfo TAB, ESRI Shapefile, or AutoCAD DXF"),
        QStringLiteral(":/app/icons/digitise-export.svg"), false);
    m_digitisingLoadButton = makeButton(
        QStringLiteral("TilvaneDigitisingLoadButton"),
        QStringLiteral("Load digitising paths from GeoPackage, MapInfo TAB, ESRI Shapefile, or AutoCAD DXF"),
        QStringLiteral(":/app/icons/file-search.svg"), false);
    m_digitisingReloadButton = makeButton(QStringLiteral("TilvaneDigitisingReloadButton"),
                                          QStringLiteral("Reload most recently saved digitising file"),
                                          QStringLiteral(":/app/icons/rotate-ccw.svg"), false);
    m_digitisingUnloadButton = makeButton(QStringLiteral("TilvaneDigitisingUnloadButton"),
                                          QStringLiteral("Unload currently loaded digitising polygons"),
                                          QStringLiteral(":/app/icons/x.svg"), false);
    m_digitisingClipButton = makeButton(QStringLiteral("TilvaneDigitisingClipButton"),
                                        QStringLiteral("Clip all displayed grids outside closed polygons"),
                                        QStringLiteral(":/app/icons/scissors.svg"), false);
    m_digitisingSetNullButton = makeButton(QStringLiteral("TilvaneDigitisingSetNullInsideButton"),
                                           QStringLiteral("Set null inside closed polygons for all displayed grids"),
                                           QStringLiteral(":/app/icons/scissors-box.svg"), false);
    m_digitisingExpandButton = makeButton(QStringLiteral("TilvaneDigitisingExpandToMinMaxButton"),
                                          QStringLiteral("Expand to Min Max"), QStringLiteral(":/app/icons/maximize.svg"),
                                          false);
}

// Edit, eraser, undo and redo, node and direction edits, and the file buttons.
QWidget* TilvaneWindow::buildDigitisingEditRow(QWidget* panel)
{
    auto* firstRow = new QWidget(panel);
    auto* firstLayout = new QHBoxLayout(firstRow);
    firstLayout->setContentsMargins(0, 0, 0, 0);
    firstLayout->setSpacing(4);
    // The order of this list is the order on screen. The pointers are copied here, so
    // createDigitisingButtons() must have run before.
    for (QToolButton* b : {m_digitisingEditToggle, m_digitisingEraserToggle, m_digitisingUndoButton,
                           m_digitisingRedoButton, m_digitisingDeleteButton, m_digitisingReverseButton,
                           m_digitisingSaveButton, m_digitisingLoadButton, m_digitisingReloadButton,
                           m_digitisingUnloadButton})
        firstLayout->addWidget(b);
    // Takes up the spare width, so the buttons stay together at the left.
    firstLayout->addStretch(1);
    return firstRow;
}

// Clip, set null inside and expand, with the clip outputs' naming.
QWidget* TilvaneWindow::buildDigitisingClipRow(QWidget* panel)
{
    auto* secondRow = new QWidget(panel);
    auto* secondLayout = new QHBoxLayout(secondRow);
    secondLayout->setContentsMargins(0, 0, 0, 0);
    secondLayout->setSpacing(6);
    for (QToolButton* b : {m_digitisingClipButton, m_digitisingSetNullButton, m_digitisingExpandButton})
        secondLayout->addWidget(b);
    auto* autoClipName = new QCheckBox(QStringLiteral("Auto clip name"), secondRow);
    // Neither this box nor the suffix field is kept in a member, so the object names are the way
    // to reach them later, for example with findChild(). Renaming one would break such a lookup.
    autoClipName->setObjectName(QStringLiteral("TilvaneDigitisingAutoClipNameCheck"));
    autoClipName->setChecked(true);
    autoClipName->setToolTip(QStringLiteral("Use automatic clip output naming rules for clip operations"));
    auto* suffix = new QLineEdit(secondRow);
    suffix->setObjectName(QStringLiteral("TilvaneDigitisingCustomClipSuffixEdit"));
    suffix->setPlaceholderText(QStringLiteral("clip suffix"));
    suffix->setToolTip(QStringLiteral("Custom suffix used for clip outputs when Auto clip name is off"));
    suffix->setFixedWidth(140);
    // Set by hand because the box was ticked before the connection below existed, so no signal
    // reaches the field at the start.
    suffix->setEnabled(false);
    connect(autoClipName, &QCheckBox::toggled, suffix, [suffix](bool on) { suffix->setEnabled(!on); });
    secondLayout->addWidget(autoClipName);
    secondLayout->addWidget(suffix);
    return secondRow;
}

// Node size, stroke width and snap tolerance, with the show-nodes and open-path ticks.
QWidget* TilvaneWindow::buildDigitisingOptions(QWidget* panel)
{
    auto* options = new QWidget(panel);
    auto* grid = new QGridLayout(options);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(6);
    grid->setVerticalSpacing(4);
    // Adds one labelled row and returns its spin box. Range and decimals come before the value
    // because a spin box fits a value to the limits it has at that moment: a tolerance of 150 set
    // first would stop at the default maximum of 99.99. The lambda captures locals by reference,
    // so it must not outlive this function.
    const auto addSpin = [&](int row, const QString& text, double lo, double hi, int decimals, double step,
                             double value) {
        auto* label = new QLabel(text, options);
        auto* spin = new QDoubleSpinBox(options);
        spin->setRange(lo, hi);
        spin->setDecimals(decimals);
        spin->setSingleStep(step);
        spin->setValue(value);
        label->setBuddy(spin);
        grid->addWidget(label, row, 0);
        grid->addWidget(spin, row, 1);
        return spin;
    };
    m_digitisingNodeSizeSpin = addSpin(0, QStringLiteral("Node size (px)"), 1, 64, 1, 0.5, m_digitiseNodeSize);
    m_digitisingStrokeWidthSpin = addSpin(1, QStringLiteral("Stroke width"), 0.1, 12, 2, 0.1, m_digitiseLineWidth);
    // The tolerance lives in the model, unlike the node size and stroke width, which are window
    // members handed to the views.
    m_digitisingSnapSpin =
        addSpin(2, QStringLiteral("Snap tolerance (m)"), 0.1, 10000, 1, 0.5, m_digitising->snapTolerance);
    auto* checks = new QWidget(options);
    auto* checksLayout = new QHBoxLayout(checks);
    checksLayout->setContentsMargins(0, 0, 0, 0);
    checksLayout->setSpacing(12);
    m_digitisingShowNodesCheck = new QCheckBox(QStringLiteral("Show nodes"), checks);
    m_digitisingShowNodesCheck->setChecked(m_showDigitiseNodes);
    // Gets no start state here; updateDigitisingControls() ticks it from the active or the pending
    // polygon.
    m_digitisingOpenCheck = new QCheckBox(QStringLiteral("Open"), checks);
    checksLayout->addWidget(m_digitisingShowNodesCheck);
    checksLayout->addWidget(m_digitisingOpenCheck);
    checksLayout->addStretch(1);
    // Row 3, one row high and two columns wide, so the ticks span the label and value columns.
    grid->addWidget(checks, 3, 0, 1, 2);
    return options;
}

// The two modes use toggled, which also fires when code changes the button, so code that only
// mirrors the model must go through setDigitisingCheckQuietly(). Plain actions use clicked, which
// setChecked() does not trigger. Call this once per panel: a second call would make each press run
// its slot twice.
void TilvaneWindow::connectDigitisingControls()
{
    connect(m_digitisingEditToggle, &QToolButton::toggled, this, &TilvaneWindow::handleDigitisingEditToggled);
    connect(m_digitisingEraserToggle, &QToolButton::toggled, this, &TilvaneWindow::handleDigitisingEraserToggled);
    connect(m_digitisingUndoButton, &QToolButton::clicked, this, &TilvaneWindow::undoDigitising);
    connect(m_digitisingRedoButton, &QToolButton::clicked, this, &TilvaneWindow::redoDigitising);
    connect(m_digitisingDeleteButton, &QToolButton::clicked, this, &TilvaneWindow::deleteDigitisingNodes);
    connect(m_digitisingReverseButton, &QToolButton::clicked, this, &TilvaneWindow::reverseDigitisingDirection);
    connect(m_digitisingExpandButton, &QToolButton::clicked, this, &TilvaneWindow::expandDigitisingPolygonToBounds);
    connect(m_digitisingSaveButton, &QToolButton::clicked, this, &TilvaneWindow::handleSaveDigitising);
    connect(m_digitisingLoadButton, &QToolButton::clicked, this, &TilvaneWindow::handleLoadDigitising);
    connect(m_digitisingReloadButton, &QToolButton::clicked, this, &TilvaneWindow::reloadDigitisingData);
    connect(m_digitisingUnloadButton, &QToolButton::clicked, this, &TilvaneWindow::unloadDigitisingData);
    connect(m_digitisingClipButton, &QToolButton::clicked, this, &TilvaneWindow::handleClipGrids);
    connect(m_digitisingSetNullButton, &QToolButton::clicked, this, &TilvaneWindow::handleSetNullInside);
    // This changes how nodes are drawn, not where they are, so only the style is sent out and the
    // overlay is left as it is.
    connect(m_digitisingNodeSizeSpin, &QDoubleSpinBox::valueChanged, this, [this](double v) {
        m_digitiseNodeSize = v;
        applyDigitisingStyle();
    });
    connect(m_digitisingStrokeWidthSpin, &QDoubleSpinBox::valueChanged, this, [this](double v) {
        m_digitiseLineWidth = v;
        applyDigitisingStyle();
    });
    // The tolerance only matters to the next search: nothing to redraw.
    connect(m_digitisingSnapSpin, &QDoubleSpinBox::valueChanged, this,
            [this](double v) { m_digitising->snapTolerance = v; });
    connect(m_digitisingShowNodesCheck, &QCheckBox::toggled, this, [this](bool on) {
        m_showDigitiseNodes = on;
        applyDigitisingStyle();
        rebuildDigitisingOverlay();
    });
    connect(m_digitisingOpenCheck, &QCheckBox::toggled, this, &TilvaneWindow::handleDigitisingOpenToggled);
}

// Works out the panel's state afresh from the model, the saved path and the grid records, so it
// can be called after any change. Before the panel is built it returns at once, which lets the
// edit methods run without one.
void TilvaneWindow::updateDigitisingControls()
{
    if (!m_digitisingPanel)
        return;
    const grid::DigitisingEditor& d = *m_digitising;
    setDigitisingCheckQuietly(m_digitisingEditToggle, d.editMode);
    setDigitisingCheckQuietly(m_digitisingEraserToggle, d.eraserMode);
    // These are usable in edit mode only. The edit toggle is not in the list, since disabling it
    // would leave the user no way into the mode. The list type is spelled out because the pointers
    // have different classes, and a plain braced list could not settle on one.
    for (QWidget* w : std::initializer_list<QWidget*>{m_digitisingEraserToggle, m_digitisingNodeSizeSpin,
                                                       m_digitisingStrokeWidthSpin, m_digitisingSnapSpin,
                                                       m_digitisingShowNodesCheck, m_digitisingOpenCheck})
        enableDigitisingWidget(w, d.editMode);
    setDigitisingCheckQuietly(m_digitisingShowNodesCheck, m_showDigitiseNodes);
    // Null when no polygon is active; the Open box and the expand button both depend on that.
    const grid::DigitisedPolygon* active = d.activePolygon();
    // Without an active polygon the box shows the flag the next path will take, so that ticking it
    // before the first click stays ticked.
    setDigitisingCheckQuietly(m_digitisingOpenCheck, active ? active->open : d.pendingPolygon.open);
    // Undo and redo follow the model's stacks, so each button is live only while there is a step
    // to take.
    enableDigitisingWidget(m_digitisingUndoButton, !d.undoStack.isEmpty());
    enableDigitisingWidget(m_digitisingRedoButton, !d.redoStack.isEmpty());
    // Delete and reverse both need a selected node, so a click or rectangle that changes the
    // selection has to be followed by this refresh.
    enableDigitisingWidget(m_digitisingDeleteButton, d.hasSelectedNode());
    enableDigitisingWidget(m_digitisingReverseButton, d.hasSelectedNode());
    const bool content = d.hasContent();
    enableDigitisingWidget(m_digitisingSaveButton, content);
    // Depends on the remembered path alone, so it can be live with no polygons loaded.
    enableDigitisingWidget(m_digitisingReloadButton, !m_digitisingLastSavedPath.isEmpty());
    enableDigitisingWidget(m_digitisingUnloadButton, content || d.fileBacked);
    const bool anyShown = std::any_of(m_records.cbegin(), m_records.cend(), [](const GridRecord& r) { return r.visible; });
    // All four must hold: grid edits allowed by the options, some digitised content, at least one
    // visible grid, and fileBacked set. While fileBacked is false, drawn polygons leave both clip
    // buttons disabled, however many grids are shown.
    const bool clip = m_options.digitisingGridEdits && content && anyShown && d.fileBacked;
    enableDigitisingWidget(m_digitisingClipButton, clip);
    enableDigitisingWidget(m_digitisingSetNullButton, clip);
    enableDigitisingWidget(m_digitisingExpandButton, d.editMode && active);
}

// The views learn about modes only through these setters, so a change of mode in the model has to
// be followed by this call before gestures on the maps behave differently.
void TilvaneWindow::applyDigitisingModes()
{
    for (heatmap::PlanMapRasterWidget* view : std::as_const(m_mapViews)) {
        if (!view)
            continue;
        // Design placement switches the edit gestures on even while the model's edit mode is off.
        // Nodes need edit mode itself, so with placement alone the view accepts edits but shows no
        // nodes.
        view->setDigitizeEditEnabled(m_digitising->editMode || m_designPlacementMode);
        view->setDigitizeEraserEnabled(m_digitising->eraserMode);
        view->setDigitizeNodesVisible(m_showDigitiseNodes && m_digitising->editMode);
        view->setDrillingHoleDragEnabled(m_designPlacementMode);
    }
}

void TilvaneWindow::applyDigitisingStyle()
{
    for (heatmap::PlanMapRasterWidget* view : std::as_const(m_mapViews)) {
        if (!view)
            continue;
        // These are the opaque forms of kHighlightColour and kLineColour: #f97316 is 249, 115, 22
        // and #00e5ff is 0, 229, 255. Change them together to keep the views' style and the
        // overlay lines matching.
        view->setDigitizeStyle(m_digitiseNodeSize, m_digitiseLineWidth, QColor(QStringLiteral("#f97316")),
                               QColor(QStringLiteral("#00e5ff")));
        // Repeated from applyDigitisingModes() because the Show nodes tick calls this method and
        // not that one; without the line the tick would not change the views' visibility flag.
        view->setDigitizeNodesVisible(m_showDigitiseNodes && m_digitising->editMode);
    }
}

QList<QPointF> TilvaneWindow::activeDigitisingRing() const
{
    return m_digitising->activeRing();
}

// Turns the model's current state into lines and nodes and hands them to the views. Both lists are
// rebuilt from nothing each time, so one call is enough after any change to polygons, selection or
// preview, and no caller has to patch the old lists.
void TilvaneWindow::rebuildDigitisingOverlay()
{
    grid::DigitisingOverlay overlay = m_digitising->buildOverlay(activeDigitisingRing());
    // The probe's line is added only while its window is on screen, so the first rebuild after
    // that window is hidden leaves it out.
    if (m_probe->window && m_probe->window->isVisible())
        grid::appendRingOverlay(overlay.lines, probeLineNodes());
    m_digitisingOverlayLines.clear();
    m_digitisingOverlayLines.reserve(overlay.lines.size());
    for (const grid::DigitisingOverlayLine& line : overlay.lines) {
        const QColor& colour = line.role == grid::DigitisingLineRole::Line        ? kLineColour
                               : line.role == grid::DigitisingLineRole::Highlight ? kHighlightColour
                                                                                  : kActiveRingColour;
        m_digitisingOverlayLines.append({line.points, colour});
    }
    m_digitisingNodes.clear();
    m_digitisingNodes.reserve(overlay.nodes.size());
    for (const grid::DigitisingOverlayNode& node : overlay.nodes) {
        heatmap::DigitisedNode n;
        n.dataPoint = node.point;
        n.manual = true;
        n.selected = node.highlighted;
        m_digitisingNodes.append(n);
    }
    for (int i = 0; i < m_mapViews.size(); ++i) {
        heatmap::PlanMapRasterWidget* view = m_mapViews[i];
        // isHidden() is true for a view that was itself hidden, not for one whose parent window is
        // yet to be shown, so the latter is still filled. A hidden view keeps its old overlay and
        // needs a rebuild once it is shown again.
        if (!view || view->isHidden())
            continue;
        // The index list may be shorter than the view list. With three views and two entries the
        // third view gets -1, and the test below turns that, or an index past the end of the
        // records, into a null record.
        const int r = i < m_viewRecordIndex.size() ? m_viewRecordIndex[i] : -1;
        const QList<heatmap::OverlayPolyline> lines =
            overlayLinesForRecord(r >= 0 && r < m_records.size() ? &m_records[r] : nullptr);
        if (lines.isEmpty())
            view->clearOverlayPolylines();
        else
            view->setOverlayPolylines(lines);
        // Every view handled here gets the same nodes, whereas the lines above are asked for
        // record by record.
        if (m_digitisingNodes.isEmpty())
            view->clearDigitizedNodes();
        else
            view->setDigitizedNodes(m_digitisingNodes);
        view->update();
    }
    refreshProbeFromLine();
}

// The rebuild comes second, so its polylines are the last ones handed to the shown views.
void TilvaneWindow::refreshDigitisingViews()
{
    syncOverlaysToMapWidgets();
    rebuildDigitisingOverlay();
}

bool TilvaneWindow::hasDigitisingContent() const
{
    return m_digitising->hasContent();
}

// The controls are refreshed along with the overlay because the active polygon, the content and
// the undo steps they reflect may all have changed.
void TilvaneWindow::commitPendingPolygon()
{
    m_digitising->commitPendingPolygon();
    rebuildDigitisingOverlay();
    updateDigitisingControls();
}

namespace {

// Runs an edit of the model, then redraws the overlay and the controls.
template <typename Edit>
void editAndRefresh(TilvaneWindow& window, Edit edit)
{
    // The edit has to come first because both refreshes read the model. It also runs before this
    // function returns, which is what lets callers pass lambdas that capture by reference. As this
    // is a free function, the two refresh methods must be accessible from outside the class.
    edit();
    window.rebuildDigitisingOverlay();
    window.updateDigitisingControls();
}

}  // namespace

void TilvaneWindow::handleDigitisingMapClick(QPointF point)
{
    editAndRefresh(*this, [&] { m_digitising->mapClick(point); });
}

// Of the modifiers only Ctrl is passed on, as a plain bool, so Shift and Alt make no difference to
// the model.
void TilvaneWindow::handleDigitisingNodeClicked(double x, double y, Qt::KeyboardModifiers modifiers)
{
    editAndRefresh(*this, [&] { m_digitising->nodeClicked(x, y, modifiers.testFlag(Qt::ControlModifier)); });
}

// Shows a drag that is still in progress; the final position arrives through
// handleDigitisingNodeDragged().
void TilvaneWindow::handleDigitisingDragPreview(double startX, double startY, double previewX, double previewY)
{
    m_digitising->dragPreview(startX, startY, previewX, previewY);
    rebuildDigitisingOverlay();
    // Placing a new node only moves the preview; a node drag changes the controls too.
    if (std::isfinite(startX))
        updateDigitisingControls();
}

void TilvaneWindow::handleDigitisingNodeDragged(double startX, double startY, double newX, double newY)
{
    editAndRefresh(*this, [&] { m_digitising->nodeDragged(startX, startY, newX, newY); });
}

// The early return spares a redraw of the views at the end of a gesture that had no preview.
void TilvaneWindow::cancelDigitisingPreview()
{
    if (!m_digitising->previewActive)
        return;
    editAndRefresh(*this, [&] { m_digitising->cancelPreview(); });
}

// The full refresh is needed even if no point moves: the overlay draws the highlighted nodes, and
// the delete and reverse buttons depend on the selection.
void TilvaneWindow::handleDigitisingSelectionRect(QRectF rect)
{
    editAndRefresh(*this, [&] { m_digitising->selectInRect(rect); });
}

void TilvaneWindow::handleDigitisingEraserRect(QRectF rect)
{
    editAndRefresh(*this, [&] { m_digitising->eraseInRect(rect); });
}

// Serves both the panel's delete button and the delete request from a map view, so the two behave
// alike.
void TilvaneWindow::deleteDigitisingNodes()
{
    editAndRefresh(*this, [&] { m_digitising->deleteNodes(); });
}

void TilvaneWindow::reverseDigitisingDirection()
{
    editAndRefresh(*this, [&] { m_digitising->reverseDirection(); });
}

// The refresh reads both stacks again, so the undo button turns grey once its last step is used.
void TilvaneWindow::undoDigitising()
{
    editAndRefresh(*this, [&] { m_digitising->undo(); });
}

void TilvaneWindow::redoDigitising()
{
    editAndRefresh(*this, [&] { m_digitising->redo(); });
}

void TilvaneWindow::handleDigitisingOpenToggled(bool open)
{
    // The result of setOpen() decides whether to redraw. The controls are refreshed either way, so
    // a tick that the model did not take returns to the model's flag.
    if (m_digitising->setOpen(open))
        rebuildDigitisingOverlay();
    updateDigitisingControls();
}

void TilvaneWindow::expandDigitisingPolygonToBounds()
{
    using Result = grid::DigitisingEditor::ExpandResult;
    const Result result = m_digitising->expandToBounds();
    // A polygon that is too small ends here with a message and no refresh. A result that is
    // neither TooSmall nor Expanded goes on to the refresh but shows no status text.
    if (result == Result::TooSmall) {
        QMessageBox::information(this, QStringLiteral("Expand to Min Max"),
                                 QStringLiteral("Selected polygon bounds are too small to expand."), QMessageBox::Ok);
        return;
    }
    rebuildDigitisingOverlay();
    updateDigitisingControls();
    if (result == Result::Expanded)
        showStatus(QStringLiteral("Expanded selected polygon to min/max bounds"), 3500);
}

// Any question is settled before the mode changes, so setEditMode() runs with the chosen
// editInMemory flag, or after the unload, already in place. Cancel returns without calling it,
// which leaves the model's mode as it was.
void TilvaneWindow::handleDigitisingEditToggled(bool checked)
{
    if (m_digitising->needsEditQuestion(checked)) {
        const QString path = m_digitisingLastSavedPath.trimmed();
        // A saved path such as /data/area.gpkg gives the button text "Edit existing (area.gpkg)";
        // a blank path gives "Edit existing (loaded polygons)".
        const QString name = path.isEmpty() ? QStringLiteral("loaded polygons") : QFileInfo(path).fileName();
        QMessageBox box(QMessageBox::Question, QStringLiteral("Digitising"),
                        QStringLiteral("Digitising polygons are already loaded."), QMessageBox::NoButton, this);
        box.setInformativeText(
            QStringLiteral("Choose whether to keep editing %1 or create a new polygon set.").arg(name));
        QPushButton* existing = box.addButton(QStringLiteral("Edit existing (%1)").arg(name), QMessageBox::AcceptRole);
        QPushButton* inMemory = box.addButton(QStringLiteral("Edit in memory"), QMessageBox::ActionRole);
        QPushButton* createNew = box.addButton(QStringLiteral("Create new"), QMessageBox::DestructiveRole);
        // Escape and closing the box count as Cancel, so they end in the last branch below.
        box.addButton(QMessageBox::Cancel);
        box.setDefaultButton(existing);
        box.exec();
        // The buttons belong to the box, so this pointer can be compared only while the box is in
        // scope.
        QAbstractButton* chosen = box.clickedButton();
        if (chosen == createNew) {
            // Unloading can refresh the controls, which sets the toggle back to the mode the model
            // still has. The click is not lost: checked keeps it, and the refresh after
            // setEditMode() shows the final state.
            unloadDigitisingData();
        } else if (chosen == inMemory) {
            m_digitising->editInMemory = true;
        } else if (chosen == existing) {
            m_digitising->editInMemory = false;
        } else {
            // Takes the tick back quietly; an ordinary setChecked() would send toggled and run
            // this handler again.
            setDigitisingCheckQuietly(m_digitisingEditToggle, false);
            applyDigitisingModes();
            updateDigitisingControls();
            rebuildDigitisingOverlay();
            return;
        }
    }
    m_digitising->setEditMode(checked);
    applyDigitisingModes();
    updateDigitisingControls();
    rebuildDigitisingOverlay();
}

// The entry for code rather than for the toggle: it asks no question and leaves editInMemory to
// the model. The toggle button follows quietly through updateDigitisingControls().
void TilvaneWindow::setDigitisingEditMode(bool on)
{
    m_digitising->setEditMode(on);
    applyDigitisingModes();
    updateDigitisingControls();
    rebuildDigitisingOverlay();
}

// The new mode goes to the views, but the overlay is not rebuilt. The refresh reads the mode back
// from the model, so the button shows what the model accepted even if that differs from the click.
void TilvaneWindow::handleDigitisingEraserToggled(bool checked)
{
    m_digitising->setEraserMode(checked);
    applyDigitisingModes();
    updateDigitisingControls();
}

// Serves the unload button and also the "Create new" answer in handleDigitisingEditToggled(),
// which goes on to set the edit mode afterwards.
void TilvaneWindow::unloadDigitisingData()
{
    if (m_digitising->polygons.isEmpty() && m_digitising->pendingPolygon.points.isEmpty())
        return;
    m_digitising->unload();
    rebuildDigitisingOverlay();
    updateDigitisingControls();
    showStatus(QStringLiteral("Unloaded digitising polygons"), 3000);
}
