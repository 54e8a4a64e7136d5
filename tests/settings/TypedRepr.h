/*
 * Formats a setting's value by the type its descriptor names and not by what the QVariant happens
 * to hold, so a number prints alike whether it arrives as a number or as INI text.
 */
#pragma once

#include "settings/KeyDescriptors.h"
#include "settings/TypedAccess.h"

#include <QColor>
#include <QLocale>
#include <QString>
#include <QVariant>

#include <cmath>

namespace settingstest {

// One exact text for a typed value, so a child process can report what it read.
inline QString typedRepr(const settings::KeyDescriptor& d, const QVariant& v)
{
    using settings::ValueType;
    switch (d.type) {
    case ValueType::Bool:
        return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case ValueType::Int:
        return QString::number(v.toInt());
    case ValueType::Double: {
        const double x = v.toDouble();
        // 17 significant digits keep any two different doubles apart, so 0.1 prints as
        // 0.10000000000000001. The C locale fixes the decimal point.
        return std::isnan(x) ? QStringLiteral("nan") : QLocale::c().toString(x, 'g', 17);
    }
    case ValueType::TextList:
        return QStringLiteral("[") + v.toStringList().join(QChar(0x1f)) + QStringLiteral("]");
    case ValueType::Colour:
        return v.value<QColor>().name(QColor::HexArgb);
    case ValueType::Bytes:
        return QString::fromLatin1(v.toByteArray().toHex());
    case ValueType::Text:
    case ValueType::EnumText:
        break;
    }
    return v.toString();
}

}  // namespace settingstest
