/*
 * Keeps a table of automatic plotting rules in step with the application settings and applies the
 * matching rule to a given file. The table widget is the working copy: stored rules are parsed
 * into rows, edits write the whole table back, and matching reads the rows again rather than a
 * separate list. Setup has to run first, because the other methods do nothing while the table
 * pointer is null.
 */
#include "quorrel/widgets/QuorrelWindow.h"

#include "quorrel/XyAutoRules.h"
#include "ui/common/widgets/ColourMappingPanel.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QHeaderView>
#include <QSettings>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QTableWidget>

namespace quorrel {

namespace {

const QString kRulesKey = QStringLiteral("Quorrel/xyAutoRules");

// Columns 0 to 4 hold the patterns and 5 to 8 the switches, so k = 3 puts aspectLock in column 8.
// ruleAtRow reads the same positions, so both must change together.
void appendRuleRow(QTableWidget* table, const XyAutoRule& rule)
{
    const int row = table->rowCount();
    table->insertRow(row);
    const QString patterns[] = {rule.filePattern, rule.linePattern, rule.xPattern, rule.yPattern, rule.colourPattern};
    for (int column = 0; column < 5; ++column)
        table->setItem(row, column, new QTableWidgetItem(patterns[column]));
    const bool switches[] = {rule.invertX, rule.invertY, rule.invertColour, rule.aspectLock};
    for (int k = 0; k < 4; ++k) {
        auto* item = new QTableWidgetItem;
        // Leaving out Qt::ItemIsEditable means a double click cannot open a text editor in a
        // checkbox cell.
        item->setFlags(Qt::ItemIsUserCheckable | Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        item->setCheckState(switches[k] ? Qt::Checked : Qt::Unchecked);
        table->setItem(row, 5 + k, item);
    }
}

XyAutoRule ruleAtRow(const QTableWidget* table, int row)
{
    // A cell may have no item; it then reads as an empty pattern, or as unchecked in the lambda
    // below.
    const auto text = [&](int column) {
        const QTableWidgetItem* item = table->item(row, column);
        return item ? item->text().trimmed() : QString();
    };
    const auto checked = [&](int column) {
        const QTableWidgetItem* item = table->item(row, column);
        return item && item->checkState() == Qt::Checked;
    };
    return {text(0), text(1), text(2), text(3), text(4), checked(5), checked(6), checked(7), checked(8)};
}

QList<XyAutoRule> rulesInTable(const QTableWidget* table)
{
    QList<XyAutoRule> rules;
    for (int row = 0; row < table->rowCount(); ++row)
        rules.append(ruleAtRow(table, row));
    return rules;
}

}  // namespace

void QuorrelWindow::setupXyAutoRulesTable(QTableWidget* table, QAbstractButton* add, QAbstractButton* remove)
{
    m_rulesTable = table;
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::SelectedClicked
                           | QAbstractItemView::EditKeyPressed);
    table->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    table->horizontalHeader()->setDefaultSectionSize(320);
    loadXyAutoRules();
    connect(table, &QTableWidget::itemChanged, this, &QuorrelWindow::saveXyAutoRules);
    connect(add, &QAbstractButton::clicked, this, &QuorrelWindow::addXyAutoRule);
    connect(remove, &QAbstractButton::clicked, this, &QuorrelWindow::removeSelectedXyAutoRule);
}

void QuorrelWindow::loadXyAutoRules()
{
    if (!m_rulesTable)
        return;
    // Filling cells emits itemChanged, which after setup is connected to saving; unblocked, a
    // reload would overwrite the stored rules with a partly filled table.
    const QSignalBlocker blocker(m_rulesTable);
    m_rulesTable->setRowCount(0);
    bool wasArray = false;
    const QList<XyAutoRule> rules = parseXyAutoRules(QSettings().value(kRulesKey).toByteArray(), &wasArray);
    for (const XyAutoRule& rule : rules)
        appendRuleRow(m_rulesTable, rule);
    if (wasArray)
        m_rulesTable->resizeColumnsToContents();
}

void QuorrelWindow::saveXyAutoRules()
{
    if (m_rulesTable)
        QSettings().setValue(kRulesKey, serialiseXyAutoRules(rulesInTable(m_rulesTable)));
}

void QuorrelWindow::addXyAutoRule()
{
    if (!m_rulesTable)
        return;
    {
        // Without the blocker, the nine setItem calls would each trigger a save of an incomplete
        // row. The scope ends before the new row is made current, so selection signals still go
        // out, and one explicit save follows.
        const QSignalBlocker blocker(m_rulesTable);
        appendRuleRow(m_rulesTable, XyAutoRule());
    }
    m_rulesTable->setCurrentCell(m_rulesTable->rowCount() - 1, 0);
    saveXyAutoRules();
}

void QuorrelWindow::removeSelectedXyAutoRule()
{
    if (!m_rulesTable)
        return;
    const int row = m_rulesTable->currentRow();
    // currentRow() is -1 when no cell is current.
    if (row < 0 || row >= m_rulesTable->rowCount())
        return;
    m_rulesTable->removeRow(row);
    // Removing a row does not emit itemChanged, so the save must be explicit.
    saveXyAutoRules();
}

// Every false return comes before any role or checkbox is changed, so a failed match leaves the
// current plot setup as it was.
bool QuorrelWindow::applyXyAutoRule(const QString& path, int preferredX, int preferredY)
{
    if (!m_rulesTable || path.trimmed().isEmpty() || m_headers.isEmpty())
        return false;
    // Directories play no part in matching: "/data/run1/scan.csv" is matched as "scan.csv", and a
    // path ending in a slash gives an empty name.
    const QString name = QFileInfo(path).fileName();
    if (name.isEmpty())
        return false;
    const QList<XyAutoRule> rules = rulesInTable(m_rulesTable);
    const XyAutoRuleMatch match = matchXyAutoRule(rules, name, m_headers);
    if (match.rule < 0)
        return false;
    const XyAutoRule& rule = rules.at(match.rule);
    if (match.line >= 0)
        setRoleColumn(LineRole, match.line);
    // A non-negative preferred column overrides the match: with match.x = 5, preferredX = 2
    // selects column 2, while -1 selects 5.
    setRoleColumn(XRole, preferredX >= 0 ? preferredX : match.x);
    setRoleColumn(YRole, preferredY >= 0 ? preferredY : match.y);
    if (match.colour >= 0)
        setRoleColumn(ColourRole, match.colour);
    // Switches are set in both directions, so a rule with one off clears a box left checked
    // earlier. Null boxes are skipped.
    for (auto [box, on] : {std::pair{m_xyInvertXCheck, rule.invertX}, std::pair{m_xyInvertYCheck, rule.invertY},
                           std::pair{m_colourWidgets ? m_colourWidgets->invertCheck : nullptr, rule.invertColour},
                           std::pair{m_aspectCheck, rule.aspectLock}}) {
        if (box)
            box->setChecked(on);
    }
    m_tabs->setCurrentWidget(m_xyTab);
    showStatus(QStringLiteral("Applied auto rule for %1.").arg(name), 5000);
    return true;
}

}  // namespace quorrel
