#pragma once

#include <QElapsedTimer>
#include <QFile>
#include <QString>

#include <memory>

namespace web {

// The cursor bridge's log file: opened once, private to the user (file 0600, a folder it makes
// 0700), rolled over to one ".1" when it reaches its cap, flushed at most once a second and when
// it is destroyed. A file that cannot be created is skipped without a word.
class BridgeLog {
public:
    static constexpr qint64 kDefaultCapBytes = 10 * 1024 * 1024;

    explicit BridgeLog(const QString& path, qint64 capBytes = kDefaultCapBytes);
    ~BridgeLog();
    BridgeLog(const BridgeLog&) = delete;
    BridgeLog& operator=(const BridgeLog&) = delete;

    bool enabled() const { return !m_path.isEmpty(); }
    QString path() const { return m_path; }
    void setCapBytes(qint64 capBytes) { m_cap = capBytes; }

    // One line "<UTC time> [LEVEL] event=<event>[ <details>]".
    void write(const QString& level, const QString& event, const QString& details);
    void flush();

private:
    bool ensureOpen();
    void rollOver();

    QString m_path;  // absolute; empty: no log
    qint64 m_cap;
    std::unique_ptr<QFile> m_file;
    bool m_failed = false;
    QElapsedTimer m_sinceFlush;
};

}  // namespace web
