/*
 * Shows a live table of map tile services with their request counts and last error, above a line
 * of totals. The dialog is built on first request and later requests bring the held one to the
 * front. A timer owned by the dialog takes a new snapshot from the maps interface twice a second
 * and rewrites the table, so the refresh ends with the dialog.
 */
#include "mainwindow/commands/TileDiagnosticsCommands.h"

#include "mainwindow/commands/CommandRegistry.h"
#include "mainwindow/commands/ShellNeighbours.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace mainwindow {

TileDiagnosticsCommands::TileDiagnosticsCommands(CommandContext& context, CommandRegistry& registry, QObject* parent)
    : QObject(parent), m_context(context), m_registry(registry)
{
}

void TileDiagnosticsCommands::addEntry(QMenu* menu)
{
    // Needs::Nothing sets no precondition, so the entry does not depend on a project or lines
    // being loaded.
    m_registry.add(menu, tr("Tile diagnostics..."), {}, Needs::Nothing, [this] { showTileDiagnostics(); });
}

void TileDiagnosticsCommands::showTileDiagnostics()
{
    if (m_dialog) {
        m_dialog->show();
        m_dialog->raise();
        m_dialog->activateWindow();
        return;
    }
    auto* dialog = new QDialog(m_context.dialogParent());
    dialog->setObjectName(QStringLiteral("TileDiagnosticsDialog"));
    // Closing deletes the dialog along with its child widgets and timer, which also stops the
    // refresh.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(tr("Tile diagnostics"));
    dialog->resize(820, 360);
    auto* layout = new QVBoxLayout(dialog);
    auto* summary = new QLabel(dialog);
    summary->setWordWrap(true);
    layout->addWidget(summary);
    auto* table = new QTableWidget(0, 7, dialog);
    table->setHorizontalHeaderLabels({tr("Service"), tr("Server"), tr("Pending"), tr("Queued"), tr("Visible"),
                                      tr("Failed"), tr("Last error")});
    table->verticalHeader()->setVisible(false);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionMode(QAbstractItemView::NoSelection);
    table->setAlternatingRowColors(true);
    table->setFocusPolicy(Qt::NoFocus);
    // The first six columns fit their contents; the last error takes the remaining width.
    for (int column = 0; column < 6; ++column)
        table->horizontalHeader()->setSectionResizeMode(column, QHeaderView::ResizeToContents);
    table->horizontalHeader()->setSectionResizeMode(6, QHeaderView::Stretch);
    table->horizontalHeader()->setStretchLastSection(true);
    layout->addWidget(table, 1);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, dialog);
    // The Close button has the reject role, so its click arrives as rejected.
    connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::close);
    layout->addWidget(buttons);

    // The label and table are captured as plain pointers. That holds because they are children of
    // the dialog, which is also the context object of the timer connection, so no call comes after
    // they are gone.
    const auto refresh = [this, summary, table] {
        const TileDiagnosticsSnapshot snapshot = m_context.maps().tileDiagnostics();
        int pending = 0, queued = 0, visible = 0, failed = 0;
        // Rows beyond the new count are dropped, and setItem below replaces and deletes the old
        // cell items, so repeated refreshes do not pile up.
        table->setRowCount(int(snapshot.rows.size()));
        for (int row = 0; row < snapshot.rows.size(); ++row) {
            const TileServiceRow& r = snapshot.rows[row];
            pending += r.pending;
            queued += r.queued;
            visible += r.visible;
            failed += r.failed;
            const QStringList cells{r.name,
                                    r.server,
                                    QString::number(r.pending),
                                    QString::number(r.queued),
                                    QString::number(r.visible),
                                    QString::number(r.failed),
                                    r.lastError};
            for (int column = 0; column < cells.size(); ++column) {
                auto* item = new QTableWidgetItem(cells[column]);
                // Columns 2 to 5 hold the counts and are right-aligned so that digits line up.
                if (column >= 2 && column <= 5)
                    item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
                table->setItem(row, column, item);
            }
        }
        // Active services and in-flight come straight from the snapshot, while the other four are
        // sums over the rows: pending counts of 3 and 4 show as 7.
        summary->setText(tr("Active services: %1   In-flight (global): %2   Pending: %3   Queued: %4   Visible: %5   "
                            "Failed: %6")
                             .arg(snapshot.activeServices)
                             .arg(snapshot.inFlight)
                             .arg(pending)
                             .arg(queued)
                             .arg(visible)
                             .arg(failed));
    };
    auto* timer = new QTimer(dialog);
    timer->setInterval(500);
    connect(timer, &QTimer::timeout, dialog, refresh);
    // Fills the table at once; the timer alone would leave it empty for the first 500 ms.
    refresh();
    timer->start();
    m_dialog = dialog;
    dialog->show();
}

}  // namespace mainwindow
