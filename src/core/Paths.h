#pragma once

#include <QString>

#include <filesystem>

namespace core {

// QString <-> filesystem path through the local 8-bit file name encoding. Never through
// wide strings: those throw for non-ASCII names on this platform.
std::filesystem::path toFsPath(const QString& path);
QString fromFsPath(const std::filesystem::path& path);

// The absolute form of a path given by a user or a file: the trimmed text, resolved to its
// canonical form (links followed) when it exists, else its folder resolved so and the name kept
// (made absolute and cleaned when the folder is missing too). Empty stays empty. Comparisons of the results are case-sensitive, as the file system is.
QString resolvedAbsolutePath(const QString& path);

// Whether two paths name the same place: both resolved as above, then compared
// case-sensitively, as this file system compares names. Two empty paths are equal.
bool samePath(const QString& a, const QString& b);

// What a path names when it is not a regular file: "a folder", "a FIFO", "a device" or "a
// socket"; empty for a regular file (links followed) and for a path that does not exist.
QString nonRegularFileKind(const QString& path);

// The one check every reader of a named file makes before opening it: opening a FIFO or a
// device would block or never end. False with "Failed to open %1: not a regular file" for a
// path that exists but is no regular file; a missing path passes, so the open reports it.
bool checkRegularFile(const QString& path, QString* error);
// The same check for a reader whose refusal has a text of its own: `refusal` is the whole message.
bool checkRegularFile(const QString& path, QString* error, const QString& refusal);
// "Not a regular file (a FIFO): <path>" for a path that is there and no regular file, saying
// what it is; empty otherwise.
QString notRegularFileText(const QString& path);

// Why `path` cannot even be looked up: a folder on its way that this account may not search
// (the system's "Permission denied", which is not "does not exist"): "Cannot open %1: this account
// may not search the folder %2 (mode %3, account %4, group %5). …", saying whose it is and what
// works; empty when the path can be looked up, or is missing for another reason.
QString unsearchableFolderText(const QString& path);

// The most a settings or JSON file of a project may hold: far beyond any real one, while reading
// it whole (a settings store or a JSON document takes several times its size) stays affordable.
inline constexpr qint64 kProjectFileMaxBytes = qint64(256) << 20;

// The check for a file of a project (its settings, drilling.json, import configurations,
// packager documents and the like): the same test, refused with "Not a regular file (a FIFO):
// %1" as every reader says it; a file larger than kProjectFileMaxBytes is refused with "Cannot
// read project file: %1 (larger than 256 MB)".
bool checkProjectFile(const QString& path, QString* error);
// That refusal of a file larger than kProjectFileMaxBytes, for readers whose other refusals have
// texts of their own (the command-line configuration files); empty for any other file.
QString projectFileTooLargeText(const QString& path);
// checkProjectFile's refusal as a text, empty for a regular file within the bound or a missing one.
QString projectFileRefusalText(const QString& path);

// Creates the folder holding `filePath` with its missing parents. On failure the message is
// "Unable to create directory: <folder> (<the system's reason>)"; an existing folder leaves the
// message alone.
bool ensureParentDirectory(const QString& filePath, QString* error = nullptr);

// Whether a relative name may stand as a ZIP entry that every extractor keeps inside its target
// folder: not empty, no backslash (some extractors take it as a separator), no drive letter, no
// leading '/', and no ".." element.
bool isSafeArchiveEntryName(const QString& name);

}  // namespace core
