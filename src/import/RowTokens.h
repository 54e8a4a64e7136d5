#pragma once

// Text rules every import row passes through: value lists in a cell, line keys, the
// repeated-sample suffix of station tokens and channel array names.

#include <QByteArrayView>
#include <QList>
#include <QString>

#include <optional>
#include <vector>

namespace qirdata {

// Parses a cell holding one number or a list separated by ",", ";" or white space.
// Empty items of a comma list are NaN; items that are not numbers are NaN and clear *wellFormed.
QList<float> parseFloatList(const QString& cell, bool* wellFormed);
QList<double> parseDoubleList(const QString& cell, bool* wellFormed);
// The same rules appending to a list the caller reuses; returns the well-formed flag.
bool appendFloatList(QStringView cell, QList<float>& out);
bool appendDoubleList(QStringView cell, QList<double>& out);
// The same rules for a cell's UTF-8 bytes, read without decoding them when they are ASCII.
bool appendFloatList(QByteArrayView utf8, QList<float>& out);
bool appendDoubleList(QByteArrayView utf8, QList<double>& out);
bool appendFloatList(QByteArrayView utf8, std::vector<float>& out);
bool appendDoubleList(QByteArrayView utf8, std::vector<double>& out);

// QString::toDouble's acceptance (C locale, surrounding blanks allowed); core::parseDouble.
std::optional<double> parseNumberToken(QStringView token);
std::optional<double> parseNumberToken(QByteArrayView utf8);

// Trimmed token; with lineIdAsInteger a finite number is rounded (halves away from zero).
QString normaliseLineKey(const QString& token, bool lineIdAsInteger);
// "1234::2::7" -> "1234".
QString stripSampleSuffix(const QString& token);
// The same for a cell's UTF-8 bytes; a plain ASCII token is only decoded.
QString stripSampleSuffix(QByteArrayView utf8);
// "L0100" -> "100", "-.5" -> "-0.5"; empty when the text does not hold exactly one number.
QString numericLineKey(const QString& lineId);

struct ChannelArrayName {
    QString base;
    QString suffix;
    qint32 index = 0;
    qint32 style = 0;  // 0 "_N", 1 "[N]", 2 trailing digits, 3 digits between text
};

std::optional<ChannelArrayName> parseChannelArrayName(const QString& name);

}  // namespace qirdata
