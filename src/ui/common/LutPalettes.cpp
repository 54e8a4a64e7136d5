/*
 * Turns palette text files into colour tables, and converts palette paths between the form kept in
 * settings and one that can be opened. loadLut chains the steps: resolveLutPath finds the file,
 * readLutFile collects raw number triples, and toColours scales them to bytes once the whole file
 * has been read. Folders come afresh from settings::AppSettings on each call, so results follow
 * the current settings and the files on disk. toStoredLutPath tests base folders that
 * resolveLutPath also searches, which lets a stored relative path be found again.
 */
#include "ui/common/LutPalettes.h"
#include "core/Paths.h"

#include "ui/common/LutColourMath.h"

#include "settings/AppSettings.h"
#include "settings/SettingsFunctions.h"
#include "settings/SettingsIO.h"
#include "settings/SettingsKeys.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>
#include <QtDebug>

#include <algorithm>
#include <charconv>
#include <vector>

namespace {

const QString kResourceLutFolder = QStringLiteral(":/app/lut");

bool isResourcePath(const QString& path)
{
    return path.startsWith(QLatin1String(":/"));
}

// Empty until a QCoreApplication exists, because applicationDirPath needs one; callers skip an
// empty base.
QString applicationFolder()
{
    return QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QString();
}

// The start-up project as a folder: a project path naming a file stands for its folder.
QString startupProjectFolder()
{
    const QString path = settings::AppSettings::instance().startupProjectPath().trimmed();
    if (path.isEmpty())
        return {};
    const QFileInfo info(path);
    // A path that does not exist is no file either, so it is returned unchanged and treated as a
    // folder.
    return info.isFile() ? info.absolutePath() : path;
}

QString projectFolder()
{
    return settings::AppSettings::instance().projectFolder();
}

// Succeeds only when the whole token is one number, so "12abc" fails. from_chars ignores the
// locale: the decimal separator is a point on every system.
bool parseNumber(QStringView token, double& value)
{
    char buffer[64];
    // Refusing 64 characters or more keeps the copy below inside the buffer. from_chars is given
    // an end pointer, so no terminator is needed.
    if (token.size() >= static_cast<qsizetype>(sizeof buffer))
        return false;
    qsizetype n = 0;
    for (QChar c : token) {
        if (c.unicode() > 127)
            return false;
        buffer[n++] = static_cast<char>(c.unicode());
    }
    const char* first = buffer;
    // from_chars accepts a leading minus but no plus, so the plus is stepped over. A lone "+" then
    // leaves an empty range and fails.
    if (n > 0 && buffer[0] == '+')
        ++first;
    const auto [end, ec] = std::from_chars(first, buffer + n, value);
    return ec == std::errc() && end == buffer + n && first != buffer + n;
}

// The numbers of one palette row: parts split on commas and white space; parts that are not
// numbers (keywords, "=", quoted names, braces) are dropped.
void rowNumbers(QStringView line, std::vector<double>& out)
{
    out.clear();
    qsizetype start = -1;
    // Ends the current token, if there is one; start is -1 between tokens, so repeated separators
    // add nothing. "7 = 255, 128, 0" yields 7, 255, 128, 0.
    auto flush = [&](qsizetype end) {
        double value = 0.0;
        if (start >= 0 && parseNumber(line.mid(start, end - start), value))
            out.push_back(value);
        start = -1;
    };
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar c = line.at(i);
        if (c == QLatin1Char(',') || c.isSpace())
            flush(i);
        else if (start < 0)
            start = i;
    }
    // The last token has no separator after it and would be lost without this call.
    flush(line.size());
}

struct RawColour {
    double r, g, b;
};

LutColourTable toColours(const std::vector<RawColour>& raw, bool scale255, double factor)
{
    LutColourTable table;
    table.reserve(static_cast<qsizetype>(raw.size()));
    for (const RawColour& c : raw) {
        table.append(qRgb(lutComponentToByte(c.r * factor, scale255), lutComponentToByte(c.g * factor, scale255),
                          lutComponentToByte(c.b * factor, scale255)));
    }
    return table;
}

// One component above the limit is enough, since the scale is chosen for a whole file and not per
// colour.
bool exceeds(const std::vector<RawColour>& raw, double limit)
{
    return std::any_of(raw.begin(), raw.end(),
                       [limit](const RawColour& c) { return c.r > limit || c.g > limit || c.b > limit; });
}

// The first existing path among name inside each base; absolute (resource paths stay ":/...").
QString findInside(const QStringList& bases, const QString& name)
{
    for (const QString& base : bases) {
        if (base.isEmpty())
            continue;
        const QString candidate = QDir(base).filePath(name);
        if (QFileInfo::exists(candidate))
            return QDir::cleanPath(QFileInfo(candidate).absoluteFilePath());
    }
    return {};
}

}  // namespace

LutColourTable readLutFile(const QString& path)
{
    if (path.isEmpty())
        return {};
    const QFileInfo info(path);
    if (!info.exists()) {
        qWarning().noquote() << "Colour LUT file not found:" << path;
        return {};
    }
    QFile file(path);
    // Only regular files: a pipe or device would block or never end.
    QString reason;
    if (!core::checkRegularFile(path, &reason, QStringLiteral("Not a regular file"))
        || !file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        if (reason.isEmpty())
            reason = file.errorString();
        qWarning().noquote() << QStringLiteral("Failed to open LUT file %1: %2").arg(path, reason);
        return {};
    }

    // The file name alone decides this. ".lut" rows are groups of four with the index first; in
    // other files the layout is worked out row by row from the count of numbers.
    const bool lutFile = path.endsWith(QLatin1String(".lut"), Qt::CaseInsensitive);
    std::vector<RawColour> raw;
    std::vector<double> numbers;
    QTextStream in(&file);
    in.setEncoding(QStringConverter::Utf8);
    QString line;
    while (in.readLineInto(&line)) {
        const QStringView text = QStringView(line).trimmed();
        if (text.isEmpty() || text.startsWith(QLatin1Char('#')) || text.startsWith(QLatin1String("//")))
            continue;
        rowNumbers(text, numbers);
        const size_t n = numbers.size();
        // Fewer than three numbers cannot make a colour, which also passes over headings and
        // counts.
        if (n < 3)
            continue;
        if (lutFile) {
            // Groups of index, red, green, blue; a trailing partial group is dropped.
            for (size_t g = 0; g + 4 <= n; g += 4)
                raw.push_back({numbers[g + 1], numbers[g + 2], numbers[g + 3]});
        } else if (n % 4 == 0 && n > 4) {
            // Eight numbers are two indexed colours. Twelve divide by four and by three; this test
            // comes first, so they are three indexed colours, not four bare ones.
            for (size_t g = 0; g < n; g += 4)
                raw.push_back({numbers[g + 1], numbers[g + 2], numbers[g + 3]});
        } else if (n % 3 == 0 && n > 3) {
            for (size_t g = 0; g < n; g += 3)
                raw.push_back({numbers[g], numbers[g + 1], numbers[g + 2]});
        } else {
            // Any other count gives one colour from its last three numbers, so leading indexes or
            // positions are ignored: "12, 255, 0, 0" gives 255, 0, 0.
            raw.push_back({numbers[n - 3], numbers[n - 2], numbers[n - 1]});
        }
    }

    if (lutFile) {
        // A component above 255 marks the table as 16-bit, and the factor 1/256 brings it to the
        // byte scale: 65280 becomes 255 and 32768 becomes 128. The margin in the limit keeps 255
        // itself from counting.
        const bool sixteenBit = exceeds(raw, 255.0001);
        return toColours(raw, true, sixteenBit ? 0.00390625 : 1.0);
    }
    // Values that all stay within 1 are fractions; one larger value puts the whole list on the
    // 0-255 scale. The row 1, 1, 1 is white in the first case and almost black in the second.
    return toColours(raw, exceeds(raw, 1.0001), 1.0);
}

LutColourTable loadLut(const QString& storedPath, bool invert)
{
    LutColourTable table = readLutFile(resolveLutPath(storedPath));
    // Falling back before the reversal means that the built-in table is inverted too.
    if (table.size() < 2)
        table = heatmap::buildDefaultColourTable();
    if (invert)
        std::reverse(table.begin(), table.end());
    return table;
}

QString resourceLutDirectory()
{
    if (QFileInfo(kResourceLutFolder).isDir())
        return kResourceLutFolder;
    const QString program = applicationFolder();
    if (!program.isEmpty()) {
        const QString beside = QDir(program).filePath(QStringLiteral("resources/lut"));
        if (QFileInfo(beside).isDir())
            return beside;
    }
    // Returned even when neither folder exists, so callers get a path in every case.
    return kResourceLutFolder;
}

QString lutDirectory()
{
    const QString setting = settings::AppSettings::instance().lutDirectory().trimmed();
    if (setting.isEmpty())
        return resourceLutDirectory();
    if (isResourcePath(setting))
        return setting;
    // An absolute setting is taken without checking that it exists; only a relative one is
    // searched for below.
    if (QDir::isAbsolutePath(setting))
        return QDir::cleanPath(QFileInfo(setting).absoluteFilePath());
    for (const QString& base : {startupProjectFolder(), projectFolder(), applicationFolder()}) {
        if (base.isEmpty())
            continue;
        const QFileInfo candidate(QDir(base).filePath(setting));
        if (candidate.isDir())
            return QDir::cleanPath(candidate.absoluteFilePath());
    }
    // Last try for a relative setting: the working directory.
    if (QFileInfo::exists(setting))
        return QDir::cleanPath(QFileInfo(setting).absoluteFilePath());
    return setting;
}

QString resolveLutPath(const QString& storedPath)
{
    const QString path = storedPath.trimmed();
    if (path.isEmpty())
        return {};
    if (isResourcePath(path) && QFileInfo::exists(path))
        return path;
    if (QDir::isAbsolutePath(path) && QFileInfo::exists(path))
        return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    const QString project = projectFolder();
    // A path with a separator is tried in the project folder before the palette folder, and only a
    // regular file counts here. A bare file name goes straight to the search below.
    if (!project.isEmpty() && (path.contains(QLatin1Char('/')) || path.contains(QLatin1Char('\\')))) {
        const QString inProject = settings::resolveProjectPath(project, path);
        if (QFileInfo(inProject).isFile())
            return inProject;
    }
    return findInside({lutDirectory(), startupProjectFolder(), project, applicationFolder(),
                       QDir::currentPath()},
                      path);
}

QString toStoredLutPath(const QString& path)
{
    QString cleaned = QDir::cleanPath(path);
    if (cleaned.isEmpty())
        return {};
    if (isResourcePath(cleaned))
        return cleaned;
    // Made absolute first, because relativeFilePath would take a relative name as lying inside
    // each base.
    if (QFileInfo::exists(cleaned))
        cleaned = QDir::cleanPath(QFileInfo(cleaned).absoluteFilePath());

    for (const QString& base : {lutDirectory(), startupProjectFolder(), projectFolder(), applicationFolder()}) {
        if (base.isEmpty() || isResourcePath(base))
            continue;
        const QFileInfo info(base);
        const QString folder = info.isDir() ? info.absoluteFilePath() : info.absolutePath();
        if (!QFileInfo(folder).isDir())
            continue;
        const QString relative = QDir(folder).relativeFilePath(cleaned);
        // A result that climbs out or stays absolute, as for another Windows drive, means this
        // base does not hold the file. From base /p, /p/a/b.lut gives a/b.lut and is accepted,
        // while /q/b.lut gives ../q/b.lut and the next base is tried.
        if (relative == QLatin1String("..") || relative.startsWith(QLatin1String("../"))
            || QDir::isAbsolutePath(relative))
            continue;
        return QDir::fromNativeSeparators(relative);
    }
    return QDir::toNativeSeparators(cleaned);
}

namespace {

QString favouritePathKey(const QString& id)
{
    return QString(settings::keys::FavouriteLuts) + QLatin1Char('/') + id + QLatin1String("/path");
}

}  // namespace

QStringList favouriteLutPaths(const settings::SettingsIO& settings)
{
    const QStringList ids =
        settings.value(settings::Scope::Application, settings::keys::FavouriteLuts, QStringList()).toStringList();
    QStringList paths;
    for (const QString& id : ids) {
        const QString path = settings.value(settings::Scope::Application, favouritePathKey(id)).toString().trimmed();
        if (!path.isEmpty())
            paths.append(path);
    }
    return paths;
}

void saveFavouriteLutPaths(settings::SettingsIO& settings, const QStringList& paths)
{
    QStringList ids;
    // Ids are positions from 0. An empty path still takes an id here and is skipped by
    // favouriteLutPaths.
    for (qsizetype i = 0; i < paths.size(); ++i) {
        ids.append(QString::number(i));
        settings.setValue(settings::Scope::Application, favouritePathKey(ids.back()), paths.at(i));
    }
    settings.setValue(settings::Scope::Application, settings::keys::FavouriteLuts, ids);
}
