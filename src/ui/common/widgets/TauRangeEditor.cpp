/*
 * Edits the channel ranges, fit options and component choice used for Tau, and offers them in a
 * modal dialog. The widgets themselves hold the state: the getters read ranges, options and check
 * marks back from them, and only settings for components not listed are kept aside. User edits
 * emit rangesChanged, optionsChanged or componentsChanged, while the setters block the widgets'
 * signals and stay silent. Because of that blocking, code that changes a list or a selection has
 * to call updateButtons itself. editTauRanges loads the stored settings into an editor and saves
 * them on OK.
 */
#include "ui/common/widgets/TauRangeEditor.h"

#include "ui/common/widgets/TauSettingsCommit.h"
#include "core/TemComponentKey.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QVBoxLayout>

namespace ui {

namespace {

// The new column belongs to the row's layout once added, so callers only fill it.
QVBoxLayout* column(QBoxLayout* row, int spacing, int stretch = 0)
{
    auto* layout = new QVBoxLayout;
    layout->setSpacing(spacing);
    row->addLayout(layout, stretch);
    return layout;
}

// The index is the range's row in the list, so removing a range shifts the colours of those below
// it.
QIcon swatch(int index)
{
    QPixmap pixmap(14, 14);
    // A new pixmap's contents are undefined until filled; without this the corners around the
    // rounded square could show garbage.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(seriesPaletteColour(index));
    painter.drawRoundedRect(QRectF(1, 1, 12, 12), 2, 2);
    return QIcon(pixmap);
}

}  // namespace

// Builds the controls first and connects them last, so the initial values set here emit nothing to
// the outside.
TauRangeEditor::TauRangeEditor(QWidget* parent)
    : QWidget(parent)
{
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(8);
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    root->addLayout(row, 1);

    const int listWidth = fontMetrics().horizontalAdvance(QStringLiteral("CH000")) + 34;
    m_start = new QListWidget(this);
    m_end = new QListWidget(this);
    for (QListWidget* list : {m_start, m_end}) {
        list->setSelectionMode(QAbstractItemView::SingleSelection);
        list->setFixedWidth(listWidth);
    }
    QVBoxLayout* startColumn = column(row, 4);
    startColumn->addWidget(new QLabel(tr("Start channel"), this));
    startColumn->addWidget(m_start);
    QVBoxLayout* endColumn = column(row, 4);
    endColumn->addWidget(new QLabel(tr("End channel"), this));
    endColumn->addWidget(m_end);
    QVBoxLayout* buttons = column(row, 6);
    m_add = new QPushButton(tr("Add"), this);
    m_nextSet = new QPushButton(tr("Next Set"), this);
    m_remove = new QPushButton(tr("Remove"), this);
    m_clear = new QPushButton(tr("Clear"), this);
    buttons->addStretch();
    for (QPushButton* b : {m_add, m_nextSet, m_remove, m_clear})
        buttons->addWidget(b);
    buttons->addStretch();
    QVBoxLayout* rangeColumn = column(row, 4, 1);
    rangeColumn->addWidget(new QLabel(tr("Ranges"), this));
    m_ranges = new QListWidget(this);
    m_ranges->setSelectionMode(QAbstractItemView::SingleSelection);
    rangeColumn->addWidget(m_ranges, 1);

    auto* algorithm = new QGroupBox(tr("Algorithm"), this);
    auto* form = new QFormLayout(algorithm);
    form->setContentsMargins(8, 6, 8, 6);
    m_method = new QComboBox(algorithm);
    // The number beside each entry is the method code stored in the fit options. Rows may be
    // reordered, but the codes must stay, since setFitOptions looks them up and the V37 checks
    // compare with 3.
    m_method->addItem(tr("Two-point (first/last gate)"), 0);
    m_method->addItem(tr("Log-linear least squares (all gates)"), 1);
    m_method->addItem(tr("Power law  V = A\u00b7t^-a  (tau = t/a)"), 2);
    m_method->addItem(tr("V37  (time to fall to 37% of start)"), 3);
    m_method->setToolTip(
        tr("Two-point: tau = (t2 - t1) / ln(V1/V2).\n"
           "Log-linear: least-squares straight line of ln V against t; tau = -1/slope.\n"
           "Power law: least-squares straight line of ln V against ln t; reports the local tau = t/alpha at the "
           "geometric-mean gate time (curved on the decay plot).\n"
           "V37: tau = time after the start gate at which V falls to V_start/e (37%), interpolated between gates."));
    form->addRow(tr("Fit method"), m_method);
    m_positiveOnly = new QCheckBox(tr("Positive values only (no absolute value)"), algorithm);
    m_positiveOnly->setToolTip(tr("A negative or zero gate ends the fit range instead of using its absolute value."));
    m_adaptiveNoise = new QCheckBox(tr("Adaptive noise floor / rebound stop"), algorithm);
    m_adaptiveNoise->setToolTip(tr("End the fit range where the decay drops to 3 x robust sigma of the last 5 gates of "
                                   "the station, or rebounds above it after 3 decreasing steps."));
    m_stopAtRise = new QCheckBox(tr("Stop at first rising gate"), algorithm);
    m_stopAtRise->setToolTip(tr("End the fit range at the last gate before the decay amplitude rises again."));
    form->addRow(m_positiveOnly);
    form->addRow(m_adaptiveNoise);
    form->addRow(m_stopAtRise);
    m_minPoints = new QSpinBox(algorithm);
    m_minPoints->setRange(2, 50);
    m_minPoints->setValue(3);
    m_minPoints->setToolTip(tr("Minimum number of gates spanned by a fit."));
    form->addRow(tr("Minimum points"), m_minPoints);
    m_tolerance = new QDoubleSpinBox(algorithm);
    m_tolerance->setRange(0, 100);
    m_tolerance->setDecimals(1);
    m_tolerance->setSingleStep(1);
    m_tolerance->setSuffix(QStringLiteral(" %"));
    m_tolerance->setValue(5);
    m_tolerance->setToolTip(tr("V37 only: a gate may rise above the previous gate by up to this percentage before the "
                               "decay is rejected as non-monotonic."));
    // Matches the first method, which is selected on construction; the tolerance counts for V37
    // only.
    m_tolerance->setEnabled(false);
    form->addRow(tr("V37 rise tolerance"), m_tolerance);
    root->addWidget(algorithm, 0);

    auto* components = new QGroupBox(tr("TEM components"), this);
    auto* componentLayout = new QVBoxLayout(components);
    componentLayout->setContentsMargins(8, 6, 8, 6);
    m_components = new QListWidget(components);
    // Components are chosen by their check boxes alone; selecting a row would mean nothing here.
    m_components->setSelectionMode(QAbstractItemView::NoSelection);
    m_components->setFlow(QListView::LeftToRight);
    m_components->setWrapping(true);
    m_components->setSpacing(4);
    m_components->setMaximumHeight(4 * fontMetrics().lineSpacing() + 16);
    m_components->setToolTip(tr("Tau is computed, plotted and exported only for checked components."));
    componentLayout->addWidget(m_components);
    root->addWidget(components, 0);

    // Connected before optionsChanged is forwarded, so a listener finds the tolerance field
    // already in the right state.
    connect(m_method, &QComboBox::currentIndexChanged, this,
            [this] { m_tolerance->setEnabled(m_method->currentData().toInt() == 3); });
    connect(m_components, &QListWidget::itemChanged, this, &TauRangeEditor::componentsChanged);
    connect(m_method, &QComboBox::currentIndexChanged, this, &TauRangeEditor::optionsChanged);
    for (QCheckBox* box : {m_positiveOnly, m_adaptiveNoise, m_stopAtRise})
        connect(box, &QCheckBox::toggled, this, &TauRangeEditor::optionsChanged);
    connect(m_minPoints, &QSpinBox::valueChanged, this, &TauRangeEditor::optionsChanged);
    connect(m_tolerance, &QDoubleSpinBox::valueChanged, this, &TauRangeEditor::optionsChanged);
    connect(m_start, &QListWidget::itemSelectionChanged, this, &TauRangeEditor::startChanged);
    connect(m_end, &QListWidget::itemSelectionChanged, this, &TauRangeEditor::endChanged);
    connect(m_add, &QPushButton::clicked, this, [this] { addRange(currentChannel(m_start), currentChannel(m_end)); });
    connect(m_nextSet, &QPushButton::clicked, this, &TauRangeEditor::nextSet);
    connect(m_remove, &QPushButton::clicked, this, &TauRangeEditor::removeRange);
    connect(m_clear, &QPushButton::clicked, this, &TauRangeEditor::clearRanges);
    connect(m_ranges, &QListWidget::itemSelectionChanged, this, &TauRangeEditor::rangePicked);
    // The lists are still empty, so this turns all four buttons off until channels or ranges
    // arrive.
    updateButtons();
}

TauRangeEditor::~TauRangeEditor() = default;

// Channels count from 1, so the -1 for no current item fails the 0 < from tests that guard pairs
// and ranges.
int TauRangeEditor::currentChannel(const QListWidget* list)
{
    const QListWidgetItem* item = list->currentItem();
    return item ? item->data(Qt::UserRole).toInt() : -1;
}

// Refills both channel lists and preselects 1 and 2 when there are at least two channels. With
// fewer, nothing is current and Add stays off. The ranges already listed are left alone, even
// those beyond the new count.
void TauRangeEditor::setChannelCount(int count)
{
    m_channelCount = std::max(0, count);
    {
        const QSignalBlocker a(m_start);
        const QSignalBlocker b(m_end);
        m_start->clear();
        m_end->clear();
        for (int ch = 1; ch <= m_channelCount; ++ch) {
            for (QListWidget* list : {m_start, m_end}) {
                auto* item = new QListWidgetItem(channelLabel(ch), list);
                // Channel ch always sits in row ch - 1; selectChannelPair relies on that.
                item->setData(Qt::UserRole, ch);
            }
        }
        if (m_channelCount > 1) {
            m_start->setCurrentRow(0);
            m_end->setCurrentRow(1);
        }
    }
    // The blocked signals kept startChanged and endChanged from doing this.
    updateButtons();
}

// Moves both selections as one step. A pair that is reversed, equal or beyond the lists is refused
// and the selection stays as it was. The guard and the blocked signals keep startChanged and
// endChanged from correcting the half-moved state, so callers refresh the buttons themselves.
void TauRangeEditor::selectChannelPair(int from, int to)
{
    if (!(0 < from && from < to && from <= m_start->count() && to <= m_end->count()))
        return;
    m_selectionGuard = true;
    {
        const QSignalBlocker a(m_start);
        const QSignalBlocker b(m_end);
        m_start->setCurrentRow(from - 1);
        m_end->setCurrentRow(to - 1);
        m_start->scrollToItem(m_start->currentItem());
        m_end->scrollToItem(m_end->currentItem());
    }
    m_selectionGuard = false;
}

// Keeps the start before the end by moving the end along. With 5 channels and the end at 3,
// picking start 4 gives 4 and 5. Picking start 5 leaves no room after it, so the start falls back
// to 2 and the end stays at 3.
void TauRangeEditor::startChanged()
{
    if (m_selectionGuard)
        return;
    int from = currentChannel(m_start);
    const int to = currentChannel(m_end);
    if (m_start->count() > 1 && from > 0 && to > 0 && from >= to) {
        if (from >= m_end->count())
            from = to - 1;
        selectChannelPair(from, from + 1);
    }
    updateButtons();
}

// The counterpart of startChanged: the picked end stays and the start moves to just before it.
// With the start at 4, picking end 3 gives 2 and 3. End 1 has no channel before it, so there the
// start is kept and the end is asked to follow it.
void TauRangeEditor::endChanged()
{
    if (m_selectionGuard)
        return;
    const int from = currentChannel(m_start);
    const int to = currentChannel(m_end);
    if (m_start->count() > 1 && from > 0 && to > 0 && from >= to) {
        if (to < 2)
            selectChannelPair(from, from + 1);
        else
            selectChannelPair(to - 1, to);
    }
    updateButtons();
}

void TauRangeEditor::updateButtons()
{
    const int from = currentChannel(m_start);
    const int to = currentChannel(m_end);
    const bool pair = 0 < from && from < to;
    m_add->setEnabled(pair);
    // Next Set needs room for another range of the same width starting at the current end: from 3
    // to 5 the next is 5 to 7, so 2 * 5 - 3 = 7 channels must exist.
    m_nextSet->setEnabled(pair && m_end->count() >= 2 * to - from);
    m_remove->setEnabled(m_ranges->currentItem() != nullptr);
    m_clear->setEnabled(m_ranges->count() > 0);
}

// Replaces the whole list without emitting rangesChanged, so loading stored ranges does not look
// like an edit. The ranges are not checked against the channel count.
void TauRangeEditor::setRanges(const QList<TauChannelRange>& ranges)
{
    rebuildRangeList(ranges, -1);
    updateButtons();
}

// The list items are the only store of the ranges; their data is read here, not their translated
// text.
QList<TauChannelRange> TauRangeEditor::ranges() const
{
    QList<TauChannelRange> out;
    for (int i = 0; i < m_ranges->count(); ++i)
        out.append(m_ranges->item(i)->data(Qt::UserRole).value<TauChannelRange>());
    return out;
}

// Refuses a missing or reversed pair and an exact duplicate, in which case nothing is emitted.
// Overlapping ranges are accepted. Afterwards no row is current, so Remove is off until one is
// picked.
void TauRangeEditor::addRange(int from, int to)
{
    if (from <= 0 || from >= to)
        return;
    QList<TauChannelRange> list = ranges();
    if (list.contains(TauChannelRange(from, to)))
        return;
    list.append({from, to});
    rebuildRangeList(list, -1);
    updateButtons();
    emit rangesChanged();
}

// Adds the current pair, then moves the selection on by one width with the old end as the new
// start, so repeated clicks lay ranges end to end. The selection moves on even when addRange finds
// the range already there.
void TauRangeEditor::nextSet()
{
    const int from = currentChannel(m_start);
    const int to = currentChannel(m_end);
    if (0 < from && from < to) {
        addRange(from, to);
        if (m_end->count() >= 2 * to - from)
            selectChannelPair(to, 2 * to - from);
    }
    updateButtons();
}

void TauRangeEditor::removeRange()
{
    const int r = m_ranges->currentRow();
    if (r < 0)
        return;
    QList<TauChannelRange> list = ranges();
    list.removeAt(r);
    // Selects the range that took the removed one's place, or the new last one: removing row 2 of
    // three leaves two, and min(2, 1) selects row 1. Repeated clicks can thus empty the list.
    rebuildRangeList(list, list.isEmpty() ? -1 : std::min(r, int(list.size()) - 1));
    updateButtons();
    emit rangesChanged();
}

void TauRangeEditor::clearRanges()
{
    if (m_ranges->count() == 0)
        return;
    rebuildRangeList({}, -1);
    updateButtons();
    emit rangesChanged();
}

// Copies the picked range back to the channel lists. A range reaching beyond the present channels
// leaves them as they are, yet it can still be removed.
void TauRangeEditor::rangePicked()
{
    if (const QListWidgetItem* item = m_ranges->currentItem()) {
        const auto range = item->data(Qt::UserRole).value<TauChannelRange>();
        selectChannelPair(range.first, range.second);
    }
    updateButtons();
}

// Rebuilds every row so that swatches follow the new order. Signals are blocked, so selecting a
// row here does not run rangePicked, and the channel lists keep their selection; a selectRow of -1
// selects none.
void TauRangeEditor::rebuildRangeList(const QList<TauChannelRange>& ranges, int selectRow)
{
    const QSignalBlocker block(m_ranges);
    m_ranges->clear();
    for (int i = 0; i < ranges.size(); ++i) {
        auto* item = new QListWidgetItem(swatch(i), tr("%1 -> %2").arg(channelLabel(ranges[i].first), channelLabel(ranges[i].second)),
                                         m_ranges);
        item->setData(Qt::UserRole, QVariant::fromValue(ranges[i]));
    }
    if (selectRow >= 0 && selectRow < m_ranges->count())
        m_ranges->setCurrentRow(selectRow);
}

// Loads options without emitting optionsChanged. Values outside what the controls allow are pulled
// in: an unknown method becomes the first entry, and the spin boxes clamp to their ranges, so 80
// minimum points become 50.
void TauRangeEditor::setFitOptions(const TauFitOptions& options)
{
    const QSignalBlocker a(m_method);
    const QSignalBlocker b(m_positiveOnly);
    const QSignalBlocker c(m_adaptiveNoise);
    const QSignalBlocker d(m_stopAtRise);
    const QSignalBlocker e(m_minPoints);
    const QSignalBlocker f(m_tolerance);
    const int index = m_method->findData(options.method);
    m_method->setCurrentIndex(index >= 0 ? index : 0);
    m_positiveOnly->setChecked(options.positiveOnly);
    m_adaptiveNoise->setChecked(options.adaptiveNoise);
    m_stopAtRise->setChecked(options.stopAtRise);
    m_minPoints->setValue(std::max(2, options.minPoints));
    // Written as a test for greater than zero so that a NaN also ends up as 0.
    m_tolerance->setValue(options.v37TolerancePercent > 0 ? options.v37TolerancePercent : 0.0);
    // The slot that normally does this did not run, because the combo box's signals are blocked.
    m_tolerance->setEnabled(options.method == 3);
}

TauFitOptions TauRangeEditor::fitOptions() const
{
    TauFitOptions o;
    o.method = m_method->currentData().toInt();
    o.positiveOnly = m_positiveOnly->isChecked();
    o.adaptiveNoise = m_adaptiveNoise->isChecked();
    o.stopAtRise = m_stopAtRise->isChecked();
    o.minPoints = m_minPoints->value();
    o.v37TolerancePercent = m_tolerance->value();
    return o;
}

// Lists each named component once, in the order given and under its first spelling. The first
// setting with a matching key decides the check mark, and a component without one starts checked.
void TauRangeEditor::setComponents(const QStringList& names, const QList<TauComponentSetting>& settings)
{
    const QSignalBlocker block(m_components);
    m_components->clear();
    m_kept.clear();
    QStringList shown;
    for (const QString& raw : names) {
        const QString name = raw.trimmed();
        if (name.isEmpty()
            || std::any_of(shown.cbegin(), shown.cend(), [&](const QString& s) { return ::sameTemComponentKey(s, name); }))
            continue;
        shown.append(name);
        auto* item = new QListWidgetItem(name, m_components);
        item->setFlags(Qt::ItemIsUserCheckable | Qt::ItemIsEnabled);
        bool enabled = true;
        for (const TauComponentSetting& s : settings) {
            if (::sameTemComponentKey(s.name, name)) {
                enabled = s.enabled;
                break;
            }
        }
        item->setCheckState(enabled ? Qt::Checked : Qt::Unchecked);
    }
    // Settings for components not in this list are set aside so that saving does not lose them:
    // with only Z listed, a stored choice for X comes back unchanged from componentSettings.
    for (const TauComponentSetting& s : settings) {
        if (std::none_of(shown.cbegin(), shown.cend(), [&](const QString& n) { return ::sameTemComponentKey(s.name, n); }))
            m_kept.append(s);
    }
}

// Covers the listed components only; the settings kept aside are not included, even if enabled.
QStringList TauRangeEditor::selectedComponents() const
{
    QStringList out;
    for (int i = 0; i < m_components->count(); ++i) {
        if (m_components->item(i)->checkState() == Qt::Checked)
            out.append(m_components->item(i)->text());
    }
    return out;
}

// Returns the listed components under the names shown, which may differ in spelling from the
// stored ones, followed by the settings kept aside.
QList<TauComponentSetting> TauRangeEditor::componentSettings() const
{
    QList<TauComponentSetting> out;
    for (int i = 0; i < m_components->count(); ++i)
        out.append({m_components->item(i)->text(), m_components->item(i)->checkState() == Qt::Checked});
    return out + m_kept;
}

// Returns true only if the user pressed OK and saveTauSettings reported success; a cancelled
// dialog writes nothing.
bool editTauRanges(QWidget* parent, int channelCount, const QStringList& componentNames)
{
    QDialog dialog(parent);
    dialog.setObjectName(QStringLiteral("TauRangesDialog"));
    dialog.setWindowTitle(TauRangeEditor::tr("Tau Ranges"));
    dialog.setModal(true);
    dialog.resize(560, 720);
    auto* layout = new QVBoxLayout(&dialog);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->setSpacing(8);
    auto* note = new QLabel(TauRangeEditor::tr("From/To channel ranges and fit options used for Tau on the profile and "
                                               "decay plots and for Export Tau. Saved to the project settings."),
                            &dialog);
    note->setWordWrap(true);
    layout->addWidget(note);
    auto* editor = new TauRangeEditor(&dialog);
    editor->setChannelCount(channelCount);
    editor->setRanges(loadTauRanges());
    editor->setFitOptions(loadTauFitOptions());
    editor->setComponents(componentNames, loadTauComponents());
    layout->addWidget(editor, 1);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(buttons);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    // The editor is a child of the dialog on the stack, so its values have to be read before this
    // function returns.
    return saveTauSettings(editor->ranges(), editor->fitOptions(), editor->componentSettings(), parent);
}

}  // namespace ui
