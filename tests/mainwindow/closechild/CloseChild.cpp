// A window that closes itself, for the shut-down tests: run as a child process so the fast exit
// ends this process, not the test's.
//   mainwindow_close_child <project-folder> <perf.csv> <case>
// case: "close" closes; "calculated" closes with calculated fields in memory and answers Cancel;
// "settings-close" and "settings-escape" answer the unsaved-settings question; "restore-snapshot"
// restores the first snapshot of the folder (the launch only recorded) and lets the restart end it.
// "direct-load" takes the folder for a CSV file and starts on it as the program does (the settings
// on the start-up project, the file loaded straight into memory), prints the window's title as
// "TITLE=<title>" and the settings' project folder as "FOLDER=<folder>" once loaded, and closes.
// "restart" restarts on the folder and "hand-over" starts a program that may take the window's
// place, both for real: the program started is this one, which opens a window on the folder and
// reports it up (or, with CLOSE_CHILD_NEW_WINDOW=fail in the environment, ends at once).
// Exit codes: what the close gives (0), or 7 when the window is still open a second later (for
// "calculated": when the close has returned); 8 when "restart" failed and the window stayed.
// A box's text is printed as "BOX=<text>".

#include "core/DataModel.h"
#include "core/PerfLog.h"
#include "mainwindow/project/ProjectController.h"
#include "mainwindow/widgets/MainWindow.h"
#include "mainwindow/widgets/WindowProjectLoad.h"
#include "mainwindow/widgets/WindowShutdown.h"
#include "platform/HandOver.h"
#include "settings/AppSettings.h"
#include "settings/SettingsIO.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

#include <cstdio>

int main(int argc, char** argv)
{
    const QString handOver = platform::takeHandOverSocket();
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    // Started to take a window's place: a window on the folder, reported up once shown.
    if (args.size() == 2 && !handOver.isEmpty()) {
        if (qEnvironmentVariable("CLOSE_CHILD_NEW_WINDOW") == QLatin1String("fail"))
            return 3;
        settings::AppSettings::instance().setProjectFolder(args[1]);
        MainWindow window(0, args[1]);
        window.show();
        QTimer::singleShot(0, &window, [handOver, folder = args[1]] {
            // Marked before it reports: the old process may be gone the moment after.
            QFile mark(QDir(folder).filePath(QStringLiteral("new-window-up")));
            const bool marked = mark.open(QIODevice::WriteOnly) && mark.write("up") == 2;
            mark.close();
            QCoreApplication::exit(marked && platform::reportWindowUp(handOver) ? 0 : 4);
        });
        return app.exec();
    }
    if (args.size() < 4)
        return 2;
    const QString folder = args[1];
    const QString kase = args[3];
    perf::setPerfCsvPath(args[2]);
    const bool directLoad = kase == QLatin1String("direct-load");
    settings::AppSettings::instance().setProjectFolder(directLoad ? QString() : folder);
    MainWindow window(directLoad ? 1 : 0, folder);
    window.resize(900, 600);
    window.show();
    QTimer loaded;
    if (directLoad) {
        loaded.setInterval(20);
        QObject::connect(&loaded, &QTimer::timeout, [&window, &loaded] {
            const auto* controller = window.projectController();
            if (!controller || !controller->firstLoadCompleted() || !window.dataModel()
                || window.dataModel()->dataset().lines.isEmpty())
                return;
            loaded.stop();
            std::printf("TITLE=%s\nFOLDER=%s\n", qPrintable(window.windowTitle()),
                        qPrintable(settings::AppSettings::instance().projectFolder()));
            std::fflush(stdout);
            window.close();
        });
        loaded.start();
        QTimer::singleShot(20000, &app, [] { QCoreApplication::exit(7); });
    }
    // After the first load, which starts with no calculated fields; a loaded machine may take
    // any time to get there. The close asks and is answered before it returns.
    QTimer firstLoad;
    if (kase == QLatin1String("calculated")) {
        firstLoad.setInterval(20);
        QObject::connect(&firstLoad, &QTimer::timeout, [&window, &firstLoad] {
            const auto* controller = window.projectController();
            if (!controller || !controller->firstLoadCompleted() || controller->hydrationRunning())
                return;
            firstLoad.stop();
            window.project().setCalculatedFieldsInMemory(true);
            window.close();
            if (window.isVisible())
                QCoreApplication::exit(7);
        });
        firstLoad.start();
    }

    if (kase == QLatin1String("restore-snapshot")) {
        mainwindow::WindowShutdown::setLauncher([](const QString&, const QStringList&) { return true; });
        QTimer::singleShot(300, &window, [&window] {
            window.findChild<QAction*>(QStringLiteral("actionRestoreProjectSnapshot"))->trigger();
            // Whatever is staged after the restore must not reach the restored file.
            settings::AppSettings::instance().io().setValue(settings::Scope::Project, QStringLiteral("late"), 1);
            settings::AppSettings::instance().save();
        });
    }

    // Answers whatever question the close asks.
    QTimer answer;
    answer.setInterval(20);
    QObject::connect(&answer, &QTimer::timeout, [&kase] {
        if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            dialog && dialog->objectName() == QLatin1String("restoreSnapshotDialog")) {
            QMetaObject::invokeMethod(dialog, "accept", Qt::QueuedConnection);
            return;
        }
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box)
            return;
        if (!box->property("printed").toBool()) {
            box->setProperty("printed", true);
            std::printf("BOX=%s\n", qPrintable(box->text()));
            std::fflush(stdout);
        }
        if (kase == QLatin1String("settings-close")) {
            for (QAbstractButton* button : box->buttons()) {
                if (button->text() == QLatin1String("Close Without Saving"))
                    QMetaObject::invokeMethod(button, "click", Qt::QueuedConnection);
            }
        } else {
            QTest::keyClick(box, Qt::Key_Escape);
        }
    });
    answer.start();

    const bool replaced = kase == QLatin1String("restart") || kase == QLatin1String("hand-over");
    if (kase == QLatin1String("restart")) {
        QTimer::singleShot(300, &window, [&window, folder] {
            if (!mainwindow::WindowShutdown::restartApplication(&window, folder, true, QString()))
                QCoreApplication::exit(window.isVisible() ? 8 : 9);
        });
    }
    if (kase == QLatin1String("hand-over")) {
        QTimer::singleShot(300, &window, [&window, folder] {
            if (!window.shutdown().startHandingOver(QCoreApplication::applicationFilePath(), {folder}))
                QCoreApplication::exit(9);
        });
        // Nobody took over: still open.
        QTimer::singleShot(20000, &app, [] { QCoreApplication::exit(7); });
    }
    if (kase != QLatin1String("restore-snapshot") && kase != QLatin1String("calculated") && !replaced && !directLoad)
        QTimer::singleShot(300, &window, [&window] { window.close(); });
    if (kase != QLatin1String("calculated") && !replaced && !directLoad) {
        QTimer::singleShot(1500, &app, [&window] {
            if (window.isVisible())
                QCoreApplication::exit(7);
        });
    }
    return app.exec();
}
