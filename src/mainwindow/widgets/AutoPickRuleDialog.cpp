/*
 * Edits a copy of a node's auto-pick rule in a modal dialog. The constructor fills the widgets
 * from that copy, updateRuleFields() relabels them whenever the mode changes, and accept() checks
 * the input and writes it back. One table of hints per mode decides both which fields are visible
 * and which are read, so the two cannot drift apart. A value that is absent is NaN throughout, and
 * an empty field stands for it. The caller's node is not changed; the result is read from rule()
 * after the dialog was accepted.
 */
#include "mainwindow/widgets/AutoPickRuleDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleValidator>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QVBoxLayout>

#include <cmath>
#include <limits>

namespace mainwindow {

using namespace core::digitising;

// AutoPickNone has no case of its own: it shares the default label with any number that is not a
// known mode.
QString autoPickModeLabel(int mode)
{
    switch (mode) {
    case AutoPickFixedDepth: return AutoPickRuleDialog::tr("Fixed depth");
    case AutoPickFixedRl: return AutoPickRuleDialog::tr("Fixed RL");
    case AutoPickDem: return AutoPickRuleDialog::tr("DEM surface");
    case AutoPickResistiveBasementTop: return AutoPickRuleDialog::tr("Resistive basement top");
    case AutoPickConductiveTop: return AutoPickRuleDialog::tr("Conductive top");
    case AutoPickCdiThreshold: return AutoPickRuleDialog::tr("DOI index threshold (linear)");
    case AutoPickLocalMinimum: return AutoPickRuleDialog::tr("Local minimum");
    case AutoPickLocalMaximum: return AutoPickRuleDialog::tr("Local maximum");
    default: return AutoPickRuleDialog::tr("Manual only");
    }
}

// The list is built once and lives until the program ends, so the returned reference stays valid.
// The constructor fills the mode box in this order, which also makes the first permitted entry its
// fallback.
const QList<int>& autoPickModeOrder()
{
    static const QList<int> order = {AutoPickNone, AutoPickFixedDepth, AutoPickFixedRl, AutoPickDem,
                                     AutoPickResistiveBasementTop, AutoPickConductiveTop, AutoPickCdiThreshold,
                                     AutoPickLocalMinimum, AutoPickLocalMaximum};
    return order;
}

// Begins with all fields hidden, and each mode switches on what it needs. Hiding a field here also
// makes accept() store NaN for it, so a new mode that takes a value has to show its field.
AutoPickRuleFieldHints autoPickRuleFieldHints(int mode, bool valueEntry)
{
    AutoPickRuleFieldHints h;
    const auto primary = [&h](const QString& label, const QString& placeholder) {
        h.showPrimary = true;
        h.labels[0] = label;
        h.placeholders[0] = placeholder;
    };
    switch (mode) {
    case AutoPickFixedDepth:
        // Without value entry the mode shows no field, so the rule is stored with a NaN primary
        // and the description explains that the node's own depth is used.
        if (valueEntry) {
            primary(AutoPickRuleDialog::tr("Depth offset (m)"), AutoPickRuleDialog::tr("e.g. 25"));
            h.description = AutoPickRuleDialog::tr("Offsets every node from the surface RL by the specified depth.");
        } else {
            h.description = AutoPickRuleDialog::tr("Locks the line to the current node depth. No value entry required.");
        }
        break;
    case AutoPickFixedRl:
        if (valueEntry) {
            primary(AutoPickRuleDialog::tr("Reduced level (RL)"), AutoPickRuleDialog::tr("e.g. 210.5"));
            h.description = AutoPickRuleDialog::tr("Anchors every node to the provided absolute RL elevation.");
        } else {
            h.description = AutoPickRuleDialog::tr("Locks the line to the current node RL. No value entry required.");
        }
        break;
    case AutoPickDem:
        h.description = AutoPickRuleDialog::tr("Aligns derived nodes with the top of the CDI profile.");
        break;
    case AutoPickResistiveBasementTop:
        primary(AutoPickRuleDialog::tr("LogRes threshold"), QString());
        h.description = AutoPickRuleDialog::tr("Scans downward for the first conductive-to-resistive crossing after a "
                                               "layer below the Log10 resistivity threshold.");
        break;
    case AutoPickConductiveTop:
        // The threshold is a base-10 logarithm: 1.5 stands for about 31.6 ohm-m.
        primary(AutoPickRuleDialog::tr("Log10 resistivity threshold"), AutoPickRuleDialog::tr("default 1.5"));
        h.description = AutoPickRuleDialog::tr(
            "Scans from the surface downward. Picks the top of the first layer at or below the threshold immediately "
            "after a layer above it (resistive to conductive). A threshold of 1 means 10 ohm-m. Missing data breaks "
            "the crossing search; if no crossing is found, picks the surface.");
        break;
    case AutoPickLocalMinimum:
    case AutoPickLocalMaximum:
        primary(AutoPickRuleDialog::tr("Window size (stations)"), AutoPickRuleDialog::tr("e.g. 3"));
        // Only the two extrema modes use the second row, which accept() stores as the rule's
        // secondary value.
        h.showSecondary = true;
        h.labels[1] = AutoPickRuleDialog::tr("Pick position (0-1)");
        h.placeholders[1] = AutoPickRuleDialog::tr("0 = shallow, 1 = deep");
        h.description = AutoPickRuleDialog::tr(
            "Extrema picking is planned but not implemented yet; values are stored for future runs.");
        break;
    case AutoPickCdiThreshold:
        primary(AutoPickRuleDialog::tr("DOI index threshold (linear)"), AutoPickRuleDialog::tr("e.g. 0.2"));
        h.description = AutoPickRuleDialog::tr(
            "Picks the top of the first layer with pair-median CDI greater than or equal to the threshold, scanning "
            "downwards. No logarithm, resistivity conversion or clamping. Missing data before the crossing or no "
            "crossing gives no pick.");
        break;
    default:
        h.description = AutoPickRuleDialog::tr("This node will stay where you placed it (auto pick disabled).");
        break;
    }
    return h;
}

// Values may be NaN, which == reports as unequal even to itself, so they are compared through
// sameValue().
bool sameAutoPickRule(const AutoPickRule& a, const AutoPickRule& b)
{
    return a.mode == b.mode && a.interpolate == b.interpolate && sameValue(a.primary, b.primary)
        && sameValue(a.secondary, b.secondary) && sameValue(a.tertiary, b.tertiary);
}

AutoPickRuleDialog::AutoPickRuleDialog(const Node& node, QWidget* parent, bool allowManual, bool valueEntry)
    : QDialog(parent), m_rule(node.autoPickRule), m_valueEntry(valueEntry)
{
    setWindowTitle(tr("Auto pick rule"));
    setModal(true);
    // Without manual mode the box gets no entry for AutoPickNone, so such a rule starts as fixed
    // depth.
    if (!allowManual && m_rule.mode == AutoPickNone)
        m_rule.mode = AutoPickFixedDepth;

    auto* layout = new QVBoxLayout(this);
    m_mode = new QComboBox(this);
    layout->addWidget(m_mode);
    auto* form = new QFormLayout;
    form->setContentsMargins(0, 0, 0, 0);
    form->setSpacing(6);
    // The order here fixes what each row means; accept() reads rows 0, 1 and 2 back as primary,
    // secondary and tertiary.
    const double values[] = {m_rule.primary, m_rule.secondary, m_rule.tertiary};
    for (size_t i = 0; i < 3; ++i) {
        m_labels[i] = new QLabel(this);
        m_edits[i] = new QLineEdit(this);
        m_edits[i]->setClearButtonEnabled(true);
        auto* validator = new QDoubleValidator(m_edits[i]);
        // Validator, displayed text and parsing in accept() all use the C locale, so the decimal
        // separator is a point on every system. Changing one of them alone would make the dialog
        // reject or misread its own numbers.
        validator->setLocale(QLocale::c());
        m_edits[i]->setValidator(validator);
        // A NaN value leaves the field empty, and accept() turns an empty field back into NaN.
        if (std::isfinite(values[i]))
            m_edits[i]->setText(QLocale::c().toString(values[i], 'g', 6));
        form->addRow(m_labels[i], m_edits[i]);
    }
    layout->addLayout(form);
    m_interpolate = new QCheckBox(tr("Interpolate between layers"), this);
    m_interpolate->setObjectName(QStringLiteral("AutoPickInterpolateBetweenLayers"));
    m_interpolate->setChecked(m_rule.interpolate);
    m_interpolate->setToolTip(tr("Refine the threshold crossing between adjacent layer centres using Log10 "
                                 "resistivity. When unchecked, pick the layer top boundary."));
    layout->addWidget(m_interpolate);
    m_summary = new QLabel(this);
    m_summary->setObjectName(QStringLiteral("AutoPickRuleSummary"));
    m_summary->setWordWrap(true);
    layout->addWidget(m_summary);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &AutoPickRuleDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &AutoPickRuleDialog::reject);
    layout->addWidget(buttons);

    // The mode travels as item data because the index differs from it once the manual entry is
    // left out.
    for (const int mode : autoPickModeOrder())
        if (mode != AutoPickNone || allowManual)
            m_mode->addItem(autoPickModeLabel(mode), mode);
    // A mode that is not in the box falls back to the first entry: manual when allowed, otherwise
    // fixed depth.
    int index = m_mode->findData(m_rule.mode);
    if (index < 0) {
        index = 0;
        m_rule.mode = m_mode->itemData(0).toInt();
    }
    m_mode->setCurrentIndex(index);
    // The first addItem() already selects index 0, so setting index 0 again emits no signal. The
    // explicit call sets up the fields in that case too, and connecting afterwards keeps the setup
    // from running it twice.
    updateRuleFields();
    connect(m_mode, &QComboBox::currentIndexChanged, this, &AutoPickRuleDialog::updateRuleFields);
}

int AutoPickRuleDialog::currentMode() const
{
    return m_mode->currentData().toInt();
}

// Only labels, placeholders and visibility change. Typed text stays in the edits, so switching to
// another mode and back brings it up again.
void AutoPickRuleDialog::updateRuleFields()
{
    const int mode = currentMode();
    const AutoPickRuleFieldHints hints = autoPickRuleFieldHints(mode, m_valueEntry);
    m_summary->setText(hints.description);
    m_interpolate->setVisible(mode == AutoPickConductiveTop || mode == AutoPickResistiveBasementTop);
    const bool shown[] = {hints.showPrimary, hints.showSecondary, hints.showTertiary};
    for (size_t i = 0; i < 3; ++i) {
        m_labels[i]->setText(hints.labels[i]);
        m_edits[i]->setPlaceholderText(hints.placeholders[i]);
        m_labels[i]->setVisible(shown[i]);
        m_edits[i]->setVisible(shown[i]);
    }
}

// Gathers the input into a local rule and assigns m_rule only after the checks. A refused value
// therefore leaves the dialog open, the typed text in place and rule() unchanged.
void AutoPickRuleDialog::accept()
{
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    const int mode = currentMode();
    const AutoPickRuleFieldHints hints = autoPickRuleFieldHints(mode, m_valueEntry);
    const bool shown[] = {hints.showPrimary, hints.showSecondary, hints.showTertiary};
    double values[3] = {nan, nan, nan};
    for (size_t i = 0; i < 3; ++i) {
        const QString text = m_edits[i]->text().trimmed();
        // Hidden rows may still hold text from another mode; skipping them keeps it out of the
        // rule.
        if (!shown[i] || text.isEmpty())
            continue;
        bool ok = false;
        const double v = QLocale::c().toDouble(text, &ok);
        // The validator lets unfinished text such as "-" or "1e" stand while typing. It does not
        // parse, so it counts as no value.
        values[i] = ok ? v : nan;
    }
    AutoPickRule rule = m_rule;
    rule.mode = mode;
    // The box keeps its tick while hidden, so the mode is tested as well; modes without a
    // threshold crossing between layers store false.
    rule.interpolate = (mode == AutoPickResistiveBasementTop || mode == AutoPickConductiveTop) && m_interpolate->isChecked();
    rule.primary = values[0];
    rule.secondary = values[1];
    rule.tertiary = values[2];
    // Applies only with value entry: without it these two modes have no field and NaN is the
    // expected primary.
    if (m_valueEntry && (mode == AutoPickFixedDepth || mode == AutoPickFixedRl) && !std::isfinite(rule.primary)) {
        QMessageBox::warning(this, tr("Auto pick"), tr("Enter a numeric value for the selected rule."));
        return;
    }
    // NaN < 0.0 is false, so an empty field needs the isfinite() test. 0 and 0.2 pass, -0.1 is
    // refused.
    if (mode == AutoPickCdiThreshold && (!std::isfinite(rule.primary) || rule.primary < 0.0)) {
        QMessageBox::warning(this, tr("Auto pick"), tr("Enter a finite, non-negative linear CDI threshold."));
        return;
    }
    m_rule = rule;
    QDialog::accept();
}

}  // namespace mainwindow
