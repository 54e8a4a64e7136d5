/*
 * Identifies a writing process by its pid, start time, boot and pid namespace, so that what it
 * left behind can later be matched to a live or ended process. ownWriterIdentity gathers these for
 * the calling process; writerMarkerContent and writerNamedLeaf put them into a marker's text or a
 * file name, and writerFromMarker and writerFromName read them back. writerState then compares
 * such an identity with the running system. Account and group name lookups and a step hook for
 * interrupting writes stand beside this.
 */
#include "platform/WriterIdentity.h"

#include <QFile>
#include <QRandomGenerator>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <csignal>
#include <mutex>
#include <vector>

#include <grp.h>
#include <pwd.h>

#include <unistd.h>

namespace platform {

namespace {

// Names carry only this many leading digits of the boot id, while markers carry it whole;
// writerState therefore compares by prefix.
constexpr int kBootInName = 12;

QByteArray bootId()
{
    return currentBootId().toLatin1().replace('-', QByteArray()).toLower();
}

bool allDigits(const QByteArray& text)
{
    return !text.isEmpty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Unset, non-numeric, zero and negative values all come back as 0, which writeStep takes as
// switched off.
int envNumber(const char* name)
{
    bool ok = false;
    const int value = qgetenv(name).toInt(&ok);
    return ok && value > 0 ? value : 0;
}

std::mutex& hookGuard()
{
    static std::mutex guard;
    return guard;
}

std::function<void()>& stepHook()
{
    static std::function<void()> hook;
    return hook;
}

}  // namespace

QString accountName(uint uid)
{
    const long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf answers -1 when it has no limit to suggest, hence the fixed size. If the lookup
    // fails, the number itself serves as the name.
    std::vector<char> buffer(size_t(size > 0 ? size : 16384));
    struct passwd entry {};
    struct passwd* found = nullptr;
    if (::getpwuid_r(uid_t(uid), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_name
        && *found->pw_name)
        return QString::fromLocal8Bit(found->pw_name);
    return QString::number(uid);
}

QString groupName(uint gid)
{
    const long size = ::sysconf(_SC_GETGR_R_SIZE_MAX);
    std::vector<char> buffer(size_t(size > 0 ? size : 16384));
    struct group entry {};
    struct group* found = nullptr;
    if (::getgrgid_r(gid_t(gid), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->gr_name
        && *found->gr_name)
        return QString::fromLocal8Bit(found->gr_name);
    return QString::number(gid);
}

QString currentBootId()
{
    QFile file(QStringLiteral("/proc/sys/kernel/random/boot_id"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromLatin1(file.readAll().trimmed());
}

// A pid can be reused, but together with the start time it names one process within a boot. 0
// stands for no running process or an unreadable entry, so it must not be taken as a real start
// time.
quint64 processStartTime(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (pid <= 0 || !stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray line = stat.readAll();
    // The command name (field 2) may hold spaces and parentheses: fields after it follow the last ')'.
    const qsizetype close = line.lastIndexOf(')');
    if (close < 0)
        return 0;
    const QList<QByteArray> fields = line.mid(close + 2).split(' ');
    // A zombie has ended: only its parent has yet to collect it.
    if (fields.isEmpty() || fields[0] == "Z" || fields[0] == "X")
        return 0;
    // Start time is field 22 and the list begins at field 3, the process state, so its index is
    // 19.
    constexpr int kStartTimeAfterName = 22 - 3;
    return fields.size() > kStartTimeAfterName ? fields[kStartTimeAfterName].toULongLong() : 0;
}

WriterIdentity ownWriterIdentity()
{
    // Boot and namespace are read once per process image, and the link text "pid:[4026531836]"
    // yields "4026531836". An identity is placed only when both were found.
    static const WriterIdentity place = [] {
        WriterIdentity id;
        id.boot = bootId();
        char link[64] = {};
        const ssize_t n = ::readlink("/proc/self/ns/pid", link, sizeof(link) - 1);
        // "pid:[4026531836]"
        const QByteArray text = n > 0 ? QByteArray(link, n) : QByteArray();
        const qsizetype open = text.indexOf('[');
        const qsizetype close = text.indexOf(']');
        if (open > 0 && close > open + 1)
            id.ns = text.mid(open + 1, close - open - 1);
        id.placed = !id.boot.isEmpty() && !id.ns.isEmpty();
        return id;
    }();
    static std::mutex guard;
    static qint64 pid = 0;
    static quint64 start = 0;
    WriterIdentity self = place;
    const std::lock_guard<std::mutex> lock(guard);
    // A forked child inherits the cached values, so a changed pid makes it look up its own start
    // time. The initial 0 forces the first lookup.
    if (pid != qint64(::getpid())) {
        pid = qint64(::getpid());
        start = processStartTime(pid);
    }
    self.pid = pid;
    self.start = start;
    return self;
}

QByteArray writerMarkerContent()
{
    const WriterIdentity self = ownWriterIdentity();
    QByteArray text = QByteArray::number(self.pid) + ' ' + QByteArray::number(self.start);
    // Gives two or four fields, the counts writerFromMarker accepts.
    if (self.placed)
        text += ' ' + self.boot + ' ' + self.ns;
    return text + '\n';
}

// Looks like "w1234.5678.0123456789ab.4026531836". A writer that is not placed leaves at least one
// of the last two parts empty, and writerFromName refuses such a name.
QString writerNameToken()
{
    const WriterIdentity self = ownWriterIdentity();
    return QStringLiteral("w%1.%2.%3.%4")
        .arg(self.pid)
        .arg(self.start)
        .arg(QString::fromLatin1(self.boot.left(kBootInName)), QString::fromLatin1(self.ns));
}

// For writerFromName to read the name back, the prefix must start with a dot and end with a
// hyphen, as in ".save-".
QString writerNamedLeaf(const QString& prefix)
{
    static constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    QString random(6, QLatin1Char('X'));
    for (QChar& c : random)
        c = QLatin1Char(kLetters[QRandomGenerator::global()->bounded(int(sizeof(kLetters) - 1))]);
    return prefix + writerNameToken() + QLatin1Char('-') + random;
}

bool writerFromName(const QString& name, WriterIdentity* id)
{
    // "<.anything>-w<pid>.<start>.<boot>.<ns>-XXXXXX"
    constexpr int kRandom = 6;
    const QByteArray text = name.toLatin1();
    if (text.size() < kRandom + 2 || text.at(text.size() - kRandom - 1) != '-')
        return false;
    for (const char c : text.right(kRandom)) {
        if (!std::isalnum(static_cast<unsigned char>(c)))
            return false;
    }
    const QByteArray head = text.left(text.size() - kRandom - 1);
    // The last "-w" is the token's own, because digits, dots and hex letters follow it; a prefix
    // may thus contain "-w" too.
    const qsizetype at = head.lastIndexOf("-w");
    if (at < 1 || !name.startsWith(QLatin1Char('.')))
        return false;
    const QList<QByteArray> fields = head.mid(at + 2).split('.');
    if (fields.size() != 4 || !allDigits(fields[0]) || !allDigits(fields[1]) || !allDigits(fields[3])
        || fields[2].size() != kBootInName
        || !std::all_of(fields[2].begin(), fields[2].end(), [](char c) { return std::isxdigit(uchar(c)) && !std::isupper(uchar(c)); }))
        return false;
    id->pid = fields[0].toLongLong();
    id->start = fields[1].toULongLong();
    id->boot = fields[2];
    id->ns = fields[3];
    id->placed = true;
    // Numbers too large for their type convert to 0 and are refused here. The identity is already
    // filled by then, so it counts only when the result is true.
    return id->pid > 0 && id->start > 0;
}

bool writerFromMarker(const QList<QByteArray>& fields, WriterIdentity* id)
{
    if (fields.size() != 2 && fields.size() != 4)
        return false;
    bool pidOk = false;
    bool startOk = false;
    id->pid = fields[0].toLongLong(&pidOk);
    id->start = fields[1].toULongLong(&startOk);
    if (!pidOk || !startOk || id->pid <= 0 || id->start == 0)
        return false;
    if (fields.size() == 4) {
        id->boot = fields[2];
        id->ns = fields[3];
        id->placed = true;
        // A shorter boot id would match too many boots as a prefix, and an empty one would match
        // every boot.
        if (id->boot.size() < kBootInName || !allDigits(id->ns))
            return false;
    }
    return true;
}

WriterState writerState(const WriterIdentity& id)
{
    const WriterIdentity self = ownWriterIdentity();
    // If even this process's start time cannot be read, a 0 for another pid proves nothing.
    if (self.start == 0)
        return WriterState::Unknown;
    if (id.placed) {
        // Pids from another namespace, or one that cannot be compared, say nothing here, so the
        // writer is taken as alive. The boot is compared before the namespace because no process
        // outlives its boot.
        if (!self.placed)
            return WriterState::Alive;
        if (!self.boot.startsWith(id.boot))
            return WriterState::Gone;
        if (id.ns != self.ns)
            return WriterState::Alive;
    }
    // An ended process reads as 0 and a reused pid has another start time; both differ from the
    // recorded one.
    return processStartTime(id.pid) == id.start ? WriterState::Alive : WriterState::Gone;
}

void writeStep()
{
    // Both settings are read once, at the first call. Steps count from 1 across all threads, so a
    // value of 3 acts on the third call.
    static const int killAt = envNumber("TESSARON_PUBLISH_KILL_AT_STEP");
    static const int stopAt = envNumber("TESSARON_PUBLISH_STOP_AT_STEP");
    static std::atomic<int> steps{0};
    if (killAt > 0 || stopAt > 0) {
        const int step = ++steps;
        if (step == killAt)
            ::kill(::getpid(), SIGKILL);
        if (step == stopAt)
            ::kill(::getpid(), SIGSTOP);  // held there, alive, until someone kills it
    }
    // The hook is copied under the lock and called after its release, so it may itself call
    // setWriteStepHook without deadlock.
    std::function<void()> hook;
    {
        const std::lock_guard<std::mutex> lock(hookGuard());
        hook = stepHook();
    }
    if (hook)
        hook();
}

void setWriteStepHook(std::function<void()> hook)
{
    const std::lock_guard<std::mutex> lock(hookGuard());
    stepHook() = std::move(hook);
}

}  // namespace platform
