#pragma once

#include <QDialog>

class QCheckBox;

namespace ui {

// Switches the Geosoft runtime diagnostics on or off and opens the folder they are written to.
class DebugDialog : public QDialog {
    Q_OBJECT
public:
    explicit DebugDialog(QWidget* parent = nullptr);

    void openDiagnosticFolder();

    // OK: stores the switch and writes the settings at once, so it survives a crash right after.
    void accept() override;

private:
    QCheckBox* m_diagnostics = nullptr;
};

}  // namespace ui
