/*
 * Answers the DatasetReader calls from channels and lines that a test fills in beforehand. Each of
 * the three overridden calls is counted or logged first, then fails if its error text is set, and
 * otherwise builds its result from the stored lines; file paths are ignored. Lines are found
 * through findLine, while channel names must match exactly as spelled. Code that takes a factory
 * gets thin wrappers from forwardingFactory, so one fake keeps the data and the records however
 * many readers are made.
 */
#pragma once

// A Geosoft database held in memory, standing in for the GX runtime. It records every call, so
// tests can check what was read and how often.

#include "datareaders/DatasetReader.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVector>

#include <algorithm>
#include <cmath>
#include <optional>

namespace testsupport {

struct FakeChannel {
    QString name;
    int decimals = -1;
    // Handed back as the channel's nullValue in a read; samples equal to it are neither changed
    // nor skipped.
    std::optional<double> dummy;
};

struct FakeLine {
    QString name;
    QHash<QString, QVector<double>> values;  // channel -> samples
    // Channels may differ in length, so the longest gives the count: 5 and 3 samples make 5. A
    // line without channels has 0.
    qint64 samples() const
    {
        qint64 n = 0;
        for (const QVector<double>& v : values)
            n = std::max<qint64>(n, v.size());
        return n;
    }
};

class FakeDatasetReader : public datareaders::DatasetReader {
public:
    QList<FakeChannel> channels;
    QList<FakeLine> lines;
    QHash<QString, QString> metadata;
    QStringList notes;
    QString inspectError;
    QString readError;       // every read fails with it
    QString failReadOfLine;  // only reads of this line fail
    QString scanError;

    int inspectCalls = 0;
    int scanCalls = 0;
    QList<datareaders::ChannelReadRequest> reads;

    void addChannel(const QString& name, int decimals = -1, std::optional<double> dummy = std::nullopt)
    {
        channels.append({name, decimals, dummy});
    }

    // The reference points into the list, so fill the line before adding the next one: growth may
    // move the elements.
    FakeLine& addLine(const QString& name)
    {
        lines.append(FakeLine{name, {}});
        return lines.last();
    }

    datareaders::DatasetDescription inspect(const QString&, QString& error) override
    {
        ++inspectCalls;
        // With no failure set this also clears a message left from an earlier call.
        error = inspectError;
        datareaders::DatasetDescription d;
        if (!error.isEmpty())
            return d;
        for (const FakeLine& line : lines)
            d.lines.append({line.name, line.samples()});
        for (const FakeChannel& channel : channels)
            d.channels.append({channel.name, channel.decimals});
        for (auto it = metadata.cbegin(); it != metadata.cend(); ++it)
            d.metadata.insert(it.key(), it.value());
        d.notes = notes;
        return d;
    }

    datareaders::ChannelReadResult readChannels(const datareaders::ChannelReadRequest& request, QString& error) override
    {
        reads.append(request);
        error.clear();
        datareaders::ChannelReadResult result;
        // The request is already recorded here, so failed reads count too. When both kinds of
        // failure are set, the text of readError wins.
        if (!readError.isEmpty() || (!failReadOfLine.isEmpty() && request.line == failReadOfLine)) {
            error = readError.isEmpty() ? QStringLiteral("read failed") : readError;
            return result;
        }
        const FakeLine* line = findLine(request.line);
        if (!line) {
            error = QStringLiteral("No line %1").arg(request.line);
            return result;
        }
        const qint64 total = line->samples();
        const qint64 stride = std::max(1, request.stride);
        const qint64 first = std::max<qint64>(0, request.firstSample);
        // A negative count reads to the end of the line. Otherwise the count is of samples
        // returned, not of samples passed over: first 2, count 3 and stride 4 in a line of 20 give
        // end 14, so samples 2, 6 and 10 are read.
        qint64 end = request.sampleCount < 0 ? total : std::min(total, first + request.sampleCount * stride);
        for (const QString& name : request.channels) {
            datareaders::ChannelValues channel;
            channel.name = name;
            channel.nullValue = dummyOf(name);
            const QVector<double> values = line->values.value(name);
            // The range comes from the longest channel, so a shorter one just ends early, and a
            // channel the line lacks is returned by name with no values.
            for (qint64 i = first; i < end; i += stride) {
                if (i < values.size())
                    channel.values.append(values.at(i));
            }
            result.channels.append(channel);
        }
        // Counts the positions visited, not the values of one channel: with 5 and 3 samples and
        // stride 2 it is 3, though the shorter channel gave only 2 values.
        for (qint64 i = first; i < end; i += stride)
            ++result.sampleCount;
        return result;
    }

    QList<qirdata::LineEndpointHint> scanLineEndpoints(const QString&, const QStringList& names,
                                                       const QString& easting, const QString& northing,
                                                       QString& error) override
    {
        ++scanCalls;
        error = scanError;
        QList<qirdata::LineEndpointHint> out;
        if (!error.isEmpty())
            return out;
        for (const QString& name : names) {
            const FakeLine* line = findLine(name);
            if (!line)
                continue;
            qirdata::LineEndpointHint hint;
            hint.lineName = name;
            const QVector<double> e = line->values.value(easting);
            const QVector<double> n = line->values.value(northing);
            // Only pairs finite in both channels count. Eastings NaN, 10, 20, 30 with northings 1,
            // 2, NaN, 4 give the start 10, 2 and the end 30, 4; a single good pair is both start
            // and end.
            for (qsizetype i = 0; i < std::min(e.size(), n.size()); ++i) {
                if (!std::isfinite(e[i]) || !std::isfinite(n[i]))
                    continue;
                if (!hint.endpoints.hasStart) {
                    hint.endpoints.hasStart = true;
                    hint.endpoints.startEasting = e[i];
                    hint.endpoints.startNorthing = n[i];
                }
                hint.endpoints.hasEnd = true;
                hint.endpoints.endEasting = e[i];
                hint.endpoints.endNorthing = n[i];
            }
            // A line that exists but has no usable pair still gets its hint, with no endpoint set;
            // only names not found are left out.
            out.append(hint);
        }
        return out;
    }

    // The first match wins among duplicates. The pointer goes into the list, so it holds only
    // until lines are added or removed.
    const FakeLine* findLine(const QString& name) const
    {
        for (const FakeLine& line : lines) {
            if (line.name.compare(name, Qt::CaseInsensitive) == 0)  // database line names ignore case
                return &line;
        }
        return nullptr;
    }

    // Empty both for an unknown channel and for one that has no dummy.
    std::optional<double> dummyOf(const QString& name) const
    {
        for (const FakeChannel& channel : channels) {
            if (channel.name == name)
                return channel.dummy;
        }
        return std::nullopt;
    }
};

// A factory whose readers all forward to `reader`, which outlives them and records their calls.
inline datareaders::DatasetReaderFactory forwardingFactory(FakeDatasetReader& reader)
{
    class Forwarding final : public datareaders::DatasetReader {
    public:
        explicit Forwarding(FakeDatasetReader& target) : m_target(target) {}
        datareaders::DatasetDescription inspect(const QString& path, QString& error) override
        {
            return m_target.inspect(path, error);
        }
        datareaders::ChannelReadResult readChannels(const datareaders::ChannelReadRequest& request,
                                                    QString& error) override
        {
            return m_target.readChannels(request, error);
        }
        QList<qirdata::LineEndpointHint> scanLineEndpoints(const QString& path, const QStringList& lines,
                                                           const QString& easting, const QString& northing,
                                                           QString& error) override
        {
            return m_target.scanLineEndpoints(path, lines, easting, northing, error);
        }

    private:
        FakeDatasetReader& m_target;
    };
    // Each call makes a new wrapper that its caller owns; destroying it leaves the fake and its
    // records untouched.
    return [&reader] { return std::make_unique<Forwarding>(reader); };
}

}  // namespace testsupport
