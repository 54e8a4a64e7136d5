/*
 * Edits one application setting, the switch for the Geosoft runtime diagnostics, and opens their
 * folder. The constructor loads the stored switch into the check box; from then on the box holds a
 * pending state that reaches AppSettings in accept(), so Cancel leaves the setting as it was. The
 * folder button acts at once, whichever way the dialog is closed.
 */
#include "ui/common/widgets/DebugDialog.h"

#include "geosoft/GeosoftDiagnostics.h"
#include "settings/AppSettings.h"

#include <QCheckBox>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QDir>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

namespace ui {

DebugDialog::DebugDialog(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("DebugDialog"));
    setWindowTitle(tr("Debug"));
    auto* layout = new QVBoxLayout(this);

    m_diagnostics = new QCheckBox(tr("Enable Geosoft runtime diagnostics"), this);
    m_diagnostics->setObjectName(QStringLiteral("GeosoftDiagnosticsCheckBox"));
    m_diagnostics->setChecked(settings::AppSettings::instance().geosoftRuntimeDiagnostics());
    layout->addWidget(m_diagnostics);

    auto* note = new QLabel(tr("Logs Geosoft DLL loading and GDB read stages. Logs may contain file "
                               "paths, but not database contents or credentials. Disable after "
                               "troubleshooting."),
                            this);
    note->setWordWrap(true);
    layout->addWidget(note);

    auto* open = new QPushButton(tr("Open diagnostic folder"), this);
    open->setObjectName(QStringLiteral("OpenDiagnosticFolderButton"));
    connect(open, &QPushButton::clicked, this, &DebugDialog::openDiagnosticFolder);
    layout->addWidget(open, 0, Qt::AlignLeft);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &DebugDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &DebugDialog::reject);
    layout->addWidget(buttons);
}

void DebugDialog::accept()
{
    // The setting is stored and flushed before the base class closes the dialog, so a caller
    // returning from exec() already reads the new state.
    auto& store = settings::AppSettings::instance();
    store.setGeosoftRuntimeDiagnostics(m_diagnostics->isChecked());
    store.io().flush();
    QDialog::accept();
}

void DebugDialog::openDiagnosticFolder()
{
    const QString folder = datareaders::geosoftDiagnosticsFolder();
    // mkpath() also succeeds when the folder already exists. If it fails, the && skips openUrl(),
    // so the desktop is not asked to show a folder that is not there; both failures end in the
    // same warning.
    const bool opened = QDir().mkpath(folder)
                        && QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
    if (!opened) {
        QMessageBox::warning(this, tr("Debug"),
                             tr("Could not open the diagnostic folder:\n%1")
                                 .arg(QDir::toNativeSeparators(folder)));
    }
}

}  // namespace ui
