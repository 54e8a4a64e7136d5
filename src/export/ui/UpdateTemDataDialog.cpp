/*
 * Shows one table row per TEM component and turns the rows the user touched into update records.
 * The constructor builds the table once through buildRows(), which also keeps the row's checkbox
 * and two combo boxes in three lists parallel to m_components; the shared index is the link
 * between a component and its widgets. promptTemDataUpdates() runs the dialog and reads those
 * lists back. Each combo box stores the value for the program as item data beside the shown text,
 * and empty data stands for "keep".
 */
#include "export/ui/UpdateTemDataDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QTableWidget>
#include <QVBoxLayout>

namespace ui {

UpdateTemDataDialog::UpdateTemDataDialog(const QList<ComponentSummary>& components, QWidget* parent)
    : QDialog(parent)
    , m_components(components)
{
    setWindowTitle(tr("Update TEM Data"));
    setModal(true);
    resize(760, 520);
    auto* layout = new QVBoxLayout(this);
    auto* intro = new QLabel(tr("Choose updates per TEM component. Edit one or more rows, then click OK."), this);
    intro->setWordWrap(true);
    layout->addWidget(intro);
    // The row count is fixed here, before buildRows() places items and widgets by row index. The 7
    // columns have to agree with the header labels and the resize loop below.
    m_table = new QTableWidget(int(m_components.size()), 7, this);
    m_table->setHorizontalHeaderLabels({tr("Component"), tr("Lines"), tr("Series"), tr("Samples"), tr("Flip sign"),
                                        tr("Signal type"), tr("Units")});
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setSelectionMode(QAbstractItemView::NoSelection);
    m_table->setAlternatingRowColors(true);
    m_table->verticalHeader()->setVisible(false);
    m_table->horizontalHeader()->setStretchLastSection(false);
    // Column 0 takes the spare width, which is why stretching the last section is switched off
    // above.
    m_table->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    for (int c = 1; c < 7; ++c)
        m_table->horizontalHeader()->setSectionResizeMode(c, QHeaderView::ResizeToContents);
    layout->addWidget(m_table, 1);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    buildRows();
}

void UpdateTemDataDialog::buildRows()
{
    // The lists grow by one entry each per pass of the loop, so entry i of each belongs to row i
    // and to m_components.at(i).
    m_flipBoxes.clear();
    m_signalCombos.clear();
    m_unitCombos.clear();
    m_flipBoxes.reserve(m_components.size());
    m_signalCombos.reserve(m_components.size());
    m_unitCombos.reserve(m_components.size());
    const QLocale locale;
    for (int i = 0; i < m_components.size(); ++i) {
        const ComponentSummary& c = m_components.at(i);
        m_table->setItem(i, 0, new QTableWidgetItem(c.label.isEmpty() ? c.key : c.label));
        // Same order as the headers: k = 0 puts the lines into column 1, k = 2 the samples into
        // column 3.
        const qint64 counts[3] = {c.lineCount, c.seriesCount, c.sampleCount};
        for (int k = 0; k < 3; ++k) {
            auto* item = new QTableWidgetItem(locale.toString(counts[k]));
            item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            m_table->setItem(i, 1 + k, item);
        }
        auto* flip = new QCheckBox(m_table);
        flip->setToolTip(tr("Invert TEM amplitudes for this component"));
        m_table->setCellWidget(i, 4, flip);
        auto* signal = new QComboBox(m_table);
        // The first item is the preselected one, and its empty data is what lets an untouched row
        // count as unchanged.
        signal->addItem(tr("Keep existing"), QString());
        signal->addItem(tr("dB/dt"), QStringLiteral("dbdt"));
        signal->addItem(tr("B-field"), QStringLiteral("b_field"));
        signal->addItem(tr("Unknown"), QStringLiteral("unknown"));
        m_table->setCellWidget(i, 5, signal);
        auto* units = new QComboBox(m_table);
        units->setEditable(false);
        units->addItem(tr("Keep existing"), QString());
        // Units serve as both text and data and are not translated, so the update carries exactly
        // what is listed here.
        for (const char* unit : {"pV", "nV", "uV", "mV", "V", "fT", "pT", "nT", "fT/s", "pT/s", "nT/s"})
            units->addItem(QLatin1String(unit), QLatin1String(unit));
        m_table->setCellWidget(i, 6, units);
        m_flipBoxes.append(flip);
        m_signalCombos.append(signal);
        m_unitCombos.append(units);
    }
}

std::optional<QList<TemDataUpdate>> UpdateTemDataDialog::promptTemDataUpdates()
{
    // Cancel gives nullopt, while OK without a change gives an empty list; callers can tell the
    // two apart.
    if (exec() != QDialog::Accepted)
        return std::nullopt;
    QList<TemDataUpdate> updates;
    for (int i = 0; i < m_components.size(); ++i) {
        // One changed column is enough: a row with only the sign box ticked gives flipSign = true
        // with empty signalType and units.
        const bool flip = m_flipBoxes.at(i)->isChecked();
        const QString signal = m_signalCombos.at(i)->currentData().toString().trimmed();
        const QString units = m_unitCombos.at(i)->currentData().toString().trimmed();
        if (!flip && signal.isEmpty() && units.isEmpty())
            continue;
        const ComponentSummary& c = m_components.at(i);
        TemDataUpdate u;
        u.componentKey = c.key;
        u.componentLabel = c.label.isEmpty() ? c.key : c.label;
        u.flipSign = flip;
        u.signalType = signal;
        u.units = units;
        // Set only for a chosen type, otherwise the text "Keep existing" would end up as a type
        // label.
        if (!signal.isEmpty())
            u.signalTypeLabel = m_signalCombos.at(i)->currentText();
        updates.append(u);
    }
    return updates;
}

}  // namespace ui
