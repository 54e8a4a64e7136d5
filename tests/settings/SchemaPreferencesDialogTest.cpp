/*
 * Exercises the preferences dialog built from the settings schema, working on a SettingsIO that
 * the fixture points at a test project folder. Tests find each editor by its full settings key as
 * object name, change it and press a button. They then look at three results: the
 * projectSettingsApplied signal, the values in the SettingsIO, and what a separate SettingsIO
 * reads back. Edits reach storage on Apply or OK, and untouched fields are expected to stay
 * unwritten. The remaining tests pin labels, ranges and placeholders, and the note shown in place
 * of the Geosoft settings.
 */
#include "SettingsTestSupport.h"

#include "common/Screenshot.h"
#include "settings/SchemaPreferencesDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTabWidget>

using settings::Scope;
using settings::SchemaPreferencesDialog;
using settings::SettingsIO;

namespace {

class SchemaPreferencesDialogTest : public settingstest::StoreTest {
protected:
    void SetUp() override
    {
        // The base fixture goes first, because the project folder is asked from it on the next
        // line.
        StoreTest::SetUp();
        io.setProjectFolder(projectFolder());
    }

    // The key doubles as the object name, and T must match the widget's class or the lookup gives
    // null. A miss is recorded but does not stop the test, so callers that need a clean stop
    // assert on the pointer before using it.
    template <typename T>
    T* editor(SchemaPreferencesDialog& dialog, const char* key)
    {
        auto* w = dialog.findChild<T*>(QString::fromLatin1(key));
        EXPECT_NE(w, nullptr) << key;
        return w;
    }

    static void press(SchemaPreferencesDialog& dialog, QDialogButtonBox::StandardButton which)
    {
        dialog.findChild<QDialogButtonBox*>(QStringLiteral("SettingsButtons"))->button(which)->click();
    }

    // Shared by the fixture and the dialog under test, so a test can look here directly for staged
    // or stored values. GoogleTest builds a new fixture for each test, so nothing carries over
    // between them.
    SettingsIO io;
};

// Follows one dialog through Apply with an edit, Apply without one, and OK with edits in both
// scopes.
TEST_F(SchemaPreferencesDialogTest, ApplyStagesFlushesAndReportsEachProjectChange)
{
    SchemaPreferencesDialog dialog(io);
    EXPECT_TRUE(dialog.isModal());
    // The spy records from its creation on, so it has to exist before the first button press.
    QSignalSpy applied(&dialog, &SchemaPreferencesDialog::projectSettingsApplied);

    editor<QSpinBox>(dialog, "tau/tauMinPoints")->setValue(7);
    press(dialog, QDialogButtonBox::Apply);

    ASSERT_EQ(applied.count(), 1);
    EXPECT_EQ(applied.at(0).at(0).toStringList(), QStringList{QStringLiteral("tau/tauMinPoints: 3 \u2192 7")});
    EXPECT_FALSE(io.hasPendingChanges());
    SettingsIO fresh;
    fresh.setProjectFolder(projectFolder());
    EXPECT_EQ(fresh.value(Scope::Project, QStringLiteral("tau/tauMinPoints")).toInt(), 7);
    EXPECT_EQ(fresh.value(Scope::Project, QStringLiteral("tau/tauMethod")), QVariant());  // untouched: not written

    // Apply again with nothing edited: nothing to report.
    press(dialog, QDialogButtonBox::Apply);
    EXPECT_EQ(applied.count(), 1);

    // An application key is flushed but is not a project change.
    editor<QCheckBox>(dialog, "application/wheelZoomRequiresCtrl")->setChecked(false);
    editor<QComboBox>(dialog, "tau/tauMethod")->setCurrentIndex(3);
    editor<QLineEdit>(dialog, "section/top")->setText(QStringLiteral("#102030"));
    press(dialog, QDialogButtonBox::Ok);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    ASSERT_EQ(applied.count(), 2);
    // The two entries come with section before tau although the tau editor was changed first, so
    // the report does not follow the order of editing. The application key edited in the same
    // round is missing from the list, yet the next check finds it stored.
    EXPECT_EQ(applied.at(1).at(0).toStringList(),
              (QStringList{QStringLiteral("section/top: #c0dcc0 \u2192 #102030"),
                           QStringLiteral("tau/tauMethod: TwoPoint \u2192 V37")}));
    EXPECT_EQ(SettingsIO().value(Scope::Application, QStringLiteral("application/wheelZoomRequiresCtrl")).toBool(),
              false);
    // The same object found no tauMethod earlier and now reads the new name, so it picks up what
    // the dialog's flush wrote.
    EXPECT_EQ(fresh.value(Scope::Project, QStringLiteral("tau/tauMethod")).toString(), "V37");
}

TEST_F(SchemaPreferencesDialogTest, CancelChangesNothing)
{
    // Stores a project key in the application scope, so the dialog starts from 5 and not from the
    // default 3. The flush leaves nothing pending, which the later check for pending changes
    // depends on.
    io.setValue(Scope::Application, QStringLiteral("tau/tauMinPoints"), 5);
    ASSERT_TRUE(io.flush());
    SchemaPreferencesDialog dialog(io);
    QSignalSpy applied(&dialog, &SchemaPreferencesDialog::projectSettingsApplied);
    // The application value shows through for a project key.
    EXPECT_EQ(editor<QSpinBox>(dialog, "tau/tauMinPoints")->value(), 5);
    editor<QSpinBox>(dialog, "tau/tauMinPoints")->setValue(9);
    editor<QCheckBox>(dialog, "tau/tauStopAtRise")->setChecked(false);
    editor<QLineEdit>(dialog, "project/coordinateReference")->setText(QStringLiteral("EPSG:4326"));
    press(dialog, QDialogButtonBox::Cancel);

    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    EXPECT_EQ(applied.count(), 0);
    EXPECT_FALSE(io.hasPendingChanges());
    EXPECT_FALSE(io.contains(Scope::Project, QStringLiteral("tau/tauMinPoints")));
    EXPECT_FALSE(io.contains(Scope::Project, QStringLiteral("project/coordinateReference")));
    // Stronger than the key checks above: cancelling must not even create the project folder.
    EXPECT_FALSE(QFileInfo::exists(projectFolder()));
}

// Pressing OK without an edit must leave storage as it was. One value has more decimals than its
// editor may show, and the other is inherited from the application scope. Writing back the editor
// contents would shorten the first and copy the second into the project.
TEST_F(SchemaPreferencesDialogTest, UntouchedFieldsAreNotWrittenEvenWhenTheEditorRounds)
{
    io.setValue(Scope::Project, QStringLiteral("section/stationWidthAdjust"), 0.123456789);
    io.setValue(Scope::Application, QStringLiteral("project/maxSectionDepth"), 1234.5);
    ASSERT_TRUE(io.flush());
    SchemaPreferencesDialog dialog(io);
    QSignalSpy applied(&dialog, &SchemaPreferencesDialog::projectSettingsApplied);
    press(dialog, QDialogButtonBox::Ok);
    EXPECT_EQ(applied.count(), 0);
    // Compared exactly, so even a small rounding such as 0.1235 would fail.
    EXPECT_EQ(io.value(Scope::Project, QStringLiteral("section/stationWidthAdjust")).toDouble(), 0.123456789);
    // The inherited 1234.5 has to remain an application value; a project copy would hide later
    // changes to it.
    EXPECT_FALSE(io.contains(Scope::Project, QStringLiteral("project/maxSectionDepth")));
}

// Pins the user-visible wording and limits of the tau page, so a change to these in the schema has
// to be made here too.
TEST_F(SchemaPreferencesDialogTest, TauPageHasTheExactLabelsRangesAndChoices)
{
    SchemaPreferencesDialog dialog(io);
    auto* method = editor<QComboBox>(dialog, "tau/tauMethod");
    ASSERT_NE(method, nullptr);
    QStringList items;
    for (int i = 0; i < method->count(); ++i)
        items << method->itemText(i);
    EXPECT_EQ(items, (QStringList{"Two-point (first/last)", "Log-linear least squares", "Power law (t/alpha)",
                                  "V37 (time to 37% of start)"}));
    EXPECT_EQ(method->currentIndex(), 0);

    auto* minPoints = editor<QSpinBox>(dialog, "tau/tauMinPoints");
    ASSERT_NE(minPoints, nullptr);
    EXPECT_EQ(minPoints->minimum(), 2);
    EXPECT_EQ(minPoints->maximum(), 50);
    EXPECT_EQ(minPoints->singleStep(), 1);
    EXPECT_EQ(minPoints->value(), 3);
    auto* tolerance = editor<QDoubleSpinBox>(dialog, "tau/tauV37TolerancePercent");
    ASSERT_NE(tolerance, nullptr);
    EXPECT_EQ(tolerance->minimum(), 0);
    EXPECT_EQ(tolerance->maximum(), 100);
    EXPECT_EQ(tolerance->singleStep(), 1);
    EXPECT_EQ(tolerance->value(), 5);

    auto* page = dialog.findChild<QWidget*>(QStringLiteral("tau"));
    ASSERT_NE(page, nullptr);
    // The labels are read through the form layout because its rows give them in display order,
    // which a search by widget type would not tie to rows.
    auto* form = qobject_cast<QFormLayout*>(page->layout());
    ASSERT_NE(form, nullptr);
    QStringList labels;
    for (int row = 0; row < form->rowCount(); ++row) {
        // Rows whose label cell holds some other kind of widget are skipped by the cast.
        if (auto* label = qobject_cast<QLabel*>(form->itemAt(row, QFormLayout::LabelRole)->widget()))
            labels << label->text();
    }
    EXPECT_EQ(labels, (QStringList{"Tau fit method", "Positive values only", "Adaptive noise floor",
                                   "Stop at first rising gate", "Minimum points", "V37 rise tolerance (%)"}));
    // These three are looked up as check boxes, which also fixes the editor type for the yes/no
    // settings.
    for (const char* key : {"tau/tauPositiveOnly", "tau/tauAdaptiveNoise", "tau/tauStopAtRise"})
        EXPECT_NE(dialog.findChild<QCheckBox*>(QString::fromLatin1(key)), nullptr) << key;
}

// A default appears as placeholder text while the field itself stays empty, which keeps a default
// distinct from a value the user typed. Browse buttons are named after the key with "/button"
// added.
TEST_F(SchemaPreferencesDialogTest, PathsHaveABrowseButtonAndDefaultsShowAsPlaceholders)
{
    SchemaPreferencesDialog dialog(io);
    auto* lut = editor<QLineEdit>(dialog, "application/lutDirectory");
    ASSERT_NE(lut, nullptr);
    // The built-in colour tables show by name, not by their internal resource path.
    EXPECT_EQ(lut->text(), "");
    EXPECT_EQ(lut->placeholderText(), "Built-in colour tables");
    EXPECT_EQ(lut->toolTip(), "Default: Built-in colour tables");
    EXPECT_NE(dialog.findChild<QPushButton*>(QStringLiteral("section/colourLutPath/button")), nullptr);
    EXPECT_NE(dialog.findChild<QPushButton*>(QStringLiteral("project/demPath/button")), nullptr);
    EXPECT_EQ(editor<QLineEdit>(dialog, "section/ghostLine")->placeholderText(), "#555555");
}

// Three dialogs in turn work on the same SettingsIO, so each starts from what the previous step
// stored: the resource path, then a chosen folder, then a cleared field.
TEST_F(SchemaPreferencesDialogTest, ColourTableFolderKeepsTheBuiltInTablesUnlessTheUserPicksAFolder)
{
    {
        // An explicit resource path reads as the built-in tables, and OK leaves it alone.
        io.setValue(Scope::Application, QStringLiteral("application/lutDirectory"), QStringLiteral(":/app/lut"));
        SchemaPreferencesDialog dialog(io);
        EXPECT_EQ(editor<QLineEdit>(dialog, "application/lutDirectory")->text(), "");
        press(dialog, QDialogButtonBox::Ok);
        // The field looked empty, but the stored resource path must survive; saving the shown text
        // would have replaced it with an empty value.
        EXPECT_EQ(io.value(Scope::Application, QStringLiteral("application/lutDirectory")).toString(), ":/app/lut");
    }
    // The test does not create this folder, so the dialog is expected to accept a path that does
    // not exist.
    const QString folder = projectFolder() + QStringLiteral("/luts");
    {
        SchemaPreferencesDialog dialog(io);
        editor<QLineEdit>(dialog, "application/lutDirectory")->setText(folder);
        press(dialog, QDialogButtonBox::Ok);
        EXPECT_EQ(io.value(Scope::Application, QStringLiteral("application/lutDirectory")).toString(), folder);
    }
    {
        SchemaPreferencesDialog dialog(io);
        auto* edit = editor<QLineEdit>(dialog, "application/lutDirectory");
        EXPECT_EQ(edit->text(), folder);
        // Clearing a chosen folder goes back to the built-in tables (an empty value means them).
        edit->clear();
        press(dialog, QDialogButtonBox::Ok);
        EXPECT_EQ(io.value(Scope::Application, QStringLiteral("application/lutDirectory")).toString(), "");
    }
}

TEST_F(SchemaPreferencesDialogTest, GeosoftRuntimeSettingsGiveWayToAPlainNote)
{
    SchemaPreferencesDialog dialog(io);
    // Searched as plain QWidget so that an editor of whatever class under these names would be
    // found.
    for (const char* key : {"application/geosoftRuntimeDllDirectory", "application/geosoftRuntimeDiagnostics"})
        EXPECT_EQ(dialog.findChild<QWidget*>(QString::fromLatin1(key)), nullptr) << key;
    const QList<QLabel*> notes = dialog.findChildren<QLabel*>(QStringLiteral("GeosoftUnavailableNote"));
    ASSERT_EQ(notes.size(), 1);
    EXPECT_EQ(notes[0]->text(), "Geosoft databases are not available on this platform.");
    // The rest of the application page is still there.
    EXPECT_NE(dialog.findChild<QWidget*>(QStringLiteral("application/lutDirectory")), nullptr);
    auto* pages = dialog.findChild<QTabWidget*>(QStringLiteral("SettingsPages"));
    // findChild looks below the tab widget's page and not at the page itself, so this matches the
    // tab that contains the application form. It is selected before show() so that the screenshot
    // captures it.
    for (int i = 0; i < pages->count(); ++i)
        if (pages->widget(i)->findChild<QWidget*>(QStringLiteral("application")))
            pages->setCurrentIndex(i);
    dialog.show();
    testsupport::saveScreenshot(&dialog, QStringLiteral("settings-application-page"));
}

}  // namespace
