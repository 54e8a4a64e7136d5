/*
 * Keeps one normalised coordinate reference in step with a line edit, a menu of recent references
 * and the catalogue picker. Every source of a new value ends in applyValue(), whose flags decide
 * whether the value joins the recent references and whether valueChanged is sent. Typing, menu and
 * picker choices set both flags; setValue() and value() set neither.
 */
#include "ui/common/widgets/EpsgSelectorWidget.h"

#include "ui/common/EpsgCatalog.h"
#include "ui/common/widgets/EpsgPickerDialog.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QSignalBlocker>
#include <QToolButton>

namespace ui {

EpsgSelectorWidget::EpsgSelectorWidget(QWidget* parent)
    : QWidget(parent)
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);

    m_edit = new QLineEdit(this);
    m_edit->setObjectName(QStringLiteral("epsgSelectorEdit"));
    layout->addWidget(m_edit, 1);

    m_catalogButton = new QToolButton(this);
    m_catalogButton->setObjectName(QStringLiteral("epsgSelectorCatalogButton"));
    m_catalogButton->setText(tr("Catalog\u2026"));
    // The button's main part opens the picker through clicked, and its arrow opens the menu.
    m_catalogButton->setPopupMode(QToolButton::MenuButtonPopup);
    layout->addWidget(m_catalogButton);

    m_menu = new QMenu(m_catalogButton);
    m_catalogButton->setMenu(m_menu);

    connect(m_catalogButton, &QToolButton::clicked, this, &EpsgSelectorWidget::openCatalog);
    // The menu is rebuilt each time it opens, so references remembered elsewhere in the meantime
    // show up.
    connect(m_menu, &QMenu::aboutToShow, this, &EpsgSelectorWidget::refreshMenu);
    connect(m_menu, &QMenu::triggered, this, &EpsgSelectorWidget::handleMenuTriggered);
    connect(m_edit, &QLineEdit::editingFinished, this, &EpsgSelectorWidget::handleEditingFinished);
}

void EpsgSelectorWidget::setValue(const QString& text)
{
    applyValue(text, false, false);
}

QString EpsgSelectorWidget::value()
{
    applyValue(m_edit->text(), false, false);
    return m_value;
}

void EpsgSelectorWidget::setPlaceholderText(const QString& text)
{
    m_edit->setPlaceholderText(text);
}

void EpsgSelectorWidget::applyValue(const QString& text, bool remember, bool notify)
{
    const QString normalized = normalizedCoordinateReferenceText(text);
    const auto show = [this](const QString& shown) {
        if (m_edit->text() == shown)
            return;
        // Keeps textChanged from reaching listeners of the edit when the code itself rewrites the
        // text.
        const QSignalBlocker blocker(m_edit);
        m_edit->setText(shown);
        m_edit->setCursorPosition(shown.size());
    };
    // editingFinished comes on Enter and again when focus leaves, so an unchanged value must not
    // be announced twice. The field is still rewritten, since what was typed may differ from its
    // normalised form.
    if (normalized == m_value) {
        show(normalized);
        return;
    }
    m_value = normalized;
    show(m_value);
    m_edit->setToolTip(m_value);
    if (remember && !m_value.isEmpty())
        rememberCoordinateReference(m_value);
    // Sent last, so a slot that calls value() already gets the new one.
    if (notify)
        emit valueChanged(m_value);
}

void EpsgSelectorWidget::handleEditingFinished()
{
    applyValue(m_edit->text(), true, true);
}

void EpsgSelectorWidget::refreshMenu()
{
    m_menu->clear();
    // clear() deletes the actions the menu owns, this one among them, so the old pointer must not
    // be kept.
    m_browseAction = nullptr;
    const QStringList recent = recentCoordinateReferences();
    for (const QString& text : recent) {
        QAction* action = m_menu->addAction(text);
        action->setData(text);
    }
    if (!recent.isEmpty())
        m_menu->addSeparator();
    m_browseAction = m_menu->addAction(tr("Browse catalog\u2026"));
    m_browseAction->setData(QString());
}

void EpsgSelectorWidget::handleMenuTriggered(QAction* action)
{
    if (!action)
        return;
    // The browse entry is told apart by its pointer; its data is empty and would otherwise be
    // applied as an empty value.
    if (action == m_browseAction) {
        openCatalog();
        return;
    }
    applyValue(action->data().toString(), true, true);
}

void EpsgSelectorWidget::openCatalog()
{
    // The picker runs its own event loop; this widget or its form may be gone when it returns.
    const QPointer<EpsgSelectorWidget> self(this);
    const QPointer<EpsgPickerDialog> picker = new EpsgPickerDialog(this);
    picker->setRecentSelections(recentCoordinateReferences());
    // Clicking a tool button does not take the focus from the edit by default, so typed text may
    // not be committed yet; the picker should start from it.
    applyValue(m_edit->text(), false, false);
    picker->setInitialText(m_value);
    const int result = picker->exec();
    // Destroying this widget also deletes the picker, its child, so both are checked before any
    // member is used.
    if (!self || !picker)
        return;
    const QString chosen = picker->selectedText();
    delete picker;
    if (result == QDialog::Accepted)
        applyValue(chosen, true, true);
}

}  // namespace ui
