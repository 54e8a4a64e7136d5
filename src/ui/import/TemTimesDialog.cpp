/*
 * Lets the user paste decay gate times, checks them against the chosen components and hands the
 * result back in milliseconds. Edits to the text, units or format run parseGateTimes, which
 * refills the parsed lists, redraws the preview and calls validateInputs; ticking a component goes
 * straight to validateInputs. That method decides the status line and whether OK is enabled.
 * promptTemTimesUpdate runs the dialog modally and builds its result from the same lists, so what
 * was last parsed is what is returned.
 */
#include "ui/import/TemTimesDialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSplitter>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace ui {

// The counts arrive distinct and ascending, so more than one means that the component's series
// differ in length. Up to four are shown: 10, 20, 30, 40, 50 gives "Varies (10, 20, 30, 40, …)",
// while exactly four get no ellipsis.
QString formatSampleCounts(const QList<int>& values)
{
    const QLocale locale;
    if (values.isEmpty())
        return TemTimesDialog::tr("N/A");
    if (values.size() == 1)
        return locale.toString(values.first());
    QStringList shown;
    for (int i = 0; i < std::min<qsizetype>(4, values.size()); ++i)
        shown.append(locale.toString(values.at(i)));
    QString joined = shown.join(QStringLiteral(", "));
    if (values.size() > 4)
        joined += QStringLiteral(", …");
    return TemTimesDialog::tr("Varies (%1)").arg(joined);
}

namespace {

// The key stands in for an empty label, so sorting, the tree and the messages name a component
// alike.
QString displayName(const TemTimesDialog::ComponentSummary& summary)
{
    return summary.label.isEmpty() ? summary.key : summary.label;
}

// Stacks a title over the editor. The layout reparents the editor to the new widget, which itself
// has no parent until the splitter takes it.
QWidget* pane(const QString& title, QPlainTextEdit* edit)
{
    auto* widget = new QWidget;
    auto* layout = new QVBoxLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new QLabel(title, widget));
    layout->addWidget(edit, 1);
    return widget;
}

}  // namespace

// Builds the widgets, then connects them, then fills the tree. The connections come after the
// combos are filled because adding the first item changes the current index, and parseGateTimes
// would then run before the editors and the status label exist.
TemTimesDialog::TemTimesDialog(const QList<ComponentSummary>& components, QWidget* parent)
    : QDialog(parent), m_components(components)
{
    // Case-insensitive order comes first and case breaks a tie, so names that differ just in case
    // still have a fixed order.
    std::sort(m_components.begin(), m_components.end(), [](const ComponentSummary& a, const ComponentSummary& b) {
        const QString na = displayName(a);
        const QString nb = displayName(b);
        const int folded = na.compare(nb, Qt::CaseInsensitive);
        return folded != 0 ? folded < 0 : na.compare(nb, Qt::CaseSensitive) < 0;
    });
    setWindowTitle(tr("Update TEM Times"));
    setModal(true);
    resize(840, 560);

    auto* layout = new QVBoxLayout(this);
    auto* intro = new QLabel(tr("Select the TEM components to update and enter decay gate times."), this);
    intro->setWordWrap(true);
    layout->addWidget(intro);

    m_tree = new QTreeWidget(this);
    m_tree->setObjectName(QStringLiteral("temTimesComponentTree"));
    m_tree->setHeaderLabels({tr("Component"), tr("Lines"), tr("Stations"), tr("Samples per Series")});
    m_tree->setRootIsDecorated(false);
    m_tree->setUniformRowHeights(true);
    m_tree->header()->setStretchLastSection(false);
    layout->addWidget(m_tree);

    auto* group = new QGroupBox(tr("Gate Times"), this);
    auto* groupLayout = new QVBoxLayout(group);
    auto* combos = new QHBoxLayout;
    const auto addCombo = [&](const QString& label, const char* name) {
        auto* combo = new QComboBox(group);
        combo->setObjectName(QLatin1String(name));
        auto* text = new QLabel(label, group);
        text->setBuddy(combo);
        combos->addWidget(text);
        combos->addWidget(combo);
        return combo;
    };
    m_unitsCombo = addCombo(tr("Units:"), "temTimesUnitsCombo");
    // The item data, not the text, drives the code: parseGateTimes picks its factor from these
    // numbers. The first item added becomes current, so milliseconds is the default.
    m_unitsCombo->addItem(tr("Milliseconds"), 1);
    m_unitsCombo->addItem(tr("Seconds"), 0);
    m_unitsCombo->addItem(tr("Microseconds"), 2);
    m_signalCombo = addCombo(tr("Signal:"), "temTimesSignalTypeCombo");
    // These numbers are the ones TemTimesUpdate::signalType carries. The choice has no effect on
    // parsing, so this combo is left unconnected and is read after the dialog closes.
    m_signalCombo->addItem(tr("Keep existing"), 0);
    m_signalCombo->addItem(tr("dB/dt"), 1);
    m_signalCombo->addItem(tr("B-field"), 2);
    m_formatCombo = addCombo(tr("Input format:"), "temTimesFormatCombo");
    // parseGateTimes compares these strings literally, so a renamed entry must change there too;
    // an unknown one falls to the centres branch.
    m_formatCombo->addItem(tr("Centres only"), QStringLiteral("centres"));
    m_formatCombo->addItem(tr("Centre + width"), QStringLiteral("centreWidths"));
    m_formatCombo->addItem(tr("Start + end"), QStringLiteral("startEnd"));
    combos->addStretch();
    groupLayout->addLayout(combos);

    auto* splitter = new QSplitter(Qt::Horizontal, group);
    splitter->setChildrenCollapsible(false);
    m_input = new QPlainTextEdit(group);
    m_input->setObjectName(QStringLiteral("temTimesInputEdit"));
    m_parsedView = new QPlainTextEdit(group);
    m_parsedView->setObjectName(QStringLiteral("temTimesParsedView"));
    m_parsedView->setReadOnly(true);
    m_parsedView->setPlaceholderText(tr("Parsed times appear here"));
    splitter->addWidget(pane(tr("Paste gate times"), m_input));
    splitter->addWidget(pane(tr("Parsed times (ms)"), m_parsedView));
    splitter->setStretchFactor(0, 1);
    splitter->setStretchFactor(1, 1);
    groupLayout->addWidget(splitter, 1);
    layout->addWidget(group, 1);

    m_statusLabel = new QLabel(this);
    m_statusLabel->setObjectName(QStringLiteral("temTimesStatusLabel"));
    m_statusLabel->setWordWrap(true);
    layout->addWidget(m_statusLabel);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    m_okButton = buttons->button(QDialogButtonBox::Ok);
    m_okButton->setEnabled(false);
    layout->addWidget(buttons);

    // OK validates once more and closes the dialog just when that leaves the button enabled, so
    // the lists promptTemTimesUpdate reads have passed the checks.
    connect(buttons, &QDialogButtonBox::accepted, this, [this] {
        validateInputs();
        if (m_okButton->isEnabled())
            accept();
    });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(m_tree, &QTreeWidget::itemChanged, this, [this] { validateInputs(); });
    connect(m_input, &QPlainTextEdit::textChanged, this, [this] { parseGateTimes(); });
    connect(m_unitsCombo, &QComboBox::currentIndexChanged, this, [this] { parseGateTimes(); });
    connect(m_formatCombo, &QComboBox::currentIndexChanged, this, [this] { parseGateTimes(); });

    populateComponents();
    parseGateTimes();
    validateInputs();
}

void TemTimesDialog::populateComponents()
{
    // Setting texts and check states emits itemChanged, which would run validateInputs on a
    // half-filled tree.
    const QSignalBlocker blocker(m_tree);
    m_tree->clear();
    const QLocale locale;
    for (const ComponentSummary& summary : std::as_const(m_components)) {
        auto* item = new QTreeWidgetItem(m_tree);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        // A lone component leaves nothing to choose, so it starts checked.
        item->setCheckState(0, m_components.size() == 1 ? Qt::Checked : Qt::Unchecked);
        item->setText(0, displayName(summary));
        // The key travels with the row because the shown text may be a label, and
        // selectedComponents must return keys.
        item->setData(0, Qt::UserRole, summary.key);
        item->setText(1, locale.toString(summary.lineCount));
        item->setText(2, locale.toString(summary.stationCount));
        item->setText(3, formatSampleCounts(summary.sampleCounts));
    }
    const int widths[4] = {220, 80, 90, 160};
    for (int i = 0; i < 4; ++i)
        m_tree->setColumnWidth(i, widths[i]);
    // With no rows the hint is -1, so the height is then estimated from the font.
    int rowHeight = m_tree->sizeHintForRow(0);
    if (rowHeight <= 0)
        rowHeight = m_tree->fontMetrics().height() + 8;
    // Room for six rows plus header and frame, however many components there are. A row of 20, a
    // header of 24 and a frame of 1 give 120 + 24 + 2 + 2 = 148 pixels.
    m_tree->setFixedHeight(6 * rowHeight + m_tree->header()->sizeHint().height() + 2 * m_tree->frameWidth() + 2);
}

// Reads the whole text afresh. The members are cleared first and filled last from local lists, so
// a parse that fails part way leaves m_parsed false and no half-filled lists. Each way out goes
// through finish.
void TemTimesDialog::parseGateTimes()
{
    m_centres.clear();
    m_starts.clear();
    m_ends.clear();
    m_parsed = false;
    m_parseError.clear();
    const QString format = m_formatCombo->currentData().toString();
    if (format == QLatin1String("startEnd"))
        m_input->setPlaceholderText(tr("One start/end pair per channel:\n0.156 0.186\n0.186 0.225"));
    else if (format == QLatin1String("centreWidths"))
        m_input->setPlaceholderText(tr("One centre/width pair per channel:\n0.171 0.030\n0.2055 0.039"));
    else
        m_input->setPlaceholderText(tr("One centre per channel:\n0.171 0.2055 0.2445"));

    // The preview and the status both depend on m_parsed and the lists, so this must run after
    // those are settled.
    const auto finish = [this] {
        updatePreview();
        validateInputs();
    };
    const QString text = m_input->toPlainText().trimmed();
    // For blank input m_parseError stays empty, and validateInputs then shows its prompt to enter
    // times.
    if (text.isEmpty()) {
        finish();
        return;
    }
    // The pattern fixes the syntax ('.' decimal point, never ','), so the numbers are read in the
    // C locale: a user locale with '.' as group separator would turn "0.171" into 171.
    static const QRegularExpression number(QStringLiteral("[-+]?(?:\\d+(?:\\.\\d*)?|\\.\\d+)(?:[eE][-+]?\\d+)?"));
    QList<double> values;
    const QLocale c = QLocale::c();
    // Text between numbers is skipped, so spaces, commas, tabs and line breaks can all separate
    // them: "0.171, 0.2055 ms" gives two values. Lines carry no meaning, and pairs are formed
    // purely by position.
    for (auto it = number.globalMatch(text); it.hasNext();) {
        bool ok = false;
        const double value = c.toDouble(it.next().captured(0), &ok);
        // A literal such as 1e999 fits the pattern but not a double.
        if (!ok || !std::isfinite(value)) {
            m_parseError = tr("Gate times must be finite numbers.");
            finish();
            return;
        }
        values.append(value);
    }
    if (values.isEmpty()) {
        m_parseError = tr("Enter at least one numeric time value.");
        finish();
        return;
    }
    const int unit = m_unitsCombo->currentData().toInt();
    // Results are kept in milliseconds: 0 is seconds, 2 is microseconds and anything else counts
    // as milliseconds, so 171 microseconds become 0.171.
    const double factor = unit == 0 ? 1000.0 : unit == 2 ? 0.001 : 1.0;
    QList<double> centres;
    QList<double> starts;
    QList<double> ends;
    if (format == QLatin1String("startEnd") || format == QLatin1String("centreWidths")) {
        const bool startEnd = format == QLatin1String("startEnd");
        if (values.size() % 2 != 0) {
            m_parseError = startEnd ? tr("Start + end mode requires pairs of values.")
                                    : tr("Centre + width mode requires pairs of values.");
            finish();
            return;
        }
        for (int i = 0; i + 1 < values.size(); i += 2) {
            const double a = values.at(i);
            const double b = values.at(i + 1);
            // A centre of 0.171 with a width of 0.030 becomes 0.156 to 0.186. A zero or negative
            // width gives start >= end and fails the next test.
            const double start = startEnd ? a : a - b / 2.0;
            const double end = startEnd ? b : a + b / 2.0;
            // The products are tested as well, because a finite time in seconds can overflow when
            // multiplied by 1000.
            if (start < 0.0 || start >= end || !std::isfinite(start * factor) || !std::isfinite(end * factor)) {
                m_parseError = startEnd ? tr("Each gate requires finite times with 0 <= start < end.")
                                        : tr("Each gate requires a positive centre and width, finite times, and "
                                             "centre - width/2 >= 0.");
                finish();
                return;
            }
            const double startMs = start * factor;
            const double endMs = end * factor;
            starts.append(startMs);
            ends.append(endMs);
            // Adding half the width to the start avoids the overflow that start + end could cause.
            // In centre mode the typed centre is converted directly, without a detour through the
            // ends.
            const double centre = startEnd ? startMs + (endMs - startMs) * 0.5 : a * factor;
            if (!centres.isEmpty() && centre <= centres.constLast()) {
                m_parseError = tr("Gate centres must be strictly increasing.");
                finish();
                return;
            }
            centres.append(centre);
        }
    } else {
        // The starts and ends stay empty here, and updatePreview takes that as the sign to show
        // times alone.
        for (double value : std::as_const(values))
            centres.append(value * factor);
    }
    m_parsed = true;
    m_centres = centres;
    m_starts = starts;
    m_ends = ends;
    finish();
}

// Writes the parsed lists as tab-separated rows in the C locale, with '.' as in the input. Fifteen
// significant digits drop binary rounding noise: 0.1 + 0.2 would show as 0.3.
void TemTimesDialog::updatePreview()
{
    if (!m_parsed || m_centres.isEmpty()) {
        m_parsedView->clear();
        return;
    }
    const QLocale c = QLocale::c();
    const auto number = [&c](double value) { return c.toString(value, 'g', 15); };
    const bool withRanges = !m_starts.isEmpty();
    QStringList lines = {withRanges ? QStringLiteral("Index\tCentre (ms)\tStart (ms)\tEnd (ms)\tWidth (ms)")
                                    : QStringLiteral("Index\tTime (ms)")};
    for (int i = 0; i < m_centres.size(); ++i) {
        QString line = QStringLiteral("%1\t%2").arg(i + 1).arg(number(m_centres.at(i)));
        if (withRanges && i < m_starts.size() && i < m_ends.size())
            line += QStringLiteral("\t%1\t%2\t%3")
                        .arg(number(m_starts.at(i)), number(m_ends.at(i)), number(m_ends.at(i) - m_starts.at(i)));
        lines.append(line);
    }
    m_parsedView->setPlainText(lines.join(QLatin1Char('\n')));
}

// The first condition that fails decides the text: parsing, then the selection, then the sample
// counts. The error flag starts true and the last branch alone clears it, so a new branch blocks
// OK unless it says otherwise. Neither the input nor the tree is changed here, so the method
// cannot trigger itself.
void TemTimesDialog::validateInputs()
{
    const QLocale locale;
    QString text;
    bool error = true;
    const QStringList checked = selectedComponents();
    if (!m_parsed) {
        text = m_parseError.isEmpty() ? tr("Enter numeric gate times to continue.") : m_parseError;
    } else if (m_centres.isEmpty()) {
        text = tr("Enter at least one gate time.");
    } else if (checked.isEmpty()) {
        text = tr("Select at least one TEM component to update.");
    } else {
        QStringList issues;
        const int gates = static_cast<int>(m_centres.size());
        // A component fits when it has a single sample count and that equals the number of times:
        // a count of 30 against 28 times is reported. Issues are gathered over the checked
        // components, so the user sees them together.
        for (const QString& key : checked) {
            const auto it = std::find_if(m_components.cbegin(), m_components.cend(),
                                         [&key](const ComponentSummary& s) { return s.key == key; });
            if (it == m_components.cend())
                continue;
            const QString name = displayName(*it);
            if (it->sampleCounts.isEmpty())
                issues.append(tr("%1 has no samples recorded.").arg(name));
            else if (it->sampleCounts.size() == 1 && it->sampleCounts.first() != gates)
                issues.append(tr("%1 expects %2 samples, got %3.")
                                  .arg(name, locale.toString(it->sampleCounts.first()), locale.toString(gates)));
            else if (it->sampleCounts.size() > 1)
                issues.append(tr("%1 has varying sample counts (%2).").arg(name, formatSampleCounts(it->sampleCounts)));
        }
        if (!issues.isEmpty()) {
            text = issues.join(QStringLiteral("  "));
        } else {
            text = tr("Parsed %1 gate times (ms). Applying to %2 component(s).")
                       .arg(locale.toString(gates), locale.toString(checked.size()));
            error = false;
        }
    }
    m_statusLabel->setText(text);
    m_statusLabel->setStyleSheet(error ? QStringLiteral("color: #b71c1c;") : QString());
    m_okButton->setEnabled(!error);
}

// Returns the keys in row order, which is the sorted order of m_components.
QStringList TemTimesDialog::selectedComponents() const
{
    QStringList keys;
    for (int i = 0; i < m_tree->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* item = m_tree->topLevelItem(i);
        if (item->checkState(0) == Qt::Checked)
            keys.append(item->data(0, Qt::UserRole).toString());
    }
    return keys;
}

// Cancelling gives no value. After OK the lists are copied as last parsed, with startsMs and
// endsMs empty when centres alone were entered.
std::optional<TemTimesUpdate> TemTimesDialog::promptTemTimesUpdate()
{
    if (exec() != QDialog::Accepted)
        return std::nullopt;
    TemTimesUpdate update;
    update.components = selectedComponents();
    update.centresMs = m_centres;
    update.startsMs = m_starts;
    update.endsMs = m_ends;
    bool ok = false;
    const int signal = m_signalCombo->currentData().toInt(&ok);
    update.signalType = ok ? signal : 0;
    return update;
}

}  // namespace ui
