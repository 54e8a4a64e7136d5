/*
 * Checks the depth and RL slice export dialog by setting its named widgets and reading the status
 * label, the OK button and the resulting request. The slice type is the state that matters most:
 * switching it replaces the start and end values, and also the path as long as that is still a
 * default. Tests must therefore choose the type before they enter numbers. The overwrite test runs
 * the dialog modally and queues its clicks before execForRequest, which blocks until the dialog
 * closes.
 */
#include "common/ModalSteps.h"
#include "common/Screenshot.h"
#include "export/ui/ExportDepthSlicesDialog.h"
#include "ui/common/widgets/FloatInputWidget.h"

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
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

namespace depthslicesdialogtest {

using ui::ExportDepthSlicesDialog;

// A missing widget is reported by name but null is still returned, so a chained call on the result
// would crash right after the failure message.
template <typename T>
T* child(ExportDepthSlicesDialog& dialog, const char* name)
{
    T* widget = dialog.findChild<T*>(QLatin1String(name));
    EXPECT_NE(widget, nullptr) << name;
    return widget;
}

QLabel* status(ExportDepthSlicesDialog& dialog)
{
    return child<QLabel>(dialog, "planSliceStatus");
}

class ExportDepthSlicesDialogTest : public ::testing::Test {
protected:
    void TearDown() override { testsupport::disarmModalSteps(); }
    // The first three numbers are start, end and increment for depth, the next three the same for
    // RL. The two paths follow the same order, depth first. The doi flag tells whether a DOI
    // channel exists.
    void setDefaults(ExportDepthSlicesDialog& dialog, const QStringList& fields = {"Cond", "DOI"}, bool doi = true)
    {
        dialog.setDefaults(50, 200, 50, -20, 100, 60, temp.filePath("CDI_slices/depth_slices.csv"),
                           temp.filePath("CDI_slices/rl_slices.csv"), fields, doi, true);
    }
    QTemporaryDir temp;
};

TEST_F(ExportDepthSlicesDialogTest, FirstFailingCheckIsShown)
{
    struct Case {
        bool rl;
        double start, end;
        QString path;
        bool filter;
        QString value;
        QString message;
    } cases[] = {
        {false, 100, 50, "out.csv", false, "", "End depth must be greater than or equal to start depth."},
        {true, 90, 50, "out.csv", false, "", "End RL must be greater than or equal to start RL."},
        {false, 50, 50, "out.csv", false, "", ""},
        {false, 50, 100, "  ", false, "", "Select an output file."},
        {false, 50, 100, "out.csv", true, "", "Enter a valid numeric filter value."},
        {false, 50, 100, "out.csv", true, "abc", "Enter a valid numeric filter value."},
        {false, 50, 100, "out.csv", true, "1e-3", ""},
    };
    // Each row starts from a new dialog with the same defaults, so only the values set below
    // differ between cases.
    for (const Case& c : cases) {
        ExportDepthSlicesDialog dialog;
        setDefaults(dialog);
        // The type comes first because switching it loads that type's default values, which would
        // overwrite a start and end entered earlier.
        child<QRadioButton>(dialog, c.rl ? "planSliceRl" : "planSliceDepth")->setChecked(true);
        child<QDoubleSpinBox>(dialog, "planSliceStart")->setValue(c.start);
        child<QDoubleSpinBox>(dialog, "planSliceEnd")->setValue(c.end);
        child<QLineEdit>(dialog, "planSliceOutputPath")->setText(c.path);
        child<QCheckBox>(dialog, "planSliceFilter")->setChecked(c.filter);
        // The filter text is set only when the filter is on. The empty and "abc" rows show that
        // both are refused, while "1e-3" shows that exponent notation is accepted.
        if (c.filter)
            child<ui::FloatInputWidget>(dialog, "planSliceFilterValue")->lineEdit()->setText(c.value);
        EXPECT_EQ(status(dialog)->text(), c.message) << c.start << " " << c.value.toStdString();
        EXPECT_EQ(dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->isEnabled(), c.message.isEmpty());
        ExportDepthSlicesDialog::Request request;
        if (c.message.isEmpty()) {
            // Validation accepts a null error pointer when the caller wants only the request.
            ASSERT_TRUE(dialog.validate(nullptr, &request));
            EXPECT_EQ(request.outputPath, c.path) << "kept as typed, relative too";
            EXPECT_EQ(request.filterEnabled, c.filter);
            // The one valid row with a filter uses "1e-3", so the expected number can be fixed
            // here.
            if (c.filter) {
                EXPECT_DOUBLE_EQ(request.filterValue, 1e-3);
            }
        }
    }
}

TEST_F(ExportDepthSlicesDialogTest, DefaultsAreNormalisedAndFollowTheSliceType)
{
    ExportDepthSlicesDialog dialog;
    // Unusable defaults on purpose: the negative depths become 0 and the zero increment becomes 1.
    // The field list loses its empty entry and its duplicate and is sorted, so {"b", "", "a", "b"}
    // leaves "a" and "b".
    dialog.setDefaults(-10, -5, 0, 120, 480, 0, "", "", {"b", "", "a", "b"}, false, true);
    auto* start = child<QDoubleSpinBox>(dialog, "planSliceStart");
    auto* end = child<QDoubleSpinBox>(dialog, "planSliceEnd");
    auto* increment = child<QDoubleSpinBox>(dialog, "planSliceIncrement");
    EXPECT_EQ(start->value(), 0);
    EXPECT_EQ(end->value(), 0);
    EXPECT_EQ(increment->value(), 1);
    auto* field = child<QComboBox>(dialog, "planSliceFilterField");
    ASSERT_EQ(field->count(), 2);
    EXPECT_EQ(field->itemText(0), "a");
    EXPECT_EQ(field->itemText(1), "b");
    // No DOI channel: the box stays off whatever the default.
    auto* doi = child<QCheckBox>(dialog, "planSliceUseDoi");
    EXPECT_FALSE(doi->isEnabled());
    EXPECT_FALSE(doi->isChecked());

    // The RL range reaches 100 beyond the defaults on both sides: 120 - 100 = 20 and 480 + 100 =
    // 580.
    child<QRadioButton>(dialog, "planSliceRl")->setChecked(true);
    EXPECT_EQ(start->minimum(), 20);
    EXPECT_EQ(start->maximum(), 580);
    EXPECT_EQ(increment->maximum(), 5000);
    EXPECT_EQ(start->value(), 120);

    ExportDepthSlicesDialog deep;
    // A spin box clamps values to its maximum, so the depth limit has to reach 8000 or this
    // default end would be cut silently.
    deep.setDefaults(50, 8000, 50, 0, 100, 50, "", "", {}, false, true);
    EXPECT_EQ(child<QDoubleSpinBox>(deep, "planSliceEnd")->maximum(), 8000);
    // Without fields the filter cannot be switched on.
    auto* filter = child<QCheckBox>(deep, "planSliceFilter");
    EXPECT_FALSE(filter->isEnabled());
    EXPECT_EQ(filter->toolTip(), "No scalar auxiliary fields are currently available for filtering.");
    EXPECT_FALSE(child<QComboBox>(deep, "planSliceFilterCondition")->isEnabled());
}

TEST_F(ExportDepthSlicesDialogTest, SwitchingTypeSwapsDefaultPathsAndValues)
{
    ExportDepthSlicesDialog dialog;
    setDefaults(dialog);
    auto* path = child<QLineEdit>(dialog, "planSliceOutputPath");
    auto* start = child<QDoubleSpinBox>(dialog, "planSliceStart");
    // A typed value that differs from the default 50, to show below that it does not survive the
    // switch.
    start->setValue(70);
    // The path field still holds the depth default at this point, so it changes to the RL default.
    child<QRadioButton>(dialog, "planSliceRl")->setChecked(true);
    EXPECT_EQ(path->text(), temp.filePath("CDI_slices/rl_slices.csv"));
    EXPECT_EQ(start->value(), -20) << "typed values give way to the type's defaults";
    // A path that is neither default counts as the user's own and must stay when the type changes
    // back.
    path->setText(temp.filePath("mine.csv"));
    child<QRadioButton>(dialog, "planSliceDepth")->setChecked(true);
    EXPECT_EQ(path->text(), temp.filePath("mine.csv"));
}

TEST_F(ExportDepthSlicesDialogTest, ExistingFileNeedsConfirmation)
{
    // Opening for writing is enough to create the file; only its existence matters, so it stays
    // empty.
    QFile existing(temp.filePath("taken.csv"));
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.close();
    for (const auto button : {QMessageBox::No, QMessageBox::Yes}) {
        ExportDepthSlicesDialog dialog;
        dialog.setDefaults(50, 200, 50, 0, 100, 50, temp.filePath("taken.csv"), "", {}, false, true);
        int asked = 0;
        // Message boxes are counted and answered with the button of this round; other modals are
        // left to their own course.
        testsupport::onModals([&](QWidget* modal) {
            auto* box = qobject_cast<QMessageBox*>(modal);
            if (!box)
                return false;
            ++asked;
            QTimer::singleShot(0, box->button(button), &QAbstractButton::click);
            return true;
        });
        // Has to be queued first, since execForRequest blocks until the dialog is closed.
        QTimer::singleShot(0, &dialog, [&dialog] {
            dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
            // After No the dialog stays open, and this delayed reject ends it so that
            // execForRequest returns without a request. After Yes the dialog has already finished;
            // the timer is bound to it and is dropped when it is destroyed.
            QTimer::singleShot(200, &dialog, &QDialog::reject);
        });
        EXPECT_EQ(dialog.execForRequest().has_value(), button == QMessageBox::Yes);
        // Exactly one question is expected for either answer, so neither a missing nor a repeated
        // prompt passes.
        EXPECT_EQ(asked, 1);
    }
}

}  // namespace depthslicesdialogtest
