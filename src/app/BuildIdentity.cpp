/*
 * Turns the constants of the generated build header into one shared identity and formats it as
 * text. versionLine drops details that are empty or "unknown", while fullLabel prints its values
 * as they are.
 */
#include "app/BuildIdentity.h"

#include "BuildInfo.h"

#include <QStringList>

namespace {
bool known(const QString& value)
{
    return !value.isEmpty() && value != QLatin1String("unknown");
}
}  // namespace

QString BuildIdentity::fullLabel() const
{
    return QStringLiteral("v%1.%2 (%3)").arg(version, buildNumber, tag);
}

QString BuildIdentity::versionLine(const QString& product) const
{
    QStringList details;
    const bool hasTag = known(tag);
    if (hasTag)
        details << QStringLiteral("tag %1").arg(tag);
    const bool hasCommit = known(commit);
    if (hasCommit)
        details << QStringLiteral("commit %1").arg(commit);
    // A description equal to the commit, ignoring case, would only repeat it and is left out.
    if (known(describe) && (!hasCommit || describe.compare(commit, Qt::CaseInsensitive) != 0))
        details << describe;
    // Always added, so the brackets are never empty.
    details << QStringLiteral("dirty=%1").arg(dirty ? QStringLiteral("true") : QStringLiteral("false"));
    if (known(buildTime))
        details << buildTime;
    return QStringLiteral("%1 %2 (%3)").arg(product, version, details.join(QStringLiteral(" | ")));
}

const BuildIdentity& buildIdentity()
{
    // Built once, on the first call. The values are matched by position, so their order must
    // follow the fields of BuildIdentity.
    static const BuildIdentity identity{
        QString::fromLatin1(buildinfo::kVersion),  QString::fromLatin1(buildinfo::kTag),
        QString::fromLatin1(buildinfo::kCommit),   QString::fromLatin1(buildinfo::kDescribe),
        buildinfo::kDirty,                         QString::fromLatin1(buildinfo::kBuildTime),
        QString::fromLatin1(buildinfo::kBuildNumber)};
    return identity;
}
