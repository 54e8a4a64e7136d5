/*
 * Declares the Qt widget behind the drilling window's hole queries, with its filters, detail views
 * and channel statistics. The model is held through a QPointer, which does not own it and reads
 * null once it is destroyed. DrillingWindow creates the widget as a tab, passes it the visible
 * section hole ids and calls inspectHole() before bringing that tab to the front.
 */
#pragma once

// The drilling window's Query tab: the holes under the configuration's hole filters (which filter
// every drilling view), and for the selected hole its collar, surveys, channel statistics and
// log samples by depth.

#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <limits>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QTableView;
class QTableWidget;
class QWidget;

namespace core::drilling {
class Model;
}

namespace ui {

class DrillingLogDisplayWidget;

class DrillingQueryWidget : public QWidget {
    Q_OBJECT
public:
    explicit DrillingQueryWidget(core::drilling::Model* model, QWidget* parent = nullptr);
    ~DrillingQueryWidget() override;

    // True when the hole is now the list's current hole.
    bool inspectHole(const QString& id);
    void setVisibleSectionHoleIds(const QStringList& ids);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void flushPendingRefresh();
    bool m_modelChangePending = false;
    bool m_holesPending = false;

    // Each minimum starts at +infinity and each maximum at -infinity, so an ordinary comparison
    // lets the first value replace both. A lone value of 3 would give 3 and 3. A minimum still
    // above its maximum means that nothing has been recorded, which has to be checked before the
    // pair is used as a range.
    struct ChannelStatistics {
        qint64 count = 0;
        qint64 nulls = 0;
        qint64 nonPositive = 0;
        double rawMinimum = std::numeric_limits<double>::infinity();
        double rawMaximum = -std::numeric_limits<double>::infinity();
        double positiveMinimum = std::numeric_limits<double>::infinity();
        double positiveMaximum = -std::numeric_limits<double>::infinity();
        void add(double value);
        QString summary() const;
    };
    // Declared but not defined here, so the table model's details stay out of this header; a
    // pointer member needs no more.
    class LogTableModel;

    void refreshHoles(bool reset);
    void rebuildDataChannels();
    void copyFilterToEditors();
    void applyHoleIdFilter();
    void applyDataChannelFilter();
    void clearDataChannelFilter();
    void showCurrentHole();
    void updateStatistics();
    void copyLimits(const ChannelStatistics& statistics);
    int currentHoleIndex() const;
    void showStatus(const QString& text);
    void modelChanged();

    QPointer<core::drilling::Model> m_model;
    QStringList m_visibleSectionIds;
    ChannelStatistics m_holeStatistics;
    ChannelStatistics m_allStatistics;
    QComboBox* m_scope = nullptr;
    QLineEdit* m_search = nullptr;
    QCheckBox* m_regex = nullptr;
    QListWidget* m_dataChannels = nullptr;
    QLabel* m_holeCount = nullptr;
    QListWidget* m_holes = nullptr;
    QPlainTextEdit* m_collar = nullptr;
    QWidget* m_surveyPanel = nullptr;
    QTableWidget* m_surveys = nullptr;
    DrillingLogDisplayWidget* m_logDisplay = nullptr;
    QLabel* m_statistics = nullptr;
    QPushButton* m_holeRange = nullptr;
    QPushButton* m_sharedRange = nullptr;
    QLabel* m_status = nullptr;
    QTableView* m_samples = nullptr;
    LogTableModel* m_samplesModel = nullptr;
};

}  // namespace ui
