/*
 * Runs the plan data export dialog as a user would and checks the request it returns or the
 * message it shows. setDefaults supplies the path, the available fields, their kinds and the
 * selection; a click on Export then either closes the dialog with a request or leaves it open with
 * a status message. The run helper plays the user from inside the modal loop, and the last test
 * shows the dialog without that loop.
 */
#include "common/ModalSteps.h"
#include "export/ui/PlanDataExportDialog.h"
#include "ui/common/widgets/ChannelSelectionWidget.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

namespace plandatadialogtest {

using ui::PlanDataExportDialog;

const QHash<QString, int> kKinds{{"core:easting", 0}, {"core:dem", 0}, {"Cond", 1}};

// Clicks Export now and, when the dialog stays open, Cancel after it; returns the request.
std::optional<PlanDataExportDialog::Request> run(PlanDataExportDialog& dialog, QString* status = nullptr)
{
    // Queued before execForRequest, which blocks: the zero timer fires once the dialog's own event
    // loop is running.
    QTimer::singleShot(0, &dialog, [&dialog, status] {
        dialog.findChild<QPushButton*>(QStringLiteral("planDataExport"))->click();
        // An accepted export has already closed the dialog, so there is nothing to read or cancel.
        // Otherwise reject() below is what lets execForRequest return.
        if (!dialog.isVisible())
            return;
        auto* label = dialog.findChild<QLabel*>(QStringLiteral("planDataStatus"));
        if (status)
            *status = label->isVisible() ? label->text() : QString();
        dialog.reject();
    });
    return dialog.execForRequest();
}

TEST(PlanDataExportDialogTest, PathAndFieldChecks)
{
    struct Case {
        QString path;
        QStringList fields;
        QString expectedPath;  // empty: the dialog stays open with `message`
        // A path without a suffix gains .csv, while .txt is kept. The second case lists Cond
        // before core:dem, the reverse of the available order, and expects that order back.
        QString message;
    } cases[] = {
        {"/tmp/out/plan", {"Cond"}, "/tmp/out/plan.csv", {}},
        {"/tmp/out/plan.txt", {"Cond", "core:dem"}, "/tmp/out/plan.txt", {}},
        {"   ", {"Cond"}, {}, "Choose an output CSV path."},
        {"/tmp/out/plan.csv", {}, {}, "Select at least one field to export."},
    };
    for (const Case& c : cases) {
        PlanDataExportDialog dialog;
        dialog.setDefaults(c.path, {"core:easting", "core:dem", "Cond"}, kKinds, c.fields);
        QString status;
        const std::optional<PlanDataExportDialog::Request> request = run(dialog, &status);
        if (c.expectedPath.isEmpty()) {
            EXPECT_FALSE(request.has_value()) << c.path.toStdString();
            EXPECT_EQ(status, c.message) << c.path.toStdString();
            continue;
        }
        ASSERT_TRUE(request.has_value()) << c.path.toStdString();
        EXPECT_EQ(request->outputPath, c.expectedPath);
        EXPECT_EQ(request->selectedFields, c.fields);
    }
}

// A shown message goes when the selected fields change.
TEST(PlanDataExportDialogTest, SelectionChangeClearsTheMessage)
{
    PlanDataExportDialog dialog;
    dialog.setDefaults("/tmp/out.csv", {"core:easting", "Cond"}, kKinds, {});
    auto* label = dialog.findChild<QLabel*>(QStringLiteral("planDataStatus"));
    dialog.show();
    dialog.findChild<QPushButton*>(QStringLiteral("planDataExport"))->click();
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_TRUE(label->isVisible());
    EXPECT_EQ(label->text(), QStringLiteral("Select at least one field to export."));
    dialog.findChild<ui::ChannelSelectionWidget*>()->setSelectedChannels({"Cond"});
    EXPECT_FALSE(label->isVisible());
}

}  // namespace plandatadialogtest
