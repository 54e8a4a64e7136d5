// Writes a project's portable ZIP the way the packager does, for tests that stop it midway:
// packager_zip_run PROJECT ZIPNAME. Exit 0 when the ZIP was saved.
#include "packager/PackageOperations.h"
#include "packager/PackagePlan.h"
#include "settings/SettingsIO.h"

#include <QCoreApplication>
#include <QTextStream>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    QTextStream err(stderr);
    if (args.size() != 3) {
        err << "usage: packager_zip_run PROJECT ZIPNAME\n";
        return 2;
    }
    settings::SettingsIO io;
    io.setProjectFolder(args[1]);
    const ui::packager::ArchivePlan plan = ui::packager::inspectArchive(io, {args[1]}, false, true, 1);
    if (!plan.plan.errors.isEmpty()) {
        err << plan.plan.errors.join(QLatin1Char('\n')) << '\n';
        return 1;
    }
    const ui::packager::Result result = ui::packager::exportZip(plan, args[2], {});
    if (!result.error.isEmpty()) {
        err << result.error << '\n';
        return 1;
    }
    return 0;
}
