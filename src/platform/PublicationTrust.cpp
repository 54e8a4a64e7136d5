#include "platform/PublicationTrust.h"

#include <sys/stat.h>

#include <algorithm>

namespace platform {

namespace {

constexpr mode_t kOthersWrite = S_IWGRP | S_IWOTH;

// Whether a writer may replace others' files in a folder of `owner` and `mode`, where it may
// write (`writes`): as root, as the folder's owner, or where the folder lets others than its
// owner replace what is in it (no sticky bit).
bool mayReplaceOthers(uid_t writer, uid_t owner, mode_t mode, bool writes)
{
    return writer == 0 || writer == owner || ((mode & S_ISVTX) == 0 && writes);
}

// Whether the writer may write to the folder as it is now. How it could write there when it
// recorded the folder says which bits are its own: a folder handed to another group (chgrp), or
// closed to the group it wrote by, is closed to it.
bool mayWriteNow(const PublicationFacts& facts)
{
    using WroteAs = PublicationFacts::WroteAs;
    if (facts.writer == 0 || (facts.recorded && facts.recordedWroteAs == WroteAs::Root))
        return true;
    if (facts.writer == facts.folderOwner)
        return (facts.folderMode & S_IWUSR) != 0;
    if (!facts.recorded)
        return (facts.folderMode & kOthersWrite) != 0;
    if (facts.recordedWroteAs == WroteAs::Group && facts.folderGroup == facts.recordedFolderGroup
        && (facts.folderMode & S_IWGRP) != 0)
        return true;
    return (facts.folderMode & S_IWOTH) != 0;
}

// Whether the writer could have put, moved or replaced `file` in the folder: its own; or any file
// where the folder lets it now; or where it let it when the writer recorded it, once a file of
// another account it took out of its place shows that it did.
bool mayHaveMoved(const PublicationFacts& facts, const PublicationFacts::File& file, bool tookOthers)
{
    if (file.owner == facts.writer
        || mayReplaceOthers(facts.writer, facts.folderOwner, facts.folderMode, mayWriteNow(facts)))
        return true;
    const bool then = !facts.recorded
                      || mayReplaceOthers(facts.writer, facts.recordedFolderOwner, facts.recordedFolderMode,
                                          (facts.recordedFolderMode & kOthersWrite) != 0);
    return then && tookOthers;
}

}  // namespace

PublicationVerdict publicationVerdict(const PublicationFacts& facts)
{
    PublicationVerdict verdict;
    verdict.finisher = facts.writer;
    verdict.open = (facts.openTo & kOthersWrite) != 0;
    verdict.writerMayWrite = mayWriteNow(facts);
    // What nobody but a writer that could replace others' files there can have done: no one can
    // forge it, whatever was done to the folder since.
    const bool tookOthers = std::any_of(facts.named.begin(), facts.named.end(), [&](const PublicationFacts::File& file) {
        return file.moved && file.owner != facts.writer;
    });
    if (!std::all_of(facts.named.begin(), facts.named.end(),
                     [&](const PublicationFacts::File& file) { return mayHaveMoved(facts, file, tookOthers); }))
        return verdict;
    // Others' writes to it are borne as far as the folder that holds it is open to them anyway
    // (not sticky), or as far as every file it names is, or once nothing of its set waits there.
    const mode_t open = facts.openTo & kOthersWrite;
    const bool withinFolder = open == 0 || ((facts.folderMode & S_ISVTX) == 0 && (facts.folderMode & open) == open);
    const bool withinFiles =
        !facts.waiting || std::all_of(facts.named.begin(), facts.named.end(),
                                      [&](const PublicationFacts::File& file) { return (file.mode & open) == open; });
    verdict.byHandFirst = !withinFolder && !withinFiles;
    if (facts.reader != facts.writer || verdict.byHandFirst) {
        verdict.role = PublicationVerdict::Role::Refuse;
        return verdict;
    }
    verdict.role = PublicationVerdict::Role::Settle;
    verdict.closeFirst = !withinFolder;
    return verdict;
}

}  // namespace platform
