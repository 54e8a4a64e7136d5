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
