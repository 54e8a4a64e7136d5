/*
 * Runs the Tau export command on datasets that must each end in a message box, and checks the text
 * and that no export dialog was opened. Each case gets its own context, model, registry and
 * command object, so nothing recorded carries over. The modal handler has to be armed before the
 * command is called, because the box blocks until something clicks it.
 */
#include "TestCommandContext.h"

#include "common/ModalSteps.h"
#include "core/DataModel.h"
#include "core/Line.h"
#include "core/ProjectDataset.h"
#include "mainwindow/commands/CommandRegistry.h"
#include "mainwindow/commands/TauExportCommands.h"
#include "common/MessageBoxButtons.h"

#include <QAbstractButton>
#include <QLocale>
#include <QMessageBox>
#include <QTimer>

#include <gtest/gtest.h>

namespace tauexportcommandstest {

// `stations` stations of one line, each with a Z decay whose times are `first`, `first` + 1, ...
core::ProjectDataset decays(int stations, double first)
{
    core::ProjectDataset d;
    core::Line line;
    line.id = QStringLiteral("L1");
    for (int i = 0; i < stations; ++i) {
        core::Station s;
        s.station = i;
        core::StationSeries z;
        z.name = QStringLiteral("Z");
        z.kind = core::kTemSeriesKind;
        // With first = 0 the times are 0 to 9, with first = 1 they are 1 to 10; both runs are
        // expected to be reported as series without valid times.
        for (int g = 0; g < 10; ++g)
            z.samples.append(QPointF(first + g, 1.0 / (g + 1)));
        s.series << z;
        line.stations << s;
    }
    d.lines << line;
    return d;
}

// The checks before the dialog: no lines, placeholder gate times (counted per station and
// component, in the user's locale), and no TEM data at all.
TEST(TauExportCommandsTest, StartChecksStopBeforeTheDialog)
{
    const QLocale previous;
    // The comma in 1,234 comes from this locale. The default is process-wide, so the previous one
    // is put back after the loop.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::Australia));
    core::ProjectDataset noTem = decays(2, 0.5);
    // The line and its two stations stay, so this case gets past the check for an empty project
    // and fails for want of series.
    noTem.lines[0].stations[0].series.clear();
    noTem.lines[0].stations[1].series.clear();
    struct Case {
        core::ProjectDataset dataset;
        QString text;
    } cases[] = {
        {core::ProjectDataset(), "Load a project before exporting Tau values."},
        {decays(1234, 0.0), "Found 1,234 TEM series without valid times."},
        {decays(3, 1.0), "Found 3 TEM series without valid times."},
        {noTem, "No TEM profile data is available."},
    };
    for (const Case& c : cases) {
        commandtest::TestCommandContext context;
        core::DataModel model;
        model.setDataset(c.dataset);
        context.model = &model;
        mainwindow::CommandRegistry registry{context};
        mainwindow::TauExportCommands commands(context, registry, [] {});
        int dialogs = 0;
        // The counter stands in for showing the dialog; returning 0 equals QDialog::Rejected.
        context.dialogRunner = [&dialogs](QDialog&) { ++dialogs; return 0; };
        QString shown;
        testsupport::onModals([&shown](QWidget* modal) {
            auto* box = qobject_cast<QMessageBox*>(modal);
            if (!box)
                return false;
            shown = box->text();
            testsupport::clickButtonLater(box, QMessageBox::Ok);
            return true;
        });
        commands.handleExportTauValues();
        // The handler holds a reference to shown, which ends with this iteration, so it must not
        // stay armed.
        testsupport::disarmModalSteps();
        EXPECT_TRUE(shown.contains(c.text)) << shown.toStdString();
        EXPECT_EQ(dialogs, 0);
    }
    QLocale::setDefault(previous);
}

}  // namespace tauexportcommandstest
