/*
 * Copies two stored settings into a combo box and a check box, blocks in a modal loop, and writes
 * them back only when that loop ends with Accepted. The widgets hold the user's edits until then,
 * so leaving early needs no undo.
 */
#include "settings/NavigationSettingsDialog.h"

#include "settings/AppSettings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QLabel>
#include <QVBoxLayout>

namespace settings {

void openSystemNavigationSettings(QWidget* parent)
{
    AppSettings& store = AppSettings::instance();

    // Lives on the stack and owns its child widgets through Qt parenting, so they can still be
    // read after exec() returns and are destroyed on return.
    QDialog dialog(parent);
    dialog.setObjectName(QStringLiteral("SystemNavigationSettingsDialog"));
    dialog.setWindowTitle(QStringLiteral("System navigation settings"));
    dialog.setModal(true);

    auto* layout = new QVBoxLayout(&dialog);
    auto* group = new QGroupBox(QStringLiteral("Mouse wheel zoom"), &dialog);
    auto* groupLayout = new QVBoxLayout(group);
    groupLayout->addWidget(new QLabel(QStringLiteral("Mouse scroll direction while zooming"), group));
    auto* direction = new QComboBox(group);
    direction->setObjectName(QStringLiteral("wheelZoomDirection"));
    // Item order is the stored encoding: index 0 zooms in, 1 zooms out. Swapping the items would
    // reverse the meaning of saved values.
    direction->addItem(QStringLiteral("Mouse scroll up zooms in"));
    direction->addItem(QStringLiteral("Mouse scroll up zooms out"));
    // A value other than 1 selects the first item, so a stored 2 shows as 0, and OK then writes 0.
    direction->setCurrentIndex(store.wheelZoomDirection() == 1 ? 1 : 0);
    groupLayout->addWidget(direction);
    auto* requiresCtrl = new QCheckBox(QStringLiteral("Use with Ctrl"), group);
    requiresCtrl->setObjectName(QStringLiteral("wheelZoomRequiresCtrl"));
    requiresCtrl->setChecked(store.wheelZoomRequiresCtrl());
    groupLayout->addWidget(requiresCtrl);
    layout->addWidget(group);
    layout->addWidget(new QLabel(QStringLiteral("Shared by Tessaron, Tilvane and Quorrel."), &dialog));

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(buttons);

    if (dialog.exec() != QDialog::Accepted)
        return;
    store.setTypedValue(KeyId::WheelZoomRequiresCtrl, requiresCtrl->isChecked());
    store.setTypedValue(KeyId::WheelZoomDirection, direction->currentIndex());
    store.save();
}

}  // namespace settings
