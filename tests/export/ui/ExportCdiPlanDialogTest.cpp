/*
 * Checks the CDI plan export dialog from outside, through widgets looked up by object name and the
 * options it hands back. A test gives the dialog its lines and defaults, changes widgets, then
 * compares the status label, the OK button and the result of validateInputs or execOptions. The
 * fixture supplies a temporary folder that already holds taken.zip, which serves both as a wrong
 * kind of output folder and as a file to be replaced. Tests that run the dialog modally must queue
 * their clicks before execOptions, because that call does not return until the dialog closes.
 */
#include "common/ModalSteps.h"
#include "common/Screenshot.h"
#include "export/ui/ExportCdiPlanDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

namespace cdiplandialogtest {

using ui::ExportCdiPlanDialog;

QList<ui::LineSelectionEntry> fiveLines()
{
    QList<ui::LineSelectionEntry> lines;
    for (int i = 0; i < 5; ++i)
        lines.append({i, QString::number(i), QStringLiteral("Line %1").arg(1001 + i * 10), i % 2 ? 270.0 : 90.0});
    return lines;
}

// EXPECT is used because the ASSERT macros need a function that returns void. A wrong name or
// widget type is therefore reported and null is still returned, so a caller that dereferences the
// result at once will crash after the message.
template <typename T>
T* child(ExportCdiPlanDialog& dialog, const char* name)
{
    T* widget = dialog.findChild<T*>(QLatin1String(name));
    EXPECT_NE(widget, nullptr) << name;
    return widget;
}

QString status(ExportCdiPlanDialog& dialog)
{
    return child<QLabel>(dialog, "cdiPlanStatus")->text();
}

// Takes the first button box found in the dialog, without a null check, so the dialog must contain
// a QDialogButtonBox with an Ok button.
QPushButton* okButton(ExportCdiPlanDialog& dialog)
{
    return dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok);
}

class ExportCdiPlanDialogTest : public ::testing::Test {
protected:
    // A failed ASSERT here makes GoogleTest skip the test body, so no test runs without the folder
    // and the existing file.
    void SetUp() override
    {
        ASSERT_TRUE(temp.isValid());
        QFile file(temp.filePath("taken.zip"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("old");
    }
    // GoogleTest calls this even when an ASSERT has left the test body early, so a modal handler
    // does not stay armed for the next test.
    void TearDown() override { testsupport::disarmModalSteps(); }
    QTemporaryDir temp;
};

// The first failing check decides the message; OK follows validity.
TEST_F(ExportCdiPlanDialogTest, FirstFailingCheckIsShown)
{
    struct Case {
        bool selectLines;
        bool packaging;
        QString output;
        QString message;
    } cases[] = {
        {false, true, "", "Select at least one line matching the current filters."},
        {true, true, "  ", "Select an output ZIP file."},
        {true, false, "", "Select an output folder."},
        {true, false, "taken.zip", "Output path must be a folder."},
        {true, false, "new/folder", ""},
        {true, true, "new.zip", ""},
    };
    // A new dialog for each case keeps the text and packaging state of one row from affecting the
    // next.
    for (const Case& c : cases) {
        ExportCdiPlanDialog dialog;
        // The selected id "1" is the second line of fiveLines; the other branch selects nothing
        // and must fail before the path is looked at.
        dialog.setLines(fiveLines(), c.selectLines ? QStringList{"1"} : QStringList{});
        dialog.setDefaults(10, 5, QString(), c.packaging, false, true);
        // Blank text goes in unchanged, so the row with two spaces really tests whitespace. Other
        // names are placed in the temporary folder: "taken.zip" becomes the file made in SetUp and
        // "new/folder" a path that does not exist yet.
        child<QLineEdit>(dialog, "cdiPlanOutputPath")->setText(c.output.isEmpty() || c.output.trimmed().isEmpty()
                                                                 ? c.output
                                                                 : temp.filePath(c.output));
        EXPECT_EQ(status(dialog), c.message) << c.output.toStdString();
        EXPECT_EQ(okButton(dialog)->isEnabled(), c.message.isEmpty());
        // The dialog is not shown here, so isVisible would be false for the label in every case.
        // isVisibleTo tells whether the label would appear once its dialog does.
        EXPECT_EQ(child<QLabel>(dialog, "cdiPlanStatus")->isVisibleTo(&dialog), !c.message.isEmpty());
    }
}

TEST_F(ExportCdiPlanDialogTest, PackagingKeepsTheZipSuffixInStep)
{
    ExportCdiPlanDialog dialog;
    dialog.setLines(fiveLines(), {"0", "2"});
    dialog.setDefaults(10, 5, temp.filePath("cdi_sections.zip"), true, false, true);
    auto* output = child<QLineEdit>(dialog, "cdiPlanOutputPath");
    auto* packaging = child<QCheckBox>(dialog, "cdiPlanPackageZip");
    ui::CdiPlanExportOptions options;

    // A suffix in capitals counts as a ZIP suffix, so the path must not turn into "upper.ZIP.zip".
    output->setText(temp.filePath("upper.ZIP"));
    ASSERT_TRUE(dialog.validateInputs(nullptr, &options));
    EXPECT_EQ(options.outputPath, temp.filePath("upper.ZIP"));
    // The missing suffix is added only to the returned options: "plain" gives "plain.zip" there
    // while the field is left alone.
    output->setText(temp.filePath("plain"));
    ASSERT_TRUE(dialog.validateInputs(nullptr, &options));
    EXPECT_EQ(options.outputPath, temp.filePath("plain.zip"));
    EXPECT_EQ(output->text(), temp.filePath("plain")) << "the field keeps what was typed";
    EXPECT_EQ(options.lineIds, QStringList({"0", "2"}));

    // Toggling the box, unlike validation, rewrites the field itself: "out.zip" loses its suffix
    // and gets it back.
    output->setText(temp.filePath("out.zip"));
    packaging->setChecked(false);
    EXPECT_EQ(output->text(), temp.filePath("out"));
    packaging->setChecked(true);
    EXPECT_EQ(output->text(), temp.filePath("out.zip"));

    // An empty field takes the default in the form that matches.
    output->clear();
    // The default was given as cdi_sections.zip, so with packaging off it has to appear without
    // the suffix.
    packaging->setChecked(false);
    EXPECT_EQ(output->text(), temp.filePath("cdi_sections"));
    output->clear();
    packaging->setChecked(true);
    EXPECT_EQ(output->text(), temp.filePath("cdi_sections.zip"));
}

TEST_F(ExportCdiPlanDialogTest, DoiChoicesFollowTheAvailableChannel)
{
    // The remembered state asks for the DOI cut-out in both rounds. Only the round with an
    // available channel may honour that, while the other remembered values must come back in both.
    ui::CdiPlanDialogState remembered;
    remembered.options.useDoiCutout = true;
    remembered.options.belowDoiMode = 1;
    remembered.options.packageZip = true;
    remembered.options.outputPath = temp.filePath("kept.zip");
    remembered.options.horizontalCellSize = 7;
    for (const bool available : {false, true}) {
        ExportCdiPlanDialog dialog;
        dialog.setLines(fiveLines(), {"3"});
        dialog.setDefaults(10, 5, temp.filePath("x.zip"), true, available, true);
        // Restoring after setDefaults lets the remembered values win: cell size 7 replaces 10 and
        // kept.zip replaces x.zip.
        dialog.restoreState(remembered);
        auto* doi = child<QCheckBox>(dialog, "cdiPlanUseDoi");
        EXPECT_EQ(doi->isEnabled(), available);
        EXPECT_EQ(doi->isChecked(), available);
        EXPECT_EQ(doi->toolTip(), available ? QString()
                                            : QStringLiteral("No DOI auxiliary channel is currently configured in the "
                                                             "Auxiliary table."));
        EXPECT_EQ(child<QComboBox>(dialog, "cdiPlanBelowDoi")->isEnabled(), available);
        ui::CdiPlanExportOptions options;
        ASSERT_TRUE(dialog.validateInputs(nullptr, &options));
        EXPECT_EQ(options.useDoiCutout, available);
        // The mode is still returned when its combo box is disabled, so the choice is not lost
        // while the channel is missing.
        EXPECT_EQ(options.belowDoiMode, 1);
        EXPECT_EQ(options.horizontalCellSize, 7);
        EXPECT_EQ(options.outputPath, temp.filePath("kept.zip"));
    }
}

// An existing ZIP is replaced only after Yes; No keeps the dialog open with its inputs.
TEST_F(ExportCdiPlanDialogTest, ExistingZipNeedsConfirmation)
{
    for (const auto button : {QMessageBox::No, QMessageBox::Yes}) {
        ExportCdiPlanDialog dialog;
        dialog.setLines(fiveLines(), {"1"});
        dialog.setDefaults(10, 5, temp.filePath("taken.zip"), true, false, true);
        QString asked;
        // The handler returns false for a modal that is not a message box and true once it has
        // arranged the answer.
        testsupport::onModals([&](QWidget* modal) {
            auto* box = qobject_cast<QMessageBox*>(modal);
            if (!box)
                return false;
            asked = box->windowTitle() + ": " + box->text();
            // The click is queued so that it happens in the event loop of the message box, after
            // this handler has returned.
            QTimer::singleShot(0, box->button(button), &QAbstractButton::click);
            return true;
        });
        // Queued before execOptions, so it runs once the dialog's own event loop has started.
        QTimer::singleShot(0, &dialog, [&dialog] {
            okButton(dialog)->click();
            // The click returns after the question has been answered. After No the dialog is still
            // visible, so a second timer notes that and rejects it; without the reject execOptions
            // would wait forever. After Yes there is nothing left to close.
            if (dialog.isVisible())
                QTimer::singleShot(200, &dialog, [&dialog] {
                    // A dynamic property carries the observation out of the lambda, to be read
                    // after execOptions has returned.
                    dialog.setProperty("stillOpen", dialog.isVisible());
                    dialog.reject();
                });
        });
        const std::optional<ui::CdiPlanExportOptions> options = dialog.execOptions();
        EXPECT_EQ(asked, "Replace File: " + QDir::toNativeSeparators(temp.filePath("taken.zip"))
                             + " already exists. Do you want to replace it?");
        EXPECT_EQ(options.has_value(), button == QMessageBox::Yes);
        if (button == QMessageBox::No) {
            EXPECT_TRUE(dialog.property("stillOpen").toBool());
            EXPECT_EQ(child<QLineEdit>(dialog, "cdiPlanOutputPath")->text(), temp.filePath("taken.zip"));
        }
    }
    // A folder that already exists is taken without a question.
    ExportCdiPlanDialog dialog;
    dialog.setLines(fiveLines(), {"1"});
    dialog.setDefaults(10, 5, temp.path(), false, false, true);
    // The output is the temporary folder itself with packaging off, so this one click must be
    // enough to finish the dialog.
    QTimer::singleShot(0, &dialog, [&dialog] { okButton(dialog)->click(); });
    EXPECT_TRUE(dialog.execOptions().has_value());
}

// Has no expectations of its own; it shows the dialog with three of five lines selected, packaging
// on and a DOI channel available, and saves a picture.
TEST_F(ExportCdiPlanDialogTest, Picture)
{
    ExportCdiPlanDialog dialog;
    dialog.setLines(fiveLines(), {"0", "2", "4"});
    dialog.setDefaults(10, 5, temp.filePath("cdi_sections_VE2x_1000m_LogResistivity.zip"), true, true, true);
    dialog.show();
    testsupport::saveScreenshot(&dialog, QStringLiteral("export-cdi-section-views"));
}

}  // namespace cdiplandialogtest
