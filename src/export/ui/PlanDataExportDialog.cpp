#include "export/ui/PlanDataExportDialog.h"

#include "ui/common/widgets/ChannelSelectionWidget.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace ui {

PlanDataExportDialog::PlanDataExportDialog(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(tr("Export plan data"));
    setModal(true);
    resize(840, 560);
    buildUi();
}

void PlanDataExportDialog::buildUi()
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(10);

    auto* pathRow = new QHBoxLayout;
    pathRow->setContentsMargins(0, 0, 0, 0);
    pathRow->setSpacing(8);
    pathRow->addWidget(new QLabel(tr("Output CSV"), this));
    m_path = new QLineEdit(this);
    m_path->setObjectName(QStringLiteral("planDataOutputPath"));
    pathRow->addWidget(m_path, 1);
    auto* browse = new QPushButton(tr("Browse..."), this);
    browse->setObjectName(QStringLiteral("planDataBrowse"));
    pathRow->addWidget(browse);
    layout->addLayout(pathRow);

    m_fields = new ChannelSelectionWidget({tr("Field")}, this);
    m_fields->setObjectName(QStringLiteral("planDataFields"));
    m_fields->setSelectedCountFormat(tr("Selected fields: %1"));
    m_fields->selectedTable()->horizontalHeader()->setStretchLastSection(true);
    layout->addWidget(m_fields, 1);

    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("planDataStatus"));
    m_status->setWordWrap(true);
    m_status->hide();
    layout->addWidget(m_status);

    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(tr("Export"), QDialogButtonBox::AcceptRole)->setObjectName(QStringLiteral("planDataExport"));
    buttons->addButton(tr("Cancel"), QDialogButtonBox::RejectRole);
    layout->addWidget(buttons);

    connect(browse, &QPushButton::clicked, this, &PlanDataExportDialog::handleBrowse);
    connect(m_fields, &ChannelSelectionWidget::selectionChanged, this, &PlanDataExportDialog::handleSelectionChanged);
    connect(buttons, &QDialogButtonBox::accepted, this, &PlanDataExportDialog::handleAcceptRequested);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

void PlanDataExportDialog::setDefaults(const QString& outputPath, const QStringList& fields,
                                       const QHash<QString, int>& categories, const QStringList& preselected)
{
    m_path->setText(QDir::toNativeSeparators(outputPath));
    m_fields->setAvailableChannels(fields, categories);
    m_fields->setSelectedChannels(preselected);
    setStatusMessage(QString());
}

void PlanDataExportDialog::setStatusMessage(const QString& text)
{
    m_status->setText(text);
    m_status->setVisible(!text.trimmed().isEmpty());
}

bool PlanDataExportDialog::validate(QString* error, Request* request) const
{
    if (error)
        error->clear();
    request->outputPath = QDir::fromNativeSeparators(m_path->text().trimmed());
    request->selectedFields = m_fields->selectedChannels();
    if (request->outputPath.isEmpty()) {
        if (error)
            *error = tr("Choose an output CSV path.");
        return false;
    }
    if (request->selectedFields.isEmpty()) {
        if (error)
            *error = tr("Select at least one field to export.");
        return false;
    }
    if (QFileInfo(request->outputPath).suffix().trimmed().isEmpty())
        request->outputPath += QStringLiteral(".csv");
    return true;
}

void PlanDataExportDialog::handleAcceptRequested()
{
    Request request;
    QString error;
    if (validate(&error, &request))
        accept();
    else
        setStatusMessage(error);
}

void PlanDataExportDialog::handleBrowse()
{
    const QString typed = m_path->text().trimmed();
    const QString chosen = QFileDialog::getSaveFileName(this, tr("Export plan data"), typed.isEmpty() ? QDir::currentPath() : typed,
                                                        tr("CSV files (*.csv);;All files (*)"));
    if (chosen.isEmpty())
        return;
    m_path->setText(QDir::toNativeSeparators(chosen));
    setStatusMessage(QString());
}

void PlanDataExportDialog::handleSelectionChanged()
{
    setStatusMessage(QString());
}

std::optional<PlanDataExportDialog::Request> PlanDataExportDialog::execForRequest()
{
    if (exec() != QDialog::Accepted)
        return std::nullopt;
    Request request;
    QString error;
    if (!validate(&error, &request)) {
        setStatusMessage(error);
        return std::nullopt;
    }
    return request;
}

}  // namespace ui
