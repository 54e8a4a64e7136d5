#pragma once

// A modal editor for the files of a Playbook: placeholders listed and highlighted, malformed
// ones shown as problems, encoding marks and line endings kept on save, and large, binary or
// non-UTF-8 files opened read-only.

#include <QByteArray>
#include <QDialog>
#include <QString>

class QLabel;
class QListWidget;
class QListWidgetItem;
class QPlainTextEdit;
class QPushButton;

namespace ui {

class TemplateEditorDialog : public QDialog {
    Q_OBJECT
public:
    TemplateEditorDialog(const QString& filePath, QWidget* parent = nullptr, bool readOnly = false);

    // Selects the occurrence of ${name} that starts on the 1-based line, else its first one.
    void goToPlaceholder(const QString& name, int line);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void load();
    void setReadOnlyWith(const QString& status);
    void scan();
    void jumpToParameter(QListWidgetItem* item);
    void jumpToProblem(QListWidgetItem* item);
    void selectRange(qsizetype start, qsizetype length);
    void zoom(int step);
    void resetZoom();
    void applyFontSize(int points);
    void save();

    QString m_path;
    QByteArray m_lineEnding = "\n";
    bool m_byteOrderMark = false;
    bool m_readOnly = false;
    QPlainTextEdit* m_editor = nullptr;
    QListWidget* m_parameters = nullptr;
    QListWidget* m_problems = nullptr;
    QLabel* m_status = nullptr;
    QPushButton* m_save = nullptr;
};

}  // namespace ui
