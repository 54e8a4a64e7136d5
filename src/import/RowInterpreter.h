#pragma once

// Turns each source row into a station of the current line.

#include "import/CdiLayerDepths.h"
#include "import/ColumnPlan.h"
#include "import/ImportRequest.h"
#include "import/LineCommit.h"
#include "import/NullMasking.h"
#include "import/RunNotes.h"
#include "import/SourceRow.h"
#include "import/TemTiming.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include "core/StationDefinition.h"

#include <optional>
#include <string>
#include <vector>

namespace qirdata {

struct RowInterpreterContext {
    int& rowsEvaluated;
    CancelPoll& cancel;
    QString* error = nullptr;
    ImportSummary& summary;
    const ArchiveImportRequest& request;
    const ImportColumnPlan& plan;
    const QString& currentGeosoftLineName;
    QSet<QString>& linesFound;
    TargetLineResolver& resolver;
    int& rowsSkippedMissingIds;
    LineAccumulation& accumulation;
    LineCommitter& committer;
    LineStationDefinitions& lineStationDefinitions;
    ImportSourceKind sourceKind = ImportSourceKind::Text;
    bool& signViolationReported;
    int& rowsAccepted;
    // Where warnings and the stop go; null: straight into the summary and error text above.
    RunNotes* notes = nullptr;
};

// Where a row goes: its line, its station token, the archive id of its line and the station
// definition and line axis that apply to it.
struct RowRoute {
    QString lineKey;
    QString stationToken;
    QString target;
    core::StationDefinition definition;
    int lineAxis = 0;
};

class RowInterpreter {
public:
    explicit RowInterpreter(RowInterpreterContext context);
    RowInterpreter(const RowInterpreter&) = delete;
    RowInterpreter& operator=(const RowInterpreter&) = delete;

    // True to go on with the next row; false ends the import (the error text is set).
    // The same as routeRow, the commit of the line before when the row starts a new one, and
    // interpretStation.
    bool interpretRow(const QStringList& row, int rowNumber);
    bool interpretRow(const SourceRow& row, int rowNumber);

    enum class RouteOutcome {
        Stop,     // the import ends (cancelled, or no station definition for the line)
        Skip,     // the row gives no station (missing ids, or its line is skipped)
        Station,  // the row becomes a station of the line in `route`
    };
    // The row's line and what applies to it, with the warnings of a skipped row.
    RouteOutcome routeRow(const SourceRow& row, int rowNumber, RowRoute& route);
    // The row's position, station value and readings, added to the accumulated line. Touches
    // nothing of the run but the context's accumulation, definitions, counters and notes.
    bool interpretStation(const SourceRow& row, int rowNumber, RowRoute& route);

    // A row warning: kept in the summary while it holds fewer than 100, always logged.
    void rowWarning(const QString& message);

private:
    // The declared null value of a column (the mapping's own, else the source's), if any.
    std::optional<double> declaredNull(int column, const core::archive::ColumnMapping* mapping) const;
    // A coordinate or station value: a number, finite, and not the declared null value. The
    // token is a cell's UTF-8 bytes or a text.
    template <typename Token>
    std::optional<double> positionValue(Token token, int column,
                                        const std::optional<core::archive::ColumnMapping>& mapping) const;
    std::optional<double> positionValue(std::optional<double> value, int column,
                                        const std::optional<core::archive::ColumnMapping>& mapping) const;
    // Elevation and the values of the row, then the acceptance or merge of the station.
    bool interpretValues(const SourceRow& row, int rowNumber, const QString& lineKey, const QString& stationToken,
                         const QString& identifier, core::archive::StationPayload& station);
    void readGroundElevation(const SourceRow& row, int rowNumber, core::archive::StationPayload& station);
    void readConductivity(const SourceRow& row, int rowNumber, std::vector<float>& conductivity);
    void readCdiDepths(const SourceRow& row, int rowNumber, qsizetype layers);
    bool elevationFromRl(const SourceRow& row, int rowNumber, core::archive::StationPayload& station);
    void dropEmptyLayers(std::vector<float>& conductivity);
    void placeLayerDepths(int rowNumber, core::archive::StationPayload& station);
    bool readTemValues(const SourceRow& row, int rowNumber, core::archive::StationPayload& station);
    void readAuxiliaryChannels(const SourceRow& row, int rowNumber, core::archive::StationPayload& station);
    void mergeIntoStation(core::archive::StationPayload& target, core::archive::StationPayload& station);
    void addStation(const QString& identifier, core::archive::StationPayload& station);
    // What masks the values of a column read through `mapping`, worked out once per column.
    const NullTest& nullTest(int column, const core::archive::ColumnMapping* mapping);
    const NullTest& learnNullTest(int column, const core::archive::ColumnMapping* mapping);
    // One cell's value list appended to `out` (a QList or std::vector of float or double):
    // parsed, sentinels masked, an empty list as one NaN. Returns the well-formed flag.
    template <typename List>
    bool appendCell(const SourceRow& row, int column, const core::archive::ColumnMapping* mapping, List& out);
    // A cell that is not one number by itself: empty, a list, text or a fixed-width field.
    template <typename List>
    bool appendListCell(const SourceRow& row, int column, NullTest null, List& out);
    // The cells of `columns` appended in order, with the malformed warning of each bad cell.
    template <typename List>
    void appendCells(const SourceRow& row, const QList<int>& columns, const core::archive::ColumnMapping* mapping,
                     List& out, const char* what, int rowNumber);
    void malformed(const char* what, int rowNumber, int column);
    // A component's values as the list the TEM assembly takes (reused between rows).
    const QList<float>& groupList(const std::vector<float>& values);

    RowInterpreterContext m_context;
    RunNotes m_ownNotes;
    RunNotes& m_notes;
    // What routing worked out for the last row's line cell, reused while the next rows hold the
    // same bytes (rows of a line come in long runs).
    struct RoutedLine {
        bool known = false;
        QByteArray cell;
        QString key;
        std::optional<QString> target;
        core::StationDefinition definition;
        int axis = 0;
    };
    RoutedLine m_routedLine;
    bool m_singlePoint = false;
    bool m_dummiesAreNull = false;  // GDF2 and Geosoft sources mark missing readings with dummies
    qsizetype m_conductivityColumns = 0;
    std::vector<std::optional<double>> m_sourceNulls;  // the source's null value by column
    TemMetadataMemo m_temMetadata;  // lives for the run
    TemRowComponents m_temRow;
    CdiLayerDepths m_layerDepths;        // reused between stations
    SourceRow m_row;  // the row given as a list, reused
    ImportSummary m_temWarnings;
    struct ColumnNull {
        const core::archive::ColumnMapping* mapping = nullptr;
        bool known = false;
        NullTest test;
    };
    std::vector<ColumnNull> m_columnNulls;  // by column
    NullTest m_unknownColumnNull;
    std::vector<std::string> m_auxiliaryNames;  // by auxiliary channel
    // Reused between rows so that cells are read without fresh memory.
    std::vector<float> m_floats;
    QList<float> m_group;
    std::vector<double> m_doubles;
    QList<double> m_depths;
    std::vector<double> m_rls;
};

}  // namespace qirdata
