/*
 * Turns a QJsonValue into compact JSON text by walking it recursively and appending to one byte
 * array that the caller owns. Arrays and objects write their own brackets and commas and call the
 * walker again for their members, while strings and numbers go to two helpers. The appending
 * functions never clear the array, so a caller can put text of its own before and after a value.
 */
#include "web/JsonWriter.h"

#include <QJsonArray>
#include <QJsonObject>

#include <charconv>
#include <cmath>

namespace web {

namespace {

void appendString(QByteArray& out, const QString& text)
{
    out += '"';
    // Plain ASCII (every key and most texts) goes straight in, without a UTF-8 copy.
    bool plain = true;
    // Control characters, quotes and backslashes need an escape and anything from 0x80 up needs
    // UTF-8 encoding, so a single one sends the whole text down the slower path.
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u < 0x20 || u >= 0x80 || u == '"' || u == '\\') {
            plain = false;
            break;
        }
    }
    if (plain) {
        const qsizetype start = out.size();
        out.resize(start + text.size());
        char* to = out.data() + start;
        for (const QChar c : text)
            *to++ = char(c.unicode());
        out += '"';
        return;
    }
    const QByteArray utf8 = text.toUtf8();
    for (const char c : utf8) {
        // Unsigned, as UTF-8 bytes from 0x80 up can be negative as char and would then pass for
        // control characters below 0x20.
        const auto u = static_cast<unsigned char>(c);
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (u < 0x20) {
                static const char hex[] = "0123456789abcdef";
                out += "\\u00";
                out += hex[u >> 4];
                out += hex[u & 15];
            } else {
                out += c;
            }
        }
    }
    out += '"';
}

void appendNumber(QByteArray& out, double value)
{
    // to_chars would write inf or nan, which JSON does not have.
    if (!std::isfinite(value)) {
        out += "null";
        return;
    }
    char buffer[32];
    // Whole numbers in the safe integer range as integers, like the Qt writer.
    if (value == std::floor(value) && std::abs(value) < 9007199254740992.0) {
        // 3.0 is written as 3 and -0.0 as 0. The longest whole number here has 17 characters with
        // its sign, so the buffer holds it and ec is not looked at.
        const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, static_cast<long long>(value));
        out.append(buffer, end - buffer);
        return;
    }
    // The shortest text that reads back as the same double, at most 24 characters.
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, end - buffer);
}

}  // namespace

void appendCompactJson(QByteArray& out, const QJsonValue& value)
{
    switch (value.type()) {
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        out += "null";
        break;
    case QJsonValue::Bool:
        out += value.toBool() ? "true" : "false";
        break;
    case QJsonValue::Double:
        appendNumber(out, value.toDouble());
        break;
    case QJsonValue::String:
        appendString(out, value.toString());
        break;
    case QJsonValue::Array: {
        out += '[';
        const QJsonArray array = value.toArray();
        bool first = true;
        for (const QJsonValueConstRef item : array) {
            if (!first)
                out += ',';
            first = false;
            appendCompactJson(out, item);
        }
        out += ']';
        break;
    }
    case QJsonValue::Object: {
        out += '{';
        // Held by name, since begin and end must come from the same object.
        const QJsonObject object = value.toObject();
        bool first = true;
        for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
            if (!first)
                out += ',';
            first = false;
            appendString(out, it.key());
            out += ':';
            appendCompactJson(out, it.value());
        }
        out += '}';
        break;
    }
    }
}

void appendJsonNumber(QByteArray& out, double value)
{
    appendNumber(out, value);
}

QByteArray compactJson(const QJsonValue& value)
{
    QByteArray out;
    appendCompactJson(out, value);
    return out;
}

}  // namespace web
