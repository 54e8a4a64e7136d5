#pragma once

// The reading state of one source during a load, and the rules that turn its header and rows
// into collars, survey stations and log samples.

#include "drilling/DrillingLoad.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <array>

namespace core::drilling {

struct Source;
enum class SourceRole;

enum class MappingKey { HoleId, East, North, Rl, Depth, Azimuth, Dip, From, To };
inline constexpr int kMappingKeyCount = 9;

class SourceReading {
public:
    SourceReading(const Source& source, int sourceIndex, LoadResult* result, QHash<QString, int>* holeIndex);

    // The row visitor: the first record is the header, later ones are data rows.
    bool visit(const QStringList& fields, qint64 row);
    bool headerSeen() const { return m_headerSeen; }

    // For the current record. A missing or null cell leaves NaN and passes unless required.
    bool readNumericCell(MappingKey key, double* value, bool required);
    bool readOrientation(double* azimuth, double* dip, bool required);
    bool rejectRow(const QString& message);

private:
    bool visitHeader(const QStringList& fields, qint64 row);
    bool visitCollar(const QString& id, const QString& key);
    bool visitSurvey(Hole& hole);
    bool visitLog(Hole& hole);
    QString prefix() const;

    const Source& m_source;
    bool m_headerSeen = false;
    int m_expectedColumns = 0;
    QHash<QString, int> m_headerColumns;
    LoadResult* m_result;
    std::array<int, kMappingKeyCount> m_mappedColumns;
    QList<int> m_channelColumns;
    SourceStatistics* m_statistics;
    SourceRole m_role;
    QHash<QString, int>* m_holeIndex;
    int m_sourceIndex;

    // Rows of one hole come together: the last trimmed ID and its hole index.
    QString m_lastId;
    int m_lastHole = -1;

    const QStringList* m_fields = nullptr;  // the current record
    qint64 m_row = 0;
};

}  // namespace core::drilling
