/*
 * Keeps a header button, a content widget and m_expanded in step. Clicks and direct calls both end
 * in setExpanded, which updates all three before it emits expandedChanged.
 */
#include "ui/common/widgets/CollapsiblePanel.h"

#include "ui/common/widgets/ThemedIconButtons.h"

#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>

namespace ui {

CollapsiblePanel::CollapsiblePanel(const QString& title, QWidget* parent) : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);

    m_toggle = new QToolButton(this);
    m_toggle->setObjectName(QStringLiteral("CollapsiblePanelToggle"));
    m_toggle->setCheckable(true);
    m_toggle->setChecked(true);
    m_toggle->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_toggle->setAutoRaise(true);
    m_toggle->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_toggle->setCursor(Qt::PointingHandCursor);
    m_toggle->setText(title);
    layout->addWidget(m_toggle);

    m_content = new QWidget(this);
    m_contentLayout = new QVBoxLayout(m_content);
    m_contentLayout->setContentsMargins(0, 0, 0, 0);
    m_contentLayout->setSpacing(6);
    layout->addWidget(m_content);

    // Connected after the initial setChecked, which already matches m_expanded; setExpanded has
    // not run, so the first chevron is set by hand.
    connect(m_toggle, &QToolButton::toggled, this, &CollapsiblePanel::setExpanded);
    updateChevron();
}

void CollapsiblePanel::setExpanded(bool expanded)
{
    if (!m_toggle || !m_content)
        return;
    if (expanded != m_expanded) {
        m_expanded = expanded;
        {
            // After a click the button already has the new state, but a direct call changes it
            // here, and its toggled signal would otherwise enter setExpanded again.
            const QSignalBlocker blocker(m_toggle);
            m_toggle->setChecked(expanded);
        }
        m_content->setVisible(expanded);
        updateChevron();
        emit expandedChanged(expanded);
    } else if (m_toggle->isChecked() != expanded) {
        const QSignalBlocker blocker(m_toggle);
        m_toggle->setChecked(expanded);
    }
}

void CollapsiblePanel::setTitle(const QString& text)
{
    m_toggle->setText(text);
}

void CollapsiblePanel::updateChevron()
{
    applyThemedIcon(m_toggle, m_expanded ? QStringLiteral(":/app/icons/chevron-down.svg")
                                         : QStringLiteral(":/app/icons/chevron-left.svg"));
}

}  // namespace ui
