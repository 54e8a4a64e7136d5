/*
 * Builds JSON layouts in memory as small variations on one valid starting point. item() and
 * layout() make the pieces; the with/without helpers take an object by value, change one member
 * and return it, so calls nest and a shared fixture stays unaltered. Nested members such as
 * options and page are copied out, edited and put back. Nothing here checks the result, so a test
 * can build a broken layout as easily as a good one.
 */
#pragma once

#include "report/DefaultLayouts.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <initializer_list>

// Small layouts for the layout tests, built from the schema's own defaults.
namespace layouttest {

// Any JSON value, scalars included.
inline QJsonValue json(const char* text)
{
    // The brackets turn a scalar into an array element, because a QJsonDocument holds an array or
    // an object. Text that does not parse gives an empty array, and at(0) then returns an
    // undefined value.
    return QJsonDocument::fromJson(QByteArray("[") + text + "]").array().at(0);
}

// Overwrites an existing key. An undefined value removes the key instead, as QJsonObject::insert
// does.
inline QJsonObject with(QJsonObject object, const QString& key, const QJsonValue& value)
{
    object.insert(key, value);
    return object;
}

inline QJsonObject without(QJsonObject object, const QString& key)
{
    object.remove(key);
    return object;
}

inline QJsonObject withOption(QJsonObject item, const QString& key, const QJsonValue& value)
{
    // toObject() returns a copy, so the edited options must be inserted again below. An item
    // without options starts from an empty object.
    QJsonObject options = item.value(QLatin1String("options")).toObject();
    options.insert(key, value);
    item.insert(QLatin1String("options"), options);
    return item;
}

inline QJsonObject withoutOption(QJsonObject item, const QString& key)
{
    QJsonObject options = item.value(QLatin1String("options")).toObject();
    options.remove(key);
    item.insert(QLatin1String("options"), options);
    return item;
}

// An item with the type's default options (text items get a text), geometry in mm.
inline QJsonObject item(const QString& type, const QString& id, double x, double y, double width, double height,
                        int z = 1)
{
    QJsonObject result = ui::makeLayoutItem(type, id, x, y, width, height, z, false);
    if (type == QLatin1String("text"))
        result.insert(QLatin1String("text"), QStringLiteral("Title"));
    return result;
}

// The defaults come to 1754 by 1240 pixels. Items keep the order of the list, which matters when
// their z is equal.
inline QJsonObject layout(std::initializer_list<QJsonObject> items, double width = 297, double height = 210,
                          int dpi = 150)
{
    QJsonArray array;
    for (const QJsonObject& entry : items)
        array.append(entry);
    return QJsonObject{
        {QLatin1String("contract"), QStringLiteral("tessaron-layout")},
        {QLatin1String("version"), 4},
        {QLatin1String("page"),
         QJsonObject{{QLatin1String("width"), width},
                     {QLatin1String("height"), height},
                     {QLatin1String("dpi"), dpi},
                     {QLatin1String("horizontalScale"), 0}}},
        {QLatin1String("settings"), QJsonObject{{QLatin1String("gridSize"), 5}}},
        {QLatin1String("reportData"), QJsonObject{{QLatin1String("dateFormat"), QStringLiteral("yyyy-MM-dd")}}},
        {QLatin1String("items"), array},
    };
}

inline QJsonObject withPage(QJsonObject layoutObject, const QString& key, const QJsonValue& value)
{
    layoutObject.insert(QLatin1String("page"), with(layoutObject.value(QLatin1String("page")).toObject(), key, value));
    return layoutObject;
}

inline QJsonObject withItems(QJsonObject layoutObject, const QJsonArray& items)
{
    layoutObject.insert(QLatin1String("items"), items);
    return layoutObject;
}

inline QJsonObject auxChannel(const QString& field, bool rightAxis = false)
{
    return QJsonObject{{QLatin1String("field"), field},
                       {QLatin1String("rightAxis"), rightAxis},
                       {QLatin1String("colour"), QStringLiteral("#112233")},
                       {QLatin1String("nullEnabled"), false},
                       {QLatin1String("nullValue"), -9999}};
}

}  // namespace layouttest
