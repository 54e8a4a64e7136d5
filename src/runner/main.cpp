/*
 * Starts the Qt application and passes its arguments to runFenwright(), after choosing the
 * offscreen platform for version and help calls that have no display.
 */
#include "runner/FenwrightProgram.h"

#include <QApplication>

int main(int argc, char** argv)
{
    // The console answers need no display.
    for (int i = 1; i < argc; ++i) {
        const QByteArray argument(argv[i]);
        if ((argument == "--version" || argument == "-v" || argument == "--help" || argument == "-h")
            && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY")
            && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    // The platform is picked during this construction, so the variable has to be set before it.
    QApplication application(argc, argv);
    return runner::runFenwright(QCoreApplication::arguments());
}
