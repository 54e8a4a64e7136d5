/*
 * Sends each note of a run one of two ways, chosen by whether the object has a summary pointer:
 * with one, the note goes straight to the summary, error text or progress; without one, it is
 * queued with its kind in order of arrival. `replayInto` later feeds the queue through the
 * target's own methods, so the warning cap and the once-only flag are applied at replay. `append`
 * joins queues, and a stop closes a queue to later appends.
 */
#include "import/RunNotes.h"

#include "import/ImportRequest.h"
#include "import/LineCommit.h"

#include <QDebug>

namespace qirdata {

RunNotes::RunNotes(ImportSummary& summary, QString* error, bool& onceReported, const ImportExecutionOptions* options)
    : m_summary(&summary), m_error(error), m_onceReported(&onceReported), m_options(options)
{
}

void RunNotes::warning(const QString& text)
{
    if (m_summary)
        addCappedWarning(*m_summary, text);
    else
        m_kept.push_back({Kind::Warning, text});
}

void RunNotes::notice(const QString& text)
{
    if (!m_summary) {
        m_kept.push_back({Kind::Notice, text});
        return;
    }
    m_summary->warnings.append(text);
    qWarning().noquote() << text;
    if (m_options)
        sendProgress(*m_options, ImportProgressKind::Message, text);
}

void RunNotes::always(const QString& text)
{
    if (m_summary)
        m_summary->warnings.append(text);
    else
        m_kept.push_back({Kind::Always, text});
}

void RunNotes::onceWarning(const QString& text)
{
    if (m_summary) {
        // The flag belongs to the caller, so direct objects that share it report the text once
        // between them.
        if (!*m_onceReported) {
            *m_onceReported = true;
            addCappedWarning(*m_summary, text);
        }
    } else if (!m_onceKept) {
        m_onceKept = true;
        m_kept.push_back({Kind::Once, text});
    }
}

bool RunNotes::stop(const QString& message)
{
    if (m_summary) {
        reportImportAbort(m_error, message);
    } else if (!m_stopped) {
        // The first stop wins; later messages are dropped.
        m_stopped = true;
        m_stopMessage = message;
    }
    return false;
}

void RunNotes::replayInto(RunNotes& target) const
{
    for (const Kept& note : m_kept) {
        switch (note.kind) {
        case Kind::Warning:
            target.warning(note.text);
            break;
        case Kind::Notice:
            target.notice(note.text);
            break;
        case Kind::Always:
            target.always(note.text);
            break;
        case Kind::Once:
            target.onceWarning(note.text);
            break;
        }
    }
}

void RunNotes::append(RunNotes&& other)
{
    // What follows a stop belongs to rows the run does not reach.
    if (m_stopped)
        return;
    if (m_kept.empty()) {
        m_kept = std::move(other.m_kept);
    } else {
        for (Kept& note : other.m_kept) {
            // A second Once note is dropped even if its text differs from the first.
            if (note.kind == Kind::Once) {
                if (m_onceKept)
                    continue;
                m_onceKept = true;
            }
            m_kept.push_back(std::move(note));
        }
    }
    m_onceKept = m_onceKept || other.m_onceKept;
    m_stopped = other.m_stopped;
    m_stopMessage = std::move(other.m_stopMessage);
    other.m_kept.clear();
}

}  // namespace qirdata
