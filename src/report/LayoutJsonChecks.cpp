/*
 * Walks a JSON value and its schema side by side, recursing through object members and array
 * items, and checks the panel alignment that a layout with a horizontal scale depends on. The
 * schema walk uses nothing but its arguments, so it serves equally for a whole document, for one
 * option value and for a trial run with no error pointer. The panel rules work on a parsed layout,
 * whose geometry is already in whole pixels. Both stop at the first violation, so at most one
 * message is written.
 */
#include "report/LayoutJsonChecks.h"

#include "report/ReportErrors.h"
#include "report/SectionMapLayout.h"

#include <QJsonArray>
#include <QObject>
#include <QRegularExpression>

#include <cmath>

namespace ui {

namespace {

using detail::reportFailure;

bool invalidAt(QString* error, const QString& path)
{
    return reportFailure(error, QObject::tr("Invalid value at %1.").arg(path));
}

// A count keyword read as an integer; 0 when it is not integral.
qint64 countKeyword(const QJsonValue& value)
{
    const double number = value.toDouble();
    // The integral test comes before the cast, so a fraction is never truncated into a plausible
    // count: 2.5 gives 0, not 2.
    if (!value.isDouble() || !std::isfinite(number) || std::floor(number) != number)
        return 0;
    return static_cast<qint64>(number);
}

const QString kKeywordType = QStringLiteral("type");
const QString kKeywordConst = QStringLiteral("const");
const QString kKeywordEnum = QStringLiteral("enum");
const QString kKeywordPattern = QStringLiteral("pattern");
const QString kKeywordMinimum = QStringLiteral("minimum");
const QString kKeywordMaximum = QStringLiteral("maximum");
const QString kKeywordExclusiveMinimum = QStringLiteral("exclusiveMinimum");
const QString kKeywordProperties = QStringLiteral("properties");
const QString kKeywordRequired = QStringLiteral("required");
const QString kKeywordAdditionalProperties = QStringLiteral("additionalProperties");
const QString kKeywordItems = QStringLiteral("items");
const QString kKeywordMinItems = QStringLiteral("minItems");
const QString kKeywordMaxItems = QStringLiteral("maxItems");

}  // namespace

bool validateJsonAgainstSchema(const QJsonValue& value, const QJsonObject& schema, QString* error,
                               const QString& path)
{
    const QJsonValue typeValue = schema.value(kKeywordType);
    // A type that is not a string, such as an array of type names, leaves this empty. The
    // type-specific checks are then skipped, while const, enum, pattern and properties still
    // apply.
    const QString type = typeValue.isString() ? typeValue.toString() : QString();

    // Whole JSON values are compared, type included, so the string "1" does not satisfy a const of
    // 1.
    if (const auto it = schema.constFind(kKeywordConst); it != schema.constEnd() && value != *it)
        return invalidAt(error, path);
    if (const auto it = schema.constFind(kKeywordEnum); it != schema.constEnd() && !it->toArray().contains(value))
        return invalidAt(error, path);
    if (type == QLatin1String("boolean") && !value.isBool())
        return invalidAt(error, path);
    if (type == QLatin1String("string") && !value.isString())
        return invalidAt(error, path);

    // The pattern depends on the value being a string, not on the schema's type, so it also
    // applies where no type is given.
    if (value.isString()) {
        if (const auto it = schema.constFind(kKeywordPattern); it != schema.constEnd()) {
            const QRegularExpression pattern(it->toString());
            // A match anywhere in the text is enough, so a pattern meant for the whole string has
            // to carry its own anchors. A pattern that does not compile fails the value instead of
            // being skipped.
            if (!pattern.isValid() || !pattern.match(value.toString()).hasMatch())
                return invalidAt(error, path);
        }
    }

    const bool isInteger = type == QLatin1String("integer");
    if (isInteger || type == QLatin1String("number")) {
        const double number = value.toDouble();
        if (!value.isDouble() || !std::isfinite(number))
            return invalidAt(error, path);
        // Integers are recognised by value: 3.0 passes, 2.5 fails.
        if (isInteger && std::floor(number) != number)
            return invalidAt(error, path);
        if (const auto it = schema.constFind(kKeywordMinimum); it != schema.constEnd() && number < it->toDouble())
            return invalidAt(error, path);
        if (const auto it = schema.constFind(kKeywordMaximum); it != schema.constEnd() && number > it->toDouble())
            return invalidAt(error, path);
        // The bound itself is refused here: with a limit of 0, the value 0 fails, though a plain
        // minimum of 0 would accept it.
        if (const auto it = schema.constFind(kKeywordExclusiveMinimum);
            it != schema.constEnd() && number <= it->toDouble())
            return invalidAt(error, path);
    }

    const auto properties = schema.constFind(kKeywordProperties);
    // Having properties is enough to demand an object, even when the schema names no type.
    if (type == QLatin1String("object") || properties != schema.constEnd()) {
        if (!value.isObject())
            return invalidAt(error, path);
        const QJsonObject object = value.toObject();
        // Missing members are looked for before any member is checked, so a missing name is
        // reported ahead of an invalid value in the same object.
        for (const QJsonValue key : schema.value(kKeywordRequired).toArray()) {
            const QString name = key.toString();
            if (!object.contains(name))
                return reportFailure(error, QObject::tr("Missing %1.%2.").arg(path, name));
        }
        const QJsonObject propertySchemas =
            properties != schema.constEnd() ? properties->toObject() : QJsonObject();
        const QJsonValue additional = schema.value(kKeywordAdditionalProperties);
        // Only a literal false closes the object. When the keyword is absent, true or a schema,
        // extra members are accepted unchecked.
        const bool closed = additional.isBool() && !additional.toBool();
        for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
            const auto sub = propertySchemas.constFind(it.key());
            if (sub != propertySchemas.constEnd()) {
                // The path grows by one step per level, so a bad dpi inside page is reported as
                // layout.page.dpi.
                if (!validateJsonAgainstSchema(it.value(), sub->toObject(), error,
                                               path + QLatin1Char('.') + it.key()))
                    return false;
            } else if (closed) {
                return reportFailure(error, QObject::tr("Unknown attribute %1.%2.").arg(path, it.key()));
            }
        }
    }

    if (type == QLatin1String("array")) {
        if (!value.isArray())
            return invalidAt(error, path);
        const QJsonArray array = value.toArray();
        if (const auto it = schema.constFind(kKeywordMinItems); it != schema.constEnd() && array.size() < countKeyword(*it))
            return invalidAt(error, path);
        if (const auto it = schema.constFind(kKeywordMaxItems); it != schema.constEnd() && array.size() > countKeyword(*it))
            return invalidAt(error, path);
        if (const auto it = schema.constFind(kKeywordItems); it != schema.constEnd()) {
            const QJsonObject itemSchema = it->toObject();
            for (qsizetype i = 0; i < array.size(); ++i) {
                // Indexes in the path count from 0: the third entry of items reads
                // layout.items[2].
                if (!validateJsonAgainstSchema(array.at(i), itemSchema, error,
                                               path + QStringLiteral("[%1]").arg(i)))
                    return false;
            }
        }
    }
    return true;
}

bool validateScaledLayout(const SectionMapLayout& layout, QString* error)
{
    if (layout.horizontalScale == 0.0)
        return true;
    const SectionMapLayoutItem* reference = nullptr;
    for (const SectionMapLayoutItem& item : layout.items) {
        if (!isPlotPanelType(item.type))
            continue;
        // applyHorizontalScale widens only items with stretch set, so a plot panel without it
        // would keep its old width while the others follow the line.
        if (!item.stretch)
            return reportFailure(error, QObject::tr("Scaled plots must enable Grow with line length."));
        // The first plot panel in list order sets the geometry that the later ones must repeat.
        // The pointer stays valid because the layout is const here.
        if (!reference) {
            reference = &item;
            continue;
        }
        // The comparison is exact but made on rounded pixels: at 254 dpi, 20.01 mm and 20.04 mm
        // both become 200 and count as equal.
        if (item.rect.x() != reference->rect.x() || item.rect.width() != reference->rect.width())
            return reportFailure(error,
                            QObject::tr("Scaled profile, section, auxiliary and LCM panels must share X "
                                        "and Width. Align their geometry in Designer before exporting."));
    }
    if (!reference)
        return reportFailure(error, QObject::tr("Scaled layouts need a profile, section or auxiliary panel."));
    return true;
}

}  // namespace ui
