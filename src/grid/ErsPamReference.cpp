/*
 * Turns the datum and projection names of an ER Mapper header into an EPSG code and stores that
 * system as an SRS element in the header's .aux.xml. Two header fields give the code, GDAL expands
 * it to WKT and an axis mapping, and the side file's XML tree is loaded or created, edited and
 * written back whole. The side file is not touched until both the code and its WKT have been
 * found.
 */
#include "grid/ErsPamReference.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <cpl_conv.h>
#include <cpl_error.h>
#include <cpl_minixml.h>
#include <ogr_spatialref.h>

#include <memory>

namespace grid {

namespace {

// The first line of the form key = value wins, in any letter case and with or without quotes:
// Datum = "GDA94" gives GDA94. Empty when no line matches.
QByteArray headerValue(const QByteArray& text, const char* key)
{
    static const QString pattern = QStringLiteral("^\\s*%1\\s*=\\s*\"?([^\"\\r\\n]*)\"?\\s*$");
    const QRegularExpression expression(pattern.arg(QLatin1String(key)),
                                        QRegularExpression::MultilineOption | QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = expression.match(QString::fromLatin1(text));
    return match.hasMatch() ? match.captured(1).trimmed().toLatin1() : QByteArray();
}

// "EPSG:28355" gives 28355, while "EPSG:", "EPSG:0" and "EPSG:28355x" give none. The prefix counts
// in capitals only.
std::optional<int> explicitCode(const QByteArray& name)
{
    if (!name.startsWith("EPSG:"))
        return std::nullopt;
    bool ok = false;
    const int code = name.mid(5).toInt(&ok);
    return ok && code > 0 ? std::optional<int>(code) : std::nullopt;
}

// The zone of "MGA55", "SUTM55" or "NUTM05" (prefix given), 0 when the name is not of that form.
int zoneOf(const QByteArray& name, const char* prefix)
{
    if (!name.startsWith(prefix))
        return 0;
    bool ok = false;
    const int zone = name.mid(qsizetype(qstrlen(prefix))).toInt(&ok);
    // UTM zones run from 1 to 60, which leaves 0 free to mean failure and lets callers test the
    // result as a condition.
    return ok && zone >= 1 && zone <= 60 ? zone : 0;
}

struct XmlTree {
    CPLXMLNode* root = nullptr;
    ~XmlTree() { CPLDestroyXMLNode(root); }
};

}  // namespace

// An explicit code in the projection wins, as it names the whole projected system; then the table
// is tried, and a code in the datum comes last.
std::optional<int> ersHeaderEpsgCode(const QByteArray& headerText)
{
    const QByteArray datum = headerValue(headerText, "Datum");
    const QByteArray projection = headerValue(headerText, "Projection");
    if (const std::optional<int> code = explicitCode(projection))
        return code;
    // The datums and projections of the dictionary we write (GridWriters' ensureErMapperDictionary).
    struct Datum {
        const char* name;
        int geographic;
        int southUtmBase;  // code of zone 0 of the datum's south UTM systems, 0 when none
        int northUtmBase;
    };
    static const Datum datums[] = {{"GDA94", 4283, 28300, 0},
                                   {"WGS84", 4326, 32700, 32600},
                                   {"AGD66", 4202, 20200, 0},
                                   {"AGD84", 4203, 20300, 0}};
    for (const Datum& d : datums) {
        if (datum != d.name)
            continue;
        if (projection == "GEODETIC")
            return d.geographic;
        // GDA94 with SUTM55 gives 28300 + 55 = 28355. A base of 0 skips the branch, so a zone
        // number alone is never returned as a code.
        if (const int zone = zoneOf(projection, "SUTM"); zone && d.southUtmBase)
            return d.southUtmBase + zone;
        if (const int zone = zoneOf(projection, "NUTM"); zone && d.northUtmBase)
            return d.northUtmBase + zone;
        // MGA zones belong to GDA94 alone, picked out here by its base; AGD66 with MGA55 falls
        // through and gives none.
        if (const int zone = zoneOf(projection, "MGA"); zone && d.southUtmBase == 28300)
            return 28300 + zone;
    }
    return explicitCode(datum);
}

QString writeErsPamReference(const QString& headerPath, bool* created)
{
    *created = false;
    QFile header(headerPath);
    if (!header.open(QIODevice::ReadOnly))
        return QStringLiteral("Cannot read %1: %2").arg(QDir::toNativeSeparators(headerPath), header.errorString());
    const std::optional<int> code = ersHeaderEpsgCode(header.read(64 * 1024));
    if (!code)
        return {};
    CPLPushErrorHandler(CPLQuietErrorHandler);
    // Pops the quiet handler on every return below, so that GDAL's handler stack stays balanced.
    struct PopHandler {
        ~PopHandler() { CPLPopErrorHandler(); }
    } popHandler;
    OGRSpatialReference srs;
    if (srs.importFromEPSG(*code) != OGRERR_NONE)
        return {};
    // Must come before the mapping is read. Data is stored x first, so a latitude-first system
    // such as EPSG:4283 gets the mapping "2,1" and a projected one such as 28355 gets "1,2".
    srs.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    char* wkt = nullptr;
    if (srs.exportToWkt(&wkt) != OGRERR_NONE || !wkt) {
        CPLFree(wkt);
        return {};
    }
    const QByteArray wktText(wkt);
    CPLFree(wkt);
    QByteArray mapping;
    for (const int axis : srs.GetDataAxisToSRSAxisMapping())
        mapping += (mapping.isEmpty() ? "" : ",") + QByteArray::number(axis);

    const QString auxPath = headerPath + QStringLiteral(".aux.xml");
    const QByteArray auxName = QFile::encodeName(auxPath);
    XmlTree tree;
    *created = !QFileInfo::exists(auxPath);
    if (!*created) {
        // A side file that does not parse is reported and left as it is; starting a new tree would
        // lose its other entries.
        tree.root = CPLParseXMLFile(auxName.constData());
        if (!tree.root)
            return QStringLiteral("Cannot read %1.").arg(QDir::toNativeSeparators(auxPath));
    } else {
        tree.root = CPLCreateXMLNode(nullptr, CXT_Element, "PAMDataset");
    }
    // The leading "=" makes GDAL search the root's siblings too, which matters when an XML
    // declaration comes before PAMDataset.
    CPLXMLNode* pam = CPLSearchXMLNode(tree.root, "=PAMDataset");
    if (!pam)
        return QStringLiteral("Cannot read %1.").arg(QDir::toNativeSeparators(auxPath));
    // One reference, first, as GDAL writes it; band names and other entries stay as they are.
    while (CPLXMLNode* old = CPLGetXMLNode(pam, "SRS")) {
        // Unlink first, then free: destroying a node that is still linked would leave its parent
        // pointing at freed memory.
        CPLRemoveXMLChild(pam, old);
        CPLDestroyXMLNode(old);
    }
    CPLXMLNode* node = CPLCreateXMLNode(nullptr, CXT_Element, "SRS");
    CPLAddXMLAttributeAndValue(node, "dataAxisToSRSAxisMapping", mapping.constData());
    CPLCreateXMLNode(node, CXT_Text, wktText.constData());
    // Linked in by hand at the head of the child list, because CPLAddXMLChild appends. From here
    // the tree owns the node.
    node->psNext = pam->psChild;
    pam->psChild = node;
    if (!CPLSerializeXMLTreeToFile(tree.root, auxName.constData()))
        return QStringLiteral("Cannot write %1.").arg(QDir::toNativeSeparators(auxPath));
    return {};
}

}  // namespace grid
