#pragma once

#include <sys/types.h>

#include <vector>

namespace platform {

// The one rule of trust in what a writer leaves beside the files it publishes (a publication
// folder with its journal, or a staging folder): whose it is, who may settle it, who must refuse
// the files it names. Every reader, writer and settling step asks it.
//
// What its writer recorded when it moved the files decides; facts read now (a mode, an owner, a
// sticky bit changed since) may make a reader refuse, never read through a half-done set.
struct PublicationFacts {
    // The owner of the hidden folder (a publication's journal is of the same account).
    uid_t writer = 0;
    // S_IWGRP and S_IWOTH as the hidden folder or its journal grant them.
    mode_t openTo = 0;
    // The folder that holds the hidden folder and the files of its set, as it is now: owner,
    // group and mode (with S_ISVTX).
    uid_t folderOwner = 0;
    gid_t folderGroup = 0;
    mode_t folderMode = 0;
    // The same folder as its writer recorded it when it moved the files (journals of earlier
    // builds record nothing: then its writer is taken to have been able to move them), and how
    // the writer could write there then.
    bool recorded = false;
    uid_t recordedFolderOwner = 0;
    gid_t recordedFolderGroup = 0;
    mode_t recordedFolderMode = 0;
    enum class WroteAs { Owner, Group, Others, Root };
    WroteAs recordedWroteAs = WroteAs::Others;
    // Each file its journal names that is there: a target, a staged file, an old file kept.
    struct File {
        uid_t owner = 0;
        mode_t mode = 0;
        // The old file its writer took out of its place: it sits where the journal says (the
        // device, inode and owner recorded), and its target is gone or holds the staged file. Only
        // a writer that could replace it there then can have done so.
        bool moved = false;
    };
    std::vector<File> named;
    // A file of its set still waits to go in (or out). When none does, others' writes to the
    // hidden folder can no longer change any file of the set.
    bool waiting = true;
    // The account that looks at it.
    uid_t reader = 0;
};

struct PublicationVerdict {
    enum class Role {
        // It names a file its writer could not have moved: it is no set, nobody heeds it.
        NoSet,
        // The reader is its writer: it settles it (replays or discards the set, removes the folder).
        Settle,
        // Its writer's, and the reader is not its writer, or is but may not settle it: the files it
        // names are refused.
        Refuse,
    };
    Role role = Role::NoSet;
    // Settle: others' write is taken off the hidden folder (and journal) first; what they could
    // have changed there they may change in every file it names anyway, or nothing of its set
    // waits there any more.
    bool closeFirst = false;
    // Its writer's programs do not settle it while others may write to it, as they may not write
    // to the files it names: the writer takes others' write off it by hand first.
    bool byHandFirst = false;
    // Others than its writer may write to it.
    bool open = false;
    // Its writer may still write to the folder, as far as what it recorded and the folder now say
    // (a writer recorded by an earlier build: as far as the folder's mode says).
    bool writerMayWrite = true;
    // The only account that finishes it.
    uid_t finisher = 0;
};

PublicationVerdict publicationVerdict(const PublicationFacts& facts);

}  // namespace platform
