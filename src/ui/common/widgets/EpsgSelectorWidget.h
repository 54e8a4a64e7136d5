#pragma once

#include <QString>
#include <QWidget>

class QAction;
class QLineEdit;
class QMenu;
class QToolButton;

namespace ui {

// A coordinate reference as one field of a form: free text, with the recent references and
// the catalogue picker one click away. Any text is accepted; callers that need a code parse it.
class EpsgSelectorWidget : public QWidget {
    Q_OBJECT

public:
    explicit EpsgSelectorWidget(QWidget* parent = nullptr);

    // Shows the normalised text without remembering it and without valueChanged.
    void setValue(const QString& text);
    // Adopts what the user has typed so far (silently), then returns it normalised.
    QString value();
    void setPlaceholderText(const QString& text);

signals:
    void valueChanged(const QString& value);

public slots:
    void openCatalog();
    void refreshMenu();
    void handleMenuTriggered(QAction* action);
    void handleEditingFinished();

private:
    void applyValue(const QString& text, bool remember, bool notify);

    QLineEdit* m_edit = nullptr;
    QToolButton* m_catalogButton = nullptr;
    QMenu* m_menu = nullptr;
    QAction* m_browseAction = nullptr;
    QString m_value;
};

}  // namespace ui
