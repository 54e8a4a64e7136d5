#pragma once
// "Export plan data": the output CSV and the plan map fields written beside each point.

#include <QDialog>
#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>

class QLabel;
class QLineEdit;

namespace ui {

class ChannelSelectionWidget;

class PlanDataExportDialog : public QDialog {
    Q_OBJECT

public:
    struct Request {
        QString outputPath;
        QStringList selectedFields;
    };

    explicit PlanDataExportDialog(QWidget* parent = nullptr);

    void setDefaults(const QString& outputPath, const QStringList& fields, const QHash<QString, int>& categories,
                     const QStringList& preselected);
    std::optional<Request> execForRequest();

private slots:
    void handleBrowse();
    void handleSelectionChanged();
    void handleAcceptRequested();

private:
    void buildUi();
    bool validate(QString* error, Request* request) const;
    void setStatusMessage(const QString& text);

    QLineEdit* m_path = nullptr;
    ChannelSelectionWidget* m_fields = nullptr;
    QLabel* m_status = nullptr;
};

}  // namespace ui
