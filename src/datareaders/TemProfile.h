#pragma once

// Legacy TEM profile text files: a description, key:value header, optional millisecond timing
// declarations, a column line, then one row per reading of one component at one station.

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QStringList>
#include <QVariantMap>

#include <limits>
#include <utility>

namespace qirdata {

struct TemProfileReading {
    QList<double> times;   // ms, one per channel column
    QList<double> values;  // NaN for "*"
    QList<double> widths;  // ms; empty when the file declares none
};

// Column label -> value, in column order. A file has a handful of auxiliary columns, and a hash
// per station entry would cost more than the entry itself.
class TemAuxiliaryValues {
public:
    // Replaces the value of a label already held.
    void insert(const QByteArray& label, double value)
    {
        for (auto& item : m_items) {
            if (item.first == label) {
                item.second = value;
                return;
            }
        }
        m_items.append({label, value});
    }
    const double* find(const QByteArray& label) const
    {
        for (const auto& item : m_items) {
            if (item.first == label)
                return &item.second;
        }
        return nullptr;
    }
    double value(const QByteArray& label) const
    {
        const double* v = find(label);
        return v ? *v : std::numeric_limits<double>::quiet_NaN();
    }
    qsizetype size() const { return m_items.size(); }

private:
    QList<std::pair<QByteArray, double>> m_items;
};

struct TemProfileStation {
    double east = 0.0;
    double north = 0.0;
    double station = 0.0;
    double elevation = std::numeric_limits<double>::quiet_NaN();
    double altitude = std::numeric_limits<double>::quiet_NaN();
    QByteArray component;  // as the entry's first row gave it
    QList<TemProfileReading> readings;
    TemAuxiliaryValues auxiliary;
    QByteArray stationText;  // trimmed, as written: the line builder keys stations by it
};

struct TemProfile {
    qint32 lineNumber = 0;
    QByteArray description;
    QHash<QByteArray, QByteArray> header;
    // "description", "headerLines", "columns", "columnWidths", "timesText", "widthsText",
    // "columnDecimals": enough to write the file back in its own layout.
    QVariantMap textFormat;
    QList<TemProfileStation> stations;  // one per (component, station text), first appearance
    QStringList warnings;               // what the user must know of a read that succeeded
};

// Throws std::runtime_error whose text is the message for the user.
TemProfile readTemProfile(const QByteArray& utf8Path);

}  // namespace qirdata
