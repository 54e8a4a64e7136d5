// The right control column: annotation tools, digitising tools and the picked station's model.

#include "mainwindow/widgets/WindowControlColumnsRight.h"

#include "mainwindow/widgets/MainWindow.h"
#include "mainwindow/widgets/WindowViewRefresh.h"
#include "mainwindow/widgets/WindowCommandModules.h"
#include "mainwindow/widgets/WindowShellPanels.h"
#include "mainwindow/panels/QuietControls.h"
#include "mainwindow/commands/AnnotationCommands.h"
#include "mainwindow/commands/MainWindowRightColumn.h"

#include "core/DataModel.h"
#include "heatmap/widgets/StationCdiWidget.h"
#include "mainwindow/panels/PanelTableStyle.h"
#include "mainwindow/panels/PanelTables.h"
#include "mainwindow/widgets/WindowHelpers.h"
#include "settings/AppSettings.h"
#include "settings/SettingsGroups.h"
#include "ui/common/widgets/CollapsiblePanel.h"
#include "ui/common/widgets/FloatInputWidget.h"
#include "ui/common/widgets/ThemedIconButtons.h"
#include "ui/common/widgets/WheelInputGuard.h"

#include <QApplication>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QDir>
#include <QEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSplitter>
#include <QStatusBar>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

using mainwindow::windowhelpers::io;
using mainwindow::windowhelpers::projectValue;
using mainwindow::windowhelpers::store;
using Command = mainwindow::DigitisingPort::Command;

namespace {

// The first rule removes the hover tint from cells. The second is needed because a selected cell
// under the pointer would match the first as well and lose its highlight; its extra state makes it
// the more specific rule, so it wins.
constexpr char kTableHoverSheet[] = "QTableWidget::item:hover { background-color: transparent; }\n"
                                    "QTableWidget::item:selected:hover { background-color: palette(highlight); }";

// Runs the action when a watched field loses the focus.
class FocusOutCommit : public QObject {
public:
    // The parent owns the filter, and the action is kept for the filter's whole life, so whatever
    // the action captures must live as long. One filter can serve several fields, since it never
    // looks at which one sent the event.
    FocusOutCommit(std::function<void()> action, QObject* parent) : QObject(parent), m_action(std::move(action)) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // A filter runs before the watched field handles the event, so the action sees the text as
        // typed while the field has yet to process its loss of focus.
        if (event->type() == QEvent::FocusOut)
            m_action();
        // The base class returns false, so the event goes on to the field. Returning true would
        // swallow it, and the field would never learn that it lost the focus.
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> m_action;
};

// Makes one borderless horizontal strip and hands back two things: the strip as the return value,
// for the caller to place, and its layout through the reference, for the caller to fill. Callers
// pass a null pointer that is set here, so the layout can be used only after the call.
QWidget* toolRow(QWidget* parent, int spacing, QHBoxLayout*& layout)
{
    auto* row = new QWidget(parent);
    layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return row;
}

// The button is created under the given parent but moves to the row's widget when the layout takes
// it in. The object name is the handle for finding buttons that RightColumn keeps no pointer to,
// such as the digitising undo, redo and delete buttons.
QToolButton* toolButton(QWidget* parent, QHBoxLayout* layout, const char* name, const char* icon, const QString& tip,
                        bool checkable, bool enabled)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setAutoRaise(true);
    button->setCheckable(checkable);
    button->setEnabled(enabled);
    button->setToolTip(tip);
    ui::applyThemedIcon(button, QString::fromLatin1(icon));
    layout->addWidget(button);
    return button;
}

// Adds a label and a number field to the row. The limits set here are the same ones fieldInRange
// reads back later, so a range is stated once per field; the tooltip text repeats it for the user
// and has to be changed along with it.
ui::FloatInputWidget* styleField(QWidget* parent, QHBoxLayout* layout, const QString& label, double minimum,
                                 double maximum, int decimals, const QString& tip)
{
    auto* text = new QLabel(label, parent);
    text->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    layout->addWidget(text);
    auto* field = new ui::FloatInputWidget(parent);
    field->setFixedWidth(44);
    field->setScientificNotationAllowed(false);
    field->setRange(minimum, maximum);
    field->setDecimals(decimals);
    field->setToolTip(tip);
    field->lineEdit()->setAccessibleName(tip);
    // Both the accessible name and the buddy point at the inner line edit, because that is the
    // widget that takes the keyboard focus.
    text->setBuddy(field->lineEdit());
    layout->addWidget(field);
    return field;
}

// Checks the text in the field, not the field's own value, so half-typed or out-of-range input is
// seen as it stands. It parses with the C locale, where the decimal sign is a point. Empty text,
// other text or a number outside the limits gives false and leaves the output untouched: in a
// field from 4 to 32, "3" fails while "4" and " 32 " pass, as both ends count and outer blanks are
// trimmed.
bool fieldInRange(const ui::FloatInputWidget* field, double* out)
{
    bool ok = false;
    const double value = QLocale::c().toDouble(field->lineEdit()->text().trimmed(), &ok);
    if (!ok || value < field->minimum() || value > field->maximum())
        return false;
    *out = value;
    return true;
}

// Used when stored values are shown again: as no signal follows, the display does not lead to a
// new write. A null field is skipped.
void setFieldQuietly(ui::FloatInputWidget* field, double value)
{
    if (field)
        field->setValue(value);  // setValue emits nothing
}

}  // namespace

// Reads the stored style afresh on each call, with no cached copy. The returned values are always
// finite and within the limits given here, which match those of the annotation input fields, so
// what is shown in a field also passes its check later.
mainwindow::AnnotationStyle mainwindow::WindowControlColumnsRight::annotationStyle() const
{
    auto number = [](const char* key, double fallback, double minimum, double maximum) {
        bool ok = false;
        const double value =
            io().value(settings::Scope::Application, QString::fromLatin1(key), fallback).toDouble(&ok);
        // A missing, unreadable or non-finite entry gives the fallback, while a readable one
        // outside the limits is pulled to the nearest limit. For the node diameter a stored 50
        // becomes 32 and a stored 1 becomes 4, but a stored word becomes 8. The finite test comes
        // first because clamping would let a NaN through.
        return ok && std::isfinite(value) ? std::clamp(value, minimum, maximum) : fallback;
    };
    mainwindow::AnnotationStyle style;
    style.nodeDiameter = number("annotation/style/nodeDiameter", 8.0, 4.0, 32.0);
    style.strokeWidth = number("annotation/style/strokeWidth", 1.5, 0.25, 8.0);
    style.snapTolerance = number("annotation/style/snapTolerance", 12.0, 0.1, 200.0);
    return style;
}

// Builds the whole column on the first call and returns the same root afterwards; the parent
// counts only on that first call. The steps run in a fixed order: the record, the widgets, then
// the stored state, since the last steps write into widgets the earlier ones create.
QWidget* mainwindow::WindowControlColumnsRight::buildRightControlColumn(QWidget* parent)
{
    if (m_rightColumn)
        return m_rightColumn->root;
    // The record must exist before the panel builders run, as they dereference it without a check.
    // The pointers in it are filled in step by step during the build.
    m_rightColumn = std::make_shared<mainwindow::RightColumn>();
    mainwindow::RightColumn& c = *m_rightColumn;

    auto* root = new QWidget(parent);
    root->setObjectName(QStringLiteral("SectionRightControlsRoot"));
    c.root = root;
    auto* rootLayout = new QVBoxLayout(root);
    rootLayout->setContentsMargins(8, 8, 8, 8);
    rootLayout->setSpacing(8);
    // This constraint ties the root's minimum and maximum size to what its layout asks for, so the
    // column follows its content when a panel folds or unfolds.
    rootLayout->setSizeConstraint(QLayout::SetMinAndMaxSize);

    auto* host = new QWidget(root);
    auto* hostLayout = new QVBoxLayout(host);
    hostLayout->setContentsMargins(0, 0, 0, 0);
    c.hostHolder = new QWidget(host);
    auto* holderLayout = new QVBoxLayout(c.hostHolder);
    holderLayout->setContentsMargins(0, 0, 0, 0);
    holderLayout->setSpacing(0);
    hostLayout->addWidget(c.hostHolder);
    host->hide();  // shown only while the holder carries widgets
    rootLayout->addWidget(host);

    c.panels = new QWidget(root);
    auto* panelsLayout = new QVBoxLayout(c.panels);
    panelsLayout->setContentsMargins(0, 0, 0, 0);
    rootLayout->addWidget(c.panels);

    buildAnnotationPanel(panelsLayout);
    buildDigitisingPanel(panelsLayout);

    auto* model = new ui::CollapsiblePanel(MainWindow::tr("Model"), c.panels);
    model->setObjectName(QStringLiteral("ModelPanel"));
    c.stationCdi = new ui::StationCdiWidget(model);
    c.stationCdi->setObjectName(QStringLiteral("StationCdiWidget"));
    c.stationCdi->setMinimumHeight(220);
    model->contentLayout()->addWidget(c.stationCdi);
    c.diagnostics = new ui::CdiDiagnosticsTable(model);
    c.diagnostics->setObjectName(QStringLiteral("CdiDiagnosticsTable"));
    model->contentLayout()->addWidget(c.diagnostics);
    panelsLayout->addWidget(model);
    panelsLayout->addStretch(1);
    rootLayout->addStretch(1);
    // Must come after both the station widget and the diagnostics table are made: the method tests
    // only for the first and then fills the second.
    updateStationDetails(MainWindow::tr("Select a station"));
    m_window.viewRefresh().updateStationCdiColourMapping();

    // A direct call, because setting an unchecked button to unchecked would emit nothing. It puts
    // the eraser in its disabled state and tells the digitising port that editing is off.
    setDigitisingEditMode(false);
    // Stored values are loaded only now, when both panels are complete; the digitising sync uses
    // its check boxes without testing them for null.
    syncAnnotationStyleInputs();
    syncDigitisingStyleInputs();
    // Comes after the inputs are created, so the guard is given the finished widget tree.
    installWheelInputGuard(root);
    return root;
}

// Each helper appends its part to the same content layout, so the order of the calls is the order
// on screen. The expansion signal is connected after the parts are in place, so the build itself
// cannot set off the handler through it.
void mainwindow::WindowControlColumnsRight::buildAnnotationPanel(QVBoxLayout* panelsLayout)
{
    mainwindow::RightColumn& c = *m_rightColumn;
    auto* panel = new ui::CollapsiblePanel(MainWindow::tr("Annotation"), c.panels);
    panel->setObjectName(QStringLiteral("AnnotationPanel"));
    c.annotationPanel = panel;
    QVBoxLayout* content = panel->contentLayout();
    addAnnotationTools(panel, content);
    addAnnotationFileRow(panel, content);
    addAnnotationTypeTable(panel, content);
    addAnnotationProperties(panel, content);
    addAnnotationRecentRow(panel, content);
    connect(panel, &ui::CollapsiblePanel::expandedChanged, &m_window.commandModules().annotationCommands(), &mainwindow::AnnotationCommands::panelExpanded);
    panelsLayout->addWidget(panel);
}

// Edit, eraser, undo, redo and delete.
void mainwindow::WindowControlColumnsRight::addAnnotationTools(ui::CollapsiblePanel* panel, QVBoxLayout* content)
{
    mainwindow::RightColumn& c = *m_rightColumn;
    QHBoxLayout* tools = nullptr;
    content->addWidget(toolRow(panel, 4, tools));
    // The two mode toggles can be used from the start, while undo, redo and delete begin disabled
    // because there is no change to revert and no selection yet.
    c.annotationEdit = toolButton(panel, tools, "AnnotationEditToggle", ":/app/icons/digitise-edit.svg",
                                  MainWindow::tr("Toggle annotation edit mode"), true, true);
    c.annotationEraser = toolButton(panel, tools, "AnnotationEraserToggle", ":/app/icons/eraser.svg",
                                    MainWindow::tr("Toggle annotation eraser mode"), true, true);
    c.annotationUndo = toolButton(panel, tools, "AnnotationUndoButton", ":/app/icons/digitise-undo.svg",
                                  MainWindow::tr("Undo annotation change"), false, false);
    c.annotationRedo = toolButton(panel, tools, "AnnotationRedoButton", ":/app/icons/digitise-redo.svg",
                                  MainWindow::tr("Redo annotation change"), false, false);
    c.annotationDelete = toolButton(panel, tools, "AnnotationDeleteButton", ":/app/icons/digitise-delete.svg",
                                    MainWindow::tr("Delete selected annotation"), false, false);
    tools->addStretch(1);
    // The toggled signal also fires when code changes the check state, so code that must only
    // update the look has to block signals or use a quiet setter.
    connect(c.annotationEdit, &QToolButton::toggled, &m_window.commandModules().annotationCommands(), &mainwindow::AnnotationCommands::editToggled);
    connect(c.annotationEraser, &QToolButton::toggled, &m_window.commandModules().annotationCommands(), &mainwindow::AnnotationCommands::eraserToggled);
    // These three look the digitising neighbour up at each click and keep no pointer to it, unlike
    // the handlers in buildDigitisingPanel.
    connect(c.annotationUndo, &QToolButton::clicked, this, [this] { m_window.neighbours().digitising->undoAnnotationEdit(); });
    connect(c.annotationRedo, &QToolButton::clicked, this, [this] { m_window.neighbours().digitising->redoAnnotationEdit(); });
    connect(c.annotationDelete, &QToolButton::clicked, this, [this] { m_window.neighbours().digitising->deleteSelectedAnnotations(); });
}

// The GeoPackage the points are written to.
void mainwindow::WindowControlColumnsRight::addAnnotationFileRow(ui::CollapsiblePanel* panel, QVBoxLayout* content)
{
    mainwindow::RightColumn& c = *m_rightColumn;
    QHBoxLayout* fileRow = nullptr;
    content->addWidget(toolRow(panel, 6, fileRow));
    auto* fileLabel = new QLabel(MainWindow::tr("GeoPackage"), panel);
    fileRow->addWidget(fileLabel);
    c.annotationFile = new QLineEdit(QStringLiteral("annotations.gpkg"), panel);
    c.annotationFile->setObjectName(QStringLiteral("AnnotationFileNameEdit"));
    c.annotationFile->setMinimumWidth(0);
    // With the horizontal size hint ignored, a long path cannot widen the column; the stretch
    // factor given below lets the field take the width that is left.
    c.annotationFile->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    c.annotationFile->setToolTip(MainWindow::tr("Annotation GeoPackage path, relative to the project folder or absolute."));
    fileLabel->setBuddy(c.annotationFile);
    fileRow->addWidget(c.annotationFile, 1);
    auto* browse = new QPushButton(QStringLiteral("..."), panel);
    browse->setObjectName(QStringLiteral("AnnotationBrowseButton"));
    browse->setToolTip(MainWindow::tr("Browse for an annotation GeoPackage"));
    browse->setAccessibleName(browse->toolTip());
    // Uses the height hint as the width, which makes the button about square.
    browse->setFixedWidth(browse->sizeHint().height());
    fileRow->addWidget(browse);
    // Fires on Return or when the focus leaves, so a path is handled when it is complete and not
    // at each keystroke.
    connect(c.annotationFile, &QLineEdit::editingFinished, this,
            [this] { m_window.neighbours().digitising->handleAnnotationFileChanged(); });
    connect(browse, &QPushButton::clicked, &m_window.commandModules().annotationCommands(), &mainwindow::AnnotationCommands::browseGeoPackage);
}

// Builds a table with a visibility, a colour and a name column. The order matters at the end: the
// rows are filled first, then palette and header are styled, and only then is the height measured,
// because it depends on the row count and the row size.
void mainwindow::WindowControlColumnsRight::addAnnotationTypeTable(ui::CollapsiblePanel* panel, QVBoxLayout* content)
{
    mainwindow::RightColumn& c = *m_rightColumn;
    auto* types = new QTableWidget(0, 3, panel);
    c.annotationTypes = types;
    types->setObjectName(QStringLiteral("AnnotationTypeTable"));
    types->setHorizontalHeaderLabels({QString(), QString(), MainWindow::tr("Type")});
    const char* tips[] = {"Visible", "Colour"};
    // The first two columns have empty header texts, so the tooltips are what tells the user their
    // meaning. The header items can be used here because setting the labels has created them.
    for (int column = 0; column < 2; ++column) {
        QTableWidgetItem* header = types->horizontalHeaderItem(column);
        header->setToolTip(MainWindow::tr(tips[column]));
        header->setTextAlignment(Qt::AlignCenter);
    }
    QHeaderView* header = types->horizontalHeader();
    header->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    header->setSectionResizeMode(1, QHeaderView::Fixed);
    types->setColumnWidth(1, 34);
    header->setSectionResizeMode(2, QHeaderView::Stretch);
    header->setStretchLastSection(true);
    types->verticalHeader()->hide();
    types->setSelectionBehavior(QAbstractItemView::SelectRows);
    types->setSelectionMode(QAbstractItemView::SingleSelection);
    types->setAlternatingRowColors(true);
    types->setEditTriggers(QAbstractItemView::NoEditTriggers);
    types->setShowGrid(false);
    types->setWordWrap(false);
    types->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // No scroll bar is needed, as the height is later fixed to fit the rows. If rows are ever
    // added after that, the height has to be computed again or they will be cut off.
    types->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    types->setStyleSheet(QString::fromLatin1(kTableHoverSheet));
    // Rows grow with the font but never fall below 28 pixels: a font height of 16 gives 26 and so
    // 28, a font height of 20 gives 30.
    types->verticalHeader()->setDefaultSectionSize(std::max(types->fontMetrics().height() + 10, 28));
    types->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    populateAnnotationTypeTable();
    applyAnnotationTypeTablePalette();
    styleAnnotationTypeTableHeader();
    // The table holds one row after filling, so the larger value is 2 and space for two rows is
    // kept. Equal minimum and maximum heights stop the layout from stretching it.
    const int height = mainwindow::tableHeightForRows(types, std::max(2, types->rowCount()));
    types->setMinimumHeight(height);
    types->setMaximumHeight(height);
    // The signal also carries the column and the previous cell; the lambda keeps just the new row,
    // which Qt gives as -1 when no cell is current.
    connect(types, &QTableWidget::currentCellChanged, this,
            [this](int row) { m_window.commandModules().annotationCommands().typeCurrentCellChanged(row); });
    connect(types, &QTableWidget::itemClicked, &m_window.commandModules().annotationCommands(), &mainwindow::AnnotationCommands::typeItemClicked);
    content->addWidget(types);
}

// The selected point's label, kind, link, description and the node style.
void mainwindow::WindowControlColumnsRight::addAnnotationProperties(ui::CollapsiblePanel* panel, QVBoxLayout* content)
{
    mainwindow::RightColumn& c = *m_rightColumn;
    auto* properties = new QGroupBox(MainWindow::tr("Properties"), panel);
    auto* grid = new QGridLayout(properties);
    grid->setContentsMargins(8, 8, 8, 8);
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(4);
    grid->setColumnStretch(1, 1);
    int row = 0;
    // Each call creates a field and stores it in the column record, which is why the names, limits
    // and validator can be set only after these four lines. The running row number places the next
    // items below them.
    mainwindow::addReadOnlyFormRow(grid, properties, row, MainWindow::tr("Label"), c.annotationLabel, true);
    mainwindow::addReadOnlyFormRow(grid, properties, row, MainWindow::tr("Kind"), c.annotationKind, true);
    mainwindow::addReadOnlyFormRow(grid, properties, row, MainWindow::tr("Link group"), c.annotationLinkGroup, true);
    mainwindow::addReadOnlyFormRow(grid, properties, row, MainWindow::tr("Link order"), c.annotationLinkOrder, true);
    c.annotationLinkGroup->setObjectName(QStringLiteral("AnnotationLinkGroup"));
    c.annotationLinkGroup->setMaxLength(128);
    c.annotationLinkGroup->setToolTip(
        MainWindow::tr("Picks with the same group are connected on the map. Leave blank for a standalone pick."));
    c.annotationLinkOrder->setObjectName(QStringLiteral("AnnotationLinkOrder"));
    // Accepts whole numbers from 1 to the largest 32-bit signed integer. The validator limits what
    // is typed; text set by code is not held back by it.
    c.annotationLinkOrder->setValidator(new QIntValidator(1, 2147483647, c.annotationLinkOrder));
    c.annotationLinkOrder->setToolTip(MainWindow::tr("Unique positive order within the link group. New picks are appended "
                                         "automatically; edit this value to reorder a selected pick."));
    auto* descLabel = new QLabel(MainWindow::tr("Desc"), properties);
    c.annotationDescription = new QPlainTextEdit(properties);
    c.annotationDescription->setReadOnly(true);
    // Tab would otherwise insert a tab character. Moving the focus on instead also sets off the
    // commit filter installed below.
    c.annotationDescription->setTabChangesFocus(true);
    c.annotationDescription->setMinimumWidth(0);
    c.annotationDescription->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    // Room for three lines of text plus 12 pixels for the frame and margins: with a line spacing
    // of 16 that is 60 pixels.
    c.annotationDescription->setFixedHeight(c.annotationDescription->fontMetrics().lineSpacing() * 3 + 12);
    descLabel->setBuddy(c.annotationDescription);
    grid->addWidget(descLabel, row, 0);
    grid->addWidget(c.annotationDescription, row++, 1);
    QHBoxLayout* styleRow = nullptr;
    // The strip spans both grid columns, so the label column's width does not squeeze the three
    // style fields.
    grid->addWidget(toolRow(properties, 4, styleRow), row++, 0, 1, 2);
    c.annotationSize = styleField(properties, styleRow, MainWindow::tr("Size"), 4, 32, 1,
                                  MainWindow::tr("Annotation node diameter in pixels (4 to 32)."));
    c.annotationStroke = styleField(properties, styleRow, MainWindow::tr("Stroke"), 0.25, 8, 2,
                                    MainWindow::tr("Annotation node stroke width in pixels (0.25 to 8)."));
    c.annotationSnap = styleField(properties, styleRow, MainWindow::tr("Snap"), 0.1, 200, 1,
                                  MainWindow::tr("Annotation hit/snap tolerance along station in metres (0.1 to 200)."));
    styleRow->addStretch(0);
    // Finishing any one field checks and stores all three together, so an invalid neighbour holds
    // back a valid change.
    for (ui::FloatInputWidget* field : {c.annotationSize, c.annotationStroke, c.annotationSnap})
        connect(field, &ui::FloatInputWidget::editingFinished, this, &mainwindow::WindowControlColumnsRight::applyAnnotationStyleInputs);
    // One filter serves all five property fields, so leaving any of them applies the edits, even
    // if only to move on to the next field. A plain text edit has no signal for finished editing,
    // and the focus event gives it the same behaviour as the line edits.
    auto* commit = new FocusOutCommit([this] { m_window.neighbours().digitising->applyAnnotationEdits(); }, this);
    for (QWidget* field : std::initializer_list<QWidget*>{c.annotationLabel, c.annotationKind, c.annotationLinkGroup,
                                                          c.annotationLinkOrder, c.annotationDescription})
        field->installEventFilter(commit);
    content->addWidget(properties);
}

// Recent properties.
void mainwindow::WindowControlColumnsRight::addAnnotationRecentRow(ui::CollapsiblePanel* panel, QVBoxLayout* content)
{
    mainwindow::RightColumn& c = *m_rightColumn;
    QHBoxLayout* recentRow = nullptr;
    content->addWidget(toolRow(panel, 6, recentRow));
    auto* recentLabel = new QLabel(MainWindow::tr("Recent"), panel);
    recentRow->addWidget(recentLabel);
    c.annotationRecent = new QComboBox(panel);
    c.annotationRecent->setObjectName(QStringLiteral("AnnotationRecentProperties"));
    c.annotationRecent->setPlaceholderText(MainWindow::tr("Recent annotation properties"));
    c.annotationRecent->setMaxVisibleItems(10);
    c.annotationRecent->setMinimumWidth(0);
    c.annotationRecent->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    c.annotationRecent->setToolTip(MainWindow::tr("Choose recent annotation properties; hover over an item for details."));
    // Disabled while the list is empty; this method adds no entries.
    c.annotationRecent->setEnabled(false);
    recentLabel->setBuddy(c.annotationRecent);
    recentRow->addWidget(c.annotationRecent, 1);
    // The activated signal comes only from a choice by the user, also when the same entry is
    // chosen again. Filling the list or setting its index from code does not apply any properties.
    connect(c.annotationRecent, &QComboBox::activated, &m_window.commandModules().annotationCommands(), &mainwindow::AnnotationCommands::recentPropertiesActivated);
}


// Builds the panel and routes its actions: edit mode through setDigitisingEditMode, the style
// fields and check boxes through applyDigitisingStyleInputs, and the rest straight to the
// digitising port. Most buttons start disabled, and this class enables only the eraser later.
void mainwindow::WindowControlColumnsRight::buildDigitisingPanel(QVBoxLayout* panelsLayout)
{
    mainwindow::RightColumn& c = *m_rightColumn;
    auto* panel = new ui::CollapsiblePanel(MainWindow::tr("Digitising"), c.panels);
    panel->setObjectName(QStringLiteral("DigitisingPanel"));
    QVBoxLayout* content = panel->contentLayout();
    // The click handlers below capture this raw pointer, so the port must stay the same object for
    // as long as the panel's buttons can be used. Replacing it in the window would leave them with
    // a dangling pointer.
    mainwindow::DigitisingPort* port = m_window.neighbours().digitising.get();
    // Without a digitising service there are no surfaces to edit.
    const bool service = port->hasService();

    QHBoxLayout* tools = nullptr;
    content->addWidget(toolRow(panel, 4, tools));
    c.digitisingEdit = toolButton(panel, tools, "DigitisingEditToggle", ":/app/icons/digitise-edit.svg",
                                  MainWindow::tr("Toggle edit mode"), true, service);
    // Starts disabled even when a service is present, because erasing is tied to edit mode;
    // setDigitisingEditMode switches it on and off.
    c.digitisingEraser = toolButton(panel, tools, "DigitisingEraserToggle", ":/app/icons/eraser.svg",
                                    MainWindow::tr("Toggle eraser mode (drag to delete nodes)"), true, false);
    QToolButton* undo = toolButton(panel, tools, "DigitisingUndoButton", ":/app/icons/digitise-undo.svg",
                                   MainWindow::tr("Undo last change (Ctrl+Z)"), false, false);
    QToolButton* redo = toolButton(panel, tools, "DigitisingRedoButton", ":/app/icons/digitise-redo.svg",
                                   MainWindow::tr("Redo last change (Ctrl+Y / Ctrl+Shift+Z)"), false, false);
    QToolButton* remove = toolButton(panel, tools, "DigitisingDeleteButton", ":/app/icons/digitise-delete.svg",
                                     MainWindow::tr("Delete the selected node(s) (Del)"), false, false);
    // Auto-fit and the surface buttons run section commands that are not built yet.
    QToolButton* fit = toolButton(panel, tools, "DigitisingFitButton", ":/app/icons/digitise-fit.svg",
                                  MainWindow::tr("Auto-fit active surface"), false, false);
    QToolButton* rule = toolButton(panel, tools, "DigitisingAutoPickRuleButton",
                                   ":/app/icons/digitise-auto-pick-rule.svg",
                                   MainWindow::tr("Edit auto-pick rule for the selected node"), false, false);
    tools->addStretch(1);
    // The slot sets the same button again, but quietly, so a click does not come back here as a
    // second signal.
    connect(c.digitisingEdit, &QToolButton::toggled, this, &mainwindow::WindowControlColumnsRight::setDigitisingEditMode);
    connect(c.digitisingEraser, &QToolButton::toggled, this, [port](bool on) { port->setDigitisingEraserMode(on); });
    connect(undo, &QToolButton::clicked, this, [port] { port->undoDigitisingEdit(); });
    connect(redo, &QToolButton::clicked, this, [port] { port->redoDigitisingEdit(); });
    connect(remove, &QToolButton::clicked, this, [port] { port->runCommand(Command::DeleteNodes); });
    connect(fit, &QToolButton::clicked, this, [port] { port->runCommand(Command::AutoFitSurface); });
    connect(rule, &QToolButton::clicked, this, [port] { port->runCommand(Command::EditAutoPickRule); });

    QHBoxLayout* surfaceButtons = nullptr;
    content->addWidget(toolRow(panel, 6, surfaceButtons));
    auto* create = new QPushButton(MainWindow::tr("Add"), panel);
    create->setObjectName(QStringLiteral("DigitisingSurfaceCreateButton"));
    create->setToolTip(MainWindow::tr("Create a new surface"));
    auto* drop = new QPushButton(MainWindow::tr("Remove"), panel);
    drop->setObjectName(QStringLiteral("DigitisingSurfaceRemoveButton"));
    drop->setToolTip(MainWindow::tr("Remove the selected surface"));
    create->setEnabled(false);
    drop->setEnabled(false);
    surfaceButtons->addWidget(create);
    surfaceButtons->addWidget(drop);
    surfaceButtons->addStretch(1);
    connect(create, &QPushButton::clicked, this, [port] { port->runCommand(Command::CreateSurface); });
    connect(drop, &QPushButton::clicked, this, [port] { port->runCommand(Command::RemoveSurface); });

    QHBoxLayout* surfacesRow = nullptr;
    content->addWidget(toolRow(panel, 6, surfacesRow));
    auto* surfaces = new QTableWidget(0, 4, panel);
    c.surfaces = surfaces;
    surfaces->setObjectName(QStringLiteral("DigitisingSurfaceTable"));
    surfaces->setHorizontalHeaderLabels({QString(), QString(), MainWindow::tr("Surface"), MainWindow::tr("Description")});
    const char* tips[] = {"Visible", "Colour"};
    for (int column = 0; column < 2; ++column) {
        QTableWidgetItem* header = surfaces->horizontalHeaderItem(column);
        header->setToolTip(MainWindow::tr(tips[column]));
        header->setTextAlignment(Qt::AlignCenter);
    }
    for (int column = 2; column < 4; ++column)
        surfaces->horizontalHeaderItem(column)->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    QHeaderView* header = surfaces->horizontalHeader();
    // Off here because the surface and description columns both stretch and share the width left
    // over; the first two keep to their contents and to 34 pixels.
    header->setStretchLastSection(false);
    header->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    header->setSectionResizeMode(1, QHeaderView::Fixed);
    surfaces->setColumnWidth(1, 34);
    header->setSectionResizeMode(2, QHeaderView::Stretch);
    header->setSectionResizeMode(3, QHeaderView::Stretch);
    surfaces->verticalHeader()->hide();
    surfaces->verticalHeader()->setDefaultSectionSize(22);
    surfaces->verticalHeader()->setMinimumSectionSize(18);
    surfaces->setSelectionBehavior(QAbstractItemView::SelectRows);
    surfaces->setSelectionMode(QAbstractItemView::SingleSelection);
    surfaces->setAlternatingRowColors(true);
    // Unlike the annotation type table, cells can be edited here by double click or the edit key,
    // provided that the item's own flags allow it.
    surfaces->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);
    surfaces->setShowGrid(false);
    surfaces->setWordWrap(false);
    // Only a minimum, enough for five rows: the table may grow with the space it gets, where the
    // annotation type table is fixed.
    surfaces->setMinimumHeight(mainwindow::tableHeightForRows(surfaces, 5));
    surfaces->setStyleSheet(QString::fromLatin1(kTableHoverSheet));
    // The palette is worked out from the application's palette for this widget along with the
    // table's own, and the header is then styled from the application's palette.
    surfaces->setPalette(mainwindow::sidePanelTablePalette(QApplication::palette(surfaces), surfaces->palette()));
    mainwindow::styleSidePanelTableHeader(surfaces, QApplication::palette(surfaces), 2, 2, 3);
    surfacesRow->addWidget(surfaces, 1);

    c.autoPickAll = new QPushButton(MainWindow::tr("Auto Pick All Lines..."), panel);
    c.autoPickAll->setObjectName(QStringLiteral("DigitisingApplyAutoPickButton"));
    c.autoPickAll->setEnabled(false);
    c.autoPickAll->setToolTip(MainWindow::tr("Apply the configured auto-pick rule to each line"));
    content->addWidget(c.autoPickAll);
    connect(c.autoPickAll, &QPushButton::clicked, this, [port] { port->runCommand(Command::AutoPickAllLines); });
    c.convertToManual = new QPushButton(MainWindow::tr("Set All Nodes to Manual"), panel);
    c.convertToManual->setObjectName(QStringLiteral("DigitisingConvertAllToManualButton"));
    c.convertToManual->setEnabled(false);
    c.convertToManual->setToolTip(MainWindow::tr("Convert interpolated nodes on the active surface into manual nodes."));
    content->addWidget(c.convertToManual);
    connect(c.convertToManual, &QPushButton::clicked, this, [port] { port->runCommand(Command::ConvertAllToManual); });

    QHBoxLayout* styleRow = nullptr;
    content->addWidget(toolRow(panel, 4, styleRow));
    c.digitisingSize = styleField(panel, styleRow, MainWindow::tr("Size"), 4, 32, 1, MainWindow::tr("Digitising node diameter in pixels (4 to 32)."));
    c.digitisingStroke = styleField(panel, styleRow, MainWindow::tr("Stroke"), 0.25, 8, 2,
                                    MainWindow::tr("Digitising node stroke width in pixels (0.25 to 8)."));
    c.digitisingSnap = styleField(panel, styleRow, MainWindow::tr("Snap"), 0.1, 200, 1,
                                  MainWindow::tr("Digitising hit/snap tolerance along station in metres (0.1 to 200)."));
    styleRow->addStretch(0);
    // As with the annotation fields, finishing one field validates and stores the whole set.
    for (ui::FloatInputWidget* field : {c.digitisingSize, c.digitisingStroke, c.digitisingSnap})
        connect(field, &ui::FloatInputWidget::editingFinished, this, &mainwindow::WindowControlColumnsRight::applyDigitisingStyleInputs);

    QHBoxLayout* checks = nullptr;
    content->addWidget(toolRow(panel, 6, checks));
    c.showNodes = new QCheckBox(MainWindow::tr("Nodes"), panel);
    // Set before the signal is connected, so this starting state is not written to the settings;
    // syncDigitisingStyleInputs replaces it with the stored one at the end of the build.
    c.showNodes->setChecked(true);
    c.showNodes->setToolTip(MainWindow::tr("Toggle visibility of manual picks and interpolated nodes on the active surface."));
    c.showInterpolatedNodes = new QCheckBox(MainWindow::tr("Interpolated nodes"), panel);
    c.showInterpolatedNodes->setToolTip(MainWindow::tr("Display automatically interpolated nodes alongside manual picks."));
    checks->addWidget(c.showNodes);
    checks->addWidget(c.showInterpolatedNodes);
    checks->addStretch(0);
    // The check boxes share the handler of the number fields, so a toggle is stored only while
    // Size, Stroke and Snap all hold valid input.
    connect(c.showNodes, &QCheckBox::toggled, this, &mainwindow::WindowControlColumnsRight::applyDigitisingStyleInputs);
    connect(c.showInterpolatedNodes, &QCheckBox::toggled, this, &mainwindow::WindowControlColumnsRight::applyDigitisingStyleInputs);
    panelsLayout->addWidget(panel);
}

// The one entry for edit mode, used by the toggle and by direct calls. It brings the buttons into
// line without signals and then tells the port, so both sides agree whichever way the change came
// in.
void mainwindow::WindowControlColumnsRight::setDigitisingEditMode(bool on)
{
    if (m_rightColumn) {
        // A normal setter would emit toggled, which is connected to this very method, and so run
        // it a second time.
        mainwindow::setCheckedQuietly(m_rightColumn->digitisingEdit, on);
        if (m_rightColumn->digitisingEraser) {
            m_rightColumn->digitisingEraser->setEnabled(on);
            // Eraser mode cannot outlast edit mode. As the button is cleared quietly, the port
            // gets no eraser call from it and hears only that edit mode is off.
            if (!on)
                mainwindow::setCheckedQuietly(m_rightColumn->digitisingEraser, false);
        }
    }
    // Runs even before the column is built, so the mode reaches the port without any buttons to
    // show it.
    m_window.neighbours().digitising->setDigitisingEditMode(on);
}

// The check box in the table is the only place this state is read from. Points count as visible
// unless there is a first cell that is not checked, so an unbuilt column or an empty table does
// not hide them.
bool mainwindow::WindowControlColumnsRight::annotationPointsVisible() const
{
    QTableWidget* table = m_rightColumn ? m_rightColumn->annotationTypes : nullptr;
    const QTableWidgetItem* item = table && table->rowCount() > 0 ? table->item(0, 0) : nullptr;
    return !item || item->checkState() == Qt::Checked;
}

// Rebuilds the single row from the project's stored colour and can be called again to reload it. A
// reload also sets the visibility box back to checked, since that state is not read from the
// project.
void mainwindow::WindowControlColumnsRight::populateAnnotationTypeTable()
{
    QTableWidget* table = m_rightColumn ? m_rightColumn->annotationTypes : nullptr;
    if (!table)
        return;
    // Filling the cells and setting the current one would otherwise run the connected row handler.
    // The earlier state is kept and put back at the end, so a caller that had blocked signals
    // itself still has them blocked.
    const bool blocked = table->blockSignals(true);
    table->setRowCount(0);
    const QString text = projectValue(QStringLiteral("annotation/style/pointsColour"), QStringLiteral("#f97316")).toString();
    // Two different fallbacks apply: with no stored value the text given above is used, while a
    // stored text that is no colour is logged and replaced by the default point colour.
    QColor colour = QColor::fromString(text);
    if (!colour.isValid()) {
        qWarning().noquote() << "Invalid saved annotation point colour:" << text;
        colour = mainwindow::defaultAnnotationPointColour();
    }
    table->insertRow(0);
    auto* visible = new QTableWidgetItem;
    // No editable flag is set on any of the three cells; this one adds the user-checkable flag, so
    // a click on the box can change it.
    visible->setFlags(Qt::ItemIsSelectable | Qt::ItemIsUserCheckable | Qt::ItemIsEnabled);
    visible->setCheckState(Qt::Checked);
    visible->setTextAlignment(Qt::AlignCenter);
    table->setItem(0, 0, visible);
    auto* swatch = new QTableWidgetItem;
    swatch->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    // The colour is stored twice: the user role keeps it as plain data, and the decoration role
    // makes the view paint it as a swatch. A change of colour has to set both, or the cell shows
    // something other than it holds.
    swatch->setData(Qt::UserRole, colour);
    swatch->setData(Qt::DecorationRole, colour);
    swatch->setTextAlignment(Qt::AlignCenter);
    swatch->setToolTip(MainWindow::tr("Click to choose colour"));
    table->setItem(0, 1, swatch);
    auto* name = new QTableWidgetItem(MainWindow::tr("Points"));
    name->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    table->setItem(0, 2, name);
    // Current without a selection, so the swatch shows its own colour.
    table->setCurrentCell(0, 2, QItemSelectionModel::NoUpdate);
    table->blockSignals(blocked);
}

// Applies the side panel palette to the table and to its viewport, which is the widget the rows
// are drawn on; filling the viewport's background makes the palette's base show behind and below
// them. It does nothing before the table exists, so it can be called at any time.
void mainwindow::WindowControlColumnsRight::applyAnnotationTypeTablePalette()
{
    QTableWidget* table = m_rightColumn ? m_rightColumn->annotationTypes : nullptr;
    if (!table)
        return;
    const QPalette palette = mainwindow::sidePanelTablePalette(QApplication::palette(table), table->palette());
    table->setPalette(palette);
    table->viewport()->setPalette(palette);
    table->viewport()->setAutoFillBackground(true);
}

// Kept apart from filling the table, so the header can be styled again without touching the rows
// or the user's check box.
void mainwindow::WindowControlColumnsRight::styleAnnotationTypeTableHeader()
{
    QTableWidget* table = m_rightColumn ? m_rightColumn->annotationTypes : nullptr;
    if (table)
        mainwindow::styleSidePanelTableHeader(table, QApplication::palette(table), 2, 2, 2);
}

// Shows the stored style in the inputs without storing anything, then redraws. The values come
// from annotationStyle and are therefore already within the ranges of the fields.
void mainwindow::WindowControlColumnsRight::syncAnnotationStyleInputs()
{
    if (!m_rightColumn)
        return;
    const mainwindow::AnnotationStyle style = annotationStyle();
    setFieldQuietly(m_rightColumn->annotationSize, style.nodeDiameter);
    setFieldQuietly(m_rightColumn->annotationStroke, style.strokeWidth);
    setFieldQuietly(m_rightColumn->annotationSnap, style.snapTolerance);
    // Both kinds of overlay are refreshed after an annotation style is loaded, here and in
    // applyAnnotationStyleInputs.
    m_window.neighbours().digitising->refreshDigitisingOverlays(false);
    m_window.neighbours().digitising->refreshAnnotationOverlays(false);
}

// Stores the three inputs as a set. True means that they were all valid and have been saved; false
// means that there is no column yet or that an input was refused, and then the settings are left
// as they were.
bool mainwindow::WindowControlColumnsRight::applyAnnotationStyleInputs()
{
    if (!m_rightColumn)
        return false;
    mainwindow::RightColumn& c = *m_rightColumn;
    const mainwindow::AnnotationStyle stored = annotationStyle();
    mainwindow::AnnotationStyle style;
    // A missing input keeps the stored value; a present one must hold input its range accepts.
    const auto take = [](ui::FloatInputWidget* field, double storedValue, double* out) {
        if (!field) {
            *out = storedValue;
            return true;
        }
        return fieldInRange(field, out);
    };
    // The checks run before the first write, so there is never a half-stored style: with Size 10
    // and Stroke 9, the stroke exceeds its limit of 8, the message appears and the valid size is
    // not stored either. The first failure ends the chain, and the typed text stays in the fields
    // for correction.
    if (!take(c.annotationSize, stored.nodeDiameter, &style.nodeDiameter)
        || !take(c.annotationStroke, stored.strokeWidth, &style.strokeWidth)
        || !take(c.annotationSnap, stored.snapTolerance, &style.snapTolerance)) {
        m_window.statusBar()->showMessage(
            MainWindow::tr("Enter valid annotation Size, Stroke and Snap values within the tooltip ranges."), 5000);
        return false;
    }
    io().setValue(settings::Scope::Application, QStringLiteral("annotation/style/nodeDiameter"), style.nodeDiameter);
    io().setValue(settings::Scope::Application, QStringLiteral("annotation/style/strokeWidth"), style.strokeWidth);
    io().setValue(settings::Scope::Application, QStringLiteral("annotation/style/snapTolerance"), style.snapTolerance);
    // Saved before the overlays are refreshed, so anything that reads the style again during the
    // redraw finds the new values.
    store().save();
    m_window.neighbours().digitising->refreshDigitisingOverlays(false);
    m_window.neighbours().digitising->refreshAnnotationOverlays(false);
    return true;
}

// Loads the stored display settings into the digitising inputs and hands the style to the port.
// Nothing is saved on this path.
void mainwindow::WindowControlColumnsRight::syncDigitisingStyleInputs()
{
    if (!m_rightColumn)
        return;
    mainwindow::RightColumn& c = *m_rightColumn;
    const settings::DigitisingDisplaySettings display = settings::digitisingDisplaySettings();
    setFieldQuietly(c.digitisingSize, display.nodeDiameter);
    setFieldQuietly(c.digitisingStroke, display.strokeWidth);
    setFieldQuietly(c.digitisingSnap, display.snapTolerance);
    for (auto [box, on] : {std::pair{c.showNodes, display.showNodes}, {c.showInterpolatedNodes, display.showInterpolatedNodes}}) {
        // Both boxes are connected to applyDigitisingStyleInputs. Without the block, changing the
        // first box would save at once, and the second box's old state would overwrite its stored
        // value before the loop reached it.
        const bool blocked = box->blockSignals(true);
        box->setChecked(on);
        box->blockSignals(blocked);
    }
    // Interpolated nodes are an addition to the nodes, so their box is usable only while nodes are
    // shown. It keeps its check mark when disabled, and the choice is still there when nodes come
    // back.
    c.showInterpolatedNodes->setEnabled(display.showNodes);
    m_window.neighbours().digitising->applyStoredDigitisingStyle();
}

// Takes over all five digitising inputs together after a change by the user. If any number is
// invalid, it shows a message and leaves settings, port and overlays alone.
void mainwindow::WindowControlColumnsRight::applyDigitisingStyleInputs()
{
    if (!m_rightColumn)
        return;
    mainwindow::RightColumn& c = *m_rightColumn;
    double size = 0.0, stroke = 0.0, snap = 0.0;
    if (!fieldInRange(c.digitisingSize, &size) || !fieldInRange(c.digitisingStroke, &stroke)
        || !fieldInRange(c.digitisingSnap, &snap)) {
        m_window.statusBar()->showMessage(MainWindow::tr("Enter valid digitising Size, Stroke and Snap values within the tooltip ranges."), 5000);
        return;
    }
    // Starts from the stored settings and replaces only the five values shown in the panel, so any
    // others in the record are saved back unchanged.
    settings::DigitisingDisplaySettings display = settings::digitisingDisplaySettings();
    display.nodeDiameter = size;
    display.strokeWidth = stroke;
    display.snapTolerance = snap;
    display.showNodes = c.showNodes->isChecked();
    display.showInterpolatedNodes = c.showInterpolatedNodes->isChecked();
    c.showInterpolatedNodes->setEnabled(display.showNodes);
    display.save();
    // The port takes up the saved style first and the overlays are redrawn second, so the new
    // drawing uses the new sizes.
    m_window.neighbours().digitising->applyStoredDigitisingStyle();
    m_window.neighbours().digitising->refreshDigitisingOverlays(true);
}

// Empties the station view and puts the message in it. The diagnostics table is emptied in the
// same step, so no figures of an earlier station remain beside a cleared model.
void mainwindow::WindowControlColumnsRight::updateStationDetails(const QString& message)
{
    if (!m_rightColumn || !m_rightColumn->stationCdi)
        return;
    m_rightColumn->stationCdi->clear(message);
    ui::fillCdiDiagnosticsTable(m_rightColumn->diagnostics, {}, {});
}

void mainwindow::WindowControlColumnsRight::installRightControlColumn()
{
    // The column is the body of the "Section properties" section, so it travels with that section
    // into the right sidebar of the fixed shell or into its tool dock in the docked workspace.
    QWidget* content = m_window.shellPanels().fixedShell().sectionProperties
        ? m_window.shellPanels().fixedShell().sectionProperties->findChild<QWidget*>(QStringLiteral("SectionPropertiesContent"))
        : nullptr;
    // Three things must hold before the column is built: the section exists, it has a content
    // widget of the expected name, and that widget has a vertical box layout. Otherwise the method
    // leaves without building, and it can be called again later.
    auto* layout = content ? qobject_cast<QVBoxLayout*>(content->layout()) : nullptr;
    if (!layout)
        return;
    // The content widget becomes the column's parent here, and thus its owner. On a later call the
    // existing column is handed back and added to the layout again, not built anew.
    layout->addWidget(buildRightControlColumn(content));
    // Comes after the column is in the layout, so the side panel is brought up to date with the
    // section's new content.
    m_window.shellPanels().syncSidePanelSections();
}

// Null until the column is built, so callers have to test it. The widget belongs to the column's
// panel, not to the caller; the same goes for cdiDiagnosticsTable.
ui::StationCdiWidget* mainwindow::WindowControlColumnsRight::stationCdiWidget() const
{
    return m_rightColumn ? m_rightColumn->stationCdi : nullptr;
}

ui::CdiDiagnosticsTable* mainwindow::WindowControlColumnsRight::cdiDiagnosticsTable() const
{
    return m_rightColumn ? m_rightColumn->diagnostics : nullptr;
}

// Keeps only a reference to the window, which must outlive this object. No widgets are made here;
// they come with buildRightControlColumn, and until then the methods that use the column have to
// cope without it.
mainwindow::WindowControlColumnsRight::WindowControlColumnsRight(MainWindow& window) : m_window(window)
{
}

mainwindow::WindowControlColumnsRight::~WindowControlColumnsRight() = default;
