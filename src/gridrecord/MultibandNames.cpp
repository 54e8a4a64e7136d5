/*
 * Turns grid labels into file-name parts and band descriptions, and splits a set of names into
 * what they share and what tells them apart. The cleaners put one text through regular expressions
 * that are built on first use and kept. The functions that take several names measure the shared
 * prefix first, and the shared suffix may use only the characters that leaves, so the two never
 * overlap. The disk is consulted in one place, to find a file name not yet taken.
 */
#include "gridrecord/MultibandNames.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>

namespace grid {

namespace {

const QRegularExpression& leadingTag()
{
    static const QRegularExpression re(QStringLiteral("^\\[[^\\]]*\\]\\s*"));
    return re;
}
const QRegularExpression& combinedPrefix()
{
    static const QRegularExpression re(QStringLiteral("^(Combined\\s+multiband\\s*:\\s*)"),
                                       QRegularExpression::CaseInsensitiveOption);
    return re;
}
const QRegularExpression& repeatedUnderscores()
{
    static const QRegularExpression re(QStringLiteral("_{2,}"));
    return re;
}
const QRegularExpression& outerUnderscores()
{
    static const QRegularExpression re(QStringLiteral("^_+|_+$"));
    return re;
}

bool isSeparator(QChar c)
{
    return c == QLatin1Char('_') || c == QLatin1Char('-') || c == QLatin1Char('.') || c == QLatin1Char(' ');
}

QString stripSeparators(QString text)
{
    qsizetype start = 0;
    while (start < text.size() && isSeparator(text.at(start)))
        ++start;
    qsizetype end = text.size();
    while (end > start && isSeparator(text.at(end - 1)))
        --end;
    return text.mid(start, end - start);
}

// The list must hold a name, since names.first() sets the limit. Identical names, or a single one,
// give their whole length.
qsizetype commonPrefixLength(const QStringList& names)
{
    qsizetype shortest = names.first().size();
    for (const QString& n : names)
        shortest = std::min(shortest, n.size());
    qsizetype p = 0;
    while (p < shortest) {
        const QChar c = names.first().at(p);
        if (!std::all_of(names.begin(), names.end(), [&](const QString& n) { return n.at(p) == c; }))
            break;
        ++p;
    }
    return p;
}

// Taking the prefix off first keeps prefix plus suffix within the shortest name: "aa" and "aaa"
// have prefix 2, so no room is left and the suffix is 0.
qsizetype commonSuffixLength(const QStringList& names, qsizetype prefix)
{
    qsizetype room = names.first().size() - prefix;
    for (const QString& n : names)
        room = std::min(room, n.size() - prefix);
    qsizetype s = 0;
    while (s < room) {
        const QString& first = names.first();
        const QChar c = first.at(first.size() - 1 - s);
        if (!std::all_of(names.begin(), names.end(), [&](const QString& n) { return n.at(n.size() - 1 - s) == c; }))
            break;
        ++s;
    }
    return s;
}

}  // namespace

QString cleanGridLabelForFileName(const QString& text)
{
    QString t = text.trimmed();
    if (t.isEmpty())
        return {};
    // The tag goes before the prefix, as both patterns match only at the start: "[Combined]
    // Combined multiband: Mag (1)" ends as "Mag_1". A label that is nothing but a tag ends empty.
    t.remove(leadingTag());
    t.remove(combinedPrefix());
    t = t.trimmed();
    static const QRegularExpression unsafe(QStringLiteral("[^A-Za-z0-9._-]+"));
    t.replace(unsafe, QStringLiteral("_"));
    t.replace(repeatedUnderscores(), QStringLiteral("_"));
    t.remove(outerUnderscores());
    return t;
}

QString sanitizeBandDescription(const QString& text)
{
    QString t = text.trimmed();
    if (t.isEmpty())
        return {};
    static const QRegularExpression unsafe(QStringLiteral("[^A-Za-z0-9]+"));
    t.replace(unsafe, QStringLiteral("_"));
    t.replace(repeatedUnderscores(), QStringLiteral("_"));
    t.remove(outerUnderscores());
    return t;
}

QString commonMultibandBaseName(const QStringList& names)
{
    if (names.isEmpty())
        return QStringLiteral("multiband");
    const qsizetype p = commonPrefixLength(names);
    const qsizetype s = commonSuffixLength(names, p);
    const QString& first = names.first();
    // "mag_tmi_grid" and "mag_rtp_grid" give "mag_" + "_grid"; the doubled underscore at the seam
    // is then reduced, leaving "mag_grid".
    QString candidate = first.left(p) + first.right(s);
    candidate.replace(repeatedUnderscores(), QStringLiteral("_"));
    candidate = stripSeparators(candidate);
    if (candidate.trimmed().isEmpty())
        candidate = first.trimmed();
    return candidate.isEmpty() ? QStringLiteral("multiband") : candidate;
}

QStringList distinctBandNames(const QStringList& names, bool prefixOnly)
{
    if (names.isEmpty())
        return {};
    const qsizetype p = commonPrefixLength(names);
    qsizetype cut = 0;
    if (!prefixOnly) {
        cut = commonSuffixLength(names, p);
        // The suffix shrinks until it starts with a separator and leaves each name a middle, so
        // words stay whole: "a_north" and "a_south" share "th", but cut falls to 0 rather than
        // leave "nor" and "sou".
        const auto fits = [&](qsizetype n) {
            return std::all_of(names.begin(), names.end(), [&](const QString& name) {
                const qsizetype at = name.size() - n;
                return p < at && isSeparator(name.at(at));
            });
        };
        while (cut > 0 && !fits(cut))
            --cut;
        // Last words can match while the separators before them differ: "g1_tmi" and "g2-tmi"
        // share "tmi", so cut is 4 and the entries become "1" and "2".
        if (cut == 0) {
            static const QRegularExpression token(QStringLiteral("([A-Za-z0-9]+)$"));
            QString shared;
            bool ok = true;
            for (const QString& name : names) {
                const QRegularExpressionMatch m = token.match(name);
                if (!m.hasMatch() || m.capturedStart(1) <= p || !isSeparator(name.at(m.capturedStart(1) - 1))
                    || (!shared.isNull() && m.captured(1) != shared)) {
                    ok = false;
                    break;
                }
                shared = m.captured(1);
            }
            if (ok)
                cut = shared.size() + 1;
        }
    }
    QStringList out;
    out.reserve(names.size());
    for (const QString& name : names) {
        // Identical names, or a single name, leave length 0 and so an empty entry, which keeps the
        // result in step with names.
        const qsizetype length = name.size() - cut - p;
        out << stripSeparators(length < 1 ? QString() : name.mid(p, length).trimmed());
    }
    return out;
}

QString uniqueNumberedFilePath(const QString& folder, const QString& name, const QString& extension)
{
    // The extension must bring its own dot. Nothing is created here, so repeated calls return the
    // same path until a file exists there.
    const QDir dir(folder);
    QString candidate = dir.filePath(name + extension);
    for (int n = 2; QFileInfo::exists(candidate); ++n)
        candidate = dir.filePath(QStringLiteral("%1_%2%3").arg(name).arg(n).arg(extension));
    return candidate;
}

}  // namespace grid
