#pragma once

// Edits how log channels are drawn, one row per channel key for every source that carries it;
// Apply restyles the model's loaded holes without reading a file again.

#include <QPointer>
#include <QString>
#include <QWidget>

class QLabel;
class QPushButton;
class QTableWidget;

namespace core::drilling {
class Model;
struct Channel;
}  // namespace core::drilling

namespace ui {

class DrillingLogDisplayWidget : public QWidget {
    Q_OBJECT
public:
    explicit DrillingLogDisplayWidget(core::drilling::Model* model, QWidget* parent = nullptr);

    QString selectedChannelKey() const;
    // The first enabled channel of the model's configuration with the selected key; valid until
    // the configuration next changes.
    const core::drilling::Channel* selectedChannel() const;
    void selectChannel(const QString& key);
    // Writes the limits into the selected row and checks Manual; nothing is applied.
    void setManualLimits(double minimum, double maximum);
    bool isLogarithmicSelected() const;

public slots:
    void refresh();
    void applySharedDisplay();

signals:
    void selectedChannelChanged();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void flushPendingRefresh();
    void showStatus(const QString& text);
    void addRow(const core::drilling::Channel& channel, const QString& key, const QString& sourcePath);

    QPointer<core::drilling::Model> m_model;
    QTableWidget* m_table = nullptr;
    QPushButton* m_apply = nullptr;
    QLabel* m_status = nullptr;
    bool m_refreshPending = false;
};

}  // namespace ui
