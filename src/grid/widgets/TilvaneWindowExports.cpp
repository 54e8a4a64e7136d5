// The grid window's exports and reports of its shown grids.

#include "grid/widgets/TilvaneWindow.h"

#include "gridrecord/GridDetailsReport.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QPlainTextEdit>
#include <QTextStream>
#include <QVBoxLayout>

#include <optional>

QString TilvaneWindow::gridDetailsReport()
{
    QString blocks;
    QTextStream out(&blocks);
    for (int i = 0; i < m_records.size(); ++i) {
        if (!m_records[i].visible)
            continue;
        QString error;
        std::optional<QString> loadError;
        if (!hydrateGridRecord(i, &error))
            loadError = error;
        // Loading may rebuild the list; the record is looked up again.
        if (grid::GridRecord* r = record(i))
            grid::appendGridDetails(out, r, loadError);
    }
    out.flush();
    return grid::gridDetailsText(blocks);
}

void TilvaneWindow::showGridDetails()
{
    const QString text = gridDetailsReport();
    QDialog dialog(this);
    dialog.setWindowTitle(QStringLiteral("Grid Details"));
    dialog.resize(920, 680);
    auto* layout = new QVBoxLayout(&dialog);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->setSpacing(8);
    auto* view = new QPlainTextEdit(&dialog);
    view->setReadOnly(true);
    view->setLineWrapMode(QPlainTextEdit::NoWrap);
    view->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    view->setPlainText(text);
    layout->addWidget(view, 1);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, &dialog);
    connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    layout->addWidget(buttons);
    dialog.exec();
}
