#pragma once

#include "digitising/Surfaces.h"

#include <QDialog>
#include <QString>

#include <array>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;

namespace mainwindow {

// What the rule dialog shows for one mode.
struct AutoPickRuleFieldHints {
    bool showPrimary = false;
    bool showSecondary = false;
    bool showTertiary = false;
    std::array<QString, 3> labels;
    std::array<QString, 3> placeholders;
    QString description;
};

QString autoPickModeLabel(int mode);
// valueEntry: fixed depth and fixed RL take a typed value instead of the node's own.
AutoPickRuleFieldHints autoPickRuleFieldHints(int mode, bool valueEntry);
// The modes in the order the menus list them.
const QList<int>& autoPickModeOrder();
bool sameAutoPickRule(const core::digitising::AutoPickRule& a, const core::digitising::AutoPickRule& b);

// Edits the auto-pick rule of one node (or the rule of an all-lines run).
class AutoPickRuleDialog : public QDialog {
    Q_OBJECT
public:
    AutoPickRuleDialog(const core::digitising::Node& node, QWidget* parent, bool allowManual, bool valueEntry);

    const core::digitising::AutoPickRule& rule() const { return m_rule; }
    int currentMode() const;
    QComboBox* modeBox() const { return m_mode; }
    QLineEdit* valueEdit(int row) const { return m_edits[size_t(row)]; }
    QCheckBox* interpolateBox() const { return m_interpolate; }

    void accept() override;

private:
    void updateRuleFields();

    core::digitising::AutoPickRule m_rule;
    bool m_valueEntry = false;
    QComboBox* m_mode = nullptr;
    std::array<QLabel*, 3> m_labels{};
    std::array<QLineEdit*, 3> m_edits{};
    QCheckBox* m_interpolate = nullptr;
    QLabel* m_summary = nullptr;
};

}  // namespace mainwindow
