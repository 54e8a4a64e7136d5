#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

// Runs the real tessaron program and keeps what it wrote.
struct ProgramRun {
    int exitCode = -1;
    QString out;
    QString err;
    QString firstErrLine() const { return err.section(QLatin1Char('\n'), 0, 0); }
};

// The environment of a program run as from a console without a display, with settings of its own.
inline QProcessEnvironment headlessProgramEnvironment()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        environment.remove(QString::fromLatin1(name));
    environment.insert(QStringLiteral("TESSARON_ISOLATED_SETTINGS"), QStringLiteral("1"));
    return environment;
}

inline ProgramRun runTessaron(const QStringList& arguments, const QString& workingDir = QString(),
                              int timeoutMs = 120000)
{
    QProcess process;
    if (!workingDir.isEmpty())
        process.setWorkingDirectory(workingDir);
    process.start(QStringLiteral(TESSARON_EXE), arguments);
    ProgramRun run;
    if (!process.waitForFinished(timeoutMs) || process.exitStatus() != QProcess::NormalExit)
        return run;
    run.exitCode = process.exitCode();
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}
