#pragma once

#include <QDialog>
#include <QList>
#include <QString>

#include <optional>

class QCheckBox;
class QComboBox;
class QTableWidget;

namespace ui {

// One component's requested change.
struct TemDataUpdate {
    QString componentKey;
    QString componentLabel;
    bool flipSign = false;
    QString signalType;       // "dbdt", "b_field", "unknown"; empty keeps the existing type
    QString signalTypeLabel;  // the shown text of the chosen type; empty when kept
    QString units;            // empty keeps the existing units
};

// Per TEM component: flip sign, signal type and units. Checks nothing and keeps no settings.
class UpdateTemDataDialog : public QDialog {
    Q_OBJECT
public:
    struct ComponentSummary {
        QString key;
        QString label;  // the key is shown when empty
        qint64 lineCount = 0;
        qint64 seriesCount = 0;
        qint64 sampleCount = 0;
    };

    explicit UpdateTemDataDialog(const QList<ComponentSummary>& components, QWidget* parent = nullptr);

    // The changed rows in table order (empty when none); nothing on Cancel.
    std::optional<QList<TemDataUpdate>> promptTemDataUpdates();

private:
    void buildRows();

    QList<ComponentSummary> m_components;
    QTableWidget* m_table = nullptr;
    QList<QCheckBox*> m_flipBoxes;
    QList<QComboBox*> m_signalCombos;
    QList<QComboBox*> m_unitCombos;
};

}  // namespace ui
