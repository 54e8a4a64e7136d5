#pragma once

#include <QWidget>

class QToolButton;
class QVBoxLayout;

namespace ui {

// A titled section whose checkable header shows or hides its content.
class CollapsiblePanel : public QWidget {
    Q_OBJECT
public:
    explicit CollapsiblePanel(const QString& title, QWidget* parent = nullptr);

    void setExpanded(bool expanded);
    bool isExpanded() const { return m_expanded; }
    void setTitle(const QString& text);

    QToolButton* toggleButton() const { return m_toggle; }
    QWidget* contentWidget() const { return m_content; }
    QVBoxLayout* contentLayout() const { return m_contentLayout; }

signals:
    // Once per real change, from a click or from setExpanded.
    void expandedChanged(bool expanded);

private:
    void updateChevron();

    QToolButton* m_toggle = nullptr;
    QWidget* m_content = nullptr;
    QVBoxLayout* m_contentLayout = nullptr;
    bool m_expanded = true;
};

}  // namespace ui
