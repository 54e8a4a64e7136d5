/*
 * Checks the section grid export dialog: which inputs it refuses, how it repairs bad defaults, and
 * which options each output format enables. Tests change named widgets and read the outcome
 * through validate or execForRequest. The application settings take part as well, since the
 * GeoTIFF output type comes from the project's section display type, which the fixture writes
 * before each test. Options that do not apply to a format are disabled, but several of them keep
 * their value and return with a later format.
 */
#include "common/Screenshot.h"
#include "export/ui/ExportSectionGridsDialog.h"
#include "settings/AppSettings.h"
#include "settings/Scope.h"
#include "settings/SettingsIO.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <limits>

namespace sectiongridsdialogtest {

using ui::ExportSectionGridsDialog;

// Reports a wrong name or widget type as a test failure but still returns null, so names must
// match the dialog's object names exactly.
template <typename T>
T* child(ExportSectionGridsDialog& dialog, const char* name)
{
    T* widget = dialog.findChild<T*>(QLatin1String(name));
    EXPECT_NE(widget, nullptr) << name;
    return widget;
}

class ExportSectionGridsDialogTest : public ::testing::Test {
protected:
    // The settings object is shared by the whole process, so each test first points it at its own
    // temporary project. The display type is written as text and read back through the section
    // group as 3, the number the GeoTIFF checks rely on.
    void SetUp() override
    {
        store.setProjectFolder(temp.path());
        store.io().setValue(settings::Scope::Project, QStringLiteral("section/displayDataType"),
                            QStringLiteral("LogConductivity"));
        ASSERT_EQ(int(store.sectionGroup().displayDataType), 3);
    }
    void setDefaults(ExportSectionGridsDialog& dialog, bool doi = true)
    {
        dialog.setDefaults(20, 5, temp.filePath("section_grids"), 0, 2, 1, doi, true);
    }
    QComboBox* format(ExportSectionGridsDialog& d) { return child<QComboBox>(d, "sectionGridFormat"); }
    QComboBox* outputType(ExportSectionGridsDialog& d) { return child<QComboBox>(d, "sectionGridOutputType"); }
    // Meant for states that should be valid. If validation fails, the test is marked failed with
    // the dialog's message and continues with whatever the request then holds.
    ExportSectionGridsDialog::Request request(ExportSectionGridsDialog& d)
    {
        ExportSectionGridsDialog::Request r;
        QString error;
        EXPECT_TRUE(d.validate(&error, &r)) << error.toStdString();
        return r;
    }
    settings::AppSettings& store = settings::AppSettings::instance();
    QTemporaryDir temp;
};

TEST_F(ExportSectionGridsDialogTest, FirstFailingCheckIsShownAndBlocksOk)
{
    // An ordinary file at the place where a folder is expected, used by two of the cases.
    QFile file(temp.filePath("taken"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    struct Case {
        double horizontal, vertical;
        QString folder;
        QString message;  // empty: valid
    } cases[] = {
        {1, 1, "", "Select an output folder."},
        {1, 1, "   ", "Select an output folder."},
        {1, 1, temp.filePath("taken"), "Output path must be a folder."},
        {1, 1, temp.filePath("new/sections"), ""},
        {0, 1, temp.filePath("taken"), "Horizontal cell size must be greater than zero."},
    };
    // One dialog serves all rows, so the loop has to set each input again or a value from the
    // previous row would remain.
    ExportSectionGridsDialog dialog;
    setDefaults(dialog);
    // The last row breaks two rules at once, a zero cell size and a file as folder. The cell size
    // message must win, which fixes the order of the checks.
    for (const Case& c : cases) {
        // The spin boxes keep 0.001 as their least value, so a zero reaches the check only
        // when the box's minimum allows it.
        auto* horizontal = child<QDoubleSpinBox>(dialog, "sectionGridHorizontalCell");
        horizontal->setMinimum(c.horizontal > 0 ? 0.001 : 0.0);
        horizontal->setValue(c.horizontal);
        child<QDoubleSpinBox>(dialog, "sectionGridVerticalCell")->setValue(c.vertical);
        child<QLineEdit>(dialog, "sectionGridOutputFolder")->setText(c.folder);
        auto* ok = dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok);
        EXPECT_EQ(ok->isEnabled(), c.message.isEmpty()) << c.folder.toStdString();
        EXPECT_EQ(child<QLabel>(dialog, "sectionGridStatus")->text(), c.message) << c.folder.toStdString();
    }
}

TEST_F(ExportSectionGridsDialogTest, DefaultsAreNormalisedAndTheFolderCleaned)
{
    const double inf = std::numeric_limits<double>::infinity();
    // Zero, negative and infinite cell sizes all fall back to 1.0. The unknown format 7 falls back
    // to ErMapper, and the folder loses its surrounding spaces, its "a/.." part and its trailing
    // slash.
    for (double bad : {0.0, -2.0, inf}) {
        ExportSectionGridsDialog dialog;
        dialog.setDefaults(bad, bad, QStringLiteral("  ") + temp.filePath("a/../sections/") + QStringLiteral("  "), 7,
                           9, 0, false, true);
        const auto r = request(dialog);
        EXPECT_EQ(r.horizontalCellSize, 1.0);
        EXPECT_EQ(r.verticalCellSize, 1.0);
        EXPECT_EQ(r.format, ExportSectionGridsDialog::ErMapper);
        EXPECT_EQ(r.outputDataType, 0);
        EXPECT_EQ(r.outputFolder, temp.filePath("sections"));
        EXPECT_EQ(child<QLabel>(dialog, "sectionGridInputType")->text(), QStringLiteral("Conductivity"));
        // Without a DOI channel the cut-out cannot be asked for.
        auto* doi = child<QCheckBox>(dialog, "sectionGridUseDoi");
        EXPECT_FALSE(doi->isEnabled());
        EXPECT_EQ(doi->toolTip(), QStringLiteral("No DOI auxiliary channel is currently configured in the Auxiliary table."));
        EXPECT_FALSE(r.useDoiCutout);
    }
}

TEST_F(ExportSectionGridsDialogTest, FormatDecidesWhichOptionsApply)
{
    ExportSectionGridsDialog dialog;
    setDefaults(dialog);
    // Local stations have to be declared available before the test can rely on that box being
    // enabled.
    dialog.setLocalStationAvailable(true);
    auto* single = child<QCheckBox>(dialog, "sectionGridSingleCsv");
    auto* local = child<QCheckBox>(dialog, "useLocalStationCheck");
    auto* gcps = child<QCheckBox>(dialog, "sectionGridGcps");
    auto* below = child<QComboBox>(dialog, "sectionGridBelowDoi");
    auto* doi = child<QCheckBox>(dialog, "sectionGridUseDoi");
    EXPECT_TRUE(doi->isChecked());
    EXPECT_EQ(request(dialog).outputDataType, 1);

    // GeoTIFF: the output type follows the section display type and cannot be changed.
    format(dialog)->setCurrentIndex(ExportSectionGridsDialog::GeoTiff);
    EXPECT_FALSE(outputType(dialog)->isEnabled());
    // This is the display type stored in SetUp; the request above still carried output type 1.
    EXPECT_EQ(outputType(dialog)->currentData().toInt(), 3);
    EXPECT_TRUE(gcps->isEnabled());
    EXPECT_TRUE(below->isEnabled());
    below->setCurrentIndex(1);
    gcps->setChecked(false);
    auto r = request(dialog);
    EXPECT_EQ(r.outputDataType, 3);
    EXPECT_EQ(r.belowDoiMode, ExportSectionGridsDialog::TransparentNoData);
    // Switching the cut-out off disables the below-DOI choice without resetting it, so the request
    // still carries TransparentNoData.
    doi->setChecked(false);
    EXPECT_FALSE(below->isEnabled());
    EXPECT_EQ(request(dialog).belowDoiMode, ExportSectionGridsDialog::TransparentNoData);

    // Back to ERS: the GeoTIFF type stays selected and travels; the GCP choice travels too.
    format(dialog)->setCurrentIndex(ExportSectionGridsDialog::ErMapper);
    EXPECT_TRUE(outputType(dialog)->isEnabled());
    EXPECT_FALSE(gcps->isEnabled());
    r = request(dialog);
    EXPECT_EQ(r.outputDataType, 3);
    EXPECT_FALSE(r.writeGcps);

    // CSV: one file may be asked for, local stations may not.
    local->setChecked(true);
    format(dialog)->setCurrentIndex(ExportSectionGridsDialog::Csv);
    EXPECT_TRUE(single->isEnabled());
    EXPECT_FALSE(local->isEnabled());
    EXPECT_EQ(local->toolTip(), QStringLiteral("Local station coordinates apply to grid exports, not CSV."));
    single->setChecked(true);
    // The local station box was ticked under ERS. CSV suppresses it in the request only, which the
    // Geosoft request below shows by reporting it as true again without a new tick.
    r = request(dialog);
    EXPECT_TRUE(r.singleCsvFile);
    EXPECT_FALSE(r.useLocalStation);
    // The single file choice behaves differently: leaving CSV clears it.
    format(dialog)->setCurrentIndex(ExportSectionGridsDialog::Geosoft);
    EXPECT_FALSE(single->isChecked());
    EXPECT_TRUE(request(dialog).useLocalStation);

    // Withdrawing availability also removes the tick, whereas the switch to CSV only held it back.
    dialog.setLocalStationAvailable(false);
    EXPECT_FALSE(local->isEnabled());
    EXPECT_FALSE(local->isChecked());
    EXPECT_EQ(local->toolTip(), QStringLiteral("All exported lines must have a valid custom station definition."));
}

TEST_F(ExportSectionGridsDialogTest, ASecondRunOffersTheFirstRunsChoices)
{
    ExportSectionGridsDialog dialog;
    setDefaults(dialog);
    dialog.setLocalStationAvailable(true);
    // Queued so that it runs inside execForRequest, with the dialog on screen for the picture. The
    // format, local station and cell size set here are the choices the second run is compared
    // with.
    QTimer::singleShot(0, &dialog, [&] {
        format(dialog)->setCurrentIndex(ExportSectionGridsDialog::GeoTiff);
        child<QCheckBox>(dialog, "useLocalStationCheck")->setChecked(true);
        child<QDoubleSpinBox>(dialog, "sectionGridHorizontalCell")->setValue(12.5);
        testsupport::saveScreenshot(&dialog, QStringLiteral("export-sections-geotiff"));
        dialog.accept();
    });
    const auto first = dialog.execForRequest();
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->format, ExportSectionGridsDialog::GeoTiff);
    EXPECT_TRUE(first->useLocalStation);
    EXPECT_EQ(first->horizontalCellSize, 12.5);

    // Availability is given again for the second run, yet the local station box must end up
    // unticked: that choice belongs to one run, unlike the format and the cell size.
    dialog.setLocalStationAvailable(true);
    // Rejecting must yield no request, while the widgets keep the first run's format and cell
    // size.
    QTimer::singleShot(0, &dialog, [&] { dialog.reject(); });
    EXPECT_FALSE(dialog.execForRequest().has_value());
    EXPECT_EQ(format(dialog)->currentIndex(), int(ExportSectionGridsDialog::GeoTiff));
    EXPECT_EQ(child<QDoubleSpinBox>(dialog, "sectionGridHorizontalCell")->value(), 12.5);
    EXPECT_FALSE(child<QCheckBox>(dialog, "useLocalStationCheck")->isChecked());
}

}  // namespace sectiongridsdialogtest
