/*
 * Turns a folder of scripts and templates into a playbook, the JSON object that lists its files
 * and the ${name} placeholders to be filled in. loadPlaybook takes the stored configuration if
 * there is one and checks its paths; otherwise scanLibraryFolder walks the folder,
 * scanPlaceholders gathers bindings by name and applySmartBindings presets the names it knows.
 * rescanPlaybook repeats the scan but carries existing mappings over, and savePlaybook writes the
 * object back to the folder. The library list and the editor font size live in the application
 * settings, each access opening its own SettingsIO.
 */
#include "processing/external/PlaybookLibrary.h"

#include "processing/external/JobChecks.h"
#include "processing/external/Failure.h"
#include "processing/external/RunImport.h"
#include "settings/Scope.h"
#include "settings/SettingsIO.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>

#include <algorithm>

namespace processing::external {

using detail::fail;

namespace {

// These texts are the keys under which values are already stored; a changed key leaves the old
// value behind unread.
const QString kLibrariesKey = QStringLiteral("externalApplication/libraries");
const QString kFontSizeKey = QStringLiteral("externalApplication/editorFontSize");

QString absoluteForwardPath(const QString& folder)
{
    // A relative folder is resolved against the current working directory, and the result uses
    // forward slashes, so playbookFolder has one form whichever way the folder was given.
    return QDir::fromNativeSeparators(QDir::cleanPath(QFileInfo(folder).absoluteFilePath()));
}

const QRegularExpression& placeholderPattern()
{
    // Group 1 is the name and group 2 the default after the colon, which may hold neither a
    // closing brace nor a line break. ${a} has no group 2, ${a:} has an empty one and ${a:5} has
    // 5.
    static const QRegularExpression pattern(QStringLiteral("\\$\\{([A-Za-z_][A-Za-z0-9_]*)(?::([^}\\r\\n]*))?\\}"));
    return pattern;
}

// A Playbook configuration or a saved Job: an object with "files" and "bindings" or "fields".
bool isConfigurationFile(const QByteArray& bytes)
{
    const qsizetype start = [&] {
        qsizetype i = 0;
        while (i < bytes.size() && (bytes[i] == ' ' || bytes[i] == '\t' || bytes[i] == '\r' || bytes[i] == '\n'))
            ++i;
        return i;
    }();
    // A cheap test ahead of the parser: a file whose first character after white space is not an
    // opening brace cannot be a JSON object. It also catches files that are empty or blank.
    if (start >= bytes.size() || bytes[start] != '{')
        return false;
    const QJsonDocument document = QJsonDocument::fromJson(bytes);
    if (!document.isObject())
        return false;
    const QJsonObject object = document.object();
    return object.contains(QLatin1String("files"))
           && (object.contains(QLatin1String("bindings")) || object.contains(QLatin1String("fields")));
}

bool isUtf8Text(const QByteArray& bytes)
{
    // Bytes that are not valid UTF-8 turn into replacement characters on decoding and encode
    // differently, so the round trip no longer matches. A zero byte is valid UTF-8 and would
    // survive the trip, so it is tested separately as the sign of a binary file.
    return !bytes.contains('\0') && QString::fromUtf8(bytes).toUtf8() == bytes;
}

// When name matches a binding's name, mode and source are written into that binding. The mode has
// to be a key from bindingModes, or validateJob rejects the Job.
struct SmartRule {
    QRegularExpression name;
    QString mode;
    QString source;
};

const std::vector<SmartRule>& columnRules()
{
    // The patterns are anchored at both ends and ignore case: EAST and Easting match, eastern does
    // not. The anchors keep a rule from claiming a longer name that merely contains the word.
    static const std::vector<SmartRule> rules{
        {QRegularExpression(QStringLiteral("^east(ing)?$"), QRegularExpression::CaseInsensitiveOption),
         QStringLiteral("column"), QStringLiteral("@easting")},
        {QRegularExpression(QStringLiteral("^north(ing)?$"), QRegularExpression::CaseInsensitiveOption),
         QStringLiteral("column"), QStringLiteral("@northing")},
        {QRegularExpression(QStringLiteral("^line(id|number)?$"), QRegularExpression::CaseInsensitiveOption),
         QStringLiteral("column"), QStringLiteral("@line")},
        {QRegularExpression(QStringLiteral("^elev(ation)?$"), QRegularExpression::CaseInsensitiveOption),
         QStringLiteral("column"), QStringLiteral("@elevation")},
    };
    return rules;
}

const std::vector<SmartRule>& projectValueRules()
{
    static const std::vector<SmartRule> rules{
        {QRegularExpression(QStringLiteral("^(crs|epsg|projection)$"), QRegularExpression::CaseInsensitiveOption),
         QStringLiteral("projectValue"), QStringLiteral("@crs")},
        {QRegularExpression(QStringLiteral("^station_definition$"), QRegularExpression::CaseInsensitiveOption),
         QStringLiteral("projectValue"), QStringLiteral("@station_definition")},
    };
    return rules;
}

// A relative path that does not climb. Colons are ordinary in file names here.
bool isPlaybookRelative(const QString& path)
{
    const QString cleaned = QDir::cleanPath(QString(path).replace(QLatin1Char('\\'), QLatin1Char('/')));
    // Looks at the cleaned form, so a/../b passes as b while a/../../b is refused as ../b. Unlike
    // isSafeRelativePath it accepts notes:v2.txt.
    return !path.isEmpty() && !QDir::isAbsolutePath(cleaned) && cleaned != QLatin1String(".")
           && cleaned != QLatin1String("..") && !cleaned.startsWith(QLatin1String("../"));
}

// Every path a stored playbook names inside its folder: file sources and targets, and the files
// of the placeholder occurrences.
bool checkStoredPaths(const QString& folder, const QJsonObject& playbook, QString* error)
{
    const auto leaves = [error](const QString& path) {
        return fail(error, QStringLiteral("Playbook file path leaves the Playbook folder: %1").arg(path));
    };
    for (const QJsonValue& value : playbook.value(QLatin1String("files")).toArray()) {
        const QJsonObject file = value.toObject();
        const QString target = file.value(QLatin1String("target")).toString();
        // The source is checked on disk as well, links included, while the target below gets the
        // text rule only. No path is asked for, since just the verdict counts here.
        if (!resolvePlaybookFile(folder, file.value(QLatin1String("source")).toString(), nullptr, error))
            return false;
        if (!isPlaybookRelative(target))
            return leaves(target);
    }
    for (const QJsonValue& value : playbook.value(QLatin1String("bindings")).toArray()) {
        for (const QJsonValue& occurrence : value.toObject().value(QLatin1String("occurrences")).toArray()) {
            const QString text = occurrence.toString();
            // scanPlaceholders writes an occurrence as path:line. Cutting at the last colon keeps
            // colons in the file name: a:b.txt:12 gives a:b.txt. Text with no colon, or with its
            // only colon at the front, is taken whole as the path.
            const qsizetype colon = text.lastIndexOf(QLatin1Char(':'));
            const QString file = colon > 0 ? text.left(colon) : text;
            if (!resolvePlaybookFile(folder, file, nullptr, error))
                return false;
        }
    }
    return true;
}

}  // namespace

QStringList configuredLibraries()
{
    settings::SettingsIO io;
    return io.value(settings::Scope::Application, kLibrariesKey).toStringList();
}

// Replaces the stored list as a whole. Folders are not checked here; listPlaybooks reports the
// ones that are missing.
void setConfiguredLibraries(const QStringList& folders)
{
    settings::SettingsIO io;
    io.setValue(settings::Scope::Application, kLibrariesKey, folders);
    io.flush();
}

QList<PlaybookEntry> listPlaybooks(const QStringList& libraries, QStringList* errors)
{
    QList<PlaybookEntry> entries;
    for (const QString& library : libraries) {
        const QFileInfo info(library);
        // A missing library is noted and skipped, so one that is unavailable does not hide the
        // playbooks of the others.
        if (!info.isDir()) {
            if (errors)
                errors->append(QStringLiteral("Library does not exist: %1").arg(QDir::toNativeSeparators(library)));
            continue;
        }
        const QDir dir(library);
        const QString libraryPath = QDir::cleanPath(info.absoluteFilePath());
        // Only direct subfolders count, and each one becomes an entry whether or not it holds a
        // configuration. Hidden folders are left out, because the filter does not ask for them.
        for (const QFileInfo& sub : dir.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
            PlaybookEntry entry;
            entry.libraryPath = libraryPath;
            entry.folder = QDir::cleanPath(sub.absoluteFilePath());
            entry.libraryName = info.fileName();
            entry.name = sub.fileName();
            // Says only that the file exists; its content is first read and checked by
            // loadPlaybook.
            entry.hasConfiguration = QFileInfo(QDir(entry.folder).filePath(QLatin1String(kPlaybookFileName))).isFile();
            entries.append(entry);
        }
    }
    // Ordered by library name, then by playbook name, both ignoring case. The stable sort keeps
    // the configured order for entries that compare equal, such as playbooks of one name in two
    // libraries that share a name.
    std::stable_sort(entries.begin(), entries.end(), [](const PlaybookEntry& a, const PlaybookEntry& b) {
        const int library = a.libraryName.compare(b.libraryName, Qt::CaseInsensitive);
        return library != 0 ? library < 0 : a.name.compare(b.name, Qt::CaseInsensitive) < 0;
    });
    return entries;
}

QString playbookDisplayName(const PlaybookEntry& entry)
{
    return entry.libraryName + QLatin1Char(' ') + QDir::separator() + QLatin1Char(' ') + entry.name;
}

QList<PlaybookEntry> listConfiguredPlaybooks(QStringList* errors)
{
    return listPlaybooks(configuredLibraries(), errors);
}

int editorFontSize()
{
    settings::SettingsIO io;
    // 0 is the fallback passed along, and toInt also gives 0 for a value that is not a number, so
    // callers have to read 0 as no usable size.
    return io.value(settings::Scope::Application, kFontSizeKey, 0).toInt();
}

void setEditorFontSize(int size)
{
    settings::SettingsIO io;
    io.setValue(settings::Scope::Application, kFontSizeKey, size);
    io.flush();
}

// The map is filled across calls, so a name used in several files ends up as one binding with all
// its occurrences. On failure it may already hold entries from the earlier part of the text.
bool scanPlaceholders(const QString& text, const QString& relativePath, QMap<QString, QJsonObject>& bindings,
                      QString* error)
{
    QString rest;  // the text without its placeholders
    // gapStart is the end of the previous placeholder, from which plain text is copied to rest;
    // counted is the position up to which line breaks have been added to line.
    qsizetype gapStart = 0;
    qsizetype counted = 0;
    int line = 1;
    QRegularExpressionMatchIterator it = placeholderPattern().globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        const QString name = match.captured(1);
        auto found = bindings.find(name);
        // A new binding starts in text mode with empty source and value, which is the untouched
        // state that applySmartBindings looks for.
        if (found == bindings.end())
            found = bindings.insert(name, QJsonObject{{QStringLiteral("name"), name},
                                                      {QStringLiteral("mode"), QStringLiteral("text")},
                                                      {QStringLiteral("source"), QString()},
                                                      {QStringLiteral("value"), QString()}});
        QJsonObject& binding = found.value();
        // The position and not the captured text is tested, because the text is empty both for
        // ${a} and for ${a:}, and only the second sets a default.
        if (match.capturedStart(2) >= 0) {
            const QString defaultText = match.captured(2);
            // Occurrences without a default never conflict: ${a:1} followed by ${a} is fine,
            // ${a:1} followed by ${a:2} fails, even across files, since the map is shared.
            if (binding.contains(QLatin1String("default"))
                && binding.value(QLatin1String("default")).toString() != defaultText)
                return fail(error, QStringLiteral("Conflicting defaults for ${%1} in %2.").arg(name, relativePath));
            binding.insert(QStringLiteral("default"), defaultText);
        }
        // Only the stretch since the previous placeholder is counted, so the text is passed over
        // once. With two line breaks before the first placeholder and three more before the
        // second, line goes from 1 to 3 and then to 6.
        line += static_cast<int>(QStringView(text).mid(counted, match.capturedStart() - counted).count(QLatin1Char('\n')));
        counted = match.capturedStart();
        // toArray returns a copy, so the longer array has to be put back into the binding.
        QJsonArray occurrences = binding.value(QLatin1String("occurrences")).toArray();
        occurrences.append(QStringLiteral("%1:%2").arg(relativePath).arg(line));
        binding.insert(QStringLiteral("occurrences"), occurrences);
        rest += QStringView(text).mid(gapStart, match.capturedStart() - gapStart);
        gapStart = match.capturedEnd();
    }
    rest += QStringView(text).mid(gapStart);
    // Each well-formed placeholder has been taken out of rest, so an opening that is still there
    // did not fit the pattern, such as ${2x} or one without its closing brace.
    if (rest.contains(QLatin1String("${")))
        return fail(error, QStringLiteral("Malformed ${name} placeholder in %1.").arg(relativePath));
    return true;
}

bool scanLibraryFolder(const QString& folder, QJsonObject* playbook, QString* error)
{
    const QFileInfo folderInfo(folder);
    if (!folderInfo.isDir())
        return fail(error, QStringLiteral("Library folder does not exist: %1").arg(folder));
    const QString root = QDir::cleanPath(folderInfo.absoluteFilePath());

    QStringList paths;
    // Hidden files are included but links are not. A listed link would be refused by
    // checkStoredPaths once the playbook had been saved and loaded again.
    QDirIterator walk(root, QDir::Files | QDir::Hidden | QDir::NoSymLinks,
                      QDirIterator::Subdirectories);
    while (walk.hasNext())
        paths.append(walk.next());
    // The iterator promises no order. Sorting makes the file list and the order of occurrences the
    // same on each scan of an unchanged folder.
    std::sort(paths.begin(), paths.end());

    const QDir rootDir(root);
    QJsonArray files;
    QMap<QString, QJsonObject> bindings;
    for (const QString& path : paths) {
        const QString relative = QDir::fromNativeSeparators(rootDir.relativeFilePath(path));
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return fail(error, QStringLiteral("Cannot scan %1: %2").arg(path, file.errorString()));
        // Stays false for files above the size limit, for binary files and for text without ${.
        // They are still listed, but no placeholders are gathered from them.
        bool isTemplate = false;
        // Large files (executables, data) are listed without being read.
        if (file.size() <= kPlaybookScanLimit) {
            const QByteArray bytes = file.readAll();
            if (file.error() != QFileDevice::NoError)
                return fail(error, QStringLiteral("Cannot scan %1: %2").arg(path, file.errorString()));
            // Left out of the list as well as the placeholder search, or a saved playbook would
            // appear among its own files after a rescan.
            if (isConfigurationFile(bytes))
                continue;
            // The plain byte search comes first and spares most files the round trip. Decoding a
            // file that fails isUtf8Text would alter its bytes.
            if (bytes.contains("${") && isUtf8Text(bytes)) {
                if (!scanPlaceholders(QString::fromUtf8(bytes), relative, bindings, error))
                    return false;
                isTemplate = true;
            }
        }
        files.append(QJsonObject{{QStringLiteral("source"), relative},
                                 {QStringLiteral("target"), relative},
                                 {QStringLiteral("template"), isTemplate}});
    }
    // This also happens when the folder holds nothing but configuration files or links.
    if (files.isEmpty())
        return fail(error, QStringLiteral("No files found in library: %1").arg(folder));

    QJsonArray bindingArray;
    // The map iterates by name, so bindings come out in alphabetical order and not in order of
    // appearance.
    for (const QJsonObject& binding : std::as_const(bindings))
        bindingArray.append(binding);
    // A path with a trailing slash has an empty fileName; the cleaned root then supplies the name,
    // so /lib/abc/ gives abc. entry stays empty, because a scan cannot tell which script to start,
    // and validateJob refuses the Job until one is set.
    if (playbook)
        *playbook = QJsonObject{{QStringLiteral("name"), folderInfo.fileName().isEmpty() ? QFileInfo(root).fileName()
                                                                                         : folderInfo.fileName()},
                                {QStringLiteral("entry"), QString()},
                                {QStringLiteral("recoveryEntry"), QString()},
                                {QStringLiteral("parameters"), QJsonObject()},
                                {QStringLiteral("files"), files},
                                {QStringLiteral("bindings"), bindingArray},
                                {QStringLiteral("output"), QJsonObject()}};
    return true;
}

int applySmartBindings(QJsonObject& playbook)
{
    QJsonArray bindings = playbook.value(QLatin1String("bindings")).toArray();
    int changed = 0;
    for (qsizetype i = 0; i < bindings.size(); ++i) {
        QJsonObject binding = bindings.at(i).toObject();
        const QString mode = binding.value(QLatin1String("mode")).toString();
        // Only bindings still as the scan left them are touched, so a mapping or a default that is
        // already there wins. A second call changes nothing, since the first one has filled in the
        // sources.
        if (!(mode.isEmpty() || mode == QLatin1String("text"))
            || !binding.value(QLatin1String("source")).toString().isEmpty()
            || !binding.value(QLatin1String("value")).toString().isEmpty() || binding.contains(QLatin1String("default")))
            continue;
        const QString name = binding.value(QLatin1String("name")).toString();
        for (const auto* table : {&columnRules(), &projectValueRules()}) {
            for (const SmartRule& rule : *table) {
                if (!rule.name.match(name).hasMatch())
                    continue;
                binding.insert(QStringLiteral("mode"), rule.mode);
                binding.insert(QStringLiteral("source"), rule.source);
                bindings.replace(i, binding);
                ++changed;
                // Leaves only the inner loop, so the second table is still tried. The two tables
                // share no names; a name in both would end up with the rule of the second and be
                // counted twice.
                break;
            }
        }
    }
    if (changed > 0)
        playbook.insert(QStringLiteral("bindings"), bindings);
    return changed;
}

bool loadPlaybook(const QString& folder, QJsonObject* playbook, QString* error)
{
    if (!QFileInfo(folder).isDir())
        return fail(error, QStringLiteral("Library folder does not exist: %1").arg(folder));
    const QString configuration = QDir(folder).filePath(QLatin1String(kPlaybookFileName));
    QJsonObject loaded;
    // A stored configuration wins and the folder is not scanned, so files added since then show up
    // only after rescanPlaybook.
    if (QFileInfo::exists(configuration)) {
        if (!readJsonObjectFile(configuration, &loaded, error) || !checkStoredPaths(folder, loaded, error))
            return false;
    } else {
        if (!scanLibraryFolder(folder, &loaded, error))
            return false;
        // Only a fresh scan is preset; a loaded configuration keeps its mappings as they were
        // saved.
        applySmartBindings(loaded);
    }
    // Set anew on each load, so a playbook folder that was moved or copied does not keep the path
    // stored in its configuration.
    loaded.insert(QStringLiteral("playbookFolder"), absoluteForwardPath(folder));
    if (playbook)
        *playbook = loaded;
    return true;
}

bool rescanPlaybook(const QString& folder, QJsonObject& playbook, QString* error)
{
    QJsonObject scanned;
    if (!scanLibraryFolder(folder, &scanned, error))
        return false;
    // The members that describe a mapping. The default and the occurrences are missing from the
    // list on purpose of this merge: they come from the fresh scan and follow the files as they
    // are now.
    static const char* const kept[] = {"mode", "source", "value", "first", "last", "columnFormat", "scale"};
    const QJsonArray current = playbook.value(QLatin1String("bindings")).toArray();
    QJsonArray bindings = scanned.value(QLatin1String("bindings")).toArray();
    // The scanned bindings lead. A placeholder that vanished from the files drops out together
    // with its mapping, and a new one stays in its plain text state.
    for (qsizetype i = 0; i < bindings.size(); ++i) {
        QJsonObject binding = bindings.at(i).toObject();
        const QString name = binding.value(QLatin1String("name")).toString();
        for (const QJsonValue& value : current) {
            const QJsonObject old = value.toObject();
            if (old.value(QLatin1String("name")).toString() != name)
                continue;
            for (const char* key : kept) {
                if (old.contains(QLatin1String(key)))
                    binding.insert(QLatin1String(key), old.value(QLatin1String(key)));
            }
        }
        bindings.replace(i, binding);
    }
    // Nothing was changed before this point, so a failed scan leaves the playbook as it was.
    // Members other than these three, such as entry, parameters and output, are kept.
    playbook.insert(QStringLiteral("bindings"), bindings);
    playbook.insert(QStringLiteral("files"), scanned.value(QLatin1String("files")));
    playbook.insert(QStringLiteral("playbookFolder"), absoluteForwardPath(folder));
    return true;
}

bool savePlaybook(const QString& folder, QJsonObject& playbook, QString* error)
{
    // These members are taken out of the caller's own object too, as it comes by reference, and
    // they stay out even if the write below fails.
    for (const char* key : {"scope", "runLabel", "resultName", "resultMode"})
        playbook.remove(QLatin1String(key));
    playbook.insert(QStringLiteral("playbookFolder"), absoluteForwardPath(folder));
    return writePlaybookFile(QDir(folder).filePath(QLatin1String(kPlaybookFileName)), playbook, error);
}

bool resolvePlaybookFile(const QString& folder, const QString& relativePath, QString* absolutePath, QString* error)
{
    QString resolved;
    // The text rule runs first, so the disk is consulted only for a path that does not climb. An
    // unresolved path counts as leaving the folder. A file that does not exist passes, since
    // resolveInsideFolder skips missing levels.
    if (!isPlaybookRelative(relativePath) || resolveInsideFolder(folder, relativePath, &resolved) != kInside)
        return fail(error, QStringLiteral("Playbook file path leaves the Playbook folder: %1").arg(relativePath));
    // Set only on success, unlike the output of resolveInsideFolder, which is why the path goes
    // through a local variable first.
    if (absolutePath)
        *absolutePath = resolved;
    return true;
}

}  // namespace processing::external
