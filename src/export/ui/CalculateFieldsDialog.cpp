/*
 * Runs the window that computes a station field from existing ones, with a preview, a list of
 * executed operations and their JSON. The widgets hold the current choices; draft() reads them
 * into one value that the other parts work from. Choices and executed operations outlive the
 * window in a shared session object. A run loads the selected lines, copies the project, computes
 * on the copy, has the host install the result and then refreshes the pickers. It turns the event
 * loop on the way, so the window may close or the project change between steps, and the run checks
 * for both.
 */
#include "export/ui/CalculateFieldsDialog.h"

#include "export/CalculateFieldsConfig.h"
#include "export/CalculateFieldsEngine.h"
#include "core/DataWorkPool.h"
#include "core/PerfLog.h"
#include "core/ProjectDataset.h"
#include "export/CalculatedFieldPreview.h"
#include "export/ui/CalculateFieldsHost.h"
#include "processing/LineCatalog.h"
#include "ui/common/widgets/FileDialogs.h"
#include "ui/common/widgets/LineSelectionWidget.h"
#include "ui/common/widgets/QPlotWidget.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QElapsedTimer>
#include <QFile>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QMouseEvent>
#include <QProgressDialog>
#include <QPushButton>
#include "platform/SafeWrite.h"
#include <QSpinBox>
#include <QSplitter>
#include <QSvgWidget>
#include <QTabWidget>
#include <QTextBrowser>
#include <QThread>
#include <QToolTip>
#include <QVBoxLayout>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <optional>
#include <vector>

namespace {

using Alg = CalculatedFieldAlgorithm;
using Op = CalculatedFieldOperator;

const QColor kLightInput(48, 120, 220);
const QColor kLightOutput(210, 88, 68);
const QColor kDarkInput(120, 180, 255);
const QColor kDarkOutput(255, 150, 130);

QPushButton* plainButton(const QString& text, QWidget* parent)
{
    // Push buttons in a QDialog are auto-default, so Enter in a line edit would press one of them;
    // both flags are switched off to prevent that.
    auto* button = new QPushButton(text, parent);
    button->setAutoDefault(false);
    button->setDefault(false);
    return button;
}

QTextBrowser* staticBrowser(QWidget* parent)
{
    auto* browser = new QTextBrowser(parent);
    browser->setOpenLinks(false);
    browser->setOpenExternalLinks(false);
    return browser;
}

void selectData(QComboBox* combo, const QString& id)
{
    // An empty id, or one the list does not contain, leaves the current choice as it is.
    if (id.isEmpty())
        return;
    const int i = combo->findData(id, Qt::UserRole, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (i >= 0)
        combo->setCurrentIndex(i);
}

QString comboId(const QComboBox* combo)
{
    return combo->currentData().toString();
}

// The time is an upper limit: the call returns earlier when no events are waiting. With
// ExcludeUserInputEvents, clicks and keys are held back for a later turn.
void processEventsFor(int ms, QEventLoop::ProcessEventsFlags flags = QEventLoop::AllEvents)
{
    QCoreApplication::processEvents(flags, ms);
}

bool lightPalette(const QPalette& palette)
{
    // Judged by the window background alone: lightness runs from 0 to 255, and the upper half
    // counts as light.
    return palette.color(QPalette::Window).lightness() >= 128;
}

// Runs its call on each change of the application palette: the application object receives
// ApplicationPaletteChange for every one.
class ApplicationPaletteFilter : public QObject {
public:
    // The parent owns the filter, so it goes when the dialog goes and the callback does not
    // outlive the pointer it has captured. Qt drops a destroyed object from the filter list by
    // itself.
    ApplicationPaletteFilter(QObject* parent, std::function<void()> changed)
        : QObject(parent), m_changed(std::move(changed))
    {
        qApp->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == qApp && event->type() == QEvent::ApplicationPaletteChange)
            m_changed();
        // The event is watched but not consumed: the base class returns false, and the application
        // goes on to handle it.
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> m_changed;
};

}  // namespace

// Created on first use and kept until the process ends, so a window opened later finds the choices
// and the executed operations of the one before.
CalculateFieldsSessionState& calculateFieldsSessionState()
{
    static CalculateFieldsSessionState state;
    return state;
}

// Checks the project before a window is made: no lines, no input fields or an empty line catalogue
// each end in a message and a null result. The caller does not own the window it gets back. It
// deletes itself on closing, so a pointer kept for longer has to be a guarded one.
CalculateFieldsDialog* CalculateFieldsDialog::open(std::unique_ptr<CalculateFieldsHost> host)
{
    // Taken out here because the host is moved into the dialog further down and this pointer to it
    // is null afterwards.
    QWidget* window = host->hostWindow();
    auto inform = [window](const QString& text) {
        QMessageBox::information(window, tr("Calculate Fields"), text, QMessageBox::Ok);
    };
    std::shared_ptr<const core::ProjectDataset> dataset = host->projectDataset();
    if (!dataset || dataset->lines.isEmpty()) {
        inform(tr("Load a project before running field calculations."));
        return nullptr;
    }
    const QList<QPair<QString, QString>> fields = calculateFieldsInputFields(*dataset);
    if (fields.isEmpty()) {
        inform(tr("No fields are available for calculation."));
        return nullptr;
    }
    if (processing::collectLineCatalog(*dataset).isEmpty()) {
        inform(tr("No lines are available."));
        return nullptr;
    }
    // The window keeps no copy of the project: one held for its lifetime would keep every line
    // a later run replaces in memory.
    auto* dialog = new CalculateFieldsDialog(std::move(host), *dataset, fields);
    dataset.reset();
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
    return dialog;
}

// The base class is initialised before the members, so it can still read the host that the next
// initialiser moves into m_host.
CalculateFieldsDialog::CalculateFieldsDialog(std::unique_ptr<CalculateFieldsHost> host,
                                             const core::ProjectDataset& dataset,
                                             const QList<QPair<QString, QString>>& fields)
    : QDialog(host->hostWindow(), Qt::Tool)
    , m_host(std::move(host))
    , m_fields(fields)
{
    // Closing destroys the window. Code that turns the event loop therefore has to hold it through
    // a QPointer and look again afterwards.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(tr("Calculate Fields..."));
    resize(760, 700);
    setModal(false);
    if (QWidget* window = m_host->hostWindow())
        setPalette(window->palette());
    buildWidgets(dataset);
    applyPreviewColours();
    // A palette set explicitly no longer follows the application's, so it is copied again on each
    // change. The legends and curves have colours of their own and are redone after it.
    new ApplicationPaletteFilter(this, [this] {
        if (QWidget* window = m_host->hostWindow())
            setPalette(window->palette());
        else
            setPalette(QApplication::palette());
        applyPreviewColours();
    });
    // The order matters from here on. The session's choices go in before signals are connected,
    // and the default names need those choices as well as the label lookup. The updates that
    // signals would have set off are then run once by hand.
    restoreSession();
    buildFieldLabelLookup();
    updateDefaultOutputNames();
    connectSignals();
    updateRightHandSideState();
    configureAdvancedInputs();
    updateEquationAndHelp();
    rebuildExecutedOperationsList();
    refreshPipelineJsonView();
    markPreviewStale();
}

CalculateFieldsDialog::~CalculateFieldsDialog() = default;

void CalculateFieldsDialog::buildWidgets(const core::ProjectDataset& dataset)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->setSpacing(8);

    buildLineSelection(dataset);
    layout->addWidget(m_lines);

    m_operationTabs = new QTabWidget(this);
    m_operationTabs->addTab(buildBasicPage(), tr("Basic"));
    m_operationTabs->addTab(buildAdvancedPage(), tr("Advanced"));
    layout->addWidget(m_operationTabs);

    auto* resultTabs = new QTabWidget(this);
    buildPreviewPage(resultTabs);
    buildJsonPage(resultTabs);
    layout->addWidget(resultTabs, 1);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Cancel)->setText(tr("Close"));
    m_calculate = plainButton(tr("Calculate"), this);
    buttons->addButton(m_calculate, QDialogButtonBox::AcceptRole);
    connect(buttons, &QDialogButtonBox::rejected, this, &CalculateFieldsDialog::reject);
    layout->addWidget(buttons);

    nameWidgets(resultTabs);
    // Done last, when all five combos exist. Only the second and third advanced inputs get a
    // "(None)" entry, whose id is empty; the other three always offer real fields.
    fillFieldCombo(m_fieldA, {}, false);
    fillFieldCombo(m_fieldB, {}, false);
    fillFieldCombo(m_inputs[0], {}, false);
    fillFieldCombo(m_inputs[1], {}, true);
    fillFieldCombo(m_inputs[2], {}, true);
}

void CalculateFieldsDialog::buildLineSelection(const core::ProjectDataset& dataset)
{
    m_lines = new ui::LineSelectionWidget(this);
    m_lines->setMinimumHeight(220);
    QList<ui::LineSelectionEntry> entries;
    QStringList keys;
    for (const processing::LineCatalogEntry& entry : processing::collectLineCatalog(dataset)) {
        ui::LineSelectionEntry e;
        e.index = entry.index;
        e.id = entry.key;
        e.label = entry.label;
        e.azimuth = entry.azimuthDegrees;
        entries.append(e);
        keys.append(entry.key);
        // Keys are stored trimmed, and selectedLineIndices trims before it looks one up. A blank
        // key or a negative index gets no entry, so such a line is left out of a run.
        const QString key = entry.key.trimmed();
        if (!key.isEmpty() && entry.index >= 0)
            m_lineIndexByKey.insert(key, entry.index);
    }
    m_lines->setLines(entries, keys);
}

QWidget* CalculateFieldsDialog::buildBasicPage()
{
    auto* basic = new QWidget(m_operationTabs);
    auto* basicForm = new QFormLayout(basic);
    basicForm->setContentsMargins(0, 0, 0, 0);
    m_basicOutput = new QLineEdit(basic);
    m_fieldA = new QComboBox(basic);
    m_operator = new QComboBox(basic);
    // The enum value is kept as item data and draft() casts it back, so the operators have to be
    // numbered from 0 without gaps up to the count.
    for (int i = 0; i < kCalculatedFieldOperatorCount; ++i)
        m_operator->addItem(calculateFieldsOperatorLabel(Op(i)), i);
    auto* rhsRow = new QHBoxLayout;
    rhsRow->setContentsMargins(0, 0, 0, 0);
    rhsRow->setSpacing(6);
    m_rhsKind = new QComboBox(basic);
    // The order of these two items matters as well as their data: several methods take index 1 to
    // mean a constant.
    m_rhsKind->addItem(calculateFieldsRhsKindLabel(CalculatedFieldRhsKind::Field), 0);
    m_rhsKind->addItem(calculateFieldsRhsKindLabel(CalculatedFieldRhsKind::Constant), 1);
    m_fieldB = new QComboBox(basic);
    m_constant = new QLineEdit(basic);
    m_constant->setPlaceholderText(tr("e.g. 1.0"));
    rhsRow->addWidget(m_rhsKind, 0);
    rhsRow->addWidget(m_fieldB, 1);
    rhsRow->addWidget(m_constant, 1);
    m_equation = staticBrowser(basic);
    m_equation->setFixedHeight(220);
    m_equation->setFrameShape(QFrame::NoFrame);
    basicForm->addRow(tr("Output field"), m_basicOutput);
    basicForm->addRow(tr("Field A"), m_fieldA);
    basicForm->addRow(tr("Operator"), m_operator);
    basicForm->addRow(tr("Field B / Constant"), rhsRow);
    auto* equationLabel = new QLabel(tr("Equation"), basic);
    equationLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    basicForm->addRow(equationLabel, m_equation);
    return basic;
}

QWidget* CalculateFieldsDialog::buildAdvancedPage()
{
    auto* advanced = new QWidget(m_operationTabs);
    advanced->setMinimumHeight(320);
    auto* advancedLayout = new QVBoxLayout(advanced);
    advancedLayout->setContentsMargins(0, 0, 0, 0);
    advancedLayout->setSpacing(8);
    auto* advancedForm = new QFormLayout;
    advancedForm->setContentsMargins(0, 0, 0, 0);
    m_algorithm = new QComboBox(advanced);
    for (int i = 0; i < kCalculatedFieldAlgorithmCount; ++i)
        m_algorithm->addItem(calculateFieldsAlgorithmLabel(Alg(i)), i);
    m_advancedOutput = new QLineEdit(advanced);
    advancedForm->addRow(tr("Algorithm"), m_algorithm);
    advancedForm->addRow(tr("Output field"), m_advancedOutput);
    for (int i = 0; i < 3; ++i) {
        m_inputLabels[i] = new QLabel(advanced);
        m_inputs[i] = new QComboBox(advanced);
        advancedForm->addRow(m_inputLabels[i], m_inputs[i]);
    }
    // Starting precision only; configureAdvancedInputs sets it again for the boxes an algorithm
    // shows. The range admits no negative parameter.
    const int decimals[3] = {6, 3, 3};
    for (int i = 0; i < 3; ++i) {
        m_parameterLabels[i] = new QLabel(advanced);
        m_parameters[i] = new QDoubleSpinBox(advanced);
        m_parameters[i]->setRange(0.0, 1e9);
        m_parameters[i]->setDecimals(decimals[i]);
        advancedForm->addRow(m_parameterLabels[i], m_parameters[i]);
    }
    advancedLayout->addLayout(advancedForm);
    m_description = new QLabel(advanced);
    m_description->setWordWrap(true);
    m_description->setFrameShape(QFrame::StyledPanel);
    m_description->setMargin(6);
    advancedLayout->addWidget(m_description);
    auto* strip = new QWidget(advanced);
    // The strip keeps its height while the diagram inside changes size or shrinks to one pixel, so
    // the page does not jump when another algorithm is chosen.
    strip->setFixedHeight(112);
    strip->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* stripLayout = new QHBoxLayout(strip);
    stripLayout->setContentsMargins(0, 0, 0, 0);
    stripLayout->setSpacing(0);
    m_diagram = new QSvgWidget(strip);
    m_diagram->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    m_diagram->setMinimumSize(1, 1);
    stripLayout->addWidget(m_diagram, 0, Qt::AlignLeft | Qt::AlignTop);
    stripLayout->addStretch();
    advancedLayout->addWidget(strip);
    advancedLayout->addStretch();
    return advanced;
}

void CalculateFieldsDialog::buildPreviewPage(QTabWidget* resultTabs)
{
    auto* previewPage = new QWidget(resultTabs);
    auto* previewLayout = new QVBoxLayout(previewPage);
    previewLayout->setContentsMargins(0, 0, 0, 0);
    previewLayout->setSpacing(8);
    auto* header = new QHBoxLayout;
    m_inputLegend = new QLabel(previewPage);
    m_outputLegend = new QLabel(previewPage);
    QFont bold = m_inputLegend->font();
    bold.setBold(true);
    m_inputLegend->setFont(bold);
    m_outputLegend->setFont(bold);
    m_previewButton = plainButton(tr("Preview"), previewPage);
    m_samples = new QSpinBox(previewPage);
    m_samples->setRange(100, 20000);
    m_samples->setSingleStep(100);
    m_samples->setValue(500);
    m_samples->setFixedWidth(92);
    header->addWidget(m_inputLegend);
    header->addSpacing(16);
    header->addWidget(m_outputLegend);
    header->addStretch();
    header->addWidget(m_previewButton);
    header->addWidget(new QLabel(tr("Samples"), previewPage));
    header->addWidget(m_samples);
    previewLayout->addLayout(header);
    m_plot = new QPlotWidget(previewPage);
    m_plot->setMinimumHeight(220);
    // Without tracking, moves arrive only while a button is held down, and the hover tip needs
    // them without one.
    m_plot->setMouseTracking(true);
    m_plot->setInteractions(QCP::iRangeDrag | QCP::iRangeZoom);
    m_plot->legend->setVisible(false);
    // This links the right axis's range to the left one and hides the right axis's tick labels.
    // The labels are switched on again below, and updatePreviewPlot has to set the ranges in a
    // fixed order because of the link.
    m_plot->axisRect()->setupFullAxesBox(true);
    m_plot->xAxis2->setVisible(false);
    m_plot->yAxis2->setVisible(true);
    m_plot->yAxis2->setTicks(true);
    m_plot->yAxis2->setTickLabels(true);
    previewLayout->addWidget(m_plot, 1);
    m_status = new QLabel(previewPage);
    m_status->setWordWrap(true);
    previewLayout->addWidget(m_status);
    resultTabs->addTab(previewPage, tr("Preview"));
}

void CalculateFieldsDialog::buildJsonPage(QTabWidget* resultTabs)
{
    auto* jsonPage = new QWidget(resultTabs);
    auto* jsonLayout = new QVBoxLayout(jsonPage);
    jsonLayout->setContentsMargins(0, 0, 0, 0);
    jsonLayout->setSpacing(8);
    auto* splitter = new QSplitter(Qt::Horizontal, jsonPage);
    splitter->setChildrenCollapsible(false);
    auto* left = new QWidget(splitter);
    auto* leftLayout = new QVBoxLayout(left);
    leftLayout->setContentsMargins(0, 0, 0, 0);
    leftLayout->setSpacing(8);
    leftLayout->addWidget(new QLabel(tr("Executed actions"), left));
    m_executed = new QListWidget(left);
    // A row's check box, not its selection, decides whether the operation counts, so selecting is
    // switched off.
    m_executed->setSelectionMode(QAbstractItemView::NoSelection);
    m_executed->setMinimumHeight(120);
    leftLayout->addWidget(m_executed, 1);
    auto* checkRow = new QHBoxLayout;
    checkRow->setContentsMargins(0, 0, 0, 0);
    checkRow->setSpacing(6);
    m_checkAll = plainButton(tr("Check all"), left);
    m_clear = plainButton(tr("Clear"), left);
    m_includeDraft = new QCheckBox(tr("Include current draft operation"), left);
    checkRow->addWidget(m_checkAll);
    checkRow->addWidget(m_clear);
    checkRow->addSpacing(8);
    checkRow->addWidget(m_includeDraft);
    checkRow->addStretch();
    leftLayout->addLayout(checkRow);
    auto* right = new QWidget(splitter);
    auto* rightLayout = new QVBoxLayout(right);
    rightLayout->setContentsMargins(0, 0, 0, 0);
    rightLayout->setSpacing(8);
    auto* jsonRow = new QHBoxLayout;
    jsonRow->setContentsMargins(0, 0, 0, 0);
    jsonRow->setSpacing(6);
    jsonRow->addWidget(new QLabel(tr("Combined JSON pipeline"), right));
    jsonRow->addStretch();
    m_copyJson = plainButton(tr("Copy JSON"), right);
    m_saveJson = plainButton(tr("Save JSON..."), right);
    jsonRow->addWidget(m_copyJson);
    jsonRow->addWidget(m_saveJson);
    rightLayout->addLayout(jsonRow);
    m_json = staticBrowser(right);
    m_json->setMinimumHeight(120);
    rightLayout->addWidget(m_json, 1);
    splitter->addWidget(left);
    splitter->addWidget(right);
    splitter->setStretchFactor(0, 0);
    splitter->setStretchFactor(1, 1);
    splitter->setSizes({280, 420});
    jsonLayout->addWidget(splitter);
    resultTabs->addTab(jsonPage, tr("JSON"));
}

void CalculateFieldsDialog::nameWidgets(QTabWidget* resultTabs)
{
    // The pages must have been built by now, since each pointer listed here is dereferenced in the
    // loop.
    const std::pair<QObject*, const char*> names[] = {
        {m_lines, "lines"},           {m_operationTabs, "operationTabs"}, {m_basicOutput, "basicOutput"},
        {m_fieldA, "fieldA"},         {m_operator, "operator"},           {m_rhsKind, "rhsKind"},
        {m_fieldB, "fieldB"},         {m_constant, "constant"},           {m_equation, "equation"},
        {m_algorithm, "algorithm"},   {m_advancedOutput, "advancedOutput"}, {m_inputs[0], "inputA"},
        {m_inputs[1], "inputB"},      {m_inputs[2], "inputC"},            {m_parameters[0], "parameter1"},
        {m_parameters[1], "parameter2"}, {m_parameters[2], "parameter3"}, {m_description, "description"},
        {m_diagram, "diagram"},       {m_inputLegend, "inputLegend"},     {m_outputLegend, "outputLegend"},
        {m_previewButton, "preview"}, {m_samples, "samples"},             {m_plot, "plot"},
        {m_status, "status"},         {m_executed, "executed"},           {m_checkAll, "checkAll"},
        {m_clear, "clear"},           {m_includeDraft, "includeDraft"},   {m_copyJson, "copyJson"},
        {m_saveJson, "saveJson"},     {m_json, "json"},                   {m_calculate, "calculate"},
        {resultTabs, "resultTabs"},
    };
    for (const auto& [object, name] : names)
        object->setObjectName(QLatin1String(name));
}

void CalculateFieldsDialog::restoreSession()
{
    const CalculateFieldsSessionState& s = calculateFieldsSessionState();
    // The blockers last until the method returns, so no combo announces a change while others
    // still hold their old values.
    const QSignalBlocker blockers[] = {QSignalBlocker(m_fieldA),   QSignalBlocker(m_fieldB),   QSignalBlocker(m_inputs[0]),
                                       QSignalBlocker(m_inputs[1]), QSignalBlocker(m_inputs[2]), QSignalBlocker(m_operator),
                                       QSignalBlocker(m_algorithm), QSignalBlocker(m_operationTabs),
                                       QSignalBlocker(m_rhsKind),   QSignalBlocker(m_constant), QSignalBlocker(m_includeDraft)};
    selectData(m_fieldA, s.lastFieldA);
    selectData(m_fieldB, s.lastFieldB);
    // When no advanced input was remembered, the basic field takes its place, so both pages begin
    // with the same source.
    selectData(m_inputs[0], s.lastInputA.isEmpty() ? s.lastFieldA : s.lastInputA);
    selectData(m_inputs[1], s.lastInputB.isEmpty() ? s.lastFieldB : s.lastInputB);
    selectData(m_inputs[2], s.lastInputC);
    // A stored index of -1 becomes 0, and one past the end becomes the last entry.
    m_operator->setCurrentIndex(std::clamp(s.lastOperator, 0, m_operator->count() - 1));
    m_algorithm->setCurrentIndex(std::clamp(s.lastAlgorithm, 0, m_algorithm->count() - 1));
    m_operationTabs->setCurrentIndex(std::clamp(s.lastTabIndex, 0, m_operationTabs->count() - 1));
    m_rhsKind->setCurrentIndex(s.lastRhsIsConstant ? 1 : 0);
    m_constant->setText(s.lastConstantText);
    m_includeDraft->setChecked(s.includeDraft);
}

void CalculateFieldsDialog::connectSignals()
{
    // textEdited is sent for typing but not for setText, so these flags tell a name the user typed
    // from one that was proposed.
    connect(m_basicOutput, &QLineEdit::textEdited, this, [this] { m_basicNameEdited = true; });
    connect(m_advancedOutput, &QLineEdit::textEdited, this, [this] { m_advancedNameEdited = true; });
    const auto textChanged = [this] {
        updateEquationAndHelp();
        markPreviewStale();
    };
    for (QLineEdit* edit : {m_basicOutput, m_advancedOutput, m_constant})
        connect(edit, &QLineEdit::textChanged, this, textChanged);
    // The right-hand side comes first because it can switch a constant back to a field, and the
    // names, the equation and the JSON all read the result.
    const auto structureChanged = [this] {
        updateRightHandSideState();
        updateDefaultOutputNames();
        updateEquationAndHelp();
        markPreviewStale();
    };
    connect(m_operator, &QComboBox::currentIndexChanged, this, structureChanged);
    connect(m_rhsKind, &QComboBox::currentIndexChanged, this, structureChanged);
    connect(m_operationTabs, &QTabWidget::currentChanged, this, structureChanged);
    const auto inputChanged = [this] {
        updateDefaultOutputNames();
        updateEquationAndHelp();
        markPreviewStale();
    };
    for (QComboBox* combo : {m_fieldA, m_fieldB, m_inputs[0], m_inputs[1], m_inputs[2]})
        connect(combo, &QComboBox::currentIndexChanged, this, inputChanged);
    for (QDoubleSpinBox* box : m_parameters)
        connect(box, &QDoubleSpinBox::valueChanged, this, inputChanged);
    // The inputs are configured first: that can change parameter values, which the draft behind
    // the name and the equation includes.
    connect(m_algorithm, &QComboBox::currentIndexChanged, this, [this] {
        configureAdvancedInputs();
        updateDefaultOutputNames();
        updateEquationAndHelp();
        markPreviewStale();
    });
    connect(m_samples, &QSpinBox::valueChanged, this, &CalculateFieldsDialog::markPreviewStale);
    connect(m_lines, &ui::LineSelectionWidget::selectionChanged, this, &CalculateFieldsDialog::markPreviewStale);
    connect(m_previewButton, &QPushButton::clicked, this, &CalculateFieldsDialog::previewCalculateFieldsOperation);
    connect(m_plot, &QCustomPlot::mouseMove, this, &CalculateFieldsDialog::showPreviewHoverTip);
    connect(m_executed, &QListWidget::itemChanged, this, [this](QListWidgetItem* item) {
        // Changes are ignored while the list is being rebuilt, when rows and stored flags need not
        // match yet.
        if (m_rebuildingList)
            return;
        CalculateFieldsSessionState& s = calculateFieldsSessionState();
        const int row = m_executed->row(item);
        // Rows stand in the order of the session's operations, so the row number is also the index
        // of the flag. The bounds are checked because the session object is shared and can change
        // apart from this list.
        if (row >= 0 && row < s.executedChecked.size()) {
            s.executedChecked[row] = item->checkState() == Qt::Checked;
            refreshPipelineJsonView();
        }
    });
    const auto setAll = [this](bool checked) {
        CalculateFieldsSessionState& s = calculateFieldsSessionState();
        // The stored flags are changed and the list is rebuilt from them, so the JSON is refreshed
        // once and not once per row.
        for (bool& flag : s.executedChecked)
            flag = checked;
        rebuildExecutedOperationsList();
        refreshPipelineJsonView();
    };
    connect(m_checkAll, &QPushButton::clicked, this, [setAll] { setAll(true); });
    connect(m_clear, &QPushButton::clicked, this, [setAll] { setAll(false); });
    connect(m_includeDraft, &QCheckBox::stateChanged, this, [this](int state) {
        calculateFieldsSessionState().includeDraft = state == Qt::Checked;
        refreshPipelineJsonView();
    });
    connect(m_copyJson, &QPushButton::clicked, this, &CalculateFieldsDialog::copyJson);
    connect(m_saveJson, &QPushButton::clicked, this, &CalculateFieldsDialog::saveCalculateFieldsJson);
    connect(m_calculate, &QPushButton::clicked, this, &CalculateFieldsDialog::applyCalculateFieldsOperations);
}

void CalculateFieldsDialog::fillFieldCombo(QComboBox* combo, const QString& previousId, bool withNone)
{
    const bool wasBlocked = combo->blockSignals(true);
    combo->clear();
    if (withNone)
        combo->addItem(tr("(None)"), QString());
    for (const auto& field : std::as_const(m_fields))
        combo->addItem(field.second, field.first);
    // When the earlier field is no longer offered, the first entry stays current, which is
    // "(None)" where there is one.
    if (!previousId.trimmed().isEmpty())
        selectData(combo, previousId);
    else if (withNone)
        combo->setCurrentIndex(0);
    // Puts back the earlier state and does not simply unblock, so a combo that the caller had
    // blocked stays blocked.
    combo->blockSignals(wasBlocked);
}

void CalculateFieldsDialog::refreshFieldPickers()
{
    // All ids are read before the first combo is cleared. They are restored by id and not by
    // position, because a field added by the run can shift the list.
    const QString ids[5] = {comboId(m_fieldA), comboId(m_fieldB), comboId(m_inputs[0]), comboId(m_inputs[1]),
                            comboId(m_inputs[2])};
    fillFieldCombo(m_fieldA, ids[0], false);
    fillFieldCombo(m_fieldB, ids[1], false);
    fillFieldCombo(m_inputs[0], ids[2], false);
    fillFieldCombo(m_inputs[1], ids[3], true);
    fillFieldCombo(m_inputs[2], ids[4], true);
    buildFieldLabelLookup();
}

void CalculateFieldsDialog::buildFieldLabelLookup()
{
    m_fieldIdByLabel.clear();
    m_fieldIdByLabel.reserve(m_fields.size());
    for (const auto& field : std::as_const(m_fields)) {
        const QString label = field.second.trimmed();
        // Lower-cased labels let resolveOutputField find a typed name whatever its case; fields
        // with a blank label cannot be found by name.
        if (!label.isEmpty())
            m_fieldIdByLabel.insert(label.toLower(), field.first);
    }
    m_existingFieldLabels = calculatedFieldExistingNames(m_fields);
}

// Reads the widgets afresh on each call and returns a copy, so later edits do not reach a draft
// already taken. A run depends on that: the draft from its start is also the one recorded at its
// end, although the event loop has turned in between.
CalculatedFieldDraft CalculateFieldsDialog::draft() const
{
    CalculatedFieldDraft d;
    d.mode = CalculatedFieldMode(m_operationTabs->currentIndex() == 1 ? 1 : 0);
    d.basicOutput = m_basicOutput->text();
    d.advancedOutput = m_advancedOutput->text();
    d.fieldAId = comboId(m_fieldA);
    d.fieldALabel = m_fieldA->currentText();
    d.fieldBId = comboId(m_fieldB);
    d.fieldBLabel = m_fieldB->currentText();
    d.rhsKind = CalculatedFieldRhsKind(m_rhsKind->currentData().toInt());
    d.constantText = m_constant->text();
    d.op = Op(m_operator->currentData().toInt());
    d.algorithm = Alg(m_algorithm->currentData().toInt());
    d.inputAId = comboId(m_inputs[0]);
    d.inputBId = comboId(m_inputs[1]);
    d.inputCId = comboId(m_inputs[2]);
    d.inputALabel = m_inputs[0]->currentText();
    // An empty id stands for "(None)", and that entry's visible text must not pass for a field
    // label. Input A has no such entry and needs no test.
    d.inputBLabel = d.inputBId.isEmpty() ? QString() : m_inputs[1]->currentText();
    d.inputCLabel = d.inputCId.isEmpty() ? QString() : m_inputs[2]->currentText();
    d.parameter1 = m_parameters[0]->value();
    d.parameter2 = m_parameters[1]->value();
    d.parameter3 = m_parameters[2]->value();
    d.lineIds = m_lines->selectedLineIds();
    return d;
}

void CalculateFieldsDialog::updateDefaultOutputNames()
{
    const CalculatedFieldDraft d = draft();
    const QString basic = defaultBasicCalculatedFieldName(d, m_existingFieldLabels);
    const QString advanced = defaultCalculatedFieldName(d, m_existingFieldLabels);
    const auto apply = [](QLineEdit* edit, bool edited, const QString& previous, const QString& proposed) {
        const QString t = edit->text().trimmed();
        // The proposal is written unless the user has a name of their own. An edited box takes it
        // again once it is emptied or when it still reads exactly like the last proposal.
        if (!edited || t.isEmpty() || (!previous.isEmpty() && previous == t)) {
            // Blocked so that the new text does not start an equation update from in here; the
            // callers do that themselves afterwards.
            const QSignalBlocker block(edit);
            edit->setText(proposed);
        }
    };
    apply(m_basicOutput, m_basicNameEdited, m_previousBasicDefault, basic);
    apply(m_advancedOutput, m_advancedNameEdited, m_previousAdvancedDefault, advanced);
    // Remembered even when the box kept its own text, so the next call compares with the newest
    // proposal.
    m_previousBasicDefault = basic;
    m_previousAdvancedDefault = advanced;
}

void CalculateFieldsDialog::updateRightHandSideState()
{
    const bool basic = m_operationTabs->currentIndex() == 0;
    const Op op = Op(m_operator->currentData().toInt());
    // The fallback operator needs a field as its second operand, so a chosen constant is switched
    // back. The signal is blocked because this method is itself called on changes of that combo
    // and would run again.
    if (basic && op == Op::PreferAElseB && m_rhsKind->currentIndex() == 1) {
        const QSignalBlocker block(m_rhsKind);
        m_rhsKind->setCurrentIndex(0);
    }
    const bool constant = m_rhsKind->currentIndex() == 1;
    // On the basic page, Add with a constant leaves the kind and the constant open, and Add with a
    // field leaves the kind and Field B. Assign closes all three, and the fallback operator leaves
    // only Field B. On the advanced page all three are closed.
    m_rhsKind->setEnabled(basic && op != Op::Assign && op != Op::PreferAElseB);
    m_fieldB->setEnabled(basic && op != Op::Assign && (!constant || op == Op::PreferAElseB));
    m_constant->setEnabled(basic && op >= Op::Add && op <= Op::Divide && constant);
}

void CalculateFieldsDialog::configureAdvancedInputs()
{
    const Alg algorithm = Alg(m_algorithm->currentData().toInt());
    struct Row {
        QString text;
        bool visible;
    };
    // Each call starts from one visible input and no parameters, and a case overrides only what
    // its algorithm needs. Nothing shown for the previous algorithm is carried over.
    Row inputs[3] = {{tr("Input field"), true}, {tr("Input field 2"), false}, {tr("Input field 3"), false}};
    Row parameters[3] = {{QString(), false}, {QString(), false}, {QString(), false}};
    switch (algorithm) {
    case Alg::DeviationSpan:
        inputs[0] = {tr("P"), true};
        inputs[1] = {tr("P2"), false};
        inputs[2] = {tr("P3"), false};
        parameters[0] = {tr("R"), true};
        parameters[1] = {tr("T"), true};
        parameters[2] = {tr("L (m)"), true};
        break;
    case Alg::VectorMagnitude:
    case Alg::TotalEnergy:
        inputs[0] = {tr("P1"), true};
        inputs[1] = {tr("P2 (optional)"), true};
        inputs[2] = {tr("P3 (optional)"), true};
        break;
    case Alg::SampleInterval:
        // This algorithm takes no input field, and validationFailure accordingly does not ask for
        // one.
        inputs[0].visible = false;
        break;
    case Alg::Noise:
        inputs[0] = {tr("Component"), true};
        inputs[1] = {tr("Relative uncertainty"), true};
        parameters[0] = {tr("Constant (C)"), true};
        break;
    default:
        break;
    }
    for (int i = 0; i < 3; ++i) {
        m_inputLabels[i]->setText(inputs[i].text);
        m_inputLabels[i]->setVisible(inputs[i].visible);
        m_inputs[i]->setVisible(inputs[i].visible);
        if (!parameters[i].text.isEmpty())
            m_parameterLabels[i]->setText(parameters[i].text);
        m_parameterLabels[i]->setVisible(parameters[i].visible);
        m_parameters[i]->setVisible(parameters[i].visible);
    }
    if (algorithm == Alg::DeviationSpan) {
        const double steps[3] = {1.0, 0.5, 100.0};
        const double defaults[3] = {45.0, 10.0, 1000.0};
        for (int i = 0; i < 3; ++i) {
            // Blocked so that three defaults do not set off three updates; the callers refresh
            // names, equation and JSON afterwards.
            const QSignalBlocker block(m_parameters[i]);
            m_parameters[i]->setDecimals(3);
            m_parameters[i]->setSingleStep(steps[i]);
            // Zero counts as not set. Other values stay, so what the user entered survives a
            // change of algorithm and back.
            if (std::abs(m_parameters[i]->value()) < 1e-12)
                m_parameters[i]->setValue(defaults[i]);
        }
    } else if (algorithm == Alg::Noise) {
        const QSignalBlocker block(m_parameters[0]);
        m_parameters[0]->setDecimals(6);
        m_parameters[0]->setSingleStep(0.001);
        m_parameters[0]->setValue(0.025);
    }
}

void CalculateFieldsDialog::updateEquationAndHelp()
{
    const CalculatedFieldDraft d = draft();
    // Only the page in front is refreshed. Changing the tab calls this method again, so the other
    // page catches up when it is shown.
    if (d.mode == CalculatedFieldMode::Basic) {
        m_equation->setHtml(basicFormulaHtml(d));
        return;
    }
    m_description->setText(calculateFieldsAlgorithmDescription(d.algorithm));
    const QString path = equationDiagramPath(d);
    if (path.isEmpty()) {
        // Without a diagram for this draft, an empty document and a size of one pixel clear the
        // one shown before.
        m_diagram->load(QByteArray());
        m_diagram->setFixedSize(1, 1);
        return;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        m_equation->setHtml(currentFormulaHtml(d));
        return;
    }
    m_diagram->load(file.readAll());
    const QSize size = equationDiagramSize(path);
    if (size.isValid())
        m_diagram->setFixedSize(size);
}

void CalculateFieldsDialog::markPreviewStale()
{
    // The curves stay as they were last drawn and only the status says that they are out of date.
    // The JSON is refreshed at once, since it can include the current draft.
    m_status->setText(tr("Preview: parameters changed. Click Preview to refresh."));
    refreshPipelineJsonView();
}

void CalculateFieldsDialog::rebuildExecutedOperationsList()
{
    m_rebuildingList = true;
    m_executed->clear();
    CalculateFieldsSessionState& s = calculateFieldsSessionState();
    // A flag list of another length is replaced by one with every operation checked: three
    // operations with two flags give three checked rows. It also keeps the lookups by index below
    // within bounds.
    if (s.executedChecked.size() != s.executedOperations.size())
        s.executedChecked = QList<bool>(s.executedOperations.size(), true);
    for (int i = 0; i < s.executedOperations.size(); ++i) {
        const QJsonObject& op = s.executedOperations.at(i);
        auto* item = new QListWidgetItem(QStringLiteral("%1. %2").arg(i + 1).arg(calculateFieldsOperationSummary(op)));
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(s.executedChecked.at(i) ? Qt::Checked : Qt::Unchecked);
        item->setData(Qt::UserRole, calculateFieldsOperationCompactJson(op));
        m_executed->addItem(item);
    }
    m_rebuildingList = false;
}

void CalculateFieldsDialog::refreshPipelineJsonView()
{
    const CalculateFieldsSessionState& s = calculateFieldsSessionState();
    // Copy and Save take their text from this view, so it has to be refreshed after each change to
    // the operations, the flags or the draft.
    m_json->setPlainText(
        calculateFieldsPipelineToJson(s.executedOperations, s.executedChecked, m_includeDraft->isChecked(), draft()));
}

void CalculateFieldsDialog::applyPreviewColours()
{
    const bool light = lightPalette(palette());
    const QColor input = light ? kLightInput : kDarkInput;
    const QColor output = light ? kLightOutput : kDarkOutput;
    for (auto [label, colour] : {std::pair{m_inputLegend, input}, std::pair{m_outputLegend, output}}) {
        QPalette p = label->palette();
        // Set for all colour groups, so the legend keeps its colour when the window is not the
        // active one.
        p.setBrush(QPalette::All, QPalette::WindowText, colour);
        label->setPalette(p);
    }
    // There are no graphs before the first preview. updatePreviewPlot adds the input first and the
    // output second, and the loop below depends on that order.
    if (m_plot->graphCount() >= 2) {
        const QColor colours[2] = {input, output};
        for (int i = 0; i < 2; ++i) {
            QPen pen(colours[i], 1.6, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
            m_plot->graph(i)->setPen(pen);
        }
        // Queued until the next turn of the event loop, so several requests in a row end in one
        // repaint.
        m_plot->replot(QCustomPlot::rpQueuedReplot);
    }
}

void CalculateFieldsDialog::copyJson()
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard)
        return;
    clipboard->setText(m_json->toPlainText());
    m_host->showStatusMessage(tr("Calculation JSON copied to clipboard."), 2500);
}

void CalculateFieldsDialog::saveCalculateFieldsJson()
{
    QString folder = m_host->projectFolder();
    if (folder.trimmed().isEmpty())
        folder = QDir::homePath();
    const QString path = ui::filedialogs::getSaveFileNameNative(this, tr("Save Calculation JSON"),
                                                   QDir(folder).filePath(QStringLiteral("calculate-fields.json")),
                                                   tr("JSON Files (*.json);;All Files (*)"));
    // A blank path is taken as a cancelled file dialog and ends without a message.
    if (path.trimmed().isEmpty())
        return;
    platform::SafeFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text)) {
        QMessageBox::warning(this, tr("Calculate Fields"), tr("Failed to open %1 for writing.").arg(path));
        return;
    }
    file.write(m_json->toPlainText().toUtf8());
    if (!file.commit()) {
        QMessageBox::warning(this, tr("Calculate Fields"), tr("Failed to save %1.").arg(path));
        return;
    }
    m_host->showStatusMessage(tr("Saved calculation JSON to %1").arg(QDir::toNativeSeparators(path)), 3000);
}

// Returns the field id and the trimmed name. A name that equals an existing label, whatever its
// case, brings that field's id: with a field "Alt", typing "ALT" gives Alt's id and the name
// "ALT". A new name gets a key made from it. An empty name leaves both empty, and callers test the
// name.
QPair<QString, QString> CalculateFieldsDialog::resolveOutputField() const
{
    const QString name =
        (m_operationTabs->currentIndex() == 1 ? m_advancedOutput->text() : m_basicOutput->text()).trimmed();
    const auto it = m_fieldIdByLabel.constFind(name.toLower());
    if (it != m_fieldIdByLabel.constEnd())
        return {it.value(), name};
    return {name.isEmpty() ? QString() : attributeFieldKey(name), name};
}

QList<int> CalculateFieldsDialog::selectedLineIndices() const
{
    QList<int> indices;
    for (const QString& id : m_lines->selectedLineIds()) {
        const int index = m_lineIndexByKey.value(id.trimmed(), -1);
        if (index >= 0)
            indices.append(index);
    }
    return indices;
}

// Tries the widget's current line first, then the first selected line that has stations, then any
// line of the project that has some. The result is -1 when none has.
int CalculateFieldsDialog::choosePreviewLine(const core::ProjectDataset& dataset) const
{
    // Indices were collected when the window opened and the project may have changed since, so
    // they are tested against the dataset at hand.
    const auto usable = [&dataset](int index) {
        return index >= 0 && index < dataset.lines.size() && !dataset.lines.at(index).stations.isEmpty();
    };
    const QString current = m_lines->currentSelectedLineId();
    if (!current.isEmpty()) {
        for (const ui::LineSelectionEntry& entry : m_lines->selectedLines()) {
            if (entry.id == current && usable(entry.index))
                return entry.index;
        }
    }
    for (int index : selectedLineIndices()) {
        if (usable(index))
            return index;
    }
    for (int i = 0; i < dataset.lines.size(); ++i) {
        if (usable(i))
            return i;
    }
    return -1;
}

void CalculateFieldsDialog::previewCalculateFieldsOperation()
{
    updateEquationAndHelp();
    const QPair<QString, QString> output = resolveOutputField();
    if (output.second.isEmpty()) {
        m_status->setText(tr("Preview: choose or type an output field."));
        return;
    }
    // Held until the method ends: the line passed to the computation is a reference into this
    // dataset, which has to stay alive even if the host replaces it.
    const std::shared_ptr<const core::ProjectDataset> dataset = m_host->projectDataset();
    const int index = dataset ? choosePreviewLine(*dataset) : -1;
    if (index < 0) {
        m_status->setText(tr("Preview: no line with loaded stations is available."));
        return;
    }
    const CalculatedFieldDraft d = draft();
    CalculatedFieldPreviewRequest request;
    request.outputId = output.first;
    request.outputName = output.second;
    request.rawOutputText = d.mode == CalculatedFieldMode::Advanced ? d.advancedOutput : d.basicOutput;
    request.lineName = m_host->lineDisplayName(index);
    request.inputPickerText = d.mode == CalculatedFieldMode::Advanced ? m_inputs[0]->currentText() : m_fieldA->currentText();
    request.algorithmPickerText = m_algorithm->currentText();
    request.samples = m_samples->value();
    const CalculatedFieldPreview preview = computeCalculatedFieldPreview(dataset->lines.at(index), d, request);
    // With nothing to draw, the earlier curves stay and only the status text changes.
    if (preview.draw)
        updatePreviewPlot(preview.input, preview.output, preview.inputName, preview.outputName, request.lineName,
                          preview.vector);
    m_status->setText(preview.status);
}

void CalculateFieldsDialog::updatePreviewPlot(const QList<double>& input, const QList<double>& output,
                                              const QString& inputName, const QString& outputName,
                                              const QString& lineName, bool vector)
{
    const QString line = lineName.trimmed();
    m_inputLegend->setText(tr("Source: %1%2")
                               .arg(inputName.isEmpty() ? tr("Input") : inputName,
                                    line.isEmpty() ? QString() : tr(" | Line: %1").arg(line)));
    m_outputLegend->setText(tr("Output: %1").arg(outputName.isEmpty() ? tr("Calculated") : outputName));
    m_plot->clearGraphs();
    QCPGraph* in = m_plot->addGraph(m_plot->xAxis, m_plot->yAxis);
    QCPGraph* out = m_plot->addGraph(m_plot->xAxis, m_plot->yAxis2);
    const auto fill = [](QCPGraph* graph, const QList<double>& values) {
        QVector<QCPGraphData> data;
        data.reserve(values.size());
        // The sample index is the x value. A run of non-finite values adds a single NaN point, at
        // which the curve breaks: 1, NaN, NaN, 4 gives points at 0, 1 and 3, the middle one NaN.
        // Non-finite values at the start add nothing.
        for (int i = 0; i < values.size(); ++i) {
            if (std::isfinite(values.at(i)))
                data.append(QCPGraphData(i, values.at(i)));
            else if (!data.isEmpty() && !std::isnan(data.last().value))
                data.append(QCPGraphData(i, std::numeric_limits<double>::quiet_NaN()));  // a gap
        }
        // The flag says that the keys are already in rising order, which they are here, and spares
        // a sort.
        graph->data()->set(data, true);
        return std::any_of(values.begin(), values.end(), [](double v) { return std::isfinite(v); });
    };
    const bool hasIn = fill(in, input);
    const bool hasOut = fill(out, output);
    // Kept for the hover tip, which looks values up by sample index; replacing them together with
    // the curves keeps the tip and the plot in step.
    m_previewInput = input;
    m_previewOutput = output;
    m_previewVector = vector;
    // clearGraphs threw the old pens away with the graphs, so the new ones are coloured here.
    applyPreviewColours();
    m_plot->xAxis->setLabel(tr("Sample"));
    m_plot->yAxis->setLabel(tr("Source"));
    m_plot->yAxis2->setLabel(tr("Output"));
    m_plot->yAxis2->setVisible(true);
    m_plot->yAxis2->setTicks(true);
    m_plot->yAxis2->setTickLabels(true);
    // Indices end at size - 1, so 500 samples give 0 to 499. The upper end is at least 1, or a
    // single sample would leave the axis without width.
    if (hasIn || hasOut)
        m_plot->xAxis->setRange(0, std::max<double>(1, std::max(input.size(), output.size()) - 1));
    // The left axis has to come first: its range is linked to the right one and is copied there on
    // each change, so the other order would overwrite the output's range.
    for (auto [graph, has, axis] : {std::tuple{in, hasIn, m_plot->yAxis}, std::tuple{out, hasOut, m_plot->yAxis2}}) {
        if (!has) {
            axis->setRange(-1, 1);
            continue;
        }
        bool found = false;
        // Only points within the visible x range count, which is why the x axis is set beforehand.
        const QCPRange range = graph->getValueRange(found, QCP::sdBoth, m_plot->xAxis->range());
        // A flat curve has no height, so it gets one unit on each side: a constant 5 is shown from
        // 4 to 6.
        if (!found)
            axis->setRange(-1, 1);
        else if (range.size() == 0)
            axis->setRange(range.lower - 1, range.upper + 1);
        else
            axis->setRange(range);
    }
    m_plot->replot(QCustomPlot::rpQueuedReplot);
}

// Turns an axis position into a sample index, or -1 when there is no such sample. It rounds to the
// nearest sample, so 2.4 gives 2, while -0.6 becomes -1 and is refused. The shorter list sets the
// limit, since the caller reads both. The range is tested on the double, before the cast to int.
int CalculateFieldsDialog::previewHoverIndex(double x, int inputSize, int outputSize)
{
    const double rounded = std::round(x);
    if (!std::isfinite(rounded) || rounded < 0 || rounded >= std::min(inputSize, outputSize))
        return -1;
    return int(rounded);
}

void CalculateFieldsDialog::showPreviewHoverTip(QMouseEvent* event)
{
    if (!event || m_previewInput.isEmpty() || m_previewOutput.isEmpty()) {
        QToolTip::hideText();
        return;
    }
    const int i = previewHoverIndex(m_plot->xAxis->pixelToCoord(event->position().x()), int(m_previewInput.size()),
                                    int(m_previewOutput.size()));
    if (i < 0) {
        QToolTip::hideText();
        return;
    }
    const QLocale locale;
    const auto text = [&locale](double v) {
        return std::isfinite(v) ? locale.toString(v, 'g', 8) : tr("N/A");
    };
    const QString source = m_previewVector ? tr("Vector") : text(m_previewInput.at(i));
    QToolTip::showText(event->globalPosition().toPoint(),
                       tr("Source: %1\nOutput: %2").arg(source, text(m_previewOutput.at(i))), m_plot);
}

// Returns the message of the first check that fails, or an empty string when the run may start.
// The order of the checks decides which message appears when several things are missing. Each one
// tests the page in use, so an incomplete entry on the other page does not stop a run.
QString CalculateFieldsDialog::validationFailure(const QPair<QString, QString>& output) const
{
    const CalculatedFieldDraft d = draft();
    const bool basic = d.mode == CalculatedFieldMode::Basic;
    // Relies on Add to Divide standing together in the enum; an operator placed between them would
    // count as arithmetic.
    const bool arithmetic = d.op >= Op::Add && d.op <= Op::Divide;
    if (!m_lines->hasSelection())
        return tr("Select at least one line.");
    if (output.second.isEmpty())
        return tr("Choose or type an output field.");
    if (basic && d.fieldAId.trimmed().isEmpty())
        return tr("Select Field A.");
    if (!basic && d.algorithm != Alg::SampleInterval && d.inputAId.trimmed().isEmpty())
        return tr("Select an input field for the advanced algorithm.");
    if (!basic && d.algorithm == Alg::Noise && d.inputBId.trimmed().isEmpty())
        return tr("Select a relative uncertainty field for Noise.");
    if (basic && d.op == Op::PreferAElseB && d.fieldBId.trimmed().isEmpty())
        return tr("Select Field B for the fallback operation.");
    if (basic && arithmetic && d.rhsKind == CalculatedFieldRhsKind::Constant
        && !parseCalculatedFieldConstant(d.constantText))
        return tr("Constant must be a finite number.");
    if (basic && arithmetic && d.rhsKind == CalculatedFieldRhsKind::Field && d.fieldBId.trimmed().isEmpty())
        return tr("Select Field B or switch to Constant.");
    return {};
}

void CalculateFieldsDialog::runBesideEventLoop(qint64 stations, const std::function<void()>& job,
                                               const std::function<void()>& turn)
{
    // A helper takes the job as it starts; when none has within kClaimWaitMs (a host without
    // threads), the GUI thread does it itself.
    constexpr qint64 kClaimWaitMs = 30;
    std::atomic<bool> claimed{false};
    const auto claim = [&] {
        // exchange returns the old value, so the first thread to arrive sees false and does the
        // job. The others see true and pass on, and the job runs once.
        if (!claimed.exchange(true))
            job();
    };
    // The lambdas capture locals by reference, so the call must not return before its parts have
    // finished.
    m_host->runInParts(
        stations,
        [&](int part) {
            // Part 0 is the GUI thread. It turns the event loop once and then waits in steps of 1
            // ms for a helper to take the job. After at most 30 ms it goes on to claim, which does
            // nothing when a helper was quicker.
            if (part == 0) {
                QElapsedTimer waited;
                waited.start();
                turn();
                while (!claimed.load() && waited.elapsed() < kClaimWaitMs)
                    QThread::msleep(1);
            }
            claim();
        },
        turn);
}

void CalculateFieldsDialog::information(const QString& text)
{
    QMessageBox::information(m_host->hostWindow(), tr("Calculate Fields"), text, QMessageBox::Ok);
}

void CalculateFieldsDialog::setRunning(bool running)
{
    // reject() and a repeated Calculate both look at this flag, so it has to be up before the run
    // first turns the event loop.
    m_running = running;
    m_previewButton->setEnabled(!running);
    m_calculate->setEnabled(!running);
}

void CalculateFieldsDialog::reject()
{
    // Closing during a run cancels it; the window goes once the run has unwound.
    if (m_running) {
        // The request is noted in two ways: the flag is read by the loading and computing steps
        // themselves, and cancelling the dialog also takes it off the screen when one is up.
        // finishRun sees the last flag and closes the window.
        m_cancelRequested = true;
        m_closeAfterRun = true;
        if (m_progress)
            m_progress->cancel();
        return;
    }
    QDialog::reject();
}

// One Calculate run's shared state: the lines, the project generation it started on and the
// stage being timed.
struct CalculateFieldsDialog::CalculationRun {
    QList<int> lines;
    int total = 0;
    int generation = 0;
    // Given to runInParts as the size of the work; it stays zero until copyRunProject has added up
    // the stations of the selected lines.
    qint64 stationTotal = 0;
    // Becomes null when the dialog is destroyed. That can happen in any turn of the event loop, so
    // after one the members may be used only while this is set.
    QPointer<CalculateFieldsDialog> alive;
    // Stage timings go to the perf log: the run's cost beside the computation is bounded.
    std::optional<perf::ScopedTimer> stage;

    void startStage(const char* name)
    {
        // Destroying the old timer ends its stage, so stages follow one another and do not
        // overlap.
        stage.reset();
        stage.emplace(QLatin1String(name), QStringLiteral("lines=%1").arg(total));
    }
};

void CalculateFieldsDialog::applyCalculateFieldsOperations()
{
    // The run turns the event loop, so this method can be reached again before it has returned.
    if (m_running)
        return;
    const QPair<QString, QString> output = resolveOutputField();
    if (const QString failure = validationFailure(output); !failure.isEmpty()) {
        QMessageBox::warning(this, tr("Calculate Fields"), failure);
        return;
    }
    const CalculatedFieldDraft d = draft();
    // Remembered before the run starts, so the choices are there for the next window even when
    // this run is cancelled or changes nothing.
    rememberDraft(d);
    CalculateFieldsOperation operation;
    if (!runOperation(d, output.second, &operation))
        return;

    CalculationRun run;
    run.lines = selectedLineIndices();
    if (run.lines.isEmpty()) {
        information(tr("No lines were selected."));
        return;
    }
    run.total = int(run.lines.size());
    run.alive = this;
    setRunning(true);
    m_cancelRequested = false;
    // Read before the event loop first turns. copyRunProject compares the host's value with it,
    // and installRunLines passes it on, so results are not applied to another project.
    run.generation = m_host->projectGeneration();
    // When this step or the copy returns false, the run has already been closed with a message or
    // the window is gone, so there is nothing left to undo here.
    if (!loadRunLines(run))
        return;
    core::ProjectDataset copy;
    if (!copyRunProject(run, copy))
        return;
    // Whatever the run leaves unused (a cancelled copy, lines nobody else holds) is freed off the
    // GUI thread.
    const auto releaseCopy = [&copy] { core::releaseOnDataWorker(std::move(copy)); };

    QProgressDialog progress(tr("Calculating line 0 of %1...").arg(run.total), tr("Cancel"), 0, run.total,
                             m_host->hostWindow());
    showRunProgress(run, progress);
    CalculateFieldsStats stats;
    bool cancelled = false;
    if (!computeRunLines(run, copy, operation, progress, stats, cancelled)) {
        releaseCopy();
        return;
    }
    // A cancelled run and one that changed nothing end the same way: the copy is discarded and the
    // host's project stays as it was. The progress dialog is closed before the message appears.
    if (cancelled || stats.modified == 0) {
        releaseCopy();
        closeRunProgress(run, progress);
        finishRun(run);
        information(cancelled ? tr("Calculation cancelled.") : unchangedText(stats));
        return;
    }

    const bool installed = installRunLines(run, copy, progress);
    // Released before the result is looked at, so the copy is handed over on each of the paths
    // that follow, including the one where the window has gone.
    releaseCopy();
    if (!run.alive)
        return;
    if (!installed) {
        closeRunProgress(run, progress);
        finishRun(run);
        information(tr("The project changed during the calculation; nothing was applied."));
        return;
    }
    if (!refreshAfterRun(run, d, progress))
        return;
    const QString text = appliedText(stats);
    closeRunProgress(run, progress);
    finishRun(run);
    information(text);
}

void CalculateFieldsDialog::rememberDraft(const CalculatedFieldDraft& d)
{
    CalculateFieldsSessionState& s = calculateFieldsSessionState();
    s.lastFieldA = d.fieldAId;
    s.lastFieldB = d.fieldBId;
    s.lastInputA = d.inputAId;
    s.lastInputB = d.inputBId;
    s.lastInputC = d.inputCId;
    // Operator, tab and algorithm are stored as positions, because restoreSession sets them back
    // by index, while fields are stored by id.
    s.lastOperator = m_operator->currentIndex();
    s.lastRhsIsConstant = m_rhsKind->currentIndex() == 1;
    s.lastConstantText = d.constantText.trimmed();
    s.lastTabIndex = m_operationTabs->currentIndex();
    s.lastAlgorithm = m_algorithm->currentIndex();
}

bool CalculateFieldsDialog::runOperation(const CalculatedFieldDraft& d, const QString& targetField,
                                         CalculateFieldsOperation* operation)
{
    // The run uses the one reader of saved operations, so the window and the command line
    // compute alike.
    QJsonObject json = calculateFieldsOperationToJson(d);
    // The resolved name replaces whatever the draft's JSON held, so the operation writes to the
    // trimmed name that was validated.
    json.insert(QStringLiteral("target_field"), targetField);
    // The lines are passed to the computation as indices, separately from the operation, so the
    // ids are taken out before parsing.
    json.remove(QStringLiteral("line_ids"));
    QString error;
    if (!parseCalculateFieldsOperation(json, operation, &error)) {
        QMessageBox::warning(this, tr("Calculate Fields"), error);
        return false;
    }
    return true;
}

void CalculateFieldsDialog::finishRun(CalculationRun& run)
{
    run.stage.reset();
    m_host->clearTaskbarProgress();
    if (!run.alive)
        return;
    setRunning(false);
    // reject() put the closing off while the run was active. The base class is called directly,
    // since there is no longer anything to cancel.
    if (m_closeAfterRun)
        QDialog::reject();
}

bool CalculateFieldsDialog::loadRunLines(CalculationRun& run)
{
    // Every selected line in memory before the copy is taken.
    run.startStage("calculateFields.loadLines");
    QProgressDialog loading(tr("Preparing selected lines..."), tr("Cancel"), 0, run.total, m_host->hostWindow());
    loading.setWindowModality(Qt::WindowModal);
    // Shows the dialog at once; QProgressDialog otherwise waits to see whether the work takes
    // long.
    loading.setMinimumDuration(0);
    loading.setValue(0);
    // Lets reject() cancel the loading when the window is closed meanwhile. The dialog is a local,
    // so the pointer is cleared again before this method ends.
    m_progress = &loading;
    m_host->setTaskbarProgress(0, run.total);
    QString error;
    const bool loaded = m_host->loadLines(
        run.lines,
        [&](int done, int count) {
            loading.setMaximum(count);
            loading.setValue(done);
            m_host->setTaskbarProgress(done, count);
            // False asks the host to stop. The dialog's Cancel button and the closing of the
            // window both arrive here.
            return !loading.wasCanceled() && !m_cancelRequested;
        },
        &error);
    // Read before close(), because QProgressDialog takes being closed as a cancel and wasCanceled
    // could then be true without the user's doing.
    const bool cancelled = loading.wasCanceled() || m_cancelRequested;
    m_progress = nullptr;
    loading.close();
    if (!run.alive)
        return false;
    if (!loaded) {
        finishRun(run);
        information(cancelled ? tr("Calculation cancelled.") : error);
        return false;
    }
    return true;
}

bool CalculateFieldsDialog::copyRunProject(CalculationRun& run, core::ProjectDataset& copy)
{
    // Fetched only now, after the lines were loaded, so the copy includes them. The generation is
    // compared because loading turned the event loop and another project may have been opened.
    std::shared_ptr<const core::ProjectDataset> snapshot = m_host->projectDataset();
    if (!snapshot || m_host->projectGeneration() != run.generation) {
        finishRun(run);
        information(tr("The project changed during the calculation; nothing was applied."));
        return false;
    }
    run.startStage("calculateFields.copy");
    // The line list is a QList, so the assignment shares it with the snapshot until it is
    // detached.
    copy = *snapshot;
    snapshot.reset();
    // The parts below write their own lines only; the line list is detached here, once.
    copy.lines.detach();
    // Selected indices outside the copy are passed over, as computeLine does later; the sum only
    // measures the work.
    for (const int index : run.lines) {
        if (index >= 0 && index < copy.lines.size())
            run.stationTotal += copy.lines.at(index).stations.size();
    }
    return true;
}

void CalculateFieldsDialog::showRunProgress(CalculationRun& run, QProgressDialog& progress)
{
    progress.setWindowModality(Qt::WindowModal);
    progress.setMinimumDuration(0);
    // By default a progress dialog resets and hides on reaching its maximum. This one is used on
    // for the install and refresh steps, so both habits are switched off.
    progress.setAutoClose(false);
    progress.setAutoReset(false);
    progress.setValue(0);
    m_progress = &progress;
    m_host->setTaskbarProgress(0, run.total);
}

bool CalculateFieldsDialog::computeRunLines(CalculationRun& run, core::ProjectDataset& copy,
                                            const CalculateFieldsOperation& operation, QProgressDialog& progress,
                                            CalculateFieldsStats& stats, bool& cancelled)
{
    run.startStage("calculateFields.compute");
    // Lines are computed side by side, each with counts of its own that are summed in line order,
    // so the totals and the first issue are those of one pass over the lines in turn. The GUI
    // thread turns the event loop at most kPumpMs apart.
    constexpr qint64 kPumpMs = 15;
    const QList<int>& lines = run.lines;
    const int total = run.total;
    // One slot per selected line, allocated before the threads start. Each thread writes only to
    // the slots of lines it has claimed, so the counts need no lock.
    std::vector<CalculateFieldsStats> lineStats(static_cast<std::size_t>(total));
    std::atomic<int> nextLine{0};
    std::atomic<int> linesDone{0};
    std::atomic<bool> stop{false};
    // The named line and the timer below are used on the GUI thread alone; the atomics above are
    // what the threads share.
    int namedLine = -1;
    QElapsedTimer sincePump;
    FieldReferenceMap map;
    const auto computeLine = [&](int i) {
        const int index = lines.at(i);
        // Such a line still counts as done for the progress display, but its counts stay at zero.
        if (index < 0 || index >= copy.lines.size() || copy.lines.at(index).stations.isEmpty())
            return;
        CalculateFieldsStats& lineStat = lineStats[std::size_t(i)];
        if (operation.advanced)
            applyAdvancedOperation(copy, operation, {index}, map, lineStat);
        else
            applyBasicOperation(copy, operation, {index}, map, lineStat);
    };
    // On the GUI thread: progress naming line `current`, one turn of the event loop; false once the
    // run is to stop.
    const auto pump = [&](int current) {
        // Restarted on entry, so the time to the next turn is measured from the start of this one.
        sincePump.start();
        const int done = linesDone.load(std::memory_order_relaxed);
        // The label changes only when another line comes up. While the field map is built, -1 is
        // passed and the text stays as it is.
        if (current != namedLine && current >= 0 && current < total) {
            namedLine = current;
            const QString name = m_host->lineDisplayName(lines.at(current));
            progress.setLabelText(tr("Calculating line %1 of %2: %3")
                                      .arg(current + 1)
                                      .arg(total)
                                      .arg(name.trimmed().isEmpty() ? tr("Line %1").arg(current + 1) : name));
        }
        m_host->setTaskbarProgress(done, total);
        progress.setValue(done);
        processEventsFor(10);
        // The window is tested first: when it is gone, the condition ends there and
        // m_cancelRequested, a member of the dialog, is not read.
        if (!run.alive || progress.wasCanceled() || m_cancelRequested) {
            cancelled = true;
            stop.store(true);
            return false;
        }
        return true;
    };
    // Every line needs the field map, a walk over the whole project.
    runBesideEventLoop(run.stationTotal, [&] { map = buildFieldReferenceMap(copy); }, [&] { pump(-1); });
    // The GUI thread computes lines too, between those turns, when fewer than two helpers have
    // started kHelperWaitMs into the pass: beside more its share is small, and a line slowed by
    // their page faults would hold up its event loop.
    constexpr qint64 kHelperWaitMs = 30;
    std::atomic<int> helpers{0};
    // The counter runs past the end as threads find no work left, so it is capped: with 10 lines
    // and a counter of 13 the result is 9. Before the first claim it is -1, which names no line.
    const auto lastStarted = [&] { return std::min(nextLine.load(), total) - 1; };
    // A cancel while the field map was being built skips the whole pass.
    if (!stop.load())
        m_host->runInParts(
            run.stationTotal,
            [&](int part) {
                QElapsedTimer started;
                started.start();
                if (part != 0)
                    helpers.fetch_add(1);
                for (;;) {
                    if (stop.load(std::memory_order_relaxed))
                        return;
                    int i = 0;
                    if (part == 0) {
                        const bool timeDue = !sincePump.isValid() || sincePump.elapsed() >= kPumpMs;
                        // For the first 30 ms, and later as long as two helpers are at work, part
                        // 0 only turns the event loop and sleeps in between. It returns when all
                        // lines are claimed, even if helpers are still computing theirs.
                        if (helpers.load() >= 2 || started.elapsed() < kHelperWaitMs) {
                            if (nextLine.load() >= total || (timeDue && !pump(lastStarted())))
                                return;
                            if (!timeDue)
                                QThread::msleep(1);
                            continue;
                        }
                        // fetch_add gives each index to one thread only, so no line is computed
                        // twice.
                        i = nextLine.fetch_add(1);
                        // A turn is also made when no line has been named yet, so the first name
                        // appears without waiting for the interval. If that turn stops the run,
                        // the claimed line stays uncomputed, which does not matter because the
                        // copy is then discarded.
                        if (i >= total || ((timeDue || namedLine < 0) && !pump(i)))
                            return;
                    } else {
                        i = nextLine.fetch_add(1);
                        if (i >= total)
                            return;
                    }
                    computeLine(i);
                    // The count feeds only the progress display, so relaxed ordering is enough.
                    linesDone.fetch_add(1, std::memory_order_relaxed);
                }
            },
            [&] {
                if (!stop.load())
                    pump(lastStarted());
            });
    // Only a vanished window counts as failure here. A cancel returns true and is told through the
    // cancelled argument, so the caller can still show its message.
    if (!run.alive)
        return false;
    for (const CalculateFieldsStats& part : lineStats) {
        stats.modified += part.modified;
        stats.skipped += part.skipped;
        if (stats.firstIssue.isEmpty())
            stats.firstIssue = part.firstIssue;
    }
    return true;
}

void CalculateFieldsDialog::closeRunProgress(CalculationRun& run, QProgressDialog& progress)
{
    run.stage.reset();
    progress.setValue(run.total);
    m_host->setTaskbarProgress(run.total, run.total);
    progress.hide();
    progress.close();
    m_progress = nullptr;
    // Gives the screen a chance to catch up before a message box opens. User input is held back,
    // so no click can start something in between.
    processEventsFor(50, QEventLoop::ExcludeUserInputEvents);
}

void CalculateFieldsDialog::showRunStep(QProgressDialog& progress, int value, int maximum, const QString& label)
{
    // The range goes first: the dialog counted lines until now and counts steps from here, and a
    // value outside the old range would not be taken.
    progress.setRange(0, maximum);
    progress.setLabelText(label);
    progress.setValue(value);
    m_host->setTaskbarProgress(value, maximum);
    processEventsFor(50, QEventLoop::ExcludeUserInputEvents);
}

bool CalculateFieldsDialog::installRunLines(CalculationRun& run, const core::ProjectDataset& copy,
                                            QProgressDialog& progress)
{
    // Removes the Cancel button, since the results are now going into the host's project.
    progress.setCancelButton(nullptr);
    run.startStage("calculateFields.install");
    const bool installed = m_host->installCalculatedLines(
        run.generation, copy, run.lines,
        [&](int value, int maximum, const QString& label) { showRunStep(progress, value, maximum, label); });
    // run is a local of the caller, so it may be used here even if the dialog was destroyed while
    // the steps were being shown. The caller tests for that before it touches a member.
    run.stage.reset();
    return installed;
}

bool CalculateFieldsDialog::refreshAfterRun(CalculationRun& run, const CalculatedFieldDraft& d,
                                            QProgressDialog& progress)
{
    run.startStage("calculateFields.refresh");
    showRunStep(progress, 7, 9, tr("Refreshing field lists..."));
    if (std::shared_ptr<const core::ProjectDataset> current = m_host->projectDataset()) {
        // Collected in a local because the event loop turns while the job runs. m_fields is
        // replaced only after the window was found to be still there.
        QList<QPair<QString, QString>> fields;
        runBesideEventLoop(run.stationTotal, [&] { fields = calculateFieldsInputFields(*current); },
                           [] { processEventsFor(10, QEventLoop::ExcludeUserInputEvents); });
        if (!run.alive)
            return false;
        m_fields = std::move(fields);
    }
    // This also rebuilds the lookup of existing labels, so it comes before the default names,
    // which have to avoid or match the fields that exist now.
    refreshFieldPickers();
    showRunStep(progress, 8, 9, tr("Updating preview..."));
    updateDefaultOutputNames();
    previewCalculateFieldsOperation();
    showRunStep(progress, 9, 9, tr("Finalising..."));
    m_host->setCalculatedFieldsInMemory();
    // Recorded at the very end and nowhere else, so cancelled runs and runs without effect do not
    // enter the list of executed operations.
    recordAppliedOperation(d);
    run.stage.reset();
    return true;
}

QString CalculateFieldsDialog::unchangedText(const CalculateFieldsStats& stats)
{
    QString text = tr("No station values were updated.");
    if (!stats.firstIssue.isEmpty())
        text += tr("\n\nFirst issue: %1").arg(stats.firstIssue);
    return text;
}

QString CalculateFieldsDialog::appliedText(const CalculateFieldsStats& stats)
{
    QString text = tr("Updated %1 station value(s).\nSkipped %2 station(s).").arg(stats.modified).arg(stats.skipped);
    text += tr("\n\nChanges are session-only until explicitly exported/saved.");
    // Shown after a successful run too, because some stations can be updated while others are
    // skipped.
    if (!stats.firstIssue.isEmpty())
        text += tr("\n\nFirst skipped reason: %1").arg(stats.firstIssue);
    return text;
}

void CalculateFieldsDialog::recordAppliedOperation(const CalculatedFieldDraft& draft)
{
    // Made from the draft taken when the run started, so edits made in the window since then are
    // not recorded. The line ids are not taken out here, as they are for the parser in
    // runOperation.
    const QJsonObject json = calculateFieldsOperationToJson(draft);
    CalculateFieldsSessionState& s = calculateFieldsSessionState();
    // Operation and flag are appended together. If their counts differed, the rebuild below would
    // check every row again and lose the user's choices.
    s.executedOperations.append(json);
    s.executedChecked.append(true);
    rebuildExecutedOperationsList();
    refreshPipelineJsonView();
    m_host->appendProjectHistory(QStringLiteral("Calculate Fields"),
                                 QStringLiteral("Session-only until exported/saved; %1")
                                     .arg(calculateFieldsOperationCompactJson(json)));
}
