/*
 * Puts a labelled combo box or a tool button into a control row and connects it to a slot that
 * takes no arguments. Without a row nothing is created, null is returned and `out` keeps its old
 * value.
 */
#include "heatmap/widgets/ControlRows.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>

namespace ui {

QComboBox* addLabelledComboBox(QHBoxLayout* row, const QString& labelText, QComboBox** out, QObject* window,
                               const std::function<void()>& slot)
{
    if (!row)
        return nullptr;
    QWidget* parent = row->parentWidget();
    auto* label = new QLabel(labelText, parent);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    row->addWidget(label);
    auto* combo = new QComboBox(parent);
    combo->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    combo->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    combo->setEnabled(false);
    // The window serves as context object, so the slot is no longer called once either it or the
    // combo is destroyed. Being connected before any item exists, the slot already runs when the
    // first item moves the index from -1 to 0.
    if (slot)
        QObject::connect(combo, &QComboBox::currentIndexChanged, window ? window : combo, [slot](int) { slot(); });
    row->addWidget(combo);
    if (out)
        *out = combo;
    return combo;
}

QToolButton* addToolButton(QHBoxLayout* row, QToolButton** out, const QString& text, const QString& toolTip,
                           QObject* window, const std::function<void()>& slot)
{
    if (!row)
        return nullptr;
    auto* button = new QToolButton(row->parentWidget());
    button->setText(text);
    button->setToolTip(toolTip);
    button->setAutoRaise(true);
    if (slot)
        QObject::connect(button, &QToolButton::clicked, window ? window : button, [slot]() { slot(); });
    row->addWidget(button);
    if (out)
        *out = button;
    return button;
}

}  // namespace ui
