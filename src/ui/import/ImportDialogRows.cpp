// Field rows, station options, TEM component and auxiliary rows, and the column pickers.

#include "ui/import/ImportDialog.h"
#include "ui/import/ImportDialogProperties.h"

#include "core/ColumnLabels.h"
#include "import/SourceColumns.h"
#include "ui/common/ImportFieldNames.h"
#include "ui/common/widgets/CollapsiblePanel.h"
#include "ui/common/widgets/FloatInputWidget.h"
#include "ui/common/widgets/WheelInputGuard.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QAbstractListModel>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSet>
#include <QToolButton>
#include <QVBoxLayout>

namespace ui {

using importdialog::kKeptColumn;
using importdialog::kPendingColumn;
using importdialog::kUserEdited;

namespace {


// A row "Add All" may fill: no column chosen and a name the user has neither typed nor cleared.
bool isUntouchedRow(const QString& column, const QLineEdit* nameEdit)
{
    // All three tests are needed: a name the dialog wrote itself leaves kUserEdited false, so the
    // text must be empty too, and a name the user typed and then cleared is empty but has the flag
    // set, which keeps the row out.
    return column.isEmpty() && nameEdit->text().trimmed().isEmpty() && !nameEdit->property(kUserEdited).toBool();
}

// The untouched rows first, then new rows until there are `wanted`; a row that cannot be
// built ends the list early.
template <typename Row, typename Untouched, typename Build>
QList<int> rowsToFill(QList<Row>& rows, qsizetype wanted, Untouched untouched, Build build)
{
    // Holds row indices in ascending order rather than references, because the append below can
    // reallocate the list. With 3 rows of which only row 1 is untouched and 3 wanted, the result
    // is 1, 3, 4.
    QList<int> targets;
    for (int i = 0; i < rows.size() && targets.size() < wanted; ++i)
        if (untouched(rows.at(i)))
            targets.append(i);
    // Callers must loop over the size of the result, not over what they asked for, since a failed
    // build leaves it shorter.
    while (targets.size() < wanted) {
        const Row row = build();
        if (!row.widget)
            break;
        // The row joins the list without a refresh of pickers or buttons; the two "add all"
        // methods do that once after every row exists.
        rows.append(row);
        targets.append(static_cast<int>(rows.size()) - 1);
    }
    return targets;
}

// A picker's entries: the leading entry (data -1), then the field items, shared by every picker
// of one refill. Swapping in a model is far cheaper than adding hundreds of entries one by one.
class PickerItemsModel final : public QAbstractListModel {
public:
    // The model is parented to the combo box it serves, which ties its lifetime to that picker and
    // lets the combo delete it on the next swap.
    PickerItemsModel(const QString& leading, const QList<std::pair<QString, int>>& items, QObject* parent)
        : QAbstractListModel(parent)
        , m_leading(leading)
        , m_items(items)
    {
    }
    int rowCount(const QModelIndex& parent = {}) const override
    {
        // A valid parent means a child level, which a flat list does not have. The extra one is
        // the leading entry, so 3 items give 4 rows, numbered 0 to 3.
        return parent.isValid() ? 0 : int(m_items.size()) + 1;
    }
    QVariant data(const QModelIndex& index, int role) const override
    {
        // The comparison is greater-than, not greater-or-equal, because row m_items.size() is the
        // last real row once the leading entry has taken row 0.
        if (!index.isValid() || index.row() > m_items.size())
            return {};
        const int row = index.row();
        if (role == Qt::DisplayRole || role == Qt::EditRole)
            return row == 0 ? m_leading : m_items[row - 1].first;
        // Qt::UserRole is the role that currentData, itemData and findData read by default, so the
        // zero-based column position stored here is what the selection methods get back. Minus one
        // reads as "no column" there.
        if (role == Qt::UserRole)
            return row == 0 ? -1 : m_items[row - 1].second;
        return {};
    }

private:
    QString m_leading;
    // QList is implicitly shared, and nothing here modifies the copy, so the pickers of one refill
    // hold the same storage.
    QList<std::pair<QString, int>> m_items;
};

// Replaces the entries and selects the remembered position, else the leading entry; silent.
void fillPicker(QComboBox* combo, const QString& leading, const QList<std::pair<QString, int>>& items, int remembered)
{
    // Without the blocker, swapping the model and moving the index would emit currentIndexChanged.
    // That would mark the column as chosen by the user, rename rows and throw away the channel
    // times of TEM components on each refresh.
    const QSignalBlocker blocker(combo);
    // The picker deletes the model it replaces (each is its child).
    combo->setModel(new PickerItemsModel(leading, items, combo));
    // A remembered position can lack an entry, either because the new preview has fewer fields or
    // because the column now lies inside a collapsed array. With columns 5 to 9 shown as one array
    // entry, a remembered 7 is not found and the picker drops to entry 0.
    const int found = remembered >= 0 ? combo->findData(remembered) : -1;
    combo->setCurrentIndex(found >= 0 ? found : 0);
}

// Sets the range before the value, since a value outside the current range is clamped. The object
// name makes the box reachable through findChild.
QDoubleSpinBox* frameSpin(QWidget* parent, const char* name, double minimum, double maximum, int decimals)
{
    auto* spin = new QDoubleSpinBox(parent);
    spin->setObjectName(QLatin1String(name));
    spin->setRange(minimum, maximum);
    spin->setDecimals(decimals);
    spin->setValue(0.0);
    return spin;
}

}  // namespace

// Creates the fixed rows once. It does nothing while one of the three forms is missing or when
// rows already exist, so a second call cannot duplicate them.
void ImportDialog::buildFieldRows()
{
    using core::archive::ImportRole;
    if (!requiredFieldsForm || !optionalFieldsForm || !cdiForm || !m_requiredFieldRows.isEmpty()
        || !m_optionalFieldRows.isEmpty())
        return;
    // One planned row. The required flag also decides which of the two row lists the row ends up
    // in, and the order of the plans is the order of the rows within a form.
    struct Plan {
        QString label;
        ImportRole role;
        bool required;
        QFormLayout* form;
    };
    const QList<Plan> plans = {
        {tr("Line"), ImportRole::LineId, true, requiredFieldsForm},
        {tr("Station distance (m)"), ImportRole::Station, true, requiredFieldsForm},
        {tr("Easting"), ImportRole::Easting, true, requiredFieldsForm},
        {tr("Northing"), ImportRole::Northing, true, requiredFieldsForm},
        {tr("Elevation"), ImportRole::Dem, false, optionalFieldsForm},
        {tr("Fiducial (FID)"), ImportRole::Fiducial, false, optionalFieldsForm},
        {tr("CDI conductivity"), ImportRole::CdiConductivity, false, cdiForm},
    };
    // Each row is stored as a copy that holds widget pointers; the widgets themselves belong to
    // their Qt parents, not to the lists.
    for (const Plan& plan : plans) {
        const FieldRow row = addFieldRow(plan.form, plan.label, plan.role, plan.required);
        (plan.required ? m_requiredFieldRows : m_optionalFieldRows).append(row);
        // The secondary RL input depends on whether Elevation is mapped.
        if (plan.role == ImportRole::Dem)
            connect(row.combo, &QComboBox::currentIndexChanged, this, [this] { updateCdiDepthControls(); });
    }
    // The station options get their initial check with signals blocked, and the Station row can be
    // found only after it has been appended to the required list, so the dependent controls are
    // brought in line here.
    updateStationControls();
}

// Builds the picker for one role and adds it to the form. Line and Station wrap the picker in a
// holder widget with extra controls and return early; the other roles put the bare picker in the
// form. The caller has to store the returned row, otherwise the refresh methods will not reach its
// picker.
ImportDialog::FieldRow ImportDialog::addFieldRow(QFormLayout* form, const QString& label,
                                                 core::archive::ImportRole role, bool required)
{
    using core::archive::ImportRole;
    FieldRow row;
    row.role = role;
    row.label = label;
    row.required = required;
    row.combo = new QComboBox(fieldsContent);
    // There is nothing to choose from until refillPicker runs with a loaded preview, which fills
    // the picker and enables it.
    row.combo->setEnabled(false);
    row.combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    row.combo->setMinimumContentsLength(10);
    row.combo->setMinimumWidth(120);
    // The dialog sets its pickers with signals blocked: a change that signals is the user's.
    connect(row.combo, &QComboBox::currentIndexChanged, row.combo,
            [combo = row.combo] { combo->setProperty(importdialog::kColumnChosen, true); });

    if (role == ImportRole::LineId) {
        auto* holder = new QWidget(fieldsContent);
        auto* layout = new QHBoxLayout(holder);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(6);
        layout->addWidget(row.combo, 1);
        // The group makes the two radio buttons exclusive; the Int check box stays outside it
        // because it combines with either match mode.
        lineMatchGroup = new QButtonGroup(holder);
        lineMatchExactRadio = new QRadioButton(tr("Exact"), holder);
        lineMatchExactRadio->setObjectName(QStringLiteral("lineMatchExact"));
        lineMatchExactRadio->setChecked(true);
        lineMatchExactRadio->setToolTip(tr("Match existing line IDs exactly."));
        lineMatchNumericRadio = new QRadioButton(tr("Numeric"), holder);
        lineMatchNumericRadio->setObjectName(QStringLiteral("lineMatchNumeric"));
        lineMatchNumericRadio->setToolTip(
            tr("Prefer an exact line ID match; otherwise match its single numeric identifier (e.g. L1230 and 1230). "
               "Keep the existing project line ID. Ambiguous matches are skipped and reported; unmatched lines are "
               "added with their original IDs. This does not rename lines or change station matching."));
        lineMatchGroup->addButton(lineMatchExactRadio);
        lineMatchGroup->addButton(lineMatchNumericRadio);
        lineMatchIntCheck = new QCheckBox(tr("Int"), holder);
        lineMatchIntCheck->setObjectName(QStringLiteral("lineMatchIntCheck"));
        lineMatchIntCheck->setToolTip(tr("Treat line values as integers (e.g. 1234.0 -> 1234)."));
        layout->addWidget(lineMatchExactRadio);
        layout->addWidget(lineMatchNumericRadio);
        layout->addWidget(lineMatchIntCheck);
        form->addRow(label, holder);
        return row;
    }
    if (role == ImportRole::Station) {
        auto* holder = new QWidget(fieldsContent);
        auto* layout = new QHBoxLayout(holder);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(6);
        row.combo->setMinimumWidth(168);
        row.combo->setMaximumWidth(320);
        row.combo->setObjectName(QStringLiteral("stationColumn"));
        layout->addWidget(row.combo);
        // The order matters: other code addresses these boxes by index, with 2 for the automatic
        // axis, 3 for the custom frame and 4 for the distance along the line. A box inserted in
        // the middle would shift those meanings, and updateStationControls expects exactly five.
        const QList<std::pair<const char*, QString>> boxes = {
            {"stationEasting", tr("Easting")},
            {"stationNorthing", tr("Northing")},
            {"stationAuto", tr("Auto E/N")},
            {"stationCustom", tr("Custom")},
            {"stationAlongLineDistance", tr("Along line distance")},
        };
        for (const auto& [name, text] : boxes) {
            auto* box = new QCheckBox(text, holder);
            box->setObjectName(QLatin1String(name));
            stationOptionBoxes.append(box);
            layout->addWidget(box);
            connect(box, &QCheckBox::toggled, this, [this, box](bool checked) { handleStationOptionToggled(box, checked); });
        }
        layout->addStretch();
        stationOptionBoxes.at(2)->setToolTip(
            tr("Derive station distance from Easting or Northing using the line azimuth or an inferred axis from the "
               "sampled data."));
        stationOptionBoxes.at(4)->setToolTip(tr("Add the XY distance between successive stations in source row order."));
        {
            // The toggled handler is already connected, and it would run updateStationControls,
            // which with five boxes present touches the start input, the label and the custom
            // fields. Those are created further down, so the initial check has to stay silent.
            const QSignalBlocker blocker(stationOptionBoxes.at(2));
            stationOptionBoxes.at(2)->setChecked(true);
        }

        stationStartInput = new FloatInputWidget(fieldsContent);
        stationStartInput->setObjectName(QStringLiteral("stationStart"));
        stationStartInput->setRange(-1e9, 1e9);
        stationStartInput->setScientificNotationAllowed(false);
        stationStartInput->setDecimals(3);
        stationStartInput->setValue(1000.0);
        stationStartInput->setInputToolTip(tr("Station value assigned to the first station."));
        stationStartInput->setEnabled(false);
        // Connected after the initial value is set, so that value does not trigger the handler. A
        // later edit drops the loaded per-line definitions, because the entered start station is
        // now meant to apply.
        connect(stationStartInput, &FloatInputWidget::textChanged, this, [this] {
            m_perLineStationDefinitions.reset();
            updateStationControls();
        });

        perLineStationLabel =
            new QLabel(tr("Per-line station definitions are loaded; the fallback applies to new lines."), fieldsContent);
        perLineStationLabel->setObjectName(QStringLiteral("perLineStationLabel"));
        perLineStationLabel->hide();

        stationCustomFields = new QWidget(fieldsContent);
        stationCustomFields->setObjectName(QStringLiteral("stationCustomFields"));
        auto* custom = new QFormLayout(stationCustomFields);
        custom->setContentsMargins(0, 0, 0, 0);
        stationOriginEastSpin = frameSpin(stationCustomFields, "stationOriginEast", -1e9, 1e9, 3);
        stationOriginNorthSpin = frameSpin(stationCustomFields, "stationOriginNorth", -1e9, 1e9, 3);
        stationAzimuthSpin = frameSpin(stationCustomFields, "stationAzimuth", 0.0, 360.0, 1);
        // Wrapping lets the arrows step from 360 on to 0 and back, so a direction just either side
        // of zero can be reached without going round the whole range.
        stationAzimuthSpin->setWrapping(true);
        stationAzimuthSpin->setSuffix(tr(" deg"));
        stationLocalEastSpin = frameSpin(stationCustomFields, "stationLocalEast", -1e9, 1e9, 3);
        stationLocalEastSpin->setToolTip(tr("Local coordinate of the origin along the station increase azimuth."));
        stationLocalNorthSpin = frameSpin(stationCustomFields, "stationLocalNorth", -1e9, 1e9, 3);
        stationLocalNorthSpin->setToolTip(
            tr("Local coordinate of the origin perpendicular to the station increase azimuth."));
        // The ranges run to a billion either way, so holding an arrow button speeds up instead of
        // moving at a constant step.
        for (QDoubleSpinBox* spin : {stationOriginEastSpin, stationOriginNorthSpin, stationLocalEastSpin,
                                     stationLocalNorthSpin})
            spin->setAccelerated(true);
        custom->addRow(tr("Origin east"), stationOriginEastSpin);
        custom->addRow(tr("Origin north"), stationOriginNorthSpin);
        custom->addRow(tr("Station increase azimuth"), stationAzimuthSpin);
        custom->addRow(tr("Local east"), stationLocalEastSpin);
        custom->addRow(tr("Local north"), stationLocalNorthSpin);
        custom->addRow(QString(), new QLabel(tr("Stations increase along the entered azimuth."), stationCustomFields));
        // Shown again by updateStationControls while the Custom box is checked.
        stationCustomFields->hide();

        form->addRow(label, holder);
        form->addRow(tr("Along line start station"), stationStartInput);
        form->addRow(QString(), perLineStationLabel);
        form->addRow(QString(), stationCustomFields);
        return row;
    }
    form->addRow(label, row.combo);
    return row;
}

// Makes the check boxes behave like radio buttons that may all be off. At most one stays checked;
// with none checked the station can come from the column picker, which radio buttons in an
// exclusive group would not allow.
void ImportDialog::handleStationOptionToggled(QCheckBox* box, bool checked)
{
    // Both checking and unchecking an option discard per-line definitions, since these belong to
    // the definition that was in force before.
    m_perLineStationDefinitions.reset();
    if (checked) {
        for (QCheckBox* other : std::as_const(stationOptionBoxes)) {
            if (other == box)
                continue;
            // Unchecking the other box without the blocker would call this method again for that
            // box and update the controls an extra time.
            const QSignalBlocker blocker(other);
            other->setChecked(false);
        }
    }
    updateStationControls();
}

// Derives the visible and enabled state of the station controls from the check boxes, the per-line
// definitions and the preview flag. It changes no choice, so it can be called again after any of
// these change.
void ImportDialog::updateStationControls()
{
    // Until the Station row has been built there are fewer than five boxes, and the fixed indices
    // below would be out of range.
    if (stationOptionBoxes.size() != 5)
        return;
    const bool derived = usesDerivedStation();
    stationCustomFields->setVisible(stationOptionBoxes.at(3)->isChecked());
    stationStartInput->setEnabled(stationOptionBoxes.at(4)->isChecked());
    perLineStationLabel->setVisible(m_perLineStationDefinitions && !m_perLineStationDefinitions->isEmpty());
    for (const FieldRow& row : std::as_const(m_requiredFieldRows)) {
        if (row.role != core::archive::ImportRole::Station || !row.combo)
            continue;
        // A derived station ignores the column, so the picker is disabled and loses its style; the
        // tooltip tells the user how to get it back.
        if (derived) {
            row.combo->setEnabled(false);
            row.combo->setStyleSheet(QString());
            row.combo->setToolTip(
                tr("Derived using the selected station definition. Uncheck all station options to use a column."));
        } else {
            // refillPicker enables pickers by the preview flag alone. This method therefore has to
            // run after a refill, or a derived station would leave its column picker enabled.
            row.combo->setEnabled(m_previewLoaded);
            row.combo->setToolTip(QString());
        }
    }
}

// ---- pickers

bool ImportDialog::arraysCollapsed() const
{
    // Without the radio button the collapsed view is the default.
    return !collapseArraysRadio || collapseArraysRadio->isChecked();
}

QList<ArrayFieldGroup> ImportDialog::arrayFieldGroupsOfPreview() const
{
    return m_previewLoaded ? arrayFieldGroups(m_previewFields) : QList<ArrayFieldGroup>();
}

// Returns one key per preview field at the same index, so a position in this list is a column
// position. Blank headers and headers that occur more than once get the default column label
// instead. It is empty while no preview is loaded.
QStringList ImportDialog::fieldKeys() const
{
    if (!m_previewLoaded)
        return {};
    QStringList keys;
    keys.reserve(m_previewFields.size());
    QHash<QString, int> counts;
    for (int i = 0; i < m_previewFields.size(); ++i) {
        const QString label = m_previewFields.at(i).trimmed();
        keys.append(label.isEmpty() ? core::defaultColumnLabel(i) : label);
        // Counting in lower case makes "Mag" and "mag" the same name, in line with the
        // case-insensitive comparisons used when selecting.
        ++counts[keys.constLast().toLower()];
    }
    for (int i = 0; i < keys.size(); ++i) {
        // Every holder of a repeated name is replaced, including the first. Headers "X", "x" and
        // "Y" give the default label of column 0, the default label of column 1 and "Y". The
        // counts come from the first pass and are not changed while keys are overwritten.
        if (counts.value(keys.at(i).toLower()) > 1)
            keys[i] = core::defaultColumnLabel(i);
    }
    return keys;
}

// Takes for each field the first value that is not blank, trimmed, reading the preview rows from
// the top. A column with no such value gets an empty entry, which keeps the list aligned with the
// fields.
QStringList ImportDialog::fieldSampleValues() const
{
    if (!m_previewLoaded)
        return {};
    QStringList samples;
    samples.reserve(m_previewFields.size());
    for (int field = 0; field < m_previewFields.size(); ++field) {
        QString sample;
        for (const QStringList& row : m_previewRows) {
            // Preview rows may be shorter than the field list, so the width is checked before the
            // cell is read.
            if (field < row.size() && !row.at(field).trimmed().isEmpty()) {
                sample = row.at(field).trimmed();
                break;
            }
        }
        samples.append(sample);
    }
    return samples;
}

QString ImportDialog::fieldItemLabel(int position, const QString& sample) const
{
    // Builds the key list on each call. Loops over many fields should use the overload below and
    // pass the keys in, as pickerItems does.
    return fieldItemLabel(position, sample, fieldKeys());
}

QString ImportDialog::fieldItemLabel(int position, const QString& sample, const QStringList& keys) const
{
    if (!m_previewLoaded || position < 0 || position >= keys.size())
        return QString();
    const QString defaultLabel = core::defaultColumnLabel(position);
    // Prefers the header as written over the key, so two columns that share a name still show that
    // name and are told apart by the column number.
    QString display = m_previewFields.value(position).trimmed();
    if (display.isEmpty())
        display = keys.at(position).trimmed();
    if (display.isEmpty())
        display = defaultLabel;
    // The number shown is one-based while positions are zero-based. Position 3 with header
    // "Easting" and sample "512300.5" reads "Easting (column 4) - 512300.5". A header equal to the
    // default label is shown without a number.
    QString text = display.compare(defaultLabel, Qt::CaseInsensitive) != 0
                       ? tr("%1 (column %2)").arg(display).arg(position + 1)
                       : defaultLabel;
    if (!sample.trimmed().isEmpty())
        text += QStringLiteral(" - %1").arg(sample.trimmed());
    return text;
}

// Builds the label and position pairs that the refresh methods hand to their pickers. The result
// depends on the preview and on the array view mode, so pickers need a refill when either changes.
QList<std::pair<QString, int>> ImportDialog::pickerItems() const
{
    QList<std::pair<QString, int>> items;
    if (!m_previewLoaded)
        return items;
    const QStringList samples = fieldSampleValues();
    const QStringList keys = fieldKeys();
    QHash<int, ArrayFieldGroup> groupStarts;
    QSet<int> members;
    if (arraysCollapsed()) {
        for (const ArrayFieldGroup& group : arrayFieldGroups(m_previewFields)) {
            groupStarts.insert(group.firstColumn, group);
            // Starts at 1 because the first column of a group keeps an entry that stands for the
            // whole array. A group at column 4 with 3 elements puts 5 and 6 in the member set.
            for (int i = 1; i < group.count; ++i)
                members.insert(group.firstColumn + i);
        }
    }
    for (int n = 0; n < m_previewFields.size(); ++n) {
        // For that group named "EM" the entry reads "EM (Column 5) - Array [3]" and carries
        // position 4, while columns 5 and 6 get no entry.
        if (const auto it = groupStarts.constFind(n); it != groupStarts.constEnd())
            items.append({tr("%1 (Column %2) - Array [%3]").arg(it->baseName).arg(n + 1).arg(it->count), n});
        else if (!members.contains(n))
            items.append({fieldItemLabel(n, samples.value(n), keys), n});
    }
    return items;
}

// Refills one picker and carries its selection across by column position. If column 6 is selected
// when the preview goes away, 6 is parked in the property and the picker shows just its leading
// entry; the next loaded preview reads 6 back, clears the property and selects that column if it
// has an entry.
void ImportDialog::refillPicker(QComboBox* combo, const QString& leading,
                                const QList<std::pair<QString, int>>& items) const
{
    if (!combo)
        return;
    // A choice outlives the read of the next preview, by position: held while no preview is shown.
    const QVariant kept = combo->property(kKeptColumn);
    // Has to be read before fillPicker replaces the model. The parked value comes first because
    // the picker itself shows the leading entry by then, and a further refresh without a preview
    // must not lose the position.
    const int remembered = kept.isValid() ? kept.toInt() : selectedColumnIndex(combo);
    combo->setProperty(kKeptColumn, m_previewLoaded || remembered < 0 ? QVariant() : QVariant(remembered));
    combo->setEnabled(m_previewLoaded);
    fillPicker(combo, leading, m_previewLoaded ? items : QList<std::pair<QString, int>>(), remembered);
}

// Refills the field, CDI and auxiliary pickers after the preview or the view mode has changed. The
// TEM component pickers are not included; refreshComponentPickers handles those.
void ImportDialog::refreshFieldPickers()
{
    const QList<std::pair<QString, int>> items = pickerItems();
    for (const FieldRow& row : std::as_const(m_requiredFieldRows))
        refillPicker(row.combo, tr("Select column"), items);
    for (const FieldRow& row : std::as_const(m_optionalFieldRows))
        refillPicker(row.combo, tr("None"), items);
    refillPicker(cdiDepthFieldCombo, tr("Select column"), items);
    refillPicker(cdiRlFieldCombo, tr("Secondary RL column"), items);
    // The refills set each picker's enabled state from the preview flag alone, so the methods that
    // apply finer rules have to come after them.
    updateCdiDepthControls();
    updateStationControls();
    refreshAuxiliaryPickers();
    updateAuxiliaryButtons();
    // This runs on each refresh, so a CDI row is added only if the form does not hold it yet.
    if (cdiForm) {
        if (cdiForm->indexOf(cdiValueRow) < 0)
            cdiForm->addRow(tr("CDI data"), cdiValueRow);
        if (cdiForm->indexOf(cdiDepthFieldTypeCombo) < 0)
            cdiForm->addRow(tr("Depth field type"), cdiDepthFieldTypeCombo);
        if (cdiForm->indexOf(cdiDepthSignCombo) < 0)
            cdiForm->addRow(tr("Depth sign convention"), cdiDepthSignCombo);
    }
}

void ImportDialog::refreshAuxiliaryPickers()
{
    const QList<std::pair<QString, int>> items = pickerItems();
    for (const AuxiliaryRow& row : std::as_const(m_auxiliaryRows))
        refillPicker(row.columnCombo, tr("Select column"), items);
}

// Refills the start and end pickers of the component rows. Unlike refillPicker it parks nothing,
// so a refresh without a preview returns both pickers to their leading entries and the factor to
// 1.
void ImportDialog::refreshComponentPickers()
{
    const QList<std::pair<QString, int>> items = pickerItems();
    for (const TemComponentRow& row : std::as_const(m_temComponentRows)) {
        if (!row.startCombo)
            continue;
        const int start = selectedColumnIndex(row.startCombo);
        // A pending end column set on the picker takes precedence over its current selection. It
        // is applied once: the property is cleared after the refill.
        const QVariant pending = row.endCombo->property(kPendingColumn);
        const int end = pending.isValid() ? pending.toInt() : selectedColumnIndex(row.endCombo);
        for (QWidget* w : std::initializer_list<QWidget*>{row.startCombo, row.endCombo, row.factorEdit, row.invertButton})
            w->setEnabled(m_previewLoaded);
        if (!m_previewLoaded) {
            row.factorEdit->setText(QStringLiteral("1"));
            row.invertButton->setText(tr("Invert"));
        }
        const QList<std::pair<QString, int>> shown = m_previewLoaded ? items : QList<std::pair<QString, int>>();
        // The fill is silent, so neither the component ID nor the stored times change here, even
        // when a selection falls back to the leading entry.
        fillPicker(row.startCombo, tr("Select column"), shown, start);
        fillPicker(row.endCombo, tr("No end channel"), shown, end);
        row.endCombo->setProperty(kPendingColumn, QVariant());
    }
}

// Returns the key of the selected column, or an empty string when the leading entry or nothing is
// selected. Many callers use the empty result as the test for "no column".
QString ImportDialog::selectedColumnName(const QComboBox* combo) const
{
    if (!combo)
        return QString();
    const QVariant data = combo->currentData();
    if (data.isValid() && data.canConvert<int>()) {
        bool ok = false;
        const int position = data.toInt(&ok);
        // The leading entry carries -1 and ends here.
        if (!ok || position < 0)
            return QString();
        const QStringList keys = fieldKeys();
        // A position outside the key list still gets a name. While no preview is loaded the key
        // list is empty, so a picker that still holds position 6 yields the default label of
        // column 6.
        const QString key = position < keys.size() ? keys.at(position).trimmed() : QString();
        return key.isEmpty() ? core::defaultColumnLabel(position) : key;
    }
    const QString dataText = data.toString().trimmed();
    if (!dataText.isEmpty())
        return dataText;
    // Entries without usable data are judged by their text. Index 0 is the leading entry and -1
    // means no selection, so neither names a column.
    if (combo->currentIndex() <= 0)
        return QString();
    const QString text = combo->currentText().trimmed();
    if (text.isEmpty())
        return QString();
    // Maps the text to the key of the column it resolves to, so that the result can be compared
    // with entries of fieldKeys.
    if (m_previewLoaded) {
        const int column = core::findColumnByName(text, m_previewFields);
        const QStringList keys = fieldKeys();
        if (column >= 0 && column < keys.size() && !keys.at(column).trimmed().isEmpty())
            return keys.at(column);
    }
    return text;
}

// Returns the zero-based position of the selected column or -1. Position data is used directly and
// needs no preview, which lets refillPicker read a selection after the fields are gone; otherwise
// the name is looked up in the fields.
int ImportDialog::selectedColumnIndex(const QComboBox* combo) const
{
    if (!combo)
        return -1;
    bool ok = false;
    const int position = combo->currentData().toInt(&ok);
    if (ok && position >= 0)
        return position;
    const QString name = selectedColumnName(combo).trimmed();
    return name.isEmpty() ? -1 : core::findColumnByName(name, m_previewFields);
}

// Selects an entry by name without emitting signals. It tries the entry data, then the start of a
// collapsed array, then the field names, and ends at the leading entry if nothing matches. Callers
// have to do for themselves what the change handlers would have done.
void ImportDialog::selectColumnByName(QComboBox* combo, const QString& name)
{
    if (!combo)
        return;
    // An explicit selection replaces a parked one; otherwise the next refill would bring the old
    // column back.
    combo->setProperty(kKeptColumn, QVariant());
    const QSignalBlocker blocker(combo);
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty()) {
        combo->setCurrentIndex(0);
        return;
    }
    for (int i = 0; i < combo->count(); ++i) {
        const QString data = combo->itemData(i).toString().trimmed();
        if (!data.isEmpty() && data.compare(trimmed, Qt::CaseInsensitive) == 0) {
            combo->setCurrentIndex(i);
            return;
        }
    }
    // An array element has no entry of its own in the collapsed view. A name that parses as an
    // element therefore selects the entry of its group, whichever element was named.
    if (arraysCollapsed() && !arrayFieldGroupsOfPreview().isEmpty()) {
        const ArrayFieldName parsed = parseArrayFieldName(trimmed);
        if (parsed.index >= 0 && !parsed.baseName.isEmpty()) {
            const int start = arrayGroupStartColumn(m_previewFields, parsed.baseName);
            if (start >= 0) {
                // The blocker above is still in force during this call, so the selection stays
                // silent here as well.
                selectColumnByIndex(combo, start);
                return;
            }
        }
    }
    if (m_previewLoaded) {
        const int column = core::findColumnByName(trimmed, m_previewFields);
        if (column >= 0) {
            selectColumnByIndex(combo, column);
            return;
        }
    }
    combo->setCurrentIndex(0);
}

void ImportDialog::selectColumnByIndex(QComboBox* combo, int index)
{
    if (!combo)
        return;
    combo->setProperty(kKeptColumn, QVariant());
    if (index < 0) {
        selectColumnByName(combo, QString());
        return;
    }
    // Without a preview the position is turned into its default label and searched by name. The
    // two methods cannot call each other endlessly: the name lookup comes back here only through
    // branches that need a loaded preview.
    if (!m_previewLoaded) {
        selectColumnByName(combo, core::defaultColumnLabel(index));
        return;
    }
    for (int i = 0; i < combo->count(); ++i) {
        bool ok = false;
        // toInt returns 0 for data that is not a number, so the ok flag is needed to keep such an
        // entry from matching index 0.
        if (combo->itemData(i).toInt(&ok) == index && ok) {
            combo->setCurrentIndex(i);
            return;
        }
    }
    // No entry of its own (beyond the fields, or inside a collapsed array): the leading entry.
    combo->setCurrentIndex(0);
}

// ---- TEM component and auxiliary rows

void ImportDialog::addTemComponentRow()
{
    // The row has to be in the list before the refresh, because refreshComponentPickers fills just
    // the rows it finds there. A row without a widget means the layout does not exist and is
    // dropped.
    TemComponentRow row = buildTemComponentRow();
    if (!row.widget)
        return;
    m_temComponentRows.append(row);
    refreshComponentPickers();
    updateComponentButtons();
}

void ImportDialog::addAuxiliaryRow()
{
    // Same order as for component rows: append first, then fill the pickers, then update the
    // buttons and the visibility.
    AuxiliaryRow row = buildAuxiliaryRow();
    if (!row.widget)
        return;
    m_auxiliaryRows.append(row);
    refreshAuxiliaryPickers();
    updateAuxiliaryButtons();
    updateAuxiliaryVisibility();
}

// Finds a row by its widget. Indices shift when an earlier row is removed, so signal handlers
// capture the widget and ask for the index when they run. The result is -1 for a row that is not
// in the list.
int ImportDialog::componentRowIndex(const QWidget* rowWidget) const
{
    for (int i = 0; i < m_temComponentRows.size(); ++i) {
        if (m_temComponentRows.at(i).widget == rowWidget)
            return i;
    }
    return -1;
}

int ImportDialog::auxiliaryRowIndex(const QWidget* rowWidget) const
{
    for (int i = 0; i < m_auxiliaryRows.size(); ++i) {
        if (m_auxiliaryRows.at(i).widget == rowWidget)
            return i;
    }
    return -1;
}

// Builds the widgets and connections of one row but does not add it to the list. Until the caller
// appends it, componentRowIndex gives -1 for it and the handlers that look it up return without
// effect. The controls are children of the row widget and go away with it.
ImportDialog::TemComponentRow ImportDialog::buildTemComponentRow()
{
    TemComponentRow row;
    if (!componentRowsLayout)
        return row;
    row.widget = new QWidget(componentRowsWidget);
    auto* outer = new QVBoxLayout(row.widget);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(6);
    auto* first = new QHBoxLayout;
    first->setContentsMargins(0, 0, 0, 0);
    first->setSpacing(6);
    auto* second = new QHBoxLayout;
    second->setContentsMargins(0, 0, 0, 0);
    second->setSpacing(6);
    outer->addLayout(first);
    outer->addLayout(second);

    row.idEdit = new QLineEdit(row.widget);
    row.idEdit->setPlaceholderText(tr("Component ID"));
    row.idEdit->setFixedWidth(row.idEdit->fontMetrics().horizontalAdvance(tr("Component ID")) + 24);
    first->addWidget(row.idEdit);
    for (QComboBox** combo : {&row.startCombo, &row.endCombo}) {
        *combo = new QComboBox(row.widget);
        (*combo)->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        (*combo)->setMinimumContentsLength(8);
        (*combo)->setMinimumWidth(160);
        (*combo)->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        (*combo)->setEnabled(false);
        first->addWidget(*combo, 1);
    }
    // Gives the end picker its leading entry from the start; the first refresh replaces it with a
    // full model.
    row.endCombo->addItem(tr("No end channel"), -1);

    row.signalCombo = new QComboBox(row.widget);
    row.signalCombo->setMinimumWidth(100);
    row.signalCombo->addItem(tr("Auto signal"), QString());
    row.signalCombo->addItem(tr("dB/dt"), QStringLiteral("dbdt"));
    row.signalCombo->addItem(tr("B-field"), QStringLiteral("b_field"));
    row.signalCombo->setToolTip(tr("TEM signal type for this component"));
    row.unitsCombo = new QComboBox(row.widget);
    row.unitsCombo->setMinimumWidth(90);
    row.unitsCombo->setEditable(true);
    // The user may type units that are not listed. They stay in the edit field and are not added
    // to the list.
    row.unitsCombo->setInsertPolicy(QComboBox::NoInsert);
    row.unitsCombo->setPlaceholderText(tr("Units (optional)"));
    row.unitsCombo->lineEdit()->setPlaceholderText(tr("Units (optional)"));
    row.unitsCombo->setToolTip(tr("TEM amplitude units for this component"));
    row.unitsCombo->addItems({QString(), QStringLiteral("pV"), QStringLiteral("nV"), QStringLiteral("uV"),
                              QStringLiteral("mV"), QStringLiteral("V"), QStringLiteral("fT"), QStringLiteral("pT"),
                              QStringLiteral("nT"), QStringLiteral("fT/s"), QStringLiteral("pT/s"),
                              QStringLiteral("nT/s")});
    // The factor is a text field rather than a spin box, so that forms such as 1e-12 can be typed
    // as they are.
    row.factorEdit = new QLineEdit(QStringLiteral("1"), row.widget);
    row.factorEdit->setMinimumWidth(130);
    row.factorEdit->setPlaceholderText(QStringLiteral("1"));
    row.factorEdit->setToolTip(
        tr("Multiplier applied to TEM samples during import (for example 1e12, 1e-12, .1, -1)."));
    row.factorEdit->setEnabled(false);
    const auto toolButton = [&](const QString& text) {
        auto* button = new QToolButton(row.widget);
        button->setText(text);
        return button;
    };
    row.invertButton = toolButton(tr("Invert"));
    row.invertButton->setToolTip(tr("Flip the sign of the TEM factor."));
    row.invertButton->setEnabled(false);
    row.timesButton = toolButton(tr("Times..."));
    row.timesButton->setEnabled(false);
    row.copyTimesButton = toolButton(tr("Copy Times To..."));
    row.copyTimesButton->setEnabled(false);
    row.viewTimesButton = toolButton(tr("View Times"));
    row.viewTimesButton->setEnabled(false);
    row.removeButton = toolButton(tr("Remove"));
    for (QWidget* w : std::initializer_list<QWidget*>{row.signalCombo, row.unitsCombo, row.factorEdit,
                                                      row.invertButton, row.timesButton, row.copyTimesButton,
                                                      row.viewTimesButton, row.removeButton})
        second->addWidget(w);
    second->addStretch();

    installWheelInputGuard(row.widget);
    componentRowsLayout->addWidget(row.widget);
    row.idEdit->setProperty(kUserEdited, false);

    // The lambdas below capture these pointers by value. They must not capture the local row,
    // which is gone after the return, while its copy lives in the list.
    QWidget* key = row.widget;
    QLineEdit* idEdit = row.idEdit;
    QLineEdit* factorEdit = row.factorEdit;
    QToolButton* invert = row.invertButton;
    // textEdited fires for the user's typing but not for setText, which is how names written by
    // the dialog are told apart from names the user chose.
    connect(idEdit, &QLineEdit::textEdited, this, [idEdit] { idEdit->setProperty(kUserEdited, true); });
    connect(row.startCombo, &QComboBox::currentIndexChanged, this, [this, key] { handleComponentStartChanged(key); });
    // Times belong to the channels of the old range, so a new end column discards them together
    // with their start and end times. The handler writes to the row in the list, found by its
    // widget.
    connect(row.endCombo, &QComboBox::currentIndexChanged, this, [this, key] {
        const int index = componentRowIndex(key);
        if (index < 0)
            return;
        TemComponentRow& target = m_temComponentRows[index];
        target.timesMs.clear();
        target.startTimesMs.clear();
        target.endTimesMs.clear();
        updateComponentRowsState();
    });
    connect(factorEdit, &QLineEdit::textChanged, this, [invert] { invert->setText(tr("Invert")); });
    connect(invert, &QToolButton::clicked, this, [this, key, factorEdit] {
        if (componentRowIndex(key) < 0)
            return;
        // Text that cannot be negated becomes -1, the inverse of the default factor. The change of
        // text also resets the button caption through the connection above.
        factorEdit->setText(negatedNumberText(factorEdit->text()).value_or(QStringLiteral("-1")));
    });
    connect(row.timesButton, &QToolButton::clicked, this, [this, key] {
        const int index = componentRowIndex(key);
        if (index >= 0)
            setTemTimes({index});
    });
    connect(row.copyTimesButton, &QToolButton::clicked, this, [this, key] {
        const int index = componentRowIndex(key);
        if (index >= 0)
            copyTemTimes(index);
    });
    connect(row.viewTimesButton, &QToolButton::clicked, this, [this, key] {
        const int index = componentRowIndex(key);
        if (index >= 0)
            showTemTimes(index);
    });
    connect(row.removeButton, &QToolButton::clicked, this, [this, key] { removeTemComponentRow(key); });
    return row;
}

// Counterpart of buildTemComponentRow for auxiliary channels: it too leaves the append to the
// caller, and returns a row without a widget if the layout is missing.
ImportDialog::AuxiliaryRow ImportDialog::buildAuxiliaryRow()
{
    AuxiliaryRow row;
    if (!auxiliaryRowsLayout)
        return row;
    row.widget = new QWidget(auxiliaryRowsWidget ? auxiliaryRowsWidget : fieldsContent);
    auto* layout = new QHBoxLayout(row.widget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    row.nameEdit = new QLineEdit(row.widget);
    row.nameEdit->setPlaceholderText(tr("Channel name"));
    row.columnCombo = new QComboBox(row.widget);
    row.columnCombo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    row.columnCombo->setMinimumContentsLength(10);
    row.columnCombo->setMinimumWidth(120);
    row.columnCombo->setEnabled(false);
    row.nullCheck = new QCheckBox(tr("Null"), row.widget);
    row.nullValueSpin = new QDoubleSpinBox(row.widget);
    row.nullValueSpin->setDecimals(6);
    // The range has to be widened before the value is set. A spin box starts with a minimum of 0,
    // so -99999 would otherwise be clamped to 0.
    row.nullValueSpin->setRange(-1e12, 1e12);
    row.nullValueSpin->setSingleStep(1.0);
    row.nullValueSpin->setValue(-99999.0);
    row.nullValueSpin->setEnabled(false);
    row.removeButton = new QToolButton(row.widget);
    row.removeButton->setText(tr("Remove"));
    layout->addWidget(row.nameEdit);
    layout->addWidget(row.columnCombo, 1);
    layout->addWidget(row.nullCheck);
    layout->addWidget(row.nullValueSpin);
    layout->addWidget(row.removeButton);
    installWheelInputGuard(row.widget);
    auxiliaryRowsLayout->addWidget(row.widget);
    row.nameEdit->setProperty(kUserEdited, false);

    QWidget* key = row.widget;
    QLineEdit* nameEdit = row.nameEdit;
    QDoubleSpinBox* nullValue = row.nullValueSpin;
    connect(nameEdit, &QLineEdit::textEdited, this, [nameEdit] { nameEdit->setProperty(kUserEdited, true); });
    connect(row.columnCombo, &QComboBox::currentIndexChanged, this, [this, key] { syncAuxiliaryName(key); });
    // The null value can be edited only while its box is checked; both start in the off state, so
    // they agree before the first toggle.
    connect(row.nullCheck, &QCheckBox::toggled, nullValue, &QDoubleSpinBox::setEnabled);
    connect(row.removeButton, &QToolButton::clicked, this, [this, key] { removeAuxiliaryRow(key); });
    return row;
}

// Reacts to a new start column: renames the component unless the user has edited the ID, then
// discards the times, which were set for other channels. A column that yields no component name
// leaves the ID as it is.
void ImportDialog::handleComponentStartChanged(QWidget* rowWidget)
{
    const int index = componentRowIndex(rowWidget);
    if (index < 0)
        return;
    TemComponentRow& row = m_temComponentRows[index];
    if (!row.idEdit->property(kUserEdited).toBool()) {
        const QString name = componentNameForField(selectedColumnName(row.startCombo), m_previewFields);
        if (!name.isEmpty())
            row.idEdit->setText(name);
    }
    row.timesMs.clear();
    row.startTimesMs.clear();
    row.endTimesMs.clear();
    updateComponentRowsState();
}

// Copies the name of the chosen column into the channel name while the user has not edited it.
// Going back to the leading entry gives an empty key and leaves the last name in place.
void ImportDialog::syncAuxiliaryName(QWidget* rowWidget)
{
    const int index = auxiliaryRowIndex(rowWidget);
    if (index < 0)
        return;
    const AuxiliaryRow& row = m_auxiliaryRows.at(index);
    const QString key = selectedColumnName(row.columnCombo);
    if (row.nameEdit->property(kUserEdited).toBool() || key.isEmpty())
        return;
    const int column = core::findColumnByName(key, m_previewFields);
    QString name = key;
    if (column >= 0) {
        // The header is preferred to the key, because a repeated header has a default label as its
        // key although the file does give the column a name.
        name = m_previewFields.at(column).trimmed();
        if (name.isEmpty())
            name = core::defaultColumnLabel(column);
    }
    row.nameEdit->setText(name);
}

void ImportDialog::removeTemComponentRow(QWidget* rowWidget)
{
    const int index = componentRowIndex(rowWidget);
    if (index < 0)
        return;
    // Taken out of the list first, so that a late signal from the row's widgets no longer finds an
    // index and is ignored.
    m_temComponentRows.removeAt(index);
    // The call comes from the row's own Remove button, whose signal is still being delivered, so
    // the widget must not be deleted at once. It is hidden until the event loop deletes it.
    rowWidget->deleteLater();
    rowWidget->hide();
    updateComponentButtons();
}

void ImportDialog::removeAuxiliaryRow(QWidget* rowWidget)
{
    const int index = auxiliaryRowIndex(rowWidget);
    if (index < 0)
        return;
    // Follows the same order as removing a component row: out of the list, deletion deferred,
    // hidden at once.
    m_auxiliaryRows.removeAt(index);
    rowWidget->deleteLater();
    rowWidget->hide();
    updateAuxiliaryVisibility();
}

// Counts the channels a component covers, or 0 without a preview or start column. The run found
// from the start column sets the upper limit and an end column can shorten it.
int ImportDialog::componentChannelCount(const TemComponentRow& row) const
{
    if (!m_previewLoaded)
        return 0;
    const QString startName = selectedColumnName(row.startCombo);
    const int start = selectedColumnIndex(row.startCombo);
    if (startName.isEmpty() || start < 0)
        return 0;
    QList<int> run = qirdata::findChannelRun(start, m_previewFields);
    // A start column that belongs to no run counts as a single channel.
    const int channels = run.isEmpty() ? 1 : static_cast<int>(run.size());
    const QString endName = selectedColumnName(row.endCombo);
    const int end = selectedColumnIndex(row.endCombo);
    // No end column, or one that lies before the start, means the whole run.
    if (endName.isEmpty() || end < start)
        return channels;
    // Both ends are included. For a run of 20 from column 10, an end at column 14 gives min(5, 20)
    // = 5 channels, and an end at column 40 gives min(31, 20) = 20.
    return std::min(end - start + 1, channels);
}

// Falls back from the ID to the start column and then to a number counted from one, so row index 0
// without either is "TEM 1".
QString ImportDialog::componentDisplayName(const TemComponentRow& row, int index) const
{
    const QString id = row.idEdit ? row.idEdit->text().trimmed() : QString();
    if (!id.isEmpty())
        return id;
    const QString start = selectedColumnName(row.startCombo).trimmed();
    return start.isEmpty() ? tr("TEM %1").arg(index + 1) : start;
}

// Recomputes the time buttons of the component rows from their channel counts and stored times.
// Code that changes a row's columns or times has to call it afterwards, as nothing updates these
// buttons by itself.
void ImportDialog::updateComponentRowsState()
{
    bool anyChannels = false;
    for (const TemComponentRow& row : std::as_const(m_temComponentRows)) {
        const int n = componentChannelCount(row);
        const int t = static_cast<int>(row.timesMs.size());
        anyChannels = anyChannels || n > 0;
        row.timesButton->setEnabled(n > 0);
        if (t > 0) {
            row.timesButton->setText(tr("Times (%1)").arg(QLocale().toString(t)));
            // Red marks a count that does not fit the channels. With 20 channels and 18 times the
            // button reads "Times (18)" in red, copying is disabled and viewing stays possible.
            row.timesButton->setStyleSheet(n > 0 && t != n ? QStringLiteral("color: #b71c1c;") : QString());
        } else {
            row.timesButton->setText(tr("Times..."));
            row.timesButton->setStyleSheet(QString());
        }
        // The test for n > 0 is needed because a row with no channels and no times would also have
        // equal counts.
        row.copyTimesButton->setEnabled(n > 0 && t == n);
        row.viewTimesButton->setEnabled(t > 0);
    }
    if (setTimesButton)
        setTimesButton->setEnabled(anyChannels);
}

// Stores the times for one row and ignores an index out of range. The number of times is not
// checked against the channels here; a mismatch is accepted and shows up as the red button.
void ImportDialog::setComponentTimes(int rowIndex, const QList<double>& times, const QList<double>& startTimes,
                                     const QList<double>& endTimes)
{
    if (rowIndex < 0 || rowIndex >= m_temComponentRows.size())
        return;
    TemComponentRow& row = m_temComponentRows[rowIndex];
    row.timesMs = times;
    row.startTimesMs = startTimes;
    row.endTimesMs = endTimes;
    updateComponentRowsState();
}

void ImportDialog::handleGdbArrayViewModeChanged(bool checked)
{
    // Switching between two modes turns one radio button off and the other on; ignoring the off
    // signal avoids refilling the pickers twice.
    if (!checked)
        return;
    // Selections carry over by position. When arrays are collapsed, a picker on an inner element
    // goes back to its leading entry, while one on the first column of the array keeps its
    // selection.
    refreshFieldPickers();
    refreshComponentPickers();
}

}  // namespace ui

namespace ui {

// Gives each array that is not used yet its own component row. It collects the array bases, drops
// those already in use, reuses untouched rows before building new ones, and then fills in start
// column, ID and empty times.
void ImportDialog::addAllTemComponents()
{
    if (!m_previewLoaded || arrayFieldGroups(m_previewFields).isEmpty())
        return;
    // One candidate per array base, keyed by its group start when it has one.
    QList<std::pair<QString, QString>> candidates;  // base, key
    QSet<QString> collected;
    const QStringList keys = fieldKeys();
    for (const QString& key : keys) {
        const ArrayFieldName parsed = parseArrayFieldName(key);
        // Elements after the first find their base in the set already, so an array of 20 columns
        // makes one candidate.
        if (parsed.index < 0 || parsed.baseName.isEmpty() || collected.contains(parsed.baseName))
            continue;
        collected.insert(parsed.baseName);
        const int start = arrayGroupStartColumn(m_previewFields, parsed.baseName);
        candidates.append({parsed.baseName, start >= 0 && start < keys.size() ? keys.at(start) : key});
    }
    // Rows are filled in order of base name, not in column order. The comparison is by character
    // code, so upper case sorts before lower case.
    std::sort(candidates.begin(), candidates.end(),
              [](const auto& a, const auto& b) { return a.first.compare(b.first, Qt::CaseSensitive) < 0; });
    // An array already given to any picker (a component, the CDI rows and depth pickers, an
    // auxiliary row) is allocated: CDI conductivity or depths are no TEM component.
    QSet<QString> used;
    // Compares by array base, so one selected element marks the whole array as used. Names that do
    // not parse as an element add nothing.
    const auto allocate = [this, &used](const QComboBox* combo) {
        const ArrayFieldName parsed = parseArrayFieldName(selectedColumnName(combo));
        if (parsed.index >= 0)
            used.insert(parsed.baseName);
    };
    for (const TemComponentRow& row : std::as_const(m_temComponentRows))
        allocate(row.startCombo);
    for (const QList<FieldRow>* rows : {&m_requiredFieldRows, &m_optionalFieldRows}) {
        for (const FieldRow& row : *rows)
            allocate(row.combo);
    }
    allocate(cdiDepthFieldCombo);
    allocate(cdiRlFieldCombo);
    for (const AuxiliaryRow& row : std::as_const(m_auxiliaryRows))
        allocate(row.columnCombo);
    candidates.erase(std::remove_if(candidates.begin(), candidates.end(),
                                    [&used](const auto& c) { return used.contains(c.first); }),
                     candidates.end());
    if (candidates.isEmpty())
        return;
    const QList<int> targets = rowsToFill(
        m_temComponentRows, candidates.size(),
        [this](const TemComponentRow& row) { return isUntouchedRow(selectedColumnName(row.startCombo), row.idEdit); },
        [this] { return buildTemComponentRow(); });
    // New rows have no column entries yet, so the pickers must be refilled before the selections
    // below can find their columns.
    refreshComponentPickers();
    for (int i = 0; i < targets.size(); ++i) {
        TemComponentRow& row = m_temComponentRows[targets.at(i)];
        // This selection is silent and handleComponentStartChanged does not run, which is why the
        // ID and the times are set by hand below.
        selectColumnByName(row.startCombo, candidates.at(i).second);
        // Without an end column the component covers the whole run from its start, as
        // componentChannelCount works it out.
        selectColumnByName(row.endCombo, QString());
        row.idEdit->setText(componentNameForField(candidates.at(i).second, m_previewFields));
        // The ID still counts as automatic, so choosing another start column later renames the
        // row.
        row.idEdit->setProperty(kUserEdited, false);
        row.timesMs.clear();
        row.startTimesMs.clear();
        row.endTimesMs.clear();
    }
    updateComponentRowsState();
}

// Adds an auxiliary row for each remaining plain column. Columns in use by field, auxiliary and
// component rows are gathered as keys first, array elements are skipped, and untouched rows are
// filled before new ones are built.
void ImportDialog::addAllAuxiliaryRows()
{
    if (!m_previewLoaded)
        return;
    const QStringList keys = fieldKeys();
    QSet<QString> assigned;
    for (const auto& rows : {m_requiredFieldRows, m_optionalFieldRows}) {
        for (const FieldRow& row : rows)
            assigned.insert(selectedColumnName(row.combo).trimmed());
    }
    for (const AuxiliaryRow& row : std::as_const(m_auxiliaryRows))
        assigned.insert(selectedColumnName(row.columnCombo).trimmed());
    for (const TemComponentRow& row : std::as_const(m_temComponentRows)) {
        const QString startKey = selectedColumnName(row.startCombo).trimmed();
        if (startKey.isEmpty())
            continue;
        const int start = selectedColumnIndex(row.startCombo);
        // A start name that resolves to no column cannot be expanded into a range, so just the
        // name itself is reserved.
        if (start < 0) {
            assigned.insert(startKey);
            continue;
        }
        const int end = selectedColumnIndex(row.endCombo);
        QList<int> columns;
        // With an end column the span includes both ends: start 4 and end 7 reserve columns 4, 5,
        // 6 and 7. Without one, the run found from the start column is reserved, or the start
        // alone if there is no run.
        if (!selectedColumnName(row.endCombo).isEmpty() && end >= start) {
            for (int c = start; c <= end && c < keys.size(); ++c)
                columns.append(c);
        } else {
            columns = qirdata::findChannelRun(start, m_previewFields);
            if (columns.isEmpty())
                columns.append(start);
        }
        for (int c : std::as_const(columns)) {
            if (c >= 0 && c < keys.size())
                assigned.insert(keys.at(c));
        }
    }
    // Pickers without a selection have put an empty name into the set.
    assigned.remove(QString());
    // Matches a suffix such as "[12]", "[n]" or "[N]" at the very end of a name, so "Mag[1]raw"
    // does not match. Being static, the expression is built once.
    static const QRegularExpression bracketSuffix(QStringLiteral("\\[[0-9]+\\]$|\\[[nN]\\]$"));
    QStringList candidates;
    for (const QString& key : keys) {
        if (key.trimmed().isEmpty() || assigned.contains(key) || bracketSuffix.match(key).hasMatch())
            continue;
        const int column = core::findColumnByName(key, m_previewFields);
        // The header is tested as well as the key, since a repeated header is represented by a
        // default label that shows no bracket even when the header has one.
        QString label = column >= 0 ? m_previewFields.at(column).trimmed() : QString();
        if (label.isEmpty())
            label = key;
        if (bracketSuffix.match(label).hasMatch())
            continue;
        candidates.append(key);
    }
    if (candidates.isEmpty())
        return;
    const QList<int> targets = rowsToFill(
        m_auxiliaryRows, candidates.size(),
        [this](const AuxiliaryRow& row) { return isUntouchedRow(selectedColumnName(row.columnCombo), row.nameEdit); },
        [this] { return buildAuxiliaryRow(); });
    // As with components, the refill has to come before the selections so that the new pickers
    // have entries.
    refreshAuxiliaryPickers();
    for (int i = 0; i < targets.size(); ++i) {
        const AuxiliaryRow& row = m_auxiliaryRows.at(targets.at(i));
        const QString& key = candidates.at(i);
        // The silent selection does not trigger syncAuxiliaryName, so the loop works out the name
        // by the same rule: header first, then the default label.
        selectColumnByName(row.columnCombo, key);
        const int column = core::findColumnByName(key, m_previewFields);
        QString name = key;
        if (column >= 0) {
            name = m_previewFields.at(column).trimmed();
            if (name.isEmpty())
                name = core::defaultColumnLabel(column);
        }
        // setText does not mark the name as edited, so it keeps following the column if the user
        // picks another one.
        row.nameEdit->setText(name);
    }
    updateAuxiliaryButtons();
    updateAuxiliaryVisibility();
}

}  // namespace ui
