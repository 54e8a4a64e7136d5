/*
 * Collects the choices for a station reassignment: the lines, the station source and the inputs
 * that belong to that source. The constructor builds the widgets and ties the start station,
 * auxiliary field and custom axis panel to their radio buttons, so only the input of the checked
 * source is enabled. Pressing OK runs the validation first and closes the dialog only if it finds
 * no problem. The map picker writes its result back into the same spin boxes that customAxis
 * reads, so typed and picked values take one path to the caller.
 */
#include "mainwindow/commands/ReassignStationsDialog.h"

#include "mainwindow/commands/OriginMapPicker.h"
#include "processing/LineCatalog.h"
#include "ui/common/widgets/FloatInputWidget.h"
#include "ui/common/widgets/LineSelectionWidget.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QValidator>
#include <QVBoxLayout>

#include <cmath>

namespace mainwindow {

namespace {

// Range and decimals have to be set before the value. A new QDoubleSpinBox ends at 99.99 with two
// decimals, so an easting of 431250.125 would otherwise be clamped. The value is rounded to three
// decimals: 12.34567 is held as 12.346.
QDoubleSpinBox* customAxisSpin(QWidget* parent, const char* name, double value)
{
    auto* spin = new QDoubleSpinBox(parent);
    spin->setObjectName(QString::fromLatin1(name));
    spin->setRange(-1e9, 1e9);
    spin->setDecimals(3);
    spin->setAccelerated(true);
    spin->setValue(value);
    return spin;
}

}  // namespace

// Entries with a negative index are left out, as they can't address a dataset line. The command
// and the map picker both get their lines through this function, so they see the same selection.
QList<int> selectedLineIndices(const ui::LineSelectionWidget& lines)
{
    QList<int> indices;
    for (const ui::LineSelectionEntry& entry : lines.selectedLines())
        if (entry.index >= 0)
            indices.append(entry.index);
    return indices;
}

// The dataset is taken by value and moved into a member because pickOnMap needs it for as long as
// the dialog is open.
ReassignStationsDialog::ReassignStationsDialog(core::ProjectDataset dataset,
                                               const QList<processing::LineCatalogEntry>& catalog,
                                               const QStringList& auxFields, StationAxis source, double startStation,
                                               const CustomStationAxisInput& custom, QWidget* parent)
    : QDialog(parent), m_dataset(std::move(dataset))
{
    setObjectName(QStringLiteral("ReassignStationsDialog"));
    setWindowTitle(tr("Reassign Stations..."));
    resize(580, 540);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->setSpacing(8);

    m_lines = new ui::LineSelectionWidget(this);
    QList<ui::LineSelectionEntry> entries;
    QStringList keys;
    // The catalog index travels through the widget in entry.index and comes back from chosenLines,
    // where the command uses it to address lines in the dataset. It must therefore stay the
    // dataset index, not the row in this list.
    for (const processing::LineCatalogEntry& line : catalog) {
        ui::LineSelectionEntry entry;
        entry.index = line.index;
        entry.id = line.key;
        entry.label = line.label;
        entry.azimuth = line.azimuthDegrees;
        entries.append(entry);
        keys.append(line.key);
    }
    m_lines->setLines(entries, keys);
    layout->addWidget(m_lines, 1);

    auto* form = new QFormLayout;
    form->setLabelAlignment(Qt::AlignLeft);
    form->setFormAlignment(Qt::AlignLeft | Qt::AlignTop);
    auto* sourceRow = new QHBoxLayout;
    sourceRow->setContentsMargins(0, 0, 0, 0);
    sourceRow->setSpacing(12);
    m_sources = new QButtonGroup(this);
    // The position of a text becomes its button id, and source() casts that id back to a
    // StationAxis. The order here must match the numbering of the enum; reordering the texts alone
    // would make a button select a different source and change the meaning of the stored setting.
    const QStringList texts{tr("Easting"), tr("Northing"), tr("Aux field"), tr("Custom"), tr("Along line distance")};
    for (int id = 0; id < texts.size(); ++id) {
        auto* button = new QRadioButton(texts.at(id), this);
        m_sources->addButton(button, id);
        sourceRow->addWidget(button);
    }
    m_sources->button(int(StationAxis::AlongLineDistance))
        ->setToolTip(tr("Add the XY distance between successive stations in stored order."));
    sourceRow->addStretch(1);
    form->addRow(tr("Station source"), sourceRow);

    m_start = new ui::FloatInputWidget(this);
    m_start->setObjectName(QStringLiteral("alongLineStartStation"));
    m_start->setRange(-1e9, 1e9);
    m_start->setScientificNotationAllowed(false);
    m_start->setDecimals(3);
    m_start->setValue(startStation);
    m_start->setInputToolTip(tr("Station value assigned to the first station."));
    form->addRow(tr("Along line start station"), m_start);

    m_auxField = new QComboBox(this);
    m_auxField->setObjectName(QStringLiteral("auxField"));
    m_auxField->addItems(auxFields);
    m_auxField->setEnabled(false);
    form->addRow(tr("Aux field"), m_auxField);

    m_customPanel = new QWidget(this);
    m_customPanel->setObjectName(QStringLiteral("customAxisPanel"));
    m_customPanel->setEnabled(false);
    auto* customForm = new QFormLayout(m_customPanel);
    customForm->setContentsMargins(0, 0, 0, 0);
    customForm->setLabelAlignment(Qt::AlignLeft);
    customForm->setFormAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_originEast = customAxisSpin(m_customPanel, "customOriginEast", custom.originEast);
    m_originNorth = customAxisSpin(m_customPanel, "customOriginNorth", custom.originNorth);
    m_azimuth = new QDoubleSpinBox(m_customPanel);
    m_azimuth->setObjectName(QStringLiteral("customAzimuth"));
    // With wrapping on, stepping up from 360 continues at 0. One decimal is kept, so an incoming
    // azimuth of 47.26 is shown and returned as 47.3.
    m_azimuth->setRange(0, 360);
    m_azimuth->setDecimals(1);
    m_azimuth->setSingleStep(1);
    m_azimuth->setWrapping(true);
    m_azimuth->setAccelerated(true);
    m_azimuth->setSuffix(tr(" deg"));
    m_azimuth->setValue(custom.azimuthDegrees);
    m_localEast = customAxisSpin(m_customPanel, "customLocalEast", custom.localEast);
    m_localEast->setToolTip(tr("Local coordinate of the origin along the station increase azimuth."));
    m_localNorth = customAxisSpin(m_customPanel, "customLocalNorth", custom.localNorth);
    m_localNorth->setToolTip(tr("Local coordinate of the origin perpendicular to the station increase azimuth."));
    customForm->addRow(tr("Origin east"), m_originEast);
    customForm->addRow(tr("Origin north"), m_originNorth);
    customForm->addRow(tr("Station increase azimuth"), m_azimuth);
    customForm->addRow(tr("Local east"), m_localEast);
    customForm->addRow(tr("Local north"), m_localNorth);
    auto* increase = new QLabel(tr("Stations increase along the entered azimuth."), m_customPanel);
    increase->setWordWrap(true);
    customForm->addRow(QString(), increase);
    auto* pick = new QPushButton(tr("Pick on map..."), m_customPanel);
    pick->setObjectName(QStringLiteral("pickOriginOnMap"));
    customForm->addRow(tr("Origin picker"), pick);
    auto* pickHint = new QLabel(
        tr("Opens a plan map. Left-click to choose origin, snapped to an XY grid using the selected spacing."),
        m_customPanel);
    pickHint->setWordWrap(true);
    customForm->addRow(QString(), pickHint);
    form->addRow(tr("Custom axis"), m_customPanel);
    layout->addLayout(form);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    layout->addWidget(buttons);

    // The button's toggled signal carries its new state straight into setEnabled, so an input is
    // enabled when its source is checked and disabled when another one takes over.
    const auto follow = [this](StationAxis axis, QWidget* widget) {
        QAbstractButton* button = m_sources->button(int(axis));
        connect(button, &QAbstractButton::toggled, widget, &QWidget::setEnabled);
    };
    follow(StationAxis::AuxiliaryField, m_auxField);
    follow(StationAxis::CustomAxis, m_customPanel);
    follow(StationAxis::AlongLineDistance, m_start);
    // The three dependent inputs must start disabled and be connected before a button is checked.
    // Buttons that are never checked emit no toggled signal, so an input left enabled here would
    // stay enabled under the wrong source. A source without a button falls back to the first one.
    m_start->setEnabled(false);
    QAbstractButton* checked = m_sources->button(int(source));
    (checked ? checked : m_sources->button(0))->setChecked(true);

    connect(pick, &QPushButton::clicked, this, &ReassignStationsDialog::pickOnMap);
    // OK leads to the validation rather than directly to accept, so a problem is shown as a
    // warning and the dialog stays open with the entries intact.
    connect(buttons, &QDialogButtonBox::accepted, this, [this] {
        const QString problem = validateReassignStationsDialog();
        if (problem.isEmpty())
            accept();
        else
            QMessageBox::warning(this, tr("Reassign Stations"), problem);
    });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

// The map starts from the selection and the custom axis values currently in the dialog, including
// edits not yet confirmed with OK. Without a pick the fields stay unchanged. A picked result
// passes through the spin boxes and so takes on their ranges and rounding.
void ReassignStationsDialog::pickOnMap()
{
    const std::optional<OriginMapSelection> picked =
        pickCustomOriginOnMap(this, m_dataset, selectedLineIndices(*m_lines),
                              QPointF(m_originEast->value(), m_originNorth->value()), m_azimuth->value(),
                              m_localEast->value(), m_localNorth->value());
    if (!picked)
        return;
    m_originEast->setValue(picked->originEast);
    m_originNorth->setValue(picked->originNorth);
    m_azimuth->setValue(picked->azimuthDegrees);
    m_localEast->setValue(picked->localEast);
    m_localNorth->setValue(picked->localNorth);
}

// Returns the first problem found, or an empty string when the input can be accepted. Inputs of
// sources that are not checked are not examined, so a half-typed start station does not block an
// Easting run.
QString ReassignStationsDialog::validateReassignStationsDialog() const
{
    if (!m_lines->hasSelection())
        return tr("Select at least one line.");
    if (source() == StationAxis::AuxiliaryField && auxField().isEmpty())
        return tr("Select an auxiliary field.");
    if (source() == StationAxis::AlongLineDistance) {
        // The text itself is checked, since a number read from the widget would not show whether
        // the typing was complete. validate takes its arguments by non-const reference and may
        // alter them, hence the local copies. Intermediate input is refused too, and so is a field
        // without a validator.
        QString text = m_start->lineEdit()->text();
        int position = 0;
        const QValidator* validator = m_start->lineEdit()->validator();
        if (!validator || validator->validate(text, position) != QValidator::Acceptable)
            return tr("Enter a valid along line start station.");
    }
    return QString();
}

QList<int> ReassignStationsDialog::chosenLines() const
{
    return selectedLineIndices(*m_lines);
}

StationAxis ReassignStationsDialog::source() const
{
    // checkedId is -1 when no button is checked; that and any id above 4 yield Easting, the same
    // fallback the command applies to its stored setting.
    const int id = m_sources->checkedId();
    return id >= 0 && id <= 4 ? StationAxis(id) : StationAxis::Easting;
}

QString ReassignStationsDialog::auxField() const
{
    // Trimming makes a name of blanks count as empty, and a list without fields gives an empty
    // text too. Validation refuses both when the auxiliary field is the source.
    return m_auxField->currentText().trimmed();
}

CustomStationAxisInput ReassignStationsDialog::customAxis() const
{
    // The values are returned by position in the field order of CustomStationAxisInput. The
    // azimuth can be exactly 360 here; the command folds it to 0 when saving it.
    return {m_originEast->value(), m_originNorth->value(), m_azimuth->value(), m_localEast->value(),
            m_localNorth->value()};
}

double ReassignStationsDialog::startStation() const
{
    return m_start->value(1000.0);
}

}  // namespace mainwindow
