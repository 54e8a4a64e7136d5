// Gate times of the TEM component rows: set, copy and view.

#include "ui/import/ImportDialog.h"
#include "ui/import/TemTimesDialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLocale>
#include <QMessageBox>
#include <QPointer>
#include <QVBoxLayout>

namespace ui {

// Passes every row index on without checking whether the row has a samples column. setTemTimes
// drops rows with no channels and shows the message if none remain.
void ImportDialog::setTimesForAllComponents()
{
    QList<int> all;
    for (int i = 0; i < m_temComponentRows.size(); ++i)
        all.append(i);
    setTemTimes(all);
}

// Prompts once for the given rows and writes the same centre, start and end lists to each row the
// dialog returns. Cancelling leaves all rows as they were.
void ImportDialog::setTemTimes(const QList<int>& rowIndices)
{
    QList<TemTimesDialog::ComponentSummary> entries;
    for (int index : rowIndices) {
        // Indices out of range are skipped silently, so one stale index does not stop the
        // remaining rows from being edited.
        if (index < 0 || index >= m_temComponentRows.size())
            continue;
        const int channels = componentChannelCount(m_temComponentRows.at(index));
        if (channels <= 0)
            continue;
        TemTimesDialog::ComponentSummary entry;
        // The row index travels through the dialog as a text key and is parsed back below: row 3
        // becomes "3", then index 3 again. The key identifies a position, not a particular
        // component.
        entry.key = QString::number(index);
        entry.label = componentDisplayName(m_temComponentRows.at(index), index);
        entry.sampleCounts = {channels};
        entries.append(entry);
    }
    if (entries.isEmpty()) {
        QMessageBox::information(this, tr("Set TEM Times"), tr("Select a TEM samples column before setting times."));
        return;
    }
    TemTimesDialog dialog(entries, this);
    dialog.setWindowTitle(tr("Set TEM Times"));
    const QPointer<ImportDialog> guard(this);
    const std::optional<TemTimesUpdate> update = dialog.promptTemTimesUpdate();
    if (!guard || !update)
        return;
    // Keys are parsed and range-checked again before use, and one that fails is skipped without
    // affecting the others.
    for (const QString& key : update->components) {
        bool ok = false;
        const int index = key.toInt(&ok);
        if (!ok || index < 0 || index >= m_temComponentRows.size())
            continue;
        TemComponentRow& row = m_temComponentRows[index];
        // The three lists are replaced together because showTemTimes pairs them by position.
        row.timesMs = update->centresMs;
        row.startTimesMs = update->startsMs;
        row.endTimesMs = update->endsMs;
    }
    updateComponentRowsState();
}

// Copies one row's times to other rows chosen by checkbox. Only rows with the source's channel
// count are offered, since there is one centre time per channel.
void ImportDialog::copyTemTimes(int rowIndex)
{
    if (rowIndex < 0 || rowIndex >= m_temComponentRows.size())
        return;
    const TemComponentRow& source = m_temComponentRows.at(rowIndex);
    const int channels = componentChannelCount(source);
    // Only the centre times must match the channel count here. Start and end times are not checked
    // and are copied as they stand, even if empty.
    if (channels <= 0 || source.timesMs.size() != channels) {
        QMessageBox::information(this, tr("Copy TEM Times"), tr("Set valid times for this component before copying."));
        return;
    }
    QList<int> targets;
    for (int i = 0; i < m_temComponentRows.size(); ++i) {
        if (i != rowIndex && componentChannelCount(m_temComponentRows.at(i)) == channels)
            targets.append(i);
    }
    if (targets.isEmpty()) {
        QMessageBox::information(this, tr("Copy TEM Times"),
                                 tr("No compatible TEM components found with matching channel counts."));
        return;
    }
    QDialog chooser(this);
    chooser.setWindowTitle(tr("Copy TEM Times To..."));
    auto* layout = new QVBoxLayout(&chooser);
    auto* intro = new QLabel(tr("Copy times from %1 to compatible components:").arg(componentDisplayName(source, rowIndex)),
                             &chooser);
    intro->setWordWrap(true);
    layout->addWidget(intro);
    QList<QCheckBox*> boxes;
    for (int target : std::as_const(targets)) {
        auto* box = new QCheckBox(componentDisplayName(m_temComponentRows.at(target), target), &chooser);
        box->setChecked(true);
        // Box position and row index can differ, so each box carries its own row. With channel
        // counts 20, 31, 20, 20 and row 0 as source, the first box stands for row 2.
        box->setProperty("rowIndex", target);
        layout->addWidget(box);
        boxes.append(box);
    }
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &chooser);
    connect(buttons, &QDialogButtonBox::accepted, &chooser, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, &chooser, &QDialog::reject);
    layout->addWidget(buttons);
    const QPointer<ImportDialog> guard(this);
    if (chooser.exec() != QDialog::Accepted || !guard)
        return;
    // The rows may have changed while the chooser was open.
    if (rowIndex >= m_temComponentRows.size())
        return;
    // The times are read again by index after the chooser closes, because the earlier reference
    // may no longer be valid if the rows changed. Taking copies also keeps the values independent
    // of the writes below.
    const QList<double> times = m_temComponentRows.at(rowIndex).timesMs;
    const QList<double> starts = m_temComponentRows.at(rowIndex).startTimesMs;
    const QList<double> ends = m_temComponentRows.at(rowIndex).endTimesMs;
    bool any = false;
    for (QCheckBox* box : std::as_const(boxes)) {
        const int target = box->property("rowIndex").toInt();
        if (!box->isChecked() || target < 0 || target >= m_temComponentRows.size())
            continue;
        any = true;
        TemComponentRow& row = m_temComponentRows[target];
        row.timesMs = times;
        row.startTimesMs = starts;
        row.endTimesMs = ends;
    }
    if (!any)
        QMessageBox::information(this, tr("Copy TEM Times"), tr("No target components selected."));
    updateComponentRowsState();
}

// Shows the times read-only. Rows without centre times produce no message box at all.
void ImportDialog::showTemTimes(int rowIndex)
{
    if (rowIndex < 0 || rowIndex >= m_temComponentRows.size())
        return;
    const TemComponentRow& row = m_temComponentRows.at(rowIndex);
    const qsizetype count = row.timesMs.size();
    if (count == 0)
        return;
    const QLocale locale;
    // Twelve significant digits hide binary rounding: a gate from 0.1 to 0.15 shows a width of
    // 0.05 rather than 0.04999999999999999.
    const auto number = [&locale](double value) { return locale.toString(value, 'g', 12); };
    // The table needs a start and an end for every centre. If either list differs in length, only
    // the centres are shown, joined by commas, and the loop never indexes the other two lists.
    const bool table = row.startTimesMs.size() == count && row.endTimesMs.size() == count;
    QStringList lines;
    if (table)
        lines.append(tr("Centre (ms)\tStart (ms)\tEnd (ms)\tWidth (ms)"));
    for (qsizetype i = 0; i < count; ++i) {
        QString line = number(row.timesMs.at(i));
        if (table)
            line += QStringLiteral("\t%1\t%2\t%3")
                        .arg(number(row.startTimesMs.at(i)), number(row.endTimesMs.at(i)),
                             number(row.endTimesMs.at(i) - row.startTimesMs.at(i)));
        lines.append(line);
    }
    QMessageBox::information(this, tr("TEM Times"),
                             QStringLiteral("%1\n\n%2").arg(componentDisplayName(row, rowIndex),
                                                            lines.join(table ? QStringLiteral("\n")
                                                                             : QStringLiteral(", "))));
}

}  // namespace ui
