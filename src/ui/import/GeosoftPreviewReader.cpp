/*
 * Supplies a preview reader whose calls consist of the Geosoft runtime check, and matches
 * suggested channel names to the preview's field names. The reader ignores the path and leaves the
 * preview result untouched; the check's message reaches the caller through error.
 */
#include "ui/import/GeosoftPreviewReader.h"

#include "datareaders/GeosoftRuntime.h"

namespace ui {

namespace {

class RuntimeGeosoftReader final : public GeosoftPreviewReader {
public:
    bool inspect(const QString&, QString* error) override { return datareaders::prepareGeosoftRuntime(error); }
    bool preview(const QString&, const GeosoftPreviewOptions&, GeosoftDatabasePreview*, QString* error) override
    {
        return datareaders::prepareGeosoftRuntime(error);
    }
    QList<qirdata::LineEndpointHint> scanLineEndpoints(const QString&, const QStringList&, const QString&,
                                                       const QString&, QString* error) override
    {
        // The returned list is empty whatever the check says, so the reason is found only in
        // error.
        datareaders::prepareGeosoftRuntime(error);
        return {};
    }
};

QString fieldNamed(const QStringList& fields, const QString& name)
{
    const QString wanted = name.trimmed();
    // A blank name must stop here, or it would match a blank field. Otherwise the first match
    // wins: "x" finds "X".
    if (wanted.isEmpty())
        return QString();
    for (const QString& field : fields) {
        if (field.trimmed().compare(wanted, Qt::CaseInsensitive) == 0)
            return field;
    }
    return QString();
}

}  // namespace

std::unique_ptr<GeosoftPreviewReader> makeGeosoftPreviewReader()
{
    return std::make_unique<RuntimeGeosoftReader>();
}

GeosoftSuggestedFields suggestGeosoftFields(const QStringList& fields, const QString& eastingChannel,
                                            const QString& northingChannel, const QString& elevationChannel)
{
    return {fieldNamed(fields, qirdata::defaultLineColumnName()), fieldNamed(fields, eastingChannel),
            fieldNamed(fields, northingChannel), fieldNamed(fields, elevationChannel)};
}

}  // namespace ui
