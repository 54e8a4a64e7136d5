#pragma once

// Editor of the project's Tau settings: From/To channel ranges, fit options and the TEM
// components that get Tau. It never reads or writes settings; its owner seeds and commits it.

#include "ui/common/TauSettings.h"

#include <QStringList>
#include <QWidget>

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QListWidget;
class QPushButton;
class QSpinBox;

namespace ui {

class TauRangeEditor : public QWidget {
    Q_OBJECT
public:
    explicit TauRangeEditor(QWidget* parent = nullptr);
    ~TauRangeEditor() override;

    void setChannelCount(int count);
    void setRanges(const QList<TauChannelRange>& ranges);
    QList<TauChannelRange> ranges() const;
    void setFitOptions(const TauFitOptions& options);
    TauFitOptions fitOptions() const;
    void setComponents(const QStringList& names, const QList<TauComponentSetting>& settings);
    QStringList selectedComponents() const;
    QList<TauComponentSetting> componentSettings() const;

signals:
    void rangesChanged();
    void optionsChanged();
    void componentsChanged();

private:
    static int currentChannel(const QListWidget* list);
    void selectChannelPair(int from, int to);
    void startChanged();
    void endChanged();
    void updateButtons();
    void addRange(int from, int to);
    void nextSet();
    void removeRange();
    void clearRanges();
    void rangePicked();
    void rebuildRangeList(const QList<TauChannelRange>& ranges, int selectRow);

    QListWidget* m_start = nullptr;
    QListWidget* m_end = nullptr;
    QListWidget* m_ranges = nullptr;
    QPushButton* m_add = nullptr;
    QPushButton* m_nextSet = nullptr;
    QPushButton* m_remove = nullptr;
    QPushButton* m_clear = nullptr;
    QComboBox* m_method = nullptr;
    QCheckBox* m_positiveOnly = nullptr;
    QCheckBox* m_adaptiveNoise = nullptr;
    QCheckBox* m_stopAtRise = nullptr;
    QSpinBox* m_minPoints = nullptr;
    QDoubleSpinBox* m_tolerance = nullptr;
    QListWidget* m_components = nullptr;
    QList<TauComponentSetting> m_kept;
    int m_channelCount = 0;
    bool m_selectionGuard = false;
};

// The modal "Tau Ranges" dialog: true when accepted and committed (or already equal).
bool editTauRanges(QWidget* parent, int channelCount, const QStringList& componentNames);

}  // namespace ui
