/*
 * Drives the modal system navigation settings dialog and checks both what it shows and what it
 * stores. The dialog blocks its caller, so each test first queues a callback that polls for the
 * active modal dialog, and then opens it. The callback copies the visible state into a Seen, edits
 * the two controls and presses a button, which ends the blocking call. The checks on that copy and
 * on the stored keys run afterwards.
 */
#include "DialogTestSupport.h"
#include "SettingsTestSupport.h"

#include "settings/NavigationSettingsDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>

using settings::AppSettings;
using settings::Scope;

namespace {

class NavigationDialogTest : public settingstest::StoreTest {};

// Plain copies of the dialog's visible state, since the checks run after the dialog has closed.
// The starting direction of -1 matches no entry, so a callback that was not run shows up as a
// failure.
struct Seen {
    QString title;
    QString group;
    QStringList labels;
    QStringList items;
    int direction = -1;
    QString checkText;
    bool checked = false;
};

// Tolerates missing widgets: an absent combo box gives no items and direction -1, and an absent
// check box gives empty text and unchecked. The mismatch is then reported by the test's
// expectations instead of ending in a crash.
Seen inspect(QDialog* dialog)
{
    Seen seen;
    seen.title = dialog->windowTitle();
    if (auto* group = dialog->findChild<QGroupBox*>())
        seen.group = group->title();
    for (QLabel* label : dialog->findChildren<QLabel*>())
        seen.labels << label->text();
    auto* combo = dialog->findChild<QComboBox*>(QStringLiteral("wheelZoomDirection"));
    for (int i = 0; combo && i < combo->count(); ++i)
        seen.items << combo->itemText(i);
    seen.direction = combo ? combo->currentIndex() : -1;
    auto* check = dialog->findChild<QCheckBox*>(QStringLiteral("wheelZoomRequiresCtrl"));
    seen.checkText = check ? check->text() : QString();
    seen.checked = check && check->isChecked();
    return seen;
}

// Looks the controls up by object name and, unlike inspect, needs both to exist.
void edit(QDialog* dialog, int direction, bool ctrl)
{
    dialog->findChild<QComboBox*>(QStringLiteral("wheelZoomDirection"))->setCurrentIndex(direction);
    dialog->findChild<QCheckBox*>(QStringLiteral("wheelZoomRequiresCtrl"))->setChecked(ctrl);
}

// click() runs the connected slots before it returns, so any edit has to be made first.
void press(QDialog* dialog, QDialogButtonBox::StandardButton which)
{
    dialog->findChild<QDialogButtonBox*>()->button(which)->click();
}

TEST_F(NavigationDialogTest, OkStoresBothKeysAndSaves)
{
    AppSettings& store = AppSettings::instance();
    Seen seen;
    // Must be queued before the dialog opens, because the next call does not return until the
    // dialog closes. Capturing the local seen by reference works for the same reason.
    settingstest::whenModalDialogShows([&](QDialog* dialog) {
        seen = inspect(dialog);
        edit(dialog, 1, false);
        press(dialog, QDialogButtonBox::Ok);
    });
    settings::openSystemNavigationSettings(nullptr);

    EXPECT_EQ(seen.title, "System navigation settings");
    EXPECT_EQ(seen.group, "Mouse wheel zoom");
    EXPECT_TRUE(seen.labels.contains("Mouse scroll direction while zooming"));
    EXPECT_TRUE(seen.labels.contains("Shared by Tessaron, Tilvane and Quorrel."));
    EXPECT_EQ(seen.items, (QStringList{"Mouse scroll up zooms in", "Mouse scroll up zooms out"}));
    EXPECT_EQ(seen.checkText, "Use with Ctrl");
    EXPECT_EQ(seen.direction, 0);
    EXPECT_TRUE(seen.checked);

    // Nothing left pending means that OK saved the change and did not merely stage it.
    EXPECT_FALSE(store.io().hasPendingChanges());
    // A second SettingsIO is asked, so the result does not rest on what the store object holds.
    // The direction is stored as a name, while the store reports the combo index:
    // "WheelUpZoomsOut" is 1.
    settings::SettingsIO fresh;
    EXPECT_EQ(fresh.value(Scope::Application, QStringLiteral("application/wheelZoomDirection")).toString(),
              "WheelUpZoomsOut");
    EXPECT_EQ(fresh.value(Scope::Application, QStringLiteral("application/wheelZoomRequiresCtrl")).toBool(), false);
    EXPECT_EQ(store.wheelZoomDirection(), 1);
    EXPECT_FALSE(store.wheelZoomRequiresCtrl());

    // Opened again, it shows the stored choice; OK with the first entry writes "WheelUpZoomsIn".
    settingstest::whenModalDialogShows([&](QDialog* dialog) {
        seen = inspect(dialog);
        edit(dialog, 0, true);
        press(dialog, QDialogButtonBox::Ok);
    });
    settings::openSystemNavigationSettings(nullptr);
    EXPECT_EQ(seen.direction, 1);
    EXPECT_FALSE(seen.checked);
    EXPECT_EQ(settings::SettingsIO().value(Scope::Application, QStringLiteral("application/wheelZoomDirection")).toString(),
              "WheelUpZoomsIn");
    EXPECT_TRUE(store.wheelZoomRequiresCtrl());
}

TEST_F(NavigationDialogTest, CancelChangesNothing)
{
    AppSettings& store = AppSettings::instance();
    settingstest::whenModalDialogShows([&](QDialog* dialog) {
        edit(dialog, 1, false);
        press(dialog, QDialogButtonBox::Cancel);
    });
    settings::openSystemNavigationSettings(nullptr);
    EXPECT_FALSE(store.io().hasPendingChanges());
    // Looks for the keys themselves, since a default written to the file would give the same typed
    // values as no entry at all.
    EXPECT_FALSE(store.io().contains(Scope::Application, QStringLiteral("application/wheelZoomDirection")));
    EXPECT_FALSE(store.io().contains(Scope::Application, QStringLiteral("application/wheelZoomRequiresCtrl")));
    EXPECT_EQ(store.wheelZoomDirection(), 0);
    EXPECT_TRUE(store.wheelZoomRequiresCtrl());
}

}  // namespace
