#include "views/profile/widgets/DecayAnalysisDialog.h"

#include "settings/AppSettings.h"
#include "ui/common/widgets/FloatInputWidget.h"
#include "views/ProfileComponents.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <cmath>

namespace ui {
namespace {

constexpr double kDefaultMinTime = 0.4;
constexpr double kDefaultMaxTime = 8.0;
constexpr double kDefaultMinAbs = 0.001;
constexpr double kDefaultFractionPercent = 60.0;
const QString kDefaultLabel = QStringLiteral("DecayNegStrongFlag");

void stage(const QString& key, const QVariant& value)
{
    settings::AppSettings::instance().io().setValue(settings::Scope::Project,
                                                    QStringLiteral("decayAnalysis/") + key, value);
}

// The shortest text that reads back as the same number, in the C locale.
void showNumber(FloatInputWidget* field, double value)
{
    const QSignalBlocker blocker(field->lineEdit());
    field->lineEdit()->setText(QLocale::c().toString(value, 'g', QLocale::FloatingPointShortest));
}

QWidget* rowWidget(QWidget* parent, int spacing)
{
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return row;
}

}  // namespace

FloatInputWidget* createDecayAnalysisNumberField(QWidget* parent, double minimum, double maximum, int decimals,
                                                 const QString& placeholder, const QString& inputToolTip,
                                                 const QString& unitText, const QString& unitToolTip)
{
    auto* field = new FloatInputWidget(parent);
    field->setRange(minimum, maximum);
    field->setDecimals(decimals);
    field->setScientificNotationAllowed(true);
    field->setPlaceholderText(placeholder);
    field->setInputToolTip(inputToolTip);
    field->setLabelText(unitText);
    field->setLabelToolTip(unitToolTip);
    // One width for every unit keeps the number fields aligned.
    field->label()->setMinimumWidth(field->fontMetrics().horizontalAdvance(QStringLiteral("amp")));
    return field;
}

DecayAnalysisDialog::DecayAnalysisDialog(const QList<DecayAnalysisComponentRow>& components, QWidget* parent,
                                         int mode, const QString& projectFolder)
    : QDialog(parent)
    , m_components(components)
    , m_mode(mode == Run ? Run : Preview)
    , m_projectFolder(projectFolder)
{
    const bool run = m_mode == Run;
    setWindowTitle(tr("Decay Analysis"));
    setWindowModality(Qt::NonModal);
    setModal(false);
    resize(760, 520);

    auto* layout = new QVBoxLayout(this);
    auto* intro = new QLabel(tr("Scan TEM decay channels to find stations with strong negative responses while "
                                "filtering out weak late-time noise."),
                             this);
    intro->setWordWrap(true);
    layout->addWidget(intro);
    auto* overview = new QLabel(tr("Overview: choose a time window and strength thresholds, then run the scan to "
                                   "flag strong persistent negative decay responses across selected components."),
                                this);
    overview->setWordWrap(true);
    layout->addWidget(overview);

    m_tree = new QTreeWidget(this);
    m_tree->setColumnCount(4);
    m_tree->setHeaderLabels({tr("Component"), tr("Lines"), tr("Stations"), tr("Series")});
    m_tree->setRootIsDecorated(false);
    m_tree->setUniformRowHeights(true);
    m_tree->header()->setStretchLastSection(false);
    m_tree->setToolTip(tr("Select one or more TEM components to include in the decay scan preview and run."));
    layout->addWidget(m_tree);

    auto* form = new QFormLayout;
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    const QString timeUnitTip = tr("Gate time units.");

    QWidget* fromRow = rowWidget(this, 6);
    m_minTime = createDecayAnalysisNumberField(
        fromRow, 0.0, 1e9, 17, QStringLiteral("0.4"),
        tr("First gate time to include. Scientific notation is accepted, for example 1e-3."), tr("ms"), timeUnitTip);
    fromRow->layout()->addWidget(m_minTime);
    form->addRow(tr("Scan from"), fromRow);

    QWidget* toRow = rowWidget(this, 8);
    m_useMaxTime = new QCheckBox(tr("Limit end time"), toRow);
    m_useMaxTime->setToolTip(tr("Enable to stop scanning after a selected end time and ignore later gates."));
    m_maxTime = createDecayAnalysisNumberField(
        toRow, 0.0, 1e9, 17, QStringLiteral("8.0"),
        tr("Last gate time to include when end-time limiting is enabled. Scientific notation is accepted."),
        tr("ms"), timeUnitTip);
    m_maxTime->setEnabled(false);
    toRow->layout()->addWidget(m_useMaxTime);
    static_cast<QHBoxLayout*>(toRow->layout())->addWidget(m_maxTime, 1);
    form->addRow(tr("Scan to"), toRow);

    QWidget* ampRow = rowWidget(this, 6);
    m_minAbs = createDecayAnalysisNumberField(
        ampRow, 0.0, 1e9, 17, QStringLiteral("0.001"),
        tr("Smallest negative amplitude that counts as strong. Scientific notation is accepted."), tr("amp"),
        tr("Amplitude units used by the selected data."));
    ampRow->layout()->addWidget(m_minAbs);
    form->addRow(tr("Minimum |amplitude|"), ampRow);

    m_minRun = new QSpinBox(this);
    m_minRun->setRange(1, 500);
    m_minRun->setValue(2);
    m_minRun->setToolTip(tr("Minimum longest run of consecutive strong-negative gates required to pass."));
    form->addRow(tr("Min consecutive negative gates"), m_minRun);

    m_minStrong = new QSpinBox(this);
    m_minStrong->setRange(1, 500);
    m_minStrong->setValue(3);
    m_minStrong->setToolTip(tr("Minimum total count of strong-negative gates required to pass."));
    form->addRow(tr("Min strong negative gates"), m_minStrong);

    QWidget* fractionRow = rowWidget(this, 6);
    m_minFraction = createDecayAnalysisNumberField(
        fractionRow, 0.0, 100.0, 4, QStringLiteral("60"),
        tr("Minimum percentage of gates in the window that must be strong-negative to pass."), tr("%"),
        tr("Percentage of gates in the time window."));
    fractionRow->layout()->addWidget(m_minFraction);
    form->addRow(tr("Min negative gate fraction"), fractionRow);

    m_label = new QLineEdit(kDefaultLabel, this);
    m_label->setObjectName(QStringLiteral("analysisLabel"));
    m_label->setPlaceholderText(tr("e.g. DecayNegStrongFlag"));
    m_label->setToolTip(tr("Label for analysis shading in layout legends, and the temporary aux field name when "
                           "aux output is enabled."));
    form->addRow(tr("Label / aux channel name"), m_label);

    if (run)
        addRunOutputRows(form);
    layout->addLayout(form);

    auto* note = new QLabel(run ? tr("Live parameter changes still update the profile. A data-driven example preview "
                                     "has been parked for now because it needs real component sample plumbing.")
                                : tr("Live parameter changes update profile analysis highlighting."),
                            this);
    note->setWordWrap(true);
    layout->addWidget(note);
    m_status = new QLabel(this);
    m_status->setWordWrap(true);
    layout->addWidget(m_status);

    auto* buttons = new QDialogButtonBox(this);
    if (run) {
        m_calculate = buttons->addButton(tr("Calculate"), QDialogButtonBox::ActionRole);
        m_calculate->setEnabled(false);
    }
    buttons->addButton(QDialogButtonBox::Close);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);

    connectFields(run);

    populateComponentTree();
    loadSettings();
    updateValidation();
}

// The aux channel and CSV outputs of a run.
void DecayAnalysisDialog::addRunOutputRows(QFormLayout* form)
{
    m_writeAux = new QCheckBox(tr("Write result to temporary in-memory aux channel"), this);
    m_writeAux->setChecked(true);
    m_writeAux->setToolTip(
        tr("Write match results to a temporary aux channel so you can filter/inspect immediately."));
    form->addRow(m_writeAux);
    m_exportCsv = new QCheckBox(tr("Export CSV"), this);
    m_exportCsv->setChecked(true);
    m_exportCsv->setToolTip(tr("Save decay analysis rows to CSV files."));
    form->addRow(m_exportCsv);
    QWidget* csvRow = rowWidget(this, 6);
    m_csvPath = new QLineEdit(csvRow);
    m_csvPath->setPlaceholderText(tr("Choose output CSV file"));
    m_csvPath->setToolTip(tr("Base CSV path used for decay analysis export output."));
    m_browse = new QPushButton(tr("Browse\u2026"), csvRow);
    static_cast<QHBoxLayout*>(csvRow->layout())->addWidget(m_csvPath, 1);
    csvRow->layout()->addWidget(m_browse);
    form->addRow(tr("CSV file"), csvRow);
}

// Every field change refreshes the preview and the validation.
void DecayAnalysisDialog::connectFields(bool run)
{
    for (FloatInputWidget* field : {m_minTime, m_maxTime, m_minAbs, m_minFraction})
        connect(field, &FloatInputWidget::textChanged, this, &DecayAnalysisDialog::refresh);
    connect(m_minRun, &QSpinBox::valueChanged, this, &DecayAnalysisDialog::refresh);
    connect(m_minStrong, &QSpinBox::valueChanged, this, &DecayAnalysisDialog::refresh);
    connect(m_tree, &QTreeWidget::itemChanged, this, &DecayAnalysisDialog::refresh);
    connect(m_useMaxTime, &QCheckBox::toggled, this, [this](bool checked) {
        m_maxTime->setEnabled(checked);
        refresh();
    });
    connect(m_label, &QLineEdit::textChanged, this, &DecayAnalysisDialog::refresh);
    if (run) {
        connect(m_writeAux, &QCheckBox::toggled, this, &DecayAnalysisDialog::refresh);
        connect(m_exportCsv, &QCheckBox::toggled, this, &DecayAnalysisDialog::onExportCsvToggled);
        connect(m_csvPath, &QLineEdit::textChanged, this, &DecayAnalysisDialog::refresh);
        connect(m_browse, &QPushButton::clicked, this, &DecayAnalysisDialog::browseCsvPath);
        connect(m_calculate, &QPushButton::clicked, this, [this] {
            updateValidation();
            if (m_calculate->isEnabled())
                emit exportRequested();
        });
    }

}

double DecayAnalysisDialog::fieldValue(const FloatInputWidget* field, double fallback) const
{
    if (!field)
        return fallback;
    const double value = field->value(fallback);
    if (!std::isfinite(value) || value < field->minimum() || value > field->maximum())
        return fallback;
    return value;
}

void DecayAnalysisDialog::refresh()
{
    updateValidation();
    saveSettings();
    emit previewChanged();
}

void DecayAnalysisDialog::onExportCsvToggled(bool checked)
{
    if (checked && m_csvPath && m_csvPath->text().trimmed().isEmpty()) {
        const QSignalBlocker blocker(m_csvPath);
        m_csvPath->setText(defaultDecayAnalysisCsvPath(m_projectFolder));
    }
    if (m_csvPath)
        m_csvPath->setEnabled(checked);
    if (m_browse)
        m_browse->setEnabled(checked);
    refresh();
}

void DecayAnalysisDialog::populateComponentTree()
{
    const QSignalBlocker blocker(m_tree);
    m_tree->clear();
    const QLocale locale;
    for (const DecayAnalysisComponentRow& row : std::as_const(m_components)) {
        auto* item = new QTreeWidgetItem(m_tree);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(0, Qt::Checked);
        item->setData(0, Qt::UserRole, row.key);
        item->setText(0, row.label.isEmpty() ? row.key : row.label);
        item->setText(1, locale.toString(row.lineCount));
        item->setText(2, locale.toString(row.stationCount));
        item->setText(3, locale.toString(row.seriesCount));
        for (int column = 1; column < 4; ++column)
            item->setTextAlignment(column, Qt::AlignRight | Qt::AlignVCenter);
    }
    const int widths[] = {220, 80, 90, 90};
    for (int column = 0; column < 4; ++column)
        m_tree->setColumnWidth(column, widths[column]);
    int rowHeight = m_tree->sizeHintForRow(0);
    if (rowHeight <= 0)
        rowHeight = m_tree->fontMetrics().height() + 8;
    const int headerHeight = m_tree->header() ? m_tree->header()->sizeHint().height() : 0;
    m_tree->setFixedHeight(2 * m_tree->frameWidth() + 6 * rowHeight + headerHeight + 2);
}

void DecayAnalysisDialog::applyComponentSelection(const QStringList& keys)
{
    QSet<QString> wanted;
    for (const QString& key : keys)
        wanted.insert(::normaliseTemComponentKey(key));
    const QSignalBlocker blocker(m_tree);
    for (int i = 0; i < m_tree->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = m_tree->topLevelItem(i);
        const QString key = ::normaliseTemComponentKey(item->data(0, Qt::UserRole).toString());
        item->setCheckState(0, wanted.contains(key) ? Qt::Checked : Qt::Unchecked);
    }
}

void DecayAnalysisDialog::loadSettings()
{
    const auto load = [](FloatInputWidget* field, const QString& key, double fallback) {
        showNumber(field, readDecayAnalysisDouble(key, field->value(fallback)));
    };
    load(m_minTime, QStringLiteral("minTimeMs"), kDefaultMinTime);
    {
        const QSignalBlocker blocker(m_useMaxTime);
        m_useMaxTime->setChecked(readDecayAnalysisBool(QStringLiteral("useMaxTime"), m_useMaxTime->isChecked()));
    }
    load(m_maxTime, QStringLiteral("maxTimeMs"), kDefaultMaxTime);
    m_maxTime->setEnabled(m_useMaxTime->isChecked());
    load(m_minAbs, QStringLiteral("minAbsAmplitude"), kDefaultMinAbs);
    for (auto [spin, key] : {std::pair{m_minRun, QStringLiteral("minConsecutiveNegative")},
                             std::pair{m_minStrong, QStringLiteral("minStrongNegativeSamples")}}) {
        const QSignalBlocker blocker(spin);
        spin->setValue(readDecayAnalysisInt(key, spin->value()));
    }
    load(m_minFraction, QStringLiteral("minNegativeFractionPercent"), kDefaultFractionPercent);
    if (m_writeAux) {
        const QSignalBlocker blocker(m_writeAux);
        m_writeAux->setChecked(readDecayAnalysisBool(QStringLiteral("writeToAuxChannel"), m_writeAux->isChecked()));
    }
    {
        const QSignalBlocker blocker(m_label);
        m_label->setText(readDecayAnalysisString(QStringLiteral("auxChannelName"), m_label->text()));
    }
    if (m_exportCsv) {
        const QSignalBlocker blocker(m_exportCsv);
        m_exportCsv->setChecked(readDecayAnalysisBool(QStringLiteral("exportCsv"), m_exportCsv->isChecked()));
    }
    if (m_csvPath) {
        QString path = readDecayAnalysisString(QStringLiteral("csvOutputPath"), m_csvPath->text()).trimmed();
        if (path.isEmpty() && m_exportCsv && m_exportCsv->isChecked())
            path = defaultDecayAnalysisCsvPath(m_projectFolder);
        const QSignalBlocker blocker(m_csvPath);
        m_csvPath->setText(path);
        const bool enabled = !m_exportCsv || m_exportCsv->isChecked();
        m_csvPath->setEnabled(enabled);
        if (m_browse)
            m_browse->setEnabled(enabled);
    }
    const QVariant stored = readDecayAnalysisSetting(QStringLiteral("selectedComponentKeys"));
    if (stored.isValid())
        applyComponentSelection(parseDecayAnalysisComponentKeys(stored));
}

QStringList DecayAnalysisDialog::selectedComponentKeys() const
{
    QStringList keys;
    for (int i = 0; i < m_tree->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* item = m_tree->topLevelItem(i);
        if (item->checkState(0) != Qt::Checked)
            continue;
        const QString key = ::normaliseTemComponentKey(item->data(0, Qt::UserRole).toString().trimmed());
        if (!keys.contains(key))
            keys.append(key);
    }
    return keys;
}

void DecayAnalysisDialog::updateValidation()
{
    const bool limited = m_useMaxTime->isChecked();
    const bool hasComponents = !selectedComponentKeys().isEmpty();
    const bool timeOk = !limited || fieldValue(m_minTime, kDefaultMinTime) < fieldValue(m_maxTime, kDefaultMaxTime);
    const bool auxOk = !m_writeAux || !m_writeAux->isChecked() || !m_label->text().trimmed().isEmpty();
    const bool csvOk = !m_exportCsv || !m_exportCsv->isChecked() || (m_csvPath && !m_csvPath->text().trimmed().isEmpty());
    const bool outputOk = m_mode != Run || (m_writeAux && m_writeAux->isChecked()) || (m_exportCsv && m_exportCsv->isChecked());
    if (m_calculate)
        m_calculate->setEnabled(hasComponents && timeOk && auxOk && csvOk && outputOk);

    QString status;
    if (!hasComponents)
        status = tr("Select at least one TEM component.");
    else if (!timeOk)
        status = tr("Scan end time must be greater than scan start time.");
    else if (!auxOk)
        status = tr("Enter an aux channel name or disable aux output.");
    else if (m_mode == Preview)
        status = tr("Analysis highlighting is active for the selected components.");
    else if (!outputOk)
        status = tr("Enable at least one output: in-memory aux channel and/or CSV export.");
    else if (csvOk)
        status = tr("The scan flags stations where negative decay gates are strong, persistent, and present through "
                    "enough of the selected window to look real rather than noisy.");
    else
        status = tr("Choose a CSV file path or disable CSV export.");
    m_status->setText(status);
}

void DecayAnalysisDialog::saveSettings() const
{
    stage(QStringLiteral("minTimeMs"), fieldValue(m_minTime, kDefaultMinTime));
    stage(QStringLiteral("useMaxTime"), m_useMaxTime->isChecked());
    stage(QStringLiteral("maxTimeMs"), fieldValue(m_maxTime, kDefaultMaxTime));
    stage(QStringLiteral("minAbsAmplitude"), fieldValue(m_minAbs, kDefaultMinAbs));
    stage(QStringLiteral("minConsecutiveNegative"), m_minRun->value());
    stage(QStringLiteral("minStrongNegativeSamples"), m_minStrong->value());
    stage(QStringLiteral("minNegativeFractionPercent"), fieldValue(m_minFraction, kDefaultFractionPercent));
    if (m_writeAux)
        stage(QStringLiteral("writeToAuxChannel"), m_writeAux->isChecked());
    stage(QStringLiteral("auxChannelName"), m_label->text().trimmed());
    if (m_exportCsv)
        stage(QStringLiteral("exportCsv"), m_exportCsv->isChecked());
    if (m_csvPath)
        stage(QStringLiteral("csvOutputPath"), m_csvPath->text().trimmed());
    stage(QStringLiteral("selectedComponentKeys"), selectedComponentKeys());
}

DecayAnalysisOptions DecayAnalysisDialog::options() const
{
    // The defaults stand in for empty or unreadable fields here as in saving, so a run applies
    // exactly the thresholds the preview shades with.
    DecayAnalysisOptions o;
    o.selectedComponentKeys = selectedComponentKeys();
    o.minTimeMs = fieldValue(m_minTime, kDefaultMinTime);
    if (m_useMaxTime->isChecked())
        o.maxTimeMs = fieldValue(m_maxTime, kDefaultMaxTime);
    o.minAbsAmplitude = fieldValue(m_minAbs, kDefaultMinAbs);
    o.minConsecutiveNegative = m_minRun->value();
    o.minStrongNegativeSamples = m_minStrong->value();
    o.minNegativeFraction = fieldValue(m_minFraction, kDefaultFractionPercent) / 100.0;
    o.writeToAuxChannel = m_writeAux && m_writeAux->isChecked();
    o.auxChannelName = m_label->text().trimmed();
    o.exportCsv = m_exportCsv && m_exportCsv->isChecked();
    o.csvOutputPath = m_csvPath ? m_csvPath->text().trimmed() : QString();
    return o;
}

void DecayAnalysisDialog::browseCsvPath()
{
    if (!m_csvPath)
        return;
    QString start = m_csvPath->text().trimmed();
    if (start.isEmpty())
        start = defaultDecayAnalysisCsvPath(m_projectFolder);
    const QString chosen = QFileDialog::getSaveFileName(this, tr("Save Decay Analysis Results"), start,
                                                        tr("CSV files (*.csv);;All files (*.*)"));
    if (!chosen.trimmed().isEmpty())
        m_csvPath->setText(chosen);
}

std::optional<DecayAnalysisOptions> runDecayAnalysisDialog(DecayAnalysisDialog& dialog)
{
    if (!dialog.isVisible() && dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    DecayAnalysisOptions options = dialog.options();
    dialog.saveSettings();
    return options;
}

}  // namespace ui
