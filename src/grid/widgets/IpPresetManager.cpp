/*
 * Edits a copy of the preset list in a dialog, with the names on the left and one preset's rules
 * and switches on the right. Unsaved edits live only in the table and check boxes, and m_shown
 * tells which preset they belong to. Moving to another row writes the editor back into m_presets
 * before the next preset is loaded, and accepting the dialog does a last write. Rules become table
 * rows and are read back by a pair of functions that must agree on the columns and on what an
 * empty cell means.
 */
#include "grid/widgets/IpPresetManager.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QListWidget>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <optional>

namespace grid {

namespace {

// The header labels and the width list in the constructor follow this order by position, so a new
// column needs an entry in both. ColumnCount has to stay last.
enum Column : int { Enabled = 0, Mask, Stretch, Invert, SunShade, ClipPercent, IpdOffset, ColumnCount };

QTableWidgetItem* checkItem(bool checked)
{
    auto* item = new QTableWidgetItem;
    item->setFlags(Qt::ItemIsUserCheckable | Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    item->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
    return item;
}

// `missing` is the answer for a cell that has no item at all, which lets each column choose its
// own default.
bool ticked(const QTableWidget* table, int row, int column, bool missing)
{
    const QTableWidgetItem* item = table->item(row, column);
    return item ? item->checkState() == Qt::Checked : missing;
}

QString cellText(const QTableWidget* table, int row, int column)
{
    const QTableWidgetItem* item = table->item(row, column);
    return item ? item->text().trimmed() : QString();
}

// A C-locale number from a cell; none for text that is not one or not finite.
std::optional<double> cellNumber(const QTableWidget* table, int row, int column)
{
    bool ok = false;
    // The text arrives trimmed, so " 2.5 " gives 2.5, while an empty cell fails the conversion and
    // gives none.
    const double x = QLocale::c().toDouble(cellText(table, row, column), &ok);
    return ok && std::isfinite(x) ? std::optional<double>(x) : std::nullopt;
}

QPushButton* gridButton(const QString& text, QWidget* parent)
{
    auto* b = new QPushButton(text, parent);
    b->setMinimumHeight(30);
    b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    return b;
}

}  // namespace

QString ipExtraNumberText(const QVariant& value)
{
    bool ok = false;
    const double x = value.toDouble(&ok);
    // Six significant digits without trailing zeros: 2.0 becomes "2" and 12.34567 becomes
    // "12.3457". Reading the cell back gives the shortened number.
    return ok ? QString::number(x, 'g', 6) : QString();
}

void addIpRuleRow(QTableWidget* table, const IpRule& rule)
{
    const int row = table->rowCount();
    table->insertRow(row);
    table->setItem(row, Enabled, checkItem(rule.enabled));
    table->setItem(row, Mask, new QTableWidgetItem(rule.mask));
    auto* stretch = new QComboBox(table);
    // The second argument is the id that readIpRulesFromTable parses; the first is only the label,
    // so labels can change without affecting stored rules.
    stretch->addItem(QStringLiteral("Linear"), QStringLiteral("linear"));
    stretch->addItem(QStringLiteral("Histogram"), QStringLiteral("histogram"));
    // The index relies on the order of the two addItem calls above: 0 is linear, 1 is histogram.
    stretch->setCurrentIndex(rule.stretch == IpStretch::Histogram ? 1 : 0);
    table->setCellWidget(row, Stretch, stretch);
    table->setItem(row, Invert, checkItem(rule.invert));
    table->setItem(row, SunShade, checkItem(rule.sunShade));
    const auto extra = [&rule](const QString& key) {
        const auto it = rule.extras.constFind(key);
        // A missing key gives an empty cell, which reads back as a missing key, so an unset extra
        // stays unset.
        return new QTableWidgetItem(it == rule.extras.constEnd() ? QString() : ipExtraNumberText(*it));
    };
    table->setItem(row, ClipPercent, extra(kIpClipPercentExtra));
    table->setItem(row, IpdOffset, extra(kIpdYOffsetExtra));
}

QList<IpRule> readIpRulesFromTable(const QTableWidget* table)
{
    QList<IpRule> rules;
    for (int row = 0; row < table->rowCount(); ++row) {
        IpRule r;
        r.mask = cellText(table, row, Mask);
        // The mask decides whether a row counts: a row with a blank one is dropped along with its
        // other settings.
        if (r.mask.isEmpty())
            continue;
        r.enabled = ticked(table, row, Enabled, true);
        const auto* stretch = qobject_cast<const QComboBox*>(table->cellWidget(row, Stretch));
        r.stretch = stretch ? parseIpStretch(stretch->currentData().toString().trimmed()) : IpStretch::Linear;
        r.invert = ticked(table, row, Invert, false);
        r.sunShade = ticked(table, row, SunShade, false);
        // Both ends are excluded, so 0.5 and 99.5 are kept while 0, 100 and text that is not a
        // number leave the key out.
        if (const auto clip = cellNumber(table, row, ClipPercent); clip && *clip > 0.0 && *clip < 100.0)
            r.extras.insert(kIpClipPercentExtra, *clip);
        // Zero means no offset and is not stored; a negative value such as -12.5 is. The tolerance
        // compares the magnitude, so tiny values of either sign count as zero.
        if (const auto offset = cellNumber(table, row, IpdOffset); offset && std::abs(*offset) > 1e-9)
            r.extras.insert(kIpdYOffsetExtra, *offset);
        rules.append(std::move(r));
    }
    // A table without any usable row gives the default rules, not an empty list.
    return rules.isEmpty() ? defaultIpRules() : rules;
}

IpPresetManagerDialog::IpPresetManagerDialog(const QList<IpPreset>& presets, int activeIndex, QWidget* promptParent,
                                             QWidget* parent)
    : QDialog(parent), m_presets(presets), m_promptParent(promptParent)
{
    setWindowTitle(QStringLiteral("Manage IP Presets"));
    setObjectName(QStringLiteral("TilvaneIpPresetManager"));
    resize(1000, 400);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->setSpacing(8);
    auto* top = new QWidget(this);
    auto* topLayout = new QHBoxLayout(top);
    topLayout->setContentsMargins(0, 0, 0, 0);
    topLayout->setSpacing(8);

    auto* left = new QWidget(top);
    left->setMinimumWidth(210);
    left->setMaximumWidth(260);
    auto* leftLayout = new QVBoxLayout(left);
    leftLayout->setContentsMargins(0, 0, 0, 0);
    leftLayout->setSpacing(6);
    auto* presetsBox = new QGroupBox(QStringLiteral("Presets"), left);
    auto* presetsLayout = new QVBoxLayout(presetsBox);
    presetsLayout->setContentsMargins(8, 8, 8, 8);
    presetsLayout->setSpacing(8);
    m_list = new QListWidget(presetsBox);
    m_list->setMinimumHeight(170);
    m_list->setMaximumHeight(240);
    for (const IpPreset& p : m_presets)
        m_list->addItem(p.name);
    // An index outside the list selects nothing; m_shown then becomes -1 below and the editor
    // starts empty.
    if (activeIndex >= 0 && activeIndex < m_list->count())
        m_list->setCurrentRow(activeIndex);
    presetsLayout->addWidget(m_list);
    auto* buttons = new QGridLayout;
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setHorizontalSpacing(6);
    buttons->setVerticalSpacing(6);
    QPushButton* add = gridButton(QStringLiteral("Add"), presetsBox);
    QPushButton* rename = gridButton(QStringLiteral("Rename"), presetsBox);
    QPushButton* duplicate = gridButton(QStringLiteral("Duplicate"), presetsBox);
    QPushButton* remove = gridButton(QStringLiteral("Delete"), presetsBox);
    buttons->addWidget(add, 0, 0);
    buttons->addWidget(rename, 0, 1);
    buttons->addWidget(duplicate, 1, 0);
    buttons->addWidget(remove, 1, 1);
    presetsLayout->addLayout(buttons);
    leftLayout->addWidget(presetsBox, 1);

    auto* right = new QWidget(top);
    auto* rightLayout = new QVBoxLayout(right);
    rightLayout->setContentsMargins(0, 0, 0, 0);
    rightLayout->setSpacing(6);
    auto* rulesBox = new QGroupBox(QStringLiteral("Rules"), right);
    auto* rulesLayout = new QVBoxLayout(rulesBox);
    rulesLayout->setContentsMargins(8, 8, 8, 8);
    rulesLayout->setSpacing(6);
    auto* switches = new QWidget(rulesBox);
    auto* switchesLayout = new QVBoxLayout(switches);
    switchesLayout->setContentsMargins(0, 0, 0, 0);
    switchesLayout->setSpacing(4);
    m_loadLastPolygon = new QCheckBox(QStringLiteral("Load last polygon"), switches);
    m_autoShowContours = new QCheckBox(QStringLiteral("Auto show contour (.con) files"), switches);
    m_autoShowIpd = new QCheckBox(QStringLiteral("Auto show IPD (*.ipd) files"), switches);
    switchesLayout->addWidget(m_loadLastPolygon);
    switchesLayout->addWidget(m_autoShowContours);
    switchesLayout->addWidget(m_autoShowIpd);
    rulesLayout->addWidget(switches);

    m_table = new QTableWidget(0, ColumnCount, rulesBox);
    m_table->setHorizontalHeaderLabels({QStringLiteral("Enabled"), QStringLiteral("File mask"),
                                        QStringLiteral("Stretch"), QStringLiteral("Invert"),
                                        QStringLiteral("Sun shade"), QStringLiteral("Clip %"),
                                        QStringLiteral("IPD Y offset (m)")});
    m_table->horizontalHeader()->setStretchLastSection(false);
    m_table->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    const int widths[ColumnCount] = {72, 260, 90, 78, 94, 85, 130};
    for (int c = 0; c < ColumnCount; ++c)
        m_table->setColumnWidth(c, widths[c]);
    m_table->verticalHeader()->hide();
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->setEditTriggers(QAbstractItemView::AllEditTriggers);
    rulesLayout->addWidget(m_table, 1);
    auto* ruleButtons = new QHBoxLayout;
    ruleButtons->setContentsMargins(0, 0, 0, 0);
    ruleButtons->setSpacing(6);
    auto* addRuleButton = new QPushButton(QStringLiteral("Add rule"), rulesBox);
    auto* removeRuleButton = new QPushButton(QStringLiteral("Remove selected"), rulesBox);
    ruleButtons->addWidget(addRuleButton);
    ruleButtons->addWidget(removeRuleButton);
    ruleButtons->addStretch(1);
    rulesLayout->addLayout(ruleButtons);
    rightLayout->addWidget(rulesBox, 1);

    topLayout->addWidget(left, 1);
    topLayout->addWidget(right, 6);
    layout->addWidget(top, 1);
    auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    layout->addWidget(box);

    // The editor is filled before currentRowChanged is connected, so the handler first runs on a
    // later move, when m_shown already names the preset on display.
    m_shown = m_list->currentRow();
    showIpPresetInEditor(m_shown);

    connect(m_list, &QListWidget::currentRowChanged, this, &IpPresetManagerDialog::handleCurrentRowChanged);
    connect(add, &QPushButton::clicked, this, &IpPresetManagerDialog::addPreset);
    connect(rename, &QPushButton::clicked, this, &IpPresetManagerDialog::renamePreset);
    connect(duplicate, &QPushButton::clicked, this, &IpPresetManagerDialog::duplicatePreset);
    connect(remove, &QPushButton::clicked, this, &IpPresetManagerDialog::deletePreset);
    connect(addRuleButton, &QPushButton::clicked, this, &IpPresetManagerDialog::addRule);
    connect(removeRuleButton, &QPushButton::clicked, this, &IpPresetManagerDialog::removeSelectedRule);
    // accept is virtual, so this connection reaches the override at the end, which stores the
    // editor first. Cancel goes straight to QDialog and skips that store.
    connect(box, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(box, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

int IpPresetManagerDialog::chosenIndex() const
{
    // With three presets, row -1 gives 0 and row 2 gives 2. An empty list gives 0 as well, so a
    // caller has to check for presets before using the result as an index.
    return std::max(0, std::min(m_list->currentRow(), int(m_presets.size()) - 1));
}

void IpPresetManagerDialog::showIpPresetInEditor(int index)
{
    // Rows are cleared before the index check, so an invalid index leaves an empty table; the
    // switches then keep their previous state.
    m_table->setRowCount(0);
    if (index < 0 || index >= m_presets.size())
        return;
    const IpPreset& p = m_presets[index];
    const std::pair<QCheckBox*, bool> checks[] = {
        {m_loadLastPolygon, p.loadLastPolygon}, {m_autoShowContours, p.autoShowContours}, {m_autoShowIpd, p.autoShowIpd}};
    for (const auto& [check, on] : checks) {
        // Blocking keeps the loading of a preset from being signalled as a toggle.
        const QSignalBlocker block(check);
        check->setChecked(on);
    }
    for (const IpRule& r : p.rules)
        addIpRuleRow(m_table, r);
}

// Replaces the rules and switches but not the name. The editor must still be showing preset
// `index`, otherwise one preset's rules end up in another. An index of -1, when nothing is shown,
// does nothing.
void IpPresetManagerDialog::storeIpPresetFromEditor(int index)
{
    if (index < 0 || index >= m_presets.size())
        return;
    IpPreset& p = m_presets[index];
    p.rules = readIpRulesFromTable(m_table);
    p.loadLastPolygon = m_loadLastPolygon->isChecked();
    p.autoShowContours = m_autoShowContours->isChecked();
    p.autoShowIpd = m_autoShowIpd->isChecked();
}

void IpPresetManagerDialog::handleCurrentRowChanged(int row)
{
    // The list has already moved when this runs, so m_shown is the only record of whose edits are
    // in the editor. Going from row 0 to row 2 stores into 0, then sets m_shown to 2 and loads 2.
    storeIpPresetFromEditor(m_shown);
    m_shown = row;
    showIpPresetInEditor(row);
}

void IpPresetManagerDialog::addPreset()
{
    storeIpPresetFromEditor(m_shown);
    bool ok = false;
    const QString name = QInputDialog::getText(m_promptParent, QStringLiteral("New preset"),
                                               QStringLiteral("Preset name"), QLineEdit::Normal,
                                               QStringLiteral("Preset %1").arg(m_presets.size() + 1), &ok)
                             .trimmed();
    if (!ok || name.isEmpty())
        return;
    IpPreset p;
    p.name = name;
    p.rules = defaultIpRules();
    // The preset must be in m_presets before the list selects its row: setCurrentRow runs
    // handleCurrentRowChanged at once, which looks up the new index there.
    m_presets.append(p);
    m_list->addItem(name);
    m_list->setCurrentRow(m_list->count() - 1);
}

void IpPresetManagerDialog::renamePreset()
{
    const int row = m_list->currentRow();
    if (row < 0 || row >= m_presets.size())
        return;
    bool ok = false;
    const QString name = QInputDialog::getText(m_promptParent, QStringLiteral("Rename preset"),
                                               QStringLiteral("Preset name"), QLineEdit::Normal, m_presets[row].name,
                                               &ok)
                             .trimmed();
    if (!ok || name.isEmpty())
        return;
    // The name is held in m_presets and in the list item, and both are updated here. The editor
    // does not show it, so nothing needs storing or reloading.
    m_presets[row].name = name;
    m_list->item(row)->setText(name);
}

void IpPresetManagerDialog::duplicatePreset()
{
    // Without this store the copy would miss edits that are still only in the table and check
    // boxes.
    storeIpPresetFromEditor(m_shown);
    const int row = m_list->currentRow();
    if (row < 0 || row >= m_presets.size())
        return;
    IpPreset copy = m_presets[row];
    copy.name = QStringLiteral("%1 copy").arg(copy.name);
    // The copy goes to the end, not beside its source: duplicating A in A, B gives A, B, "A copy",
    // with the copy selected.
    m_presets.append(copy);
    m_list->addItem(copy.name);
    m_list->setCurrentRow(m_list->count() - 1);
}

void IpPresetManagerDialog::deletePreset()
{
    const int row = m_list->currentRow();
    // The last remaining preset cannot be deleted, so the clamp below always finds a valid row.
    if (m_presets.size() < 2 || row < 0 || row >= m_presets.size())
        return;
    // The row change must not store the deleted preset's editor into its neighbour.
    {
        const QSignalBlocker block(m_list);
        m_presets.removeAt(row);
        // takeItem hands the item over to the caller, so it has to be deleted here.
        delete m_list->takeItem(row);
        // The same row now holds the next preset, or the new last one if the end was removed:
        // deleting row 2 of three selects row 1, deleting row 0 selects 0 again.
        m_shown = std::max(0, std::min(row, int(m_presets.size()) - 1));
        m_list->setCurrentRow(m_shown);
    }
    // With the list's signals blocked the row handler did not run, so the editor is loaded by
    // hand.
    showIpPresetInEditor(m_shown);
}

void IpPresetManagerDialog::addRule()
{
    IpRule r;
    r.mask = QStringLiteral("*.grd");
    // The row exists only in the table until the next store; fields other than the mask start at
    // IpRule's defaults.
    addIpRuleRow(m_table, r);
    m_table->selectRow(m_table->rowCount() - 1);
}

void IpPresetManagerDialog::removeSelectedRule()
{
    const int row = m_table->currentRow();
    // Removing the only row leaves an empty table, which the next store turns into the default
    // rules.
    if (row >= 0 && row < m_table->rowCount())
        m_table->removeRow(row);
}

void IpPresetManagerDialog::accept()
{
    // Edits made since the last row change are still only in the editor, so they have to be stored
    // before the dialog closes.
    storeIpPresetFromEditor(m_shown);
    QDialog::accept();
}

}  // namespace grid
