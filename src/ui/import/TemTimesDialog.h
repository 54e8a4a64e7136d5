/*
 * Declares a modal dialog that is built from component summaries and, through
 * promptTemTimesUpdate, returns the chosen keys with their gate times in milliseconds, or nothing
 * when it is cancelled.
 */
#pragma once

// Entering decay gate times for one or more TEM components.

#include <QDialog>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

class QComboBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTreeWidget;

namespace ui {

struct TemTimesUpdate {
    QStringList components;
    QList<double> centresMs;
    // Like endsMs, either as long as centresMs or empty when centres alone were entered.
    QList<double> startsMs;
    QList<double> endsMs;
    int signalType = 0;  // 0 keep, 1 dB/dt, 2 B-field
};

// "N/A", one count, or "Varies (a, b, c, d, …)".
QString formatSampleCounts(const QList<int>& values);

class TemTimesDialog : public QDialog {
    Q_OBJECT
public:
    struct ComponentSummary {
        // Identifies the component in the result; the label is for display and may be empty.
        QString key;
        QString label;
        qint64 lineCount = 0;
        qint64 stationCount = 0;
        qint64 seriesCount = 0;
        QList<int> sampleCounts;  // distinct, ascending
    };

    TemTimesDialog(const QList<ComponentSummary>& components, QWidget* parent = nullptr);

    std::optional<TemTimesUpdate> promptTemTimesUpdate();

private:
    void populateComponents();
    void parseGateTimes();
    void updatePreview();
    void validateInputs();
    QStringList selectedComponents() const;

    // A copy of the caller's list, sorted by shown name.
    QList<ComponentSummary> m_components;
    QTreeWidget* m_tree = nullptr;
    QPlainTextEdit* m_input = nullptr;
    QPlainTextEdit* m_parsedView = nullptr;
    QComboBox* m_unitsCombo = nullptr;
    QComboBox* m_signalCombo = nullptr;
    QComboBox* m_formatCombo = nullptr;
    QLabel* m_statusLabel = nullptr;
    QPushButton* m_okButton = nullptr;
    QList<double> m_centres;
    QList<double> m_starts;
    QList<double> m_ends;
    // False together with an empty m_parseError means that the input is blank.
    bool m_parsed = false;
    QString m_parseError;
};

}  // namespace ui
