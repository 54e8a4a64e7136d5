/*
 * Builds the settings panel of the line plot window and turns edits made there into changes of
 * m_rows, the model behind the editors and the plots. A field edit changes the active row, brings
 * that row's curves and plot up to date and then writes the whole layout to the project settings.
 * Curves are kept in the same order as the channels, so a step that adds or removes a channel does
 * the same to its curve. The controls must exist before a layout is applied to them, and code that
 * sets the row, legend or field controls blocks their signals so that it does not count as an
 * edit.
 */
#include "views/lineplot/widgets/LinePlotWindow.h"

#include "settings/AppSettings.h"
#include "ui/common/CoreFieldLabel.h"
#include "ui/common/widgets/CollapsiblePanel.h"
#include "ui/common/widgets/ColourButtonSwatch.h"
#include "ui/common/widgets/QPlotWidget.h"
#include "ui/common/widgets/WheelInputGuard.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QSplitter>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <optional>

namespace {

// Shared by storedConfiguration() and saveConfiguration(); both use it in project scope, so
// reading and writing must keep the same key and scope to find each other.
const QString kConfigurationKey = QStringLiteral("linePlot/configuration");

// Gives an empty string when the project has no stored layout; the parser refuses blank text, and
// the callers then fall back to one empty row.
QString storedConfiguration()
{
    return settings::AppSettings::instance()
        .io()
        .value(settings::Scope::Project, kConfigurationKey, QString())
        .toString();
}

// Core names are stored as keys and need a readable label; names from the other sources are shown
// as they are. The result is for display, while the stored name stays unchanged.
QString fieldLabel(int source, const QString& name)
{
    return source == LinePlotWindow::Core ? ui::coreFieldLabel(name) : name;
}

// The layout has no parent yet: the caller must add it to another layout, which then takes
// ownership.
QHBoxLayout* rowLayout(int spacing)
{
    auto* layout = new QHBoxLayout;
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

}  // namespace

// The panel is built first because applyRowsToWidgets() writes to the spin box, combo box, legend
// and field container it creates, and rebuildRowPlots() needs the plot area and its layout.
LinePlotWindow::LinePlotWindow(QWidget* parent)
    : QMainWindow(parent)
{
    setObjectName(QStringLiteral("LinePlotWindow"));
    setWindowTitle(tr("Line plot"));

    m_splitter = new QSplitter(Qt::Horizontal, this);
    m_splitter->setChildrenCollapsible(false);
    m_leftScroll = new QScrollArea(m_splitter);
    m_leftScroll->setWidgetResizable(true);
    m_leftScroll->setFrameShape(QFrame::NoFrame);
    m_leftScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_leftScroll->setMinimumWidth(260);
    m_leftScroll->setWidget(buildLeftPanel());
    m_plotArea = new QWidget(m_splitter);
    m_plotLayout = new QVBoxLayout(m_plotArea);
    m_plotLayout->setContentsMargins(0, 0, 0, 0);
    m_plotLayout->setSpacing(0);
    m_splitter->addWidget(m_leftScroll);
    m_splitter->addWidget(m_plotArea);
    // Extra width goes to the plots; the settings panel keeps its size when the window grows.
    m_splitter->setStretchFactor(0, 0);
    m_splitter->setStretchFactor(1, 1);
    m_splitter->setSizes({300, 900});
    setCentralWidget(m_splitter);

    // m_rows is still empty here and a failed restore leaves it so. The substitute row sets up the
    // rule that the window has at least one row, which setRowCount() and removeActiveRow() keep.
    if (!restoreConfiguration(storedConfiguration())) {
        m_rows = {Row{}};
        m_activeRow = 0;
    }
    applyRowsToWidgets();
}

LinePlotWindow::~LinePlotWindow() = default;

// Brings the controls, editors and plots in line with m_rows after a layout was read. It does not
// save, so reading a layout never writes it back.
void LinePlotWindow::applyRowsToWidgets()
{
    syncRowControls();
    rebuildFieldEditors();
    rebuildRowPlots();
}

void LinePlotWindow::reloadConfiguration()
{
    // A failed parse leaves the old rows in place, so without this reset the rows of the project
    // open before would stay on screen.
    if (!restoreConfiguration(storedConfiguration())) {
        m_rows = {Row{}};
        m_activeRow = 0;
    }
    applyRowsToWidgets();
}

QString LinePlotWindow::configurationJson() const
{
    return linePlotConfigurationJson(m_rows, m_activeRow);
}

// Changes only m_rows and m_activeRow, and only on success. The controls and plots still show the
// former rows until applyRowsToWidgets() runs, as it does after both calls in this file.
bool LinePlotWindow::restoreConfiguration(const QString& text)
{
    return parseLinePlotConfiguration(text, &m_rows, &m_activeRow);
}

// Writes the complete layout, not just the changed part. The editing steps call it last, once
// m_rows holds its final state.
void LinePlotWindow::saveConfiguration() const
{
    settings::AppSettings::instance().io().setValue(settings::Scope::Project, kConfigurationKey, configurationJson());
}

// The panel is created without a parent and handed to the scroll area, which owns it until
// takeLeftPanel(). Controls that later steps must reach are kept in members; the others are only
// reached through their connections.
QWidget* LinePlotWindow::buildLeftPanel()
{
    auto* panel = new QWidget;
    panel->setObjectName(QStringLiteral("LinePlotLeftPanel"));
    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->setSpacing(8);

    auto* linePanel = new ui::CollapsiblePanel(tr("Line"), panel);
    auto* lineRow = rowLayout(6);
    m_lineLabel = new QLabel(tr("No line"), linePanel);
    m_lineLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto* fit = new QPushButton(tr("Fit line"), linePanel);
    fit->setToolTip(tr("Fit the station axis to the plotted data (also moves linked views)"));
    lineRow->addWidget(m_lineLabel, 1);
    lineRow->addWidget(fit);
    linePanel->contentLayout()->addLayout(lineRow);
    layout->addWidget(linePanel);
    // True makes the fit known to the linked views; the automatic fits in rebuildRowPlots() and
    // refreshCurves() pass false.
    connect(fit, &QPushButton::clicked, this, [this] { fitStationRangeToData(true); });

    auto* rowPanel = new ui::CollapsiblePanel(tr("Row settings"), panel);
    auto* rowContent = new QWidget(rowPanel);
    auto* rowContentLayout = new QVBoxLayout(rowContent);
    rowContentLayout->setContentsMargins(0, 0, 0, 0);
    rowContentLayout->setSpacing(6);

    auto* countRow = rowLayout(6);
    countRow->addWidget(new QLabel(tr("Stacked rows"), rowContent));
    m_rowCount = new QSpinBox(rowContent);
    m_rowCount->setObjectName(QStringLiteral("LinePlotRowCount"));
    m_rowCount->setFixedWidth(56);
    m_rowCount->setRange(1, kLinePlotMaxRows);
    m_rowCount->setToolTip(tr("Number of stacked plot rows sharing the station axis"));
    countRow->addWidget(m_rowCount);
    countRow->addStretch();
    rowContentLayout->addLayout(countRow);

    auto* selectorRow = rowLayout(6);
    selectorRow->addWidget(new QLabel(tr("Editing row:"), rowContent));
    m_rowSelector = new QComboBox(rowContent);
    m_rowSelector->setObjectName(QStringLiteral("LinePlotRowSelector"));
    m_rowSelector->setSizeAdjustPolicy(QComboBox::AdjustToContentsOnFirstShow);
    m_rowSelector->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    m_rowSelector->setToolTip(tr("Row whose fields are edited below (or click a plot row)"));
    m_removeRow = new QPushButton(tr("Remove"), rowContent);
    m_removeRow->setToolTip(tr("Remove the selected row (clears it when only one row exists)"));
    selectorRow->addWidget(m_rowSelector);
    selectorRow->addWidget(m_removeRow);
    selectorRow->addStretch();
    rowContentLayout->addLayout(selectorRow);

    auto* fieldsPanel = new ui::CollapsiblePanel(tr("Fields"), rowContent);
    auto* fieldsContent = new QWidget(fieldsPanel);
    auto* fieldsContentLayout = new QVBoxLayout(fieldsContent);
    fieldsContentLayout->setContentsMargins(0, 0, 0, 0);
    fieldsContentLayout->setSpacing(6);
    m_fieldsContainer = new QWidget(fieldsContent);
    m_fieldsLayout = new QVBoxLayout(m_fieldsContainer);
    m_fieldsLayout->setContentsMargins(0, 0, 0, 0);
    m_fieldsLayout->setSpacing(4);
    fieldsContentLayout->addWidget(m_fieldsContainer);
    m_legend = new QCheckBox(tr("Legend"), fieldsContent);
    m_legend->setObjectName(QStringLiteral("LinePlotLegend"));
    m_legend->setToolTip(tr("Show the legend for the selected row"));
    fieldsContentLayout->addWidget(m_legend, 0, Qt::AlignLeft);
    m_addField = new QPushButton(tr("Add field"), fieldsContent);
    m_addField->setToolTip(tr("Add a Core, Aux, Digitised or Tau field to the row"));
    fieldsContentLayout->addWidget(m_addField, 0, Qt::AlignLeft);
    fieldsPanel->contentLayout()->addWidget(fieldsContent);
    rowContentLayout->addWidget(fieldsPanel);
    rowPanel->contentLayout()->addWidget(rowContent);
    layout->addWidget(rowPanel);
    layout->addStretch(1);

    // Connected after setRange() on purpose: raising the minimum to 1 moves the spin box from 0 to
    // 1, and that signal would run setRowCount() before the row selector exists.
    connect(m_rowCount, &QSpinBox::valueChanged, this, &LinePlotWindow::setRowCount);
    connect(m_rowSelector, &QComboBox::currentIndexChanged, this, [this](int index) {
        // Index -1 means that nothing is selected, as in a cleared combo box, and names no row.
        if (index >= 0)
            setActiveRow(m_rowSelector->itemData(index).toInt());
    });
    connect(m_removeRow, &QPushButton::clicked, this, &LinePlotWindow::removeActiveRow);
    connect(m_legend, &QCheckBox::toggled, this, [this](bool checked) {
        if (!validActiveRow())
            return;
        // The legend belongs to the row, not to the window. The curves are already held, so a
        // replot is enough and nothing is fetched.
        m_rows[m_activeRow].showLegend = checked;
        replotRow(m_activeRow);
        saveConfiguration();
    });
    connect(m_addField, &QPushButton::clicked, this, &LinePlotWindow::addField);

    installWheelInputGuard(panel);
    return panel;
}

// Growing appends empty rows at the bottom; shrinking drops the last rows together with their
// fields. With three rows and row index 2 active, a count of 2 keeps rows 0 and 1 and makes index
// 1 active. An unchanged count returns before anything is rebuilt or saved.
void LinePlotWindow::setRowCount(int value)
{
    const int count = std::clamp(value, 1, kLinePlotMaxRows);
    if (count == m_rows.size())
        return;
    m_rows.resize(count);
    m_activeRow = std::min(m_activeRow, count - 1);
    syncRowControls();
    rebuildFieldEditors();
    rebuildRowPlots();
    saveConfiguration();
}

// Only stores the provider. Curves already fetched stay until refreshCurves() or another fetch
// asks the new one.
void LinePlotWindow::setCurveProvider(CurveProvider provider)
{
    m_provider = std::move(provider);
}

// An unchanged list returns early, which keeps the present editors alive instead of replacing them
// while they may be in use. A changed list rebuilds the editors but neither fetches curves nor
// alters the chosen names.
void LinePlotWindow::setFieldChoices(int source, const QStringList& names)
{
    const auto found = m_fieldChoices.constFind(source);
    if (found != m_fieldChoices.constEnd() && *found == names)
        return;
    m_fieldChoices.insert(source, names);
    rebuildFieldEditors();
}

void LinePlotWindow::setLineLabel(const QString& text)
{
    const QString trimmed = text.trimmed();
    m_lineLabel->setText(trimmed.isEmpty() ? tr("No line") : trimmed);
}

void LinePlotWindow::setLeftPanelVisible(bool visible)
{
    if (m_leftScroll)
        m_leftScroll->setVisible(visible);
}

// Tests isHidden() rather than isVisible(), so the answer is about the panel itself and stays true
// while the window as a whole has not been shown.
bool LinePlotWindow::isLeftPanelVisible() const
{
    return m_leftScroll && !m_leftScroll->isHidden();
}

// Hands the settings panel to the caller, who owns it from then on; a second call returns null
// because the scroll area is empty. The connections and control members remain in use, so the
// window goes on reading and updating the panel in its new place, and the panel must live as long
// as the window works with it.
QWidget* LinePlotWindow::takeLeftPanel()
{
    if (!m_leftScroll || !m_leftScroll->widget())
        return nullptr;
    QWidget* panel = m_leftScroll->takeWidget();
    m_leftScroll->hide();
    panel->setParent(nullptr);
    panel->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    if (panel->layout())
        panel->layout()->setContentsMargins(0, 0, 0, 0);
    // Taking a widget from its parent hides it, so it has to be shown again explicitly.
    panel->show();
    return panel;
}

// Fills the row selector and the row count from m_rows. Each item carries its zero-based row index
// as data, while its text counts from 1: index 0 reads "Row 1".
void LinePlotWindow::syncRowControls()
{
    {
        // Adding the first item to an empty combo box selects it. Unblocked, that would call
        // setActiveRow(0), losing the active row and saving the loss.
        const QSignalBlocker blocker(m_rowSelector);
        m_rowSelector->clear();
        for (int i = 0; i < m_rows.size(); ++i)
            m_rowSelector->addItem(tr("Row %1").arg(i + 1), i);
        m_rowSelector->setCurrentIndex(std::max(0, std::min(m_activeRow, int(m_rows.size()) - 1)));
    }
    const QSignalBlocker blocker(m_rowCount);
    m_rowCount->setValue(int(m_rows.size()));
}

// Reached from the row selector and from a mouse press on a plot. A row out of range is clamped,
// so 7 becomes 2 with three rows. Only the editors change, since the plots do not depend on which
// row is active; choosing the row already active does nothing, so repeated clicks in a plot do not
// save again.
void LinePlotWindow::setActiveRow(int row)
{
    const int clamped = m_rows.size() < 2 ? 0 : std::clamp(row, 0, int(m_rows.size()) - 1);
    if (clamped == m_activeRow)
        return;
    m_activeRow = clamped;
    {
        // The selector may not be what asked for the change, so it is set here, blocked to keep it
        // from calling back.
        const QSignalBlocker blocker(m_rowSelector);
        m_rowSelector->setCurrentIndex(m_rowSelector->findData(clamped));
    }
    rebuildFieldEditors();
    saveConfiguration();
}

// Replaces the editors with one per channel of the active row. This is needed whenever channels
// move, because an editor knows its channel only by index.
void LinePlotWindow::rebuildFieldEditors()
{
    {
        // Showing another row's legend state must not look like the user ticking the box, which
        // would replot and save.
        const QSignalBlocker blocker(m_legend);
        m_legend->setChecked(validActiveRow() && m_rows[m_activeRow].showLegend);
    }
    // takeAt() passes the layout item to us but leaves its widget alone, so both are disposed of.
    // The widget goes through deleteLater() because this can run inside a click of its own Remove
    // button; hiding it first keeps old and new editors from showing together.
    while (QLayoutItem* item = m_fieldsLayout->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    if (!validActiveRow())
        return;
    const Row& row = m_rows[m_activeRow];
    if (row.channels.isEmpty()) {
        auto* empty = new QLabel(tr("No fields in this row. Use Add field."), m_fieldsContainer);
        empty->setWordWrap(true);
        empty->setEnabled(false);
        m_fieldsLayout->addWidget(empty);
        return;
    }
    for (int i = 0; i < row.channels.size(); ++i)
        m_fieldsLayout->addWidget(createFieldEditor(i, m_fieldsContainer));
}

// Lists the names the source offers, with the label as text and the stored name as data. Signals
// are blocked, so filling the list never changes the channel.
void LinePlotWindow::populateFieldCombo(QComboBox* combo, int source, const QString& name) const
{
    const QSignalBlocker blocker(combo);
    combo->clear();
    const QStringList choices = m_fieldChoices.value(source);
    for (const QString& choice : choices)
        combo->addItem(fieldLabel(source, choice), choice);
    // A stored name the project does not offer is kept and put on top: with choices A and B and
    // the name C, the list reads C, A, B with C selected. Otherwise opening a layout in a project
    // lacking that field would show no sign of what was chosen.
    if (!name.isEmpty() && !choices.contains(name)) {
        combo->insertItem(0, fieldLabel(source, name), name);
        combo->setItemData(0, tr("Not available in the current project"), Qt::ToolTipRole);
    }
    // An empty name selects nothing, rather than suggesting that the first choice is in use.
    int index = name.isEmpty() ? -1 : combo->findData(name);
    if (index < 0 && !name.isEmpty())
        index = combo->findText(name);
    combo->setCurrentIndex(index);
    combo->setToolTip(combo->currentText());
}

// Builds the editor for one channel of the active row; the caller must have checked that the row
// and the index exist. Initial values are set before the signals are connected, so building an
// editor does not change or save anything.
QFrame* LinePlotWindow::createFieldEditor(int channelIndex, QWidget* parent)
{
    const Channel channel = m_rows[m_activeRow].channels[channelIndex];
    auto* frame = new QFrame(parent);
    frame->setFrameShape(QFrame::StyledPanel);
    auto* grid = new QGridLayout(frame);
    grid->setContentsMargins(2, 2, 2, 2);
    grid->setHorizontalSpacing(3);
    grid->setVerticalSpacing(2);

    auto* sourceCombo = new QComboBox(frame);
    sourceCombo->setSizeAdjustPolicy(QComboBox::AdjustToContentsOnFirstShow);
    sourceCombo->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    // The source number travels as item data, and the loop relies on the enumerators running
    // without gaps from Core to Tau.
    for (int source = Core; source <= Tau; ++source)
        sourceCombo->addItem(linePlotFieldSourceLabel(source), source);
    sourceCombo->setCurrentIndex(sourceCombo->findData(channel.source));
    sourceCombo->setToolTip(tr("Value source (as on the Map view)"));
    grid->addWidget(sourceCombo, 0, 0);

    auto* fieldCombo = new QComboBox(frame);
    fieldCombo->setObjectName(QStringLiteral("LinePlotFieldSelector"));
    fieldCombo->setSizeAdjustPolicy(QComboBox::AdjustToContentsOnFirstShow);
    fieldCombo->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    populateFieldCombo(fieldCombo, channel.source, channel.name);
    grid->addWidget(fieldCombo, 0, 1, 1, 2, Qt::AlignLeft);

    auto* tools = new QWidget(frame);
    auto* toolsLayout = new QHBoxLayout(tools);
    toolsLayout->setContentsMargins(0, 0, 0, 0);
    toolsLayout->setSpacing(3);
    auto* remove = new QToolButton(tools);
    remove->setText(QStringLiteral("\u2715"));
    remove->setToolTip(tr("Remove field"));
    auto* colour = new QToolButton(tools);
    colour->setFixedSize(28, 20);
    colour->setToolTip(tr("Line colour"));
    // A channel without a valid colour shows the palette colour of its position, the same fallback
    // replotRow() draws with, so swatch and curve agree.
    ui::setColourButtonSwatch(colour, channel.colour.isValid() ? channel.colour : linePlotPaletteColour(channelIndex));
    // Radio buttons exclude each other within one parent widget, so this pair has a parent of its
    // own.
    auto* axes = new QWidget(tools);
    auto* axesLayout = new QHBoxLayout(axes);
    axesLayout->setContentsMargins(0, 0, 0, 0);
    axesLayout->setSpacing(4);
    auto* left = new QRadioButton(tr("Left Y"), axes);
    auto* right = new QRadioButton(tr("Right Y"), axes);
    left->setChecked(!channel.rightAxis);
    right->setChecked(channel.rightAxis);
    left->setToolTip(tr("Y axis used by this field"));
    right->setToolTip(tr("Y axis used by this field"));
    axesLayout->addWidget(left);
    axesLayout->addWidget(right);
    axesLayout->addStretch();
    toolsLayout->addWidget(remove);
    toolsLayout->addWidget(colour);
    toolsLayout->addWidget(axes);
    toolsLayout->addStretch(0);
    grid->addWidget(tools, 1, 0, 1, 3, Qt::AlignLeft);
    grid->setColumnStretch(3, 1);

    // Each handler reads the channel again: rows and fields may have changed since the editor was built.
    const auto current = [this, channelIndex]() -> std::optional<Channel> {
        if (!validActiveRow() || channelIndex < 0 || channelIndex >= m_rows[m_activeRow].channels.size())
            return std::nullopt;
        return m_rows[m_activeRow].channels[channelIndex];
    };
    // A name from the old source means nothing in the new one, so the first name offered there
    // takes its place, or none if there is no offer. The colour and the axis are kept.
    connect(sourceCombo, &QComboBox::currentIndexChanged, this, [=, this] {
        std::optional<Channel> c = current();
        if (!c)
            return;
        c->source = sourceCombo->currentData().toInt();
        const QStringList choices = m_fieldChoices.value(c->source);
        c->name = choices.isEmpty() ? QString() : choices.first();
        // Refilling is silent, so the handler of the field combo does not run and the curve is
        // fetched once, by the call below.
        populateFieldCombo(fieldCombo, c->source, c->name);
        updateChannel(channelIndex, *c, true);
    });
    connect(fieldCombo, &QComboBox::currentIndexChanged, this, [=, this] {
        std::optional<Channel> c = current();
        if (!c)
            return;
        const QString data = fieldCombo->currentData().toString();
        c->name = data.isEmpty() ? fieldCombo->currentText() : data;
        fieldCombo->setToolTip(fieldCombo->currentText());
        updateChannel(channelIndex, *c, true);
    });
    connect(colour, &QToolButton::clicked, this, [=, this] {
        std::optional<Channel> c = current();
        if (!c)
            return;
        const QColor chosen = QColorDialog::getColor(c->colour, this, tr("Line colour"));
        // A cancelled dialog returns an invalid colour, and the channel stays as it was.
        if (!chosen.isValid())
            return;
        c->colour = chosen;
        ui::setColourButtonSwatch(colour, chosen);
        // Colour and axis do not affect the points, so the curve is redrawn without being fetched
        // again.
        updateChannel(channelIndex, *c, false);
    });
    const auto setAxis = [=, this](bool rightAxis) {
        std::optional<Channel> c = current();
        if (!c)
            return;
        c->rightAxis = rightAxis;
        updateChannel(channelIndex, *c, false);
    };
    // A switch toggles both buttons, one off and one on. Acting only on the one turned on gives a
    // single update per switch.
    connect(left, &QRadioButton::toggled, this, [=](bool on) {
        if (on)
            setAxis(false);
    });
    connect(right, &QRadioButton::toggled, this, [=](bool on) {
        if (on)
            setAxis(true);
    });
    connect(remove, &QToolButton::clicked, this, [this, channelIndex] { removeField(channelIndex); });
    return frame;
}

// A new field continues with the source of the row's last field. In an empty row it is the first
// source with names to offer, tried as Aux, Core, Tau, Digitised; if only Tau and Digitised offer
// any, the result is Tau. With no offers at all it is Aux.
int LinePlotWindow::defaultFieldSource() const
{
    if (validActiveRow() && !m_rows[m_activeRow].channels.isEmpty())
        return m_rows[m_activeRow].channels.last().source;
    for (int source : {int(Aux), int(Core), int(Tau), int(Digitised)})
        if (!m_fieldChoices.value(source).isEmpty())
            return source;
    return Aux;
}

// Gives an empty curve when there is no provider or no name, so the provider is never asked for a
// blank field and callers still get one curve per channel.
LinePlotWindow::Curve LinePlotWindow::fetchCurve(const Channel& channel) const
{
    if (!m_provider || channel.name.trimmed().isEmpty())
        return {};
    return m_provider(channel);
}

// Adds a field that differs from those present where possible. With A, B and C offered and A and B
// already used from the same source, it takes C. If all are used, the first is repeated; if none
// is offered, the field is added without a name and stays without data until one is chosen.
void LinePlotWindow::addField()
{
    if (!validActiveRow())
        return;
    Row& row = m_rows[m_activeRow];
    Channel channel;
    channel.source = defaultFieldSource();
    const QStringList choices = m_fieldChoices.value(channel.source);
    for (const QString& choice : choices) {
        const bool used = std::any_of(row.channels.cbegin(), row.channels.cend(), [&](const Channel& c) {
            return c.source == channel.source && c.name == choice;
        });
        if (!used) {
            channel.name = choice;
            break;
        }
    }
    if (channel.name.isEmpty() && !choices.isEmpty())
        channel.name = choices.first();
    // Takes the first palette colour not yet used in this row: with colours 0 and 2 taken, the new
    // field gets 1. A colour freed by a removed field is therefore used again.
    for (int i = 0; i < 10 && !channel.colour.isValid(); ++i) {
        const QColor candidate = linePlotPaletteColour(i);
        const bool taken = std::any_of(row.channels.cbegin(), row.channels.cend(),
                                       [&](const Channel& c) { return c.colour == candidate; });
        if (!taken)
            channel.colour = candidate;
    }
    if (!channel.colour.isValid())
        channel.colour = linePlotPaletteColour(int(row.channels.size()));
    channel.rightAxis = false;
    row.channels.append(channel);
    if (m_activeRow < m_rowPlots.size()) {
        // Appending matches the channel just appended above, so the row's other curves need not be
        // fetched again.
        m_rowPlots[m_activeRow].curves.append(fetchCurve(channel));
        replotRow(m_activeRow);
    }
    rebuildFieldEditors();
    saveConfiguration();
}

// Removes the channel and its curve at the same index, which keeps the later pairs together
// without a fetch. The editors must then be rebuilt: after removing index 1, the former channel 2
// is channel 1, but its old editor would still address 2.
void LinePlotWindow::removeField(int channelIndex)
{
    if (!validActiveRow() || channelIndex < 0 || channelIndex >= m_rows[m_activeRow].channels.size())
        return;
    m_rows[m_activeRow].channels.removeAt(channelIndex);
    if (m_activeRow < m_rowPlots.size() && channelIndex < m_rowPlots[m_activeRow].curves.size())
        m_rowPlots[m_activeRow].curves.removeAt(channelIndex);
    replotRow(m_activeRow);
    rebuildFieldEditors();
    saveConfiguration();
}

// Removing the last of three rows makes index 1 active; removing an earlier one leaves the index
// alone, so the row below moves into it. A sole row is emptied of fields but kept, legend setting
// included.
void LinePlotWindow::removeActiveRow()
{
    if (m_rows.size() > 1) {
        m_rows.removeAt(std::clamp(m_activeRow, 0, int(m_rows.size()) - 1));
        m_activeRow = std::max(0, std::min(m_activeRow, int(m_rows.size()) - 1));
        syncRowControls();
    } else if (!m_rows.isEmpty()) {
        m_rows[0].channels.clear();
        m_activeRow = 0;
    }
    rebuildFieldEditors();
    // All plots are made anew, since their mouse handlers hold a fixed row number and only the
    // bottom plot labels the station axis.
    rebuildRowPlots();
    saveConfiguration();
}

// Stores an edited copy of a channel. refetch must be true when the source or name changed, as
// otherwise the old points would be drawn under the new name. The editors are not rebuilt, because
// the one that made the change already shows it.
void LinePlotWindow::updateChannel(int channelIndex, const Channel& channel, bool refetch)
{
    if (!validActiveRow() || channelIndex < 0 || channelIndex >= m_rows[m_activeRow].channels.size())
        return;
    m_rows[m_activeRow].channels[channelIndex] = channel;
    if (m_activeRow < m_rowPlots.size()) {
        QList<Curve>& curves = m_rowPlots[m_activeRow].curves;
        // Fills up with empty curves so that channelIndex exists: three channels with one curve
        // get two empty ones.
        while (curves.size() < m_rows[m_activeRow].channels.size())
            curves.append(Curve{});
        if (refetch)
            curves[channelIndex] = fetchCurve(channel);
        replotRow(m_activeRow);
    }
    saveConfiguration();
}
