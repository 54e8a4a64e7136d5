#pragma once

// Text read either as UTF-16 or as ASCII bytes through the same accessors, so that one
// template serves both forms. The blanks are QChar::isSpace's (for ASCII: tab to carriage
// return, and space).

#include <QByteArrayView>
#include <QStringView>

namespace qirdata::textunits {

inline char16_t unitAt(QStringView text, qsizetype i)
{
    return text[i].unicode();
}

inline char16_t unitAt(QByteArrayView text, qsizetype i)
{
    return static_cast<unsigned char>(text[i]);
}

inline bool isBlankAt(QStringView text, qsizetype i)
{
    return text[i].isSpace();
}

inline bool isBlankAt(QByteArrayView text, qsizetype i)
{
    const char c = text[i];
    return c == ' ' || (c >= '\t' && c <= '\r');
}

}  // namespace qirdata::textunits
