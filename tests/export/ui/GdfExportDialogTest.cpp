/*
 * Checks the GDF export dialog: field filtering, line choice, validation, and the two ways its
 * choices persist. Accepting a dialog stores its choices for the project folder, and a config file
 * carries them between projects. Most tests build a dialog with setUp, change its widgets, and
 * accept it through a click queued before execForRequest blocks. Separate dialog objects are used
 * for saving and restoring, so a value that reappears must have come from storage and not from a
 * widget.
 */
#include "common/ModalSteps.h"
#include "common/Screenshot.h"
#include "export/GdfExportConfig.h"
#include "export/ui/GdfExportDialog.h"
#include "ui/common/widgets/ChannelSelectionWidget.h"
#include "ui/common/widgets/LineSelectionWidget.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

namespace gdfexportdialogtest {

using Dialog = ui::GdfExportDialog;

// A failed lookup is recorded with the name and null is returned, so a chained call on a missing
// widget crashes just after the message.
template <typename T>
T* child(Dialog& dialog, const char* name)
{
    T* widget = dialog.findChild<T*>(QLatin1String(name));
    EXPECT_NE(widget, nullptr) << name;
    return widget;
}

// Ids rise in steps of ten from L1000, so three lines give L1000, L1010 and L1020. The line
// summary checks depend on this pattern.
QList<ui::LineSelectionEntry> linesNamed(int count)
{
    QList<ui::LineSelectionEntry> lines;
    for (int i = 0; i < count; ++i)
        lines.append({i, QStringLiteral("L%1").arg(1000 + i * 10), QStringLiteral("Line %1").arg(1000 + i * 10)});
    return lines;
}

// The two CDI fields are the only ones with the last flag set, and the only Core fields that the
// selection list offers. LINE, STN, EAST, NORTH and RL never appear there. Passing false leaves
// out Z_EM, the single TEM array, and so makes that whole group missing.
QList<Dialog::FieldEntry> catalog(bool withTem = true)
{
    QList<Dialog::FieldEntry> fields;
    for (const char* name : {"LINE", "STN", "EAST", "NORTH", "RL"})
        fields.append({name, name, Dialog::Core, false});
    fields.append({"CDI_COND", "CDI_COND", Dialog::Core, true});
    fields.append({"CDI_DEPTH", "CDI_DEPTH", Dialog::Core, true});
    fields.append({"DOI", "DOI", Dialog::Auxiliary, false});
    fields.append({"Altitude", "Altitude", Dialog::Auxiliary, false});
    if (withTem)
        fields.append({"Z_EM", "Z_EM", Dialog::TemArray, false});
    return fields;
}

// Reads the names from the item tool tips, in the order of the list, so the comparisons in the
// tests also check that order.
QStringList offered(Dialog& dialog)
{
    QStringList names;
    auto* list = dialog.findChild<ui::ChannelSelectionWidget*>()->findChild<QListWidget*>();
    for (int i = 0; i < list->count(); ++i)
        names << list->item(i)->toolTip();
    return names;
}

// Accepts the dialog with its Export button and returns the request.
std::optional<Dialog::Request> acceptDialog(Dialog& dialog)
{
    // The click must wait in the queue until execForRequest has started its event loop; a direct
    // click here would come before the dialog runs.
    QTimer::singleShot(0, &dialog, [&dialog] {
        dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
    });
    return dialog.execForRequest();
}

class GdfExportDialogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Each test has its own project folder, so no remembered choice crosses tests.
        ASSERT_TRUE(temp.isValid());
        project = temp.filePath(QStringLiteral("project"));
    }
    void TearDown() override { testsupport::disarmModalSteps(); }
    // An empty folder argument means the fixture's own project. The default output path stays the
    // same whatever folder is passed, so only the folder tells one project's remembered choices
    // from another's.
    void setUp(Dialog& dialog, int lines = 3, bool withTem = true, const QString& folder = {})
    {
        dialog.setDefaults(temp.filePath("project/export/project.dat"), linesNamed(lines), catalog(withTem),
                           folder.isEmpty() ? project : folder);
    }
    QTemporaryDir temp;
    QString project;
};

// Field groups: a missing group is disabled; unchecking a group only filters what is offered,
// selected names stay in the request; CDI names match in any case, unknown names drop out.
TEST_F(GdfExportDialogTest, FieldGroupsFilterOfferedFieldsOnly)
{
    Dialog dialog;
    setUp(dialog, 3, false);
    auto* tem = child<QCheckBox>(dialog, "gdfTemFields");
    EXPECT_FALSE(tem->isEnabled());
    EXPECT_TRUE(tem->isChecked());  // the restore step checks it again; it stays disabled
    EXPECT_EQ(offered(dialog), (QStringList{"Altitude", "CDI_COND", "CDI_DEPTH", "DOI"}));

    auto* fields = dialog.findChild<ui::ChannelSelectionWidget*>();
    // The three names cover one exact match, one that differs in case and one that is not in the
    // catalogue.
    fields->setSelectedChannels({"DOI", "cdi_cond", "Unknown"});
    child<QCheckBox>(dialog, "gdfAuxFields")->setChecked(false);
    EXPECT_EQ(offered(dialog), (QStringList{"CDI_COND", "CDI_DEPTH"}));
    const std::optional<Dialog::Request> request = acceptDialog(dialog);
    ASSERT_TRUE(request.has_value());
    // The single selection is split by group in the request: DOI goes to the auxiliary list,
    // CDI_COND turns into its own flag, and the TEM list stays empty. The auxiliary flag is true
    // although that group's box is unticked, because a selected name decides it.
    EXPECT_EQ(request->selectedAuxFields, QStringList{"DOI"});
    EXPECT_TRUE(request->includeAuxFields);
    EXPECT_TRUE(request->includeCdiConductivity);
    EXPECT_FALSE(request->includeCdiDepth);
    EXPECT_TRUE(request->selectedTemArrays.isEmpty());
    EXPECT_FALSE(request->includeTemArrays);
    EXPECT_EQ(request->outputPath, temp.filePath("project/export/project.dat"));
}

// The status line follows validation and the Export button with it; the line summary lists at
// most six ids.
TEST_F(GdfExportDialogTest, ValidationAndLineSummary)
{
    Dialog dialog;
    setUp(dialog, 10);
    auto* status = child<QLabel>(dialog, "gdfStatus");
    auto* exportButton = dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok);
    EXPECT_EQ(exportButton->text(), QStringLiteral("Export"));
    EXPECT_EQ(status->text(), QStringLiteral("Ready to export."));  // no field chosen is valid
    EXPECT_TRUE(exportButton->isEnabled());
    EXPECT_EQ(child<QLabel>(dialog, "gdfLineSummary")->text(), QStringLiteral("All loaded lines will be exported."));

    // Selection mode starts with all lines selected, so nothing has to be chosen before the export
    // is valid.
    child<QRadioButton>(dialog, "gdfSelectedLines")->setChecked(true);
    EXPECT_TRUE(child<QPushButton>(dialog, "gdfChooseLines")->isEnabled());
    // Ten lines minus the six ids shown leaves the "4 more".
    EXPECT_EQ(child<QLabel>(dialog, "gdfLineSummary")->text(),
              QStringLiteral("Selected 10 line(s): L1000, L1010, L1020, L1030, L1040, L1050, ... (4 more)"));

    // Choose Lines: clearing the list leaves Selection mode without lines.
    testsupport::onModals([](QWidget* modal) {
        // Only the chooser is handled; any other modal is refused, so an unexpected one does not
        // pass for it.
        auto* chooser = qobject_cast<QDialog*>(modal);
        if (!chooser || chooser->windowTitle() != QStringLiteral("Choose Lines"))
            return false;
        auto* lines = chooser->findChild<ui::LineSelectionWidget*>();
        // Hands the chooser the same ten lines with an empty selection, which clears every tick in
        // one call.
        lines->setLines(linesNamed(10), {});
        QTimer::singleShot(0, chooser, &QDialog::accept);
        return true;
    });
    // The handler above has to be armed before this click, because the chooser is modal and
    // nothing after the click runs until it closes.
    child<QPushButton>(dialog, "gdfChooseLines")->click();
    EXPECT_EQ(child<QLabel>(dialog, "gdfLineSummary")->text(), QStringLiteral("No lines selected."));
    EXPECT_EQ(status->text(), QStringLiteral("Line selection mode is set to Selection, but no lines were selected."));
    EXPECT_EQ(status->styleSheet(), QStringLiteral("color:#b91c1c;"));
    EXPECT_FALSE(exportButton->isEnabled());

    // The empty selection no longer matters once all lines are exported, so the dialog becomes
    // valid again without a new choice.
    child<QRadioButton>(dialog, "gdfAllLines")->setChecked(true);
    EXPECT_TRUE(exportButton->isEnabled());
    // Spaces alone count as no filename. The line mode is valid by now, so this message can only
    // come from the path.
    child<QLineEdit>(dialog, "gdfOutputPath")->setText("   ");
    EXPECT_EQ(status->text(), QStringLiteral("Select an output filename."));
    EXPECT_FALSE(exportButton->isEnabled());
}

// An accepted dialog's choices come back in the next dialog of the same project, and only there.
TEST_F(GdfExportDialogTest, LastChoicesComeBackPerProject)
{
    {
        // The inner scope destroys this dialog before the next one is built.
        Dialog dialog;
        setUp(dialog, 4);
        child<QRadioButton>(dialog, "gdfSelectedLines")->setChecked(true);
        child<QCheckBox>(dialog, "gdfForceNumeric")->setChecked(true);
        dialog.findChild<ui::ChannelSelectionWidget*>()->setSelectedChannels({"CDI_COND", "Z_EM"});
        child<QLineEdit>(dialog, "gdfOutputPath")->setText(temp.filePath("project/export/chosen.dat"));
        // The choices are remembered through an accepted dialog, so the test cannot go on if this
        // request is missing.
        ASSERT_TRUE(acceptDialog(dialog).has_value());
    }
    {
        Dialog again;
        // Receives the same defaults as the first dialog, so chosen.dat in the field shows that
        // the remembered path wins over the default.
        setUp(again, 4);
        EXPECT_TRUE(child<QRadioButton>(again, "gdfSelectedLines")->isChecked());
        EXPECT_TRUE(child<QPushButton>(again, "gdfChooseLines")->isEnabled());
        EXPECT_TRUE(child<QCheckBox>(again, "gdfForceNumeric")->isChecked());
        EXPECT_EQ(child<QLineEdit>(again, "gdfOutputPath")->text(), temp.filePath("project/export/chosen.dat"));
        EXPECT_EQ(again.findChild<ui::ChannelSelectionWidget*>()->selectedChannels(), (QStringList{"CDI_COND", "Z_EM"}));
        testsupport::saveScreenshot(&again, QStringLiteral("gdf-export-dialog-restored"));
    }
    {
        // Another project starts from its own defaults; a trailing separator names the same folder.
        Dialog other;
        // Only the project folder differs here. The expected path is therefore still project.dat
        // in the first project's export folder, the default that setUp passes.
        setUp(other, 4, true, temp.filePath("other"));
        EXPECT_TRUE(child<QRadioButton>(other, "gdfAllLines")->isChecked());
        EXPECT_FALSE(child<QCheckBox>(other, "gdfForceNumeric")->isChecked());
        EXPECT_EQ(child<QLineEdit>(other, "gdfOutputPath")->text(), temp.filePath("project/export/project.dat"));
        EXPECT_TRUE(other.findChild<ui::ChannelSelectionWidget*>()->selectedChannels().isEmpty());
        Dialog same;
        setUp(same, 4, true, project + QStringLiteral("/"));
        EXPECT_TRUE(child<QRadioButton>(same, "gdfSelectedLines")->isChecked());
    }
}

// Save Config adds the suffix to a bare name; Load Config in a fresh dialog gives the same
// selection and line choice back.
TEST_F(GdfExportDialogTest, SavedConfigLoadsBack)
{
    // Has no suffix on purpose; the file expected after saving is "saved.export-gdf.json".
    const QString bare = temp.filePath("saved");
    // Arms the answer for the next file dialog and must be called before the click that opens it.
    // The path is captured by value because the handler runs after this lambda has returned.
    const auto answerFile = [](const QString& path) {
        testsupport::onModals([path](QWidget* modal) {
            auto* files = qobject_cast<QFileDialog*>(modal);
            if (!files)
                return false;
            testsupport::chooseFile(files, path);
            // QFileDialog makes its accept override protected, so the call goes through QDialog,
            // where it is public; the virtual call still reaches the file dialog's version.
            QTimer::singleShot(0, files, [files] { static_cast<QDialog*>(files)->accept(); });
            return true;
        });
    };
    // Filled from the widget and not from the literal list, so the later comparison uses the order
    // the widget itself reports.
    QStringList saved;
    {
        Dialog dialog;
        setUp(dialog, 5);
        child<QRadioButton>(dialog, "gdfSelectedLines")->setChecked(true);
        dialog.findChild<ui::ChannelSelectionWidget*>()->setSelectedChannels({"DOI", "Z_EM", "CDI_DEPTH"});
        saved = dialog.findChild<ui::ChannelSelectionWidget*>()->selectedChannels();
        answerFile(bare);
        child<QPushButton>(dialog, "gdfSaveConfig")->click();
    }
    const QString written = bare + QStringLiteral(".export-gdf.json");
    ASSERT_TRUE(QFileInfo::exists(written));
    // The file is read directly, without a dialog, so an error in saving can be told from an error
    // in loading. Only CDI_DEPTH was selected, which leaves the conductivity flag false.
    const std::optional<exporting::GdfExportConfig> config = exporting::loadGdfExportConfig(written);
    ASSERT_TRUE(config.has_value());
    EXPECT_FALSE(config->nullValue.has_value());
    EXPECT_FALSE(config->includeCdiConductivity);
    EXPECT_TRUE(config->includeCdiDepth);

    Dialog fresh;
    // Another project folder keeps the remembered choices out, so what appears after loading comes
    // from the file. The same five lines are offered, which lets the saved ids match.
    setUp(fresh, 5, true, temp.filePath("elsewhere"));
    answerFile(written);
    child<QPushButton>(fresh, "gdfLoadConfig")->click();
    EXPECT_EQ(fresh.findChild<ui::ChannelSelectionWidget*>()->selectedChannels(), saved);
    EXPECT_TRUE(child<QRadioButton>(fresh, "gdfSelectedLines")->isChecked());
    EXPECT_EQ(child<QLabel>(fresh, "gdfLineSummary")->text(), QStringLiteral("Selected 5 line(s): L1000, L1010, L1020, L1030, L1040"));
    // Closes the loop: the loaded choices go into a request, back into a config, and must equal
    // what was saved.
    const std::optional<Dialog::Request> request = acceptDialog(fresh);
    ASSERT_TRUE(request.has_value());
    const exporting::GdfExportConfig again = Dialog::configFromRequest(*request);
    EXPECT_EQ(again.selectedAuxFields, config->selectedAuxFields);
    EXPECT_EQ(again.selectedTemArrays, config->selectedTemArrays);
    EXPECT_EQ(again.selectedLineIds, config->selectedLineIds);
    // The comparison depends on order: the names come back with the auxiliary field first, then
    // the TEM array, then the CDI field.
    EXPECT_EQ(Dialog::selectedFieldsFromConfig(again), (QStringList{"DOI", "Z_EM", "CDI_DEPTH"}));
}

}  // namespace gdfexportdialogtest
