#include "import/EpsgCode.h"

#include <QRegularExpression>
#include <QString>

#include <cpl_error.h>
#include <ogr_spatialref.h>

#include <charconv>
#include <memory>

namespace qirdata {
namespace {

std::optional<int> positiveCode(QStringView digits)
{
    const QByteArray ascii = digits.toLatin1();
    int value = 0;
    const auto [end, ec] = std::from_chars(ascii.constData(), ascii.constData() + ascii.size(), value);
    if (ec != std::errc() || end != ascii.constData() + ascii.size() || value <= 0) {
        return std::nullopt;
    }
    return value;
}

bool looksLikeWkt(const QString& text)
{
    static const QRegularExpression wkt(
        QStringLiteral("^(PROJCS|GEOGCS|GEOCCS|COMPD_CS|VERT_CS|LOCAL_CS|FITTED_CS|"
                       "PROJCRS|PROJECTEDCRS|GEOGCRS|GEOGRAPHICCRS|GEODCRS|GEODETICCRS|BASEGEODCRS|"
                       "COMPOUNDCRS|VERTCRS|VERTICALCRS|ENGCRS|ENGINEERINGCRS|BOUNDCRS|DERIVEDPROJCRS)\\s*\\["),
        QRegularExpression::CaseInsensitiveOption);
    return wkt.match(text).hasMatch();
}

bool looksLikeProj(const QString& text)
{
    return text.startsWith(QLatin1String("+proj="), Qt::CaseInsensitive);
}

std::optional<int> epsgFromAuthority(const OGRSpatialReference& srs)
{
    const char* name = srs.GetAuthorityName(nullptr);
    const char* code = srs.GetAuthorityCode(nullptr);
    if (name && code && QLatin1String(name).compare(QLatin1String("EPSG"), Qt::CaseInsensitive) == 0) {
        return positiveCode(QString::fromLatin1(code));
    }
    return std::nullopt;
}

// Only the in-memory importers: the user-input form would also read files and URLs.
std::optional<int> identifyWithOsr(const QString& text, bool isWkt)
{
    // Unreadable text is an ordinary "no code", not a message on the console.
    CPLPushErrorHandler(CPLQuietErrorHandler);
    struct PopHandler {
        ~PopHandler() { CPLPopErrorHandler(); }
    } popHandler;
    OGRSpatialReference srs;
    srs.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    const QByteArray utf8 = text.toUtf8();
    const OGRErr err = isWkt ? srs.importFromWkt(utf8.constData()) : srs.importFromProj4(utf8.constData());
    if (err != OGRERR_NONE) {
        return std::nullopt;
    }
    if (const auto code = epsgFromAuthority(srs)) {
        return code;
    }
    int count = 0;
    int* confidence = nullptr;
    OGRSpatialReferenceH* matches = srs.FindMatches(nullptr, &count, &confidence);
    // A perfect match names the code. Without one, a WKT names the one system whose definition it
    // equals under another name (70: an ER Mapper header's "MGA52" is EPSG:28352); a PROJ string
    // does not, as it cannot tell datums on one ellipsoid apart.
    std::optional<int> perfect;
    std::optional<int> equivalent;
    int perfectCount = 0;
    int equivalentCount = 0;
    for (int i = 0; i < count; ++i) {
        if (confidence[i] < 70) {
            continue;
        }
        const auto code = epsgFromAuthority(*OGRSpatialReference::FromHandle(matches[i]));
        if (!code) {
            continue;
        }
        ++equivalentCount;
        equivalent = code;
        if (confidence[i] >= 100) {
            ++perfectCount;
            perfect = code;
        }
    }
    OSRFreeSRSArray(matches);
    CPLFree(confidence);
    // Several matches of one rank mean OSR cannot tell them apart.
    if (perfectCount > 0) {
        return perfectCount == 1 ? perfect : std::nullopt;
    }
    return isWkt && equivalentCount == 1 ? equivalent : std::nullopt;
}

} // namespace

std::optional<int> parseEpsgCode(const QString& text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) {
        return std::nullopt;
    }
    if (looksLikeWkt(trimmed)) {
        return identifyWithOsr(trimmed, true);
    }
    if (looksLikeProj(trimmed)) {
        return identifyWithOsr(trimmed, false);
    }

    static const QRegularExpression named(QStringLiteral("\\bEPSG\\s*(?:[:=]\\s*|\\s+)(\\d{3,7})(?!\\d)"),
                                          QRegularExpression::CaseInsensitiveOption);
    if (const auto match = named.match(trimmed); match.hasMatch()) {
        return positiveCode(match.capturedView(1));
    }
    static const QRegularExpression bare(QStringLiteral("^\\d{3,7}$"));
    if (bare.match(trimmed).hasMatch()) {
        return positiveCode(trimmed);
    }
    // A catalogue title such as "GDA94 / MGA zone 50 (28350)"; "NAD83(2011)" is a datum name.
    static const QRegularExpression trailing(QStringLiteral("(?:^|\\s)\\((\\d{3,7})\\)$"));
    if (const auto match = trailing.match(trimmed); match.hasMatch()) {
        return positiveCode(match.capturedView(1));
    }
    return std::nullopt;
}

std::optional<int> resolveEpsgCode(const QString& text)
{
    const std::optional<int> code = parseEpsgCode(text);
    if (!code)
        return std::nullopt;
    CPLPushErrorHandler(CPLQuietErrorHandler);
    OGRSpatialReference srs;
    const bool known = srs.importFromEPSG(*code) == OGRERR_NONE;
    CPLPopErrorHandler();
    return known ? code : std::nullopt;
}

} // namespace qirdata
