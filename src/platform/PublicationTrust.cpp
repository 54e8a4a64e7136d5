#include "platform/PublicationTrust.h"

#include <sys/stat.h>

#include <algorithm>

namespace platform {

namespace {

constexpr mode_t kOthersWrite = S_IWGRP | S_IWOTH;

// Whether the writer could have put, moved or replaced `file` in the folder: its own, or any
// file where it is root or the folder's owner, or where the folder lets others than its owner
// replace what is in it (no sticky bit).
bool mayHaveMoved(const PublicationFacts& facts, const PublicationFacts::File& file)
{
    return file.owner == facts.writer || facts.writer == 0 || facts.writer == facts.folderOwner
           || ((facts.folderMode & S_ISVTX) == 0 && (facts.folderMode & kOthersWrite) != 0);
}

}  // namespace

PublicationVerdict publicationVerdict(const PublicationFacts& facts)
{
    PublicationVerdict verdict;
    verdict.finisher = facts.writer;
    verdict.open = (facts.openTo & kOthersWrite) != 0;
    if (!std::all_of(facts.named.begin(), facts.named.end(),
                     [&](const PublicationFacts::File& file) { return mayHaveMoved(facts, file); }))
        return verdict;
    // Others' writes to it are borne as far as the folder that holds it is open to them anyway
    // (not sticky), or as far as every file it names is.
    const mode_t open = facts.openTo & kOthersWrite;
    const bool withinFolder = open == 0 || ((facts.folderMode & S_ISVTX) == 0 && (facts.folderMode & open) == open);
    const bool withinFiles = std::all_of(facts.named.begin(), facts.named.end(),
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
