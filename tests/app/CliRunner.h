#pragma once

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <grp.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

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

// Makes `to` (a new folder) hold what `from` holds, every file by a hard link where others may
// already read (and run) it, else by a copy they may; folders 0755. False when a file cannot be had.
inline bool mirrorForEveryone(const QString& from, const QString& to)
{
    if (!QDir().mkpath(to) || ::chmod(QFile::encodeName(to).constData(), 0755) != 0)
        return false;
    QDirIterator it(from, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString there = QDir(to).filePath(it.fileName());
        struct stat st {};
        if (::stat(QFile::encodeName(path).constData(), &st) != 0)
            return false;
        if (S_ISDIR(st.st_mode)) {
            if (!mirrorForEveryone(path, there))
                return false;
            continue;
        }
        const mode_t everyone = (st.st_mode & S_IXUSR) ? mode_t(S_IROTH | S_IXOTH) : mode_t(S_IROTH);
        if ((st.st_mode & everyone) == everyone
            && ::link(QFile::encodeName(path).constData(), QFile::encodeName(there).constData()) == 0)
            continue;
        if (!QFile::copy(path, there)
            || ::chmod(QFile::encodeName(there).constData(), (st.st_mode & 0777) | everyone | (everyone >> 3)) != 0)
            return false;
    }
    return true;
}

// The path by which a child of another account starts `program`. The checkout may sit where other
// accounts may not enter (root's home is 0700), so the build's programs folder, with the help and
// other programs beside them, is mirrored once per test process into a folder of the temporary
// folder that everyone may enter; a program from elsewhere (/bin/cp) is its own path. Empty when
// the mirror cannot be made.
inline QString programForOtherAccounts(const QString& program)
{
    static const QString programs = QFileInfo(QStringLiteral(TESSARON_EXE)).absolutePath();
    static QTemporaryDir mirror(QDir(QDir::tempPath()).filePath(QStringLiteral("programs-XXXXXX")));
    static const bool mirrored = mirror.isValid() && mirrorForEveryone(programs, mirror.path());
    const QFileInfo info(program);
    if (info.absolutePath() != programs)
        return program;
    return mirrored ? QDir(mirror.path()).filePath(info.fileName()) : QString();
}

// Sets `process` up to run as another account: uid `uid`, gid `gid` (accounts of one group share
// it), no other groups, umask `mask`, its home a folder of its own that it makes in `homes` (a
// folder every account may write in). The child exits 126 when it cannot become that account.
inline void runAsAccountOf(QProcess& process, uid_t uid, gid_t gid, const QString& homes, mode_t mask = 022)
{
    const QString home = QDir(homes).filePath(QString::number(uid));
    QProcessEnvironment environment = headlessProgramEnvironment();
    environment.insert(QStringLiteral("HOME"), home);
    for (const char* name : {"XDG_RUNTIME_DIR", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME"})
        environment.remove(QString::fromLatin1(name));
    process.setProcessEnvironment(environment);
    process.setChildProcessModifier([uid, gid, mask, path = QFile::encodeName(home)] {
        if (::setgroups(0, nullptr) != 0 || ::setresgid(gid, gid, gid) != 0 || ::setresuid(uid, uid, uid) != 0)
            ::_exit(126);
        ::umask(mask);
        ::mkdir(path.constData(), 0700);
    });
}

// Runs `program` to its end as that account.
inline ProgramRun runProgramAs(const QString& program, const QStringList& arguments, const QString& workingDir,
                               uid_t uid, gid_t gid, const QString& homes, mode_t mask = 022)
{
    QProcess process;
    runAsAccountOf(process, uid, gid, homes, mask);
    process.setWorkingDirectory(workingDir);
    process.start(programForOtherAccounts(program), arguments);
    ProgramRun run;
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit)
        return run;
    run.exitCode = process.exitCode();
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}
