/*
 * Turns the dialog's inputs into a checked request for plan slices. Depth and RL share the same
 * three spin boxes, so applySliceType swaps their labels, ranges and values from the stored
 * defaults of each type. Widget signals lead to handleInputChanged, which refreshes the filter
 * controls, validates and switches the OK button; code that writes widgets under blocked signals
 * has to call it afterwards. The same validate serves this live check, accept and the final read
 * in execForRequest. m_confirmedPath remembers a confirmed file replacement and is dropped when
 * the path changes.
 */
#include "export/ui/ExportDepthSlicesDialog.h"
#include "export/ui/ExportForm.h"

#include "export/ui/ReplaceFileQuestion.h"

#include "core/NumberParse.h"
#include "core/Paths.h"
#include "settings/AppSettings.h"
#include "ui/common/widgets/FloatInputWidget.h"

#include <QCheckBox>
#include <QCollator>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace ui {

// The widgets must exist before resetToDefaults writes to them, and since it writes under blocked
// signals, the last call brings the OK button and status line in step. Until setDefaults supplies
// a path, the path field is empty and OK stays disabled.
ExportDepthSlicesDialog::ExportDepthSlicesDialog(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(tr("Export Plan Slices"));
    setModal(true);
    buildUi();
    resetToDefaults();
    handleInputChanged();
}

void ExportDepthSlicesDialog::buildUi()
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(8);

    auto* form = makeExportForm();
    m_depth = new QRadioButton(tr("Depth"), this);
    m_depth->setObjectName(QStringLiteral("planSliceDepth"));
    m_depth->setChecked(true);
    m_rl = new QRadioButton(tr("RL"), this);
    m_rl->setObjectName(QStringLiteral("planSliceRl"));
    auto* types = new QHBoxLayout;
    types->setSpacing(10);
    types->addWidget(m_depth);
    types->addWidget(m_rl);
    types->addStretch(1);
    auto* typeLabel = new QLabel(tr("Slice type"), this);
    // The field of this row is a layout, for which QFormLayout sets no buddy, so the label gets
    // one by hand.
    typeLabel->setBuddy(m_depth);
    form->addRow(typeLabel, types);
    // The limits passed here are only starting values; applySliceType replaces them with those of
    // the current slice type. With one decimal, values are rounded to 0.1 m.
    const auto spin = [this](const char* name, double lo, double hi) {
        auto* box = new QDoubleSpinBox(this);
        box->setObjectName(QLatin1String(name));
        box->setDecimals(1);
        box->setSingleStep(10.0);
        box->setSuffix(tr(" m"));
        box->setRange(lo, hi);
        return box;
    };
    m_start = spin("planSliceStart", 0.0, 5000.0);
    m_end = spin("planSliceEnd", 0.0, 5000.0);
    m_increment = spin("planSliceIncrement", 0.1, 1000.0);
    m_startLabel = new QLabel(tr("Start depth"), this);
    m_endLabel = new QLabel(tr("End depth"), this);
    form->addRow(m_startLabel, m_start);
    form->addRow(m_endLabel, m_end);
    form->addRow(tr("Increment"), m_increment);
    m_path = new QLineEdit(this);
    m_path->setObjectName(QStringLiteral("planSliceOutputPath"));
    m_path->setPlaceholderText(tr("Choose output file"));
    auto* browse = new QPushButton(tr("Browse…"), this);
    auto* pathRow = new QHBoxLayout;
    pathRow->setSpacing(6);
    pathRow->addWidget(m_path, 1);
    pathRow->addWidget(browse);
    form->addRow(tr("CSV file"), pathRow);
    layout->addLayout(form);

    m_store = new QCheckBox(tr("Store exported plan slice values as auxiliary fields in memory"), this);
    m_store->setObjectName(QStringLiteral("planSliceStore"));
    m_doi = new QCheckBox(tr("Use DOI cutout (mask values below DOI when available)"), this);
    m_doi->setObjectName(QStringLiteral("planSliceUseDoi"));
    layout->addWidget(m_store);
    layout->addWidget(m_doi);

    auto* filterForm = makeExportForm();
    m_filter = new QCheckBox(tr("Filter export"), this);
    m_filter->setObjectName(QStringLiteral("planSliceFilter"));
    filterForm->addRow(m_filter);
    m_field = new QComboBox(this);
    m_field->setObjectName(QStringLiteral("planSliceFilterField"));
    m_field->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    m_field->setToolTip(tr("Auxiliary field used to decide whether a station is exported."));
    filterForm->addRow(tr("Aux field"), m_field);
    m_condition = new QComboBox(this);
    m_condition->setObjectName(QStringLiteral("planSliceFilterCondition"));
    // The list index becomes the item data, which validate casts to FilterCondition, so the order
    // here must match that enum: "<=" at index 1 is read back as LessOrEqual.
    const QStringList symbols{"<", "<=", ">", ">=", "==", "!="};
    for (int i = 0; i < symbols.size(); ++i)
        m_condition->addItem(symbols[i], i);
    filterForm->addRow(tr("Condition"), m_condition);
    m_value = new FloatInputWidget(this);
    m_value->setObjectName(QStringLiteral("planSliceFilterValue"));
    m_value->setRange(-1e12, 1e12);
    m_value->setDecimals(12);
    m_value->setScientificNotationAllowed(true);
    m_value->setPlaceholderText(tr("e.g. 0.2"));
    m_value->setInputToolTip(tr("Threshold value for the selected filter condition."));
    filterForm->addRow(tr("Value"), m_value);
    layout->addLayout(filterForm);

    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("planSliceStatus"));
    m_status->setWordWrap(true);
    layout->addWidget(m_status);
    m_buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    layout->addWidget(m_buttons);

    // Signals are connected after all widgets are created and set up. Connected earlier, calls
    // such as setChecked and addItem above would run handlers that read widgets not yet there.
    connect(m_buttons, &QDialogButtonBox::accepted, this, &ExportDepthSlicesDialog::accept);
    connect(m_buttons, &QDialogButtonBox::rejected, this, &ExportDepthSlicesDialog::reject);
    connect(browse, &QPushButton::clicked, this, &ExportDepthSlicesDialog::handleBrowse);
    // Switching the type toggles both buttons, so handleModeChanged runs twice per switch; the
    // second run writes the same values again.
    for (QRadioButton* button : {m_depth, m_rl})
        connect(button, &QRadioButton::toggled, this, &ExportDepthSlicesDialog::handleModeChanged);
    for (QDoubleSpinBox* box : {m_start, m_end, m_increment})
        connect(box, &QDoubleSpinBox::valueChanged, this, &ExportDepthSlicesDialog::handleInputChanged);
    connect(m_path, &QLineEdit::textChanged, this, &ExportDepthSlicesDialog::handleInputChanged);
    for (QCheckBox* box : {m_store, m_doi, m_filter})
        connect(box, &QCheckBox::toggled, this, &ExportDepthSlicesDialog::handleInputChanged);
    for (QComboBox* box : {m_field, m_condition})
        connect(box, &QComboBox::currentIndexChanged, this, &ExportDepthSlicesDialog::handleInputChanged);
    connect(m_value, &FloatInputWidget::textChanged, this, &ExportDepthSlicesDialog::handleInputChanged);
}

void ExportDepthSlicesDialog::setDefaults(double startDepth, double endDepth, double depthIncrement, double startRl,
                                          double endRl, double rlIncrement, const QString& depthPath,
                                          const QString& rlPath, const QStringList& auxFieldNames, bool doiAvailable,
                                          bool doiByDefault)
{
    // Keeps start <= end and a positive increment: a start depth of -5 becomes 0, an end depth of
    // 30 with start 50 becomes 50, an increment of 0 becomes 1. NaN fails these comparisons and
    // takes the same fallbacks. Among the numbers only startRl is stored as given, so it may be
    // negative.
    m_startDepth = startDepth > 0.0 ? startDepth : 0.0;
    m_endDepth = endDepth > m_startDepth ? endDepth : m_startDepth;
    m_depthIncrement = depthIncrement > 0.0 ? depthIncrement : 1.0;
    m_startRl = startRl;
    m_endRl = endRl > startRl ? endRl : startRl;
    m_rlIncrement = rlIncrement > 0.0 ? rlIncrement : 1.0;
    m_depthPath = depthPath;
    m_rlPath = rlPath;
    // Empty and repeated names are dropped. The comparison is case-sensitive, so "Doi" and "doi"
    // would both stay.
    m_fields.clear();
    for (const QString& name : auxFieldNames) {
        if (!name.isEmpty() && !m_fields.contains(name))
            m_fields << name;
    }
    // Sorts by locale rules rather than by character code. The collator's numeric mode is off by
    // default, so "Ch10" comes before "Ch2".
    QCollator collator;
    std::sort(m_fields.begin(), m_fields.end(),
              [&collator](const QString& a, const QString& b) { return collator.compare(a, b) < 0; });
    m_doiAvailable = doiAvailable;
    m_doiByDefault = doiByDefault;
    resetToDefaults();
    handleInputChanged();
}

// Starts each run from the stored defaults, so edits of an earlier run are gone, apart from the
// m_store tick. The widgets keep their values after exec returns, which lets validate read the
// request from them. Cancelling yields nullopt.
std::optional<ExportDepthSlicesDialog::Request> ExportDepthSlicesDialog::execForRequest()
{
    resetToDefaults();
    handleInputChanged();
    if (exec() != QDialog::Accepted)
        return std::nullopt;
    Request request;
    if (!validate(nullptr, &request))
        return std::nullopt;
    return request;
}

bool ExportDepthSlicesDialog::isRlMode() const
{
    return m_rl && m_rl->isChecked();
}

QString ExportDepthSlicesDialog::defaultPathForMode() const
{
    return isRlMode() ? m_rlPath : m_depthPath;
}

// Writes the stored defaults to the widgets and goes back to Depth. m_store is not touched, so its
// tick carries over from one run to the next. Callers follow up with handleInputChanged, because
// no signal gets out of here.
void ExportDepthSlicesDialog::resetToDefaults()
{
    {
        // Without the blockers, each write below would start handleModeChanged or
        // handleInputChanged on a form that is only half reset.
        const QSignalBlocker b1(m_depth), b2(m_rl), b3(m_start), b4(m_end), b5(m_increment), b6(m_path), b7(m_doi),
            b8(m_field), b9(m_filter), b10(m_condition), b11(m_value);
        // Depth has to be checked first: Qt does not let the checked button of an auto-exclusive
        // group be unchecked directly, so clearing m_rl first would do nothing in RL mode.
        m_depth->setChecked(true);
        m_rl->setChecked(false);
        // These values may still be clamped to the ranges of the previous type. applySliceType
        // below sets the right ranges and then writes them again.
        m_start->setValue(m_startDepth);
        m_end->setValue(m_endDepth);
        m_increment->setValue(m_depthIncrement);
        m_path->setText(m_depthPath);
        m_doi->setEnabled(m_doiAvailable);
        m_doi->setChecked(m_doiAvailable && m_doiByDefault);
        m_doi->setToolTip(m_doiAvailable ? QString()
                                         : tr("No DOI auxiliary channel is currently configured in the Auxiliary table."));
        m_field->clear();
        m_field->addItems(m_fields);
        if (!m_fields.isEmpty())
            m_field->setCurrentIndex(0);
        m_filter->setChecked(false);
        m_condition->setCurrentIndex(0);
        m_value->setValue(0.2);
        // Has to follow the filling of m_field, because the item count decides which filter
        // controls are enabled.
        updateFilterControls();
        applySliceType();
    }
    // A replacement confirmed in an earlier run does not count for the next one.
    m_confirmedPath.clear();
}

// Loads the labels, ranges and default values of the checked slice type. Numbers typed before a
// switch are replaced by the defaults, not converted.
void ExportDepthSlicesDialog::applySliceType()
{
    const bool rl = isRlMode();
    m_startLabel->setText(rl ? tr("Start RL") : tr("Start depth"));
    m_endLabel->setText(rl ? tr("End RL") : tr("End depth"));
    {
        // resetToDefaults may already have blocked these boxes. QSignalBlocker restores the state
        // it found, so leaving this scope does not unblock them too early.
        const QSignalBlocker b1(m_start), b2(m_end), b3(m_increment);
        if (rl) {
            // Leaves 100 m of room on both sides of the default levels: 300 to 420 allows 200 to
            // 520. The range comes before the values because setValue clamps to the range in
            // force.
            const double lo = std::min(m_startRl, m_endRl) - 100.0;
            const double hi = std::max(m_startRl, m_endRl) + 100.0;
            m_start->setRange(lo, hi);
            m_end->setRange(lo, hi);
            m_increment->setRange(0.1, 5000.0);
            m_start->setValue(m_startRl);
            m_end->setValue(m_endRl);
            m_increment->setValue(m_rlIncrement);
        } else {
            // The limit is 5000 m unless the default end lies deeper; an end of 6200 raises it to
            // 6200, so the default is not cut off.
            const double hi = std::max(m_endDepth, 5000.0);
            m_start->setRange(0.0, hi);
            m_end->setRange(0.0, hi);
            m_increment->setRange(0.1, 1000.0);
            m_start->setValue(m_startDepth);
            m_end->setValue(m_endDepth);
            m_increment->setValue(m_depthIncrement);
        }
        m_increment->setSingleStep(10.0);
    }
    // A path the user chose stays; a default one follows the slice type.
    const QString path = m_path->text().trimmed();
    // The path is compared with the defaults of both types, since the field may still hold the one
    // of the type just left. With the depth default in the field, switching to RL puts in the RL
    // default. An unset default is skipped, and if the new type has none, the field ends up empty
    // and validation asks for a file.
    const bool isDefault = path.isEmpty() || (!m_depthPath.isEmpty() && core::samePath(path, m_depthPath))
        || (!m_rlPath.isEmpty() && core::samePath(path, m_rlPath));
    if (isDefault) {
        const QSignalBlocker block(m_path);
        m_path->setText(defaultPathForMode());
        m_confirmedPath.clear();
    }
}

// Without fields the filter box is disabled but not unticked here. That is enough because the
// field list changes only in setDefaults, which unticks the box through resetToDefaults.
void ExportDepthSlicesDialog::updateFilterControls()
{
    const bool hasFields = m_field->count() > 0;
    const bool on = m_filter->isChecked();
    m_field->setEnabled(on && hasFields);
    m_field->setToolTip(hasFields ? tr("Auxiliary field used to decide whether a station is exported.")
                                  : tr("No scalar auxiliary fields are currently available."));
    m_condition->setEnabled(on && hasFields);
    m_value->setEnabled(on && hasFields);
    m_filter->setEnabled(hasFields);
    m_filter->setToolTip(hasFields ? tr("When enabled, only stations matching the aux condition are exported.")
                                   : tr("No scalar auxiliary fields are currently available for filtering."));
}

// Stops at the first failing check and leaves the request untouched in that case. Both pointers
// may be null: the live check passes no request, and execForRequest passes no error. On success
// the error text is cleared.
bool ExportDepthSlicesDialog::validate(QString* error, Request* request) const
{
    const auto fail = [error](const QString& text) {
        if (error)
            *error = text;
        return false;
    };
    if (!m_depth || !m_rl || !m_start || !m_end || !m_increment || !m_path || !m_store || !m_doi || !m_filter
        || !m_field || !m_condition || !m_value)
        return fail(tr("Dialog not initialised."));
    const bool rl = isRlMode();
    if (!(m_increment->value() > 0.0))
        return fail(tr("Increment must be greater than zero."));
    // Equal values pass and describe a single level.
    if (m_start->value() > m_end->value())
        return fail(rl ? tr("End RL must be greater than or equal to start RL.")
                       : tr("End depth must be greater than or equal to start depth."));
    const QString path = m_path->text().trimmed();
    if (path.isEmpty())
        return fail(tr("Select an output file."));
    double threshold = 0.0;
    const bool filterOn = m_filter->isChecked();
    if (filterOn) {
        if (m_field->currentText().trimmed().isEmpty())
            return fail(tr("Select an aux field for Filter export."));
        // Works on the text in the line edit, so an entry that does not parse is reported instead
        // of an older value being used. Infinity and NaN are refused as well.
        const std::optional<double> parsed = core::parseDouble(QStringView(m_value->lineEdit()->text().trimmed()));
        if (!parsed || !std::isfinite(*parsed))
            return fail(tr("Enter a valid numeric filter value."));
        threshold = *parsed;
    }
    if (request) {
        request->sliceType = rl ? Rl : Depth;
        request->start = m_start->value();
        request->end = m_end->value();
        request->increment = m_increment->value();
        request->outputPath = path;
        request->storeAsAuxiliaryFields = m_store->isChecked();
        // A tick counts only while the box is enabled, that is, while a DOI channel is available.
        request->useDoiCutout = m_doi->isEnabled() && m_doi->isChecked();
        request->filterEnabled = filterOn;
        request->filterField = m_field->currentText().trimmed();
        bool ok = false;
        const int condition = m_condition->currentData().toInt(&ok);
        // Falls back to Less when no condition is selected or its data lies outside the enum
        // values 0 to 5, so the cast cannot produce an unknown condition.
        request->filterCondition = ok && condition >= 0 && condition <= 5 ? FilterCondition(condition) : Less;
        request->filterValue = filterOn ? threshold : 0.0;
    }
    if (error)
        error->clear();
    return true;
}

// Brings everything that depends on the inputs up to date. It is called directly after blocked
// writes and by the widget signals, so it must not write to a connected widget in a way that
// triggers itself.
void ExportDepthSlicesDialog::handleInputChanged()
{
    if (!m_buttons)
        return;
    updateFilterControls();
    QString message;
    const bool valid = validate(&message, nullptr);
    const QString path = m_path->text().trimmed();
    // A confirmation holds for one file only. After confirming a.csv, typing b.csv drops it, and
    // going back to a.csv does not bring it back. The stored path is compared with the resolved
    // form of the typed one.
    if (path.isEmpty() || (!m_confirmedPath.isEmpty() && !core::samePath(m_confirmedPath, core::resolvedAbsolutePath(path)))) {
        m_confirmedPath.clear();
    }
    if (QPushButton* ok = m_buttons->button(QDialogButtonBox::Ok))
        ok->setEnabled(valid);
    setStatusMessage(valid ? QString() : message);
}

// The new ranges, values and path must be in place before they are validated.
void ExportDepthSlicesDialog::handleModeChanged()
{
    applySliceType();
    handleInputChanged();
}

// The file dialog opens at the typed path, else at the default for the slice type, else at the
// startup project path. Cancelling changes nothing.
void ExportDepthSlicesDialog::handleBrowse()
{
    QString start = m_path->text().trimmed();
    if (start.isEmpty())
        start = defaultPathForMode();
    if (start.isEmpty())
        start = settings::AppSettings::instance().startupProjectPath().trimmed();
    // The file dialog's own overwrite question is turned off because accept asks it; otherwise the
    // user would be asked twice.
    const QString chosen = QFileDialog::getSaveFileName(this, tr("Select Output CSV"), start,
                                                        tr("CSV Files (*.csv);;All Files (*.*)"), nullptr,
                                                        QFileDialog::DontConfirmOverwrite);
    if (chosen.isEmpty())
        return;
    m_path->setText(chosen);
    // Choosing the same file again leaves the text unchanged and sends no textChanged, so the
    // confirmation is cleared and the check is run explicitly.
    m_confirmedPath.clear();
    handleInputChanged();
}

// Validates again because this slot can be reached without the OK button. On an error or a
// declined replacement it returns without calling the base class, which keeps the dialog open with
// its inputs.
void ExportDepthSlicesDialog::accept()
{
    QString message;
    Request request;
    if (!validate(&message, &request)) {
        setStatusMessage(message);
        return;
    }
    const QString path = core::resolvedAbsolutePath(request.outputPath);
    if (!path.isEmpty() && !confirmFileReplacement(this, path, &m_confirmedPath))
        return;
    QDialog::accept();
}

// An empty message hides the label, so it takes no room in the layout.
void ExportDepthSlicesDialog::setStatusMessage(const QString& text)
{
    m_status->setText(text);
    m_status->setVisible(!text.trimmed().isEmpty());
}

}  // namespace ui
