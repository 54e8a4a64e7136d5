/*
 * Packs table rows into chunks of UTF-8 bytes with offset arrays and unpacks cells on request. A
 * read finds the chunk by binary search over the chunks' first rows, then the cell through the row
 * and field offsets. Single rows go into the last chunk until it is full, while another table's
 * chunks are taken over whole. Copies share chunks through shared_ptr, so a change to a chunk's
 * contents goes through writable() first. A chunk of n rows keeps n entries in rowByte and n + 1
 * in rowField, and the lookups rest on that.
 */
#include "quorrel/CompactRows.h"

#include "core/DataWorkPool.h"
#include "core/NumberParse.h"

#include <QtConcurrent/QtConcurrentMap>

#include <algorithm>
#include <cstring>
#include <limits>

namespace quorrel {

namespace {

// A chunk takes its whole room when it starts: growing by doubling copied its bytes again and
// again, and room never written never becomes resident. A chunk is closed once past its size,
// so the slack takes the last row.
constexpr std::size_t kChunkBytes = 1 << 20;
// A second limit for rows of many short or empty fields, whose offsets outweigh their text: 262144
// ends of four bytes fill 1 MiB as well.
constexpr std::size_t kChunkFields = 1 << 18;
constexpr std::size_t kSlackBytes = 64 << 10;
constexpr std::size_t kSlackFields = 16 << 10;

}  // namespace

void CompactRows::shrink(Chunk& chunk)
{
    chunk.bytes.shrink_to_fit();
    chunk.fieldEnd.shrink_to_fit();
    chunk.rowByte.shrink_to_fit();
    chunk.rowField.shrink_to_fit();
}

CompactRows CompactRows::fromRows(QList<QStringList>&& rows)
{
    // Blocks convert on every core; each frees its rows' strings as it goes.
    constexpr qsizetype kBlock = 16384;
    // The first row of each block: 40000 rows give 0, 16384 and 32768, and the last block ends
    // early at 40000.
    std::vector<qsizetype> starts;
    for (qsizetype start = 0; start < rows.size(); start += kBlock)
        starts.push_back(start);
    // One table per block, sized before the workers start, so each worker fills its own entry
    // without a lock.
    std::vector<CompactRows> blocks(starts.size());
    // Detached here, on one thread: otherwise the non-const rows[r] in the workers could detach a
    // shared list while others read it.
    rows.detach();
    const core::DataWorkWait poolWait;  // loads and exports run this on a data worker
    QtConcurrent::blockingMap(core::dataWorkPool(), starts, [&](const qsizetype& start) {
        CompactRows& block = blocks[std::size_t(start / kBlock)];
        const qsizetype end = std::min(start + kBlock, rows.size());
        for (qsizetype r = start; r < end; ++r) {
            block.append(rows.at(r));
            rows[r] = QStringList();
        }
    });
    rows.clear();
    CompactRows compact;
    // Joined in block order, which keeps the rows in their original order whichever block finished
    // first.
    for (CompactRows& block : blocks)
        compact.append(std::move(block));
    return compact;
}

// The row must lie within the table; callers check that first. With chunks starting at rows 0, 100
// and 250, row 120 makes upper_bound stop at 250, so the chunk is the one before it, index 1, and
// the row within it is 20.
CompactRows::Place CompactRows::locate(qsizetype row) const
{
    const auto it = std::upper_bound(m_chunkFirstRow.cbegin(), m_chunkFirstRow.cend(), row);
    const std::size_t index = std::size_t(it - m_chunkFirstRow.cbegin()) - 1;
    return {m_chunks[index].get(), row - m_chunkFirstRow[index]};
}

// A chunk held by this table alone is returned as it is and its pointer is not touched, which is
// what lets several threads clear cells of different rows. A shared chunk is replaced here by a
// private copy, so references taken to the old one no longer show this table's data.
CompactRows::Chunk& CompactRows::writable(std::size_t index)
{
    std::shared_ptr<Chunk>& chunk = m_chunks[index];
    if (chunk.use_count() > 1)
        chunk = std::make_shared<Chunk>(*chunk);
    return *chunk;
}

int CompactRows::fieldCount(qsizetype row) const
{
    if (row < 0 || row >= m_rowCount)
        return 0;
    const Place place = locate(row);
    return int(place.chunk->rowField[std::size_t(place.row) + 1] - place.chunk->rowField[std::size_t(place.row)]);
}

// The view points into the chunk and lasts only while those bytes stay unchanged and alive. Field
// ends count from the row's first byte: the row "ab", "", "cde" stores 2, 2, 5, so column 1 spans
// 2 to 2 and is empty, and column 2 spans 2 to 5.
QByteArrayView CompactRows::cellUtf8(qsizetype row, int column) const
{
    if (row < 0 || row >= m_rowCount || column < 0)
        return {};
    const Place place = locate(row);
    const Chunk& chunk = *place.chunk;
    const std::size_t r = std::size_t(place.row);
    const std::int64_t first = chunk.rowField[r];
    if (column >= chunk.rowField[r + 1] - first)
        return {};
    const std::size_t field = std::size_t(first + column);
    // The first field has no end before it in its own row; the previous entry would belong to the
    // row above.
    const std::uint32_t begin = column == 0 ? 0 : chunk.fieldEnd[field - 1];
    const std::uint32_t end = chunk.fieldEnd[field];
    return QByteArrayView(chunk.bytes.data() + chunk.rowByte[r] + begin, qsizetype(end - begin));
}

// Bytes that are not valid UTF-8 come out as replacement characters here, while cellUtf8() returns
// them as stored.
QString CompactRows::cell(qsizetype row, int column) const
{
    return QString::fromUtf8(cellUtf8(row, column));
}

// A row outside the table has a field count of 0 and so gives an empty list.
QStringList CompactRows::at(qsizetype row) const
{
    const int count = fieldCount(row);
    QStringList fields;
    fields.reserve(count);
    for (int c = 0; c < count; ++c)
        fields.append(cell(row, c));
    return fields;
}

int CompactRows::longestRow() const
{
    std::int64_t longest = 0;
    for (const std::shared_ptr<Chunk>& chunk : m_chunks) {
        // The last entry of rowField is the end of the last row, not a row of its own, hence r +
        // 1.
        for (std::size_t r = 0; r + 1 < chunk->rowField.size(); ++r)
            longest = std::max(longest, chunk->rowField[r + 1] - chunk->rowField[r]);
    }
    return int(std::min<std::int64_t>(longest, std::numeric_limits<int>::max()));
}

// Leaves the chunk half-written: rowByte has the new row, rowField does not yet. The caller must
// append the fields, push the row's end to rowField and count the row before anything reads the
// table.
CompactRows::Chunk& CompactRows::startRow()
{
    if (m_chunks.empty() || m_chunks.back()->bytes.size() >= kChunkBytes
        || m_chunks.back()->fieldEnd.size() >= kChunkFields) {
        if (!m_chunks.empty()) {
            // Only a chunk that outgrew its room holds much unused.
            Chunk& closed = writable(m_chunks.size() - 1);
            // The reserved room is exactly this size, so a larger capacity means a vector had to
            // reallocate, as when a 200 KiB row lands in a nearly full chunk.
            if (closed.bytes.capacity() > kChunkBytes + kSlackBytes
                || closed.fieldEnd.capacity() > kChunkFields + kSlackFields)
                shrink(closed);
            closed.rowByte.shrink_to_fit();
            closed.rowField.shrink_to_fit();
        }
        auto created = std::make_shared<Chunk>();
        created->bytes.reserve(kChunkBytes + kSlackBytes);
        created->fieldEnd.reserve(kChunkFields + kSlackFields);
        // The leading 0 is the first row's start; from then on each row's end serves as the next
        // row's start.
        created->rowField.push_back(0);
        m_chunks.push_back(std::move(created));
        m_chunkFirstRow.push_back(m_rowCount);
    }
    Chunk& chunk = writable(m_chunks.size() - 1);
    chunk.rowByte.push_back(std::int64_t(chunk.bytes.size()));
    return chunk;
}

void CompactRows::append(const QStringList& row)
{
    Chunk& chunk = startRow();
    const std::int64_t start = chunk.rowByte.back();
    for (const QString& field : row) {
        const QByteArray utf8 = field.toUtf8();
        chunk.bytes.insert(chunk.bytes.end(), utf8.cbegin(), utf8.cend());
        chunk.fieldEnd.push_back(std::uint32_t(std::int64_t(chunk.bytes.size()) - start));
    }
    // A row without fields repeats the previous value, which reads back as a field count of 0.
    chunk.rowField.push_back(std::int64_t(chunk.fieldEnd.size()));
    ++m_rowCount;
}

void CompactRows::append(const QByteArrayView* fields, qsizetype count)
{
    Chunk& chunk = startRow();
    const std::int64_t start = chunk.rowByte.back();
    for (qsizetype f = 0; f < count; ++f) {
        chunk.bytes.insert(chunk.bytes.end(), fields[f].cbegin(), fields[f].cend());
        chunk.fieldEnd.push_back(std::uint32_t(std::int64_t(chunk.bytes.size()) - start));
    }
    chunk.rowField.push_back(std::int64_t(chunk.fieldEnd.size()));
    ++m_rowCount;
}

// The chunk stays open: later rows can still join it, and its vectors then grow without the
// reserved room.
void CompactRows::squeeze()
{
    if (!m_chunks.empty())
        shrink(writable(m_chunks.size() - 1));
}

void CompactRows::append(CompactRows&& other)
{
    // The other's last chunk may hold few rows in a full-sized reservation, which would otherwise
    // stay allocated in the middle of this table.
    other.squeeze();
    for (std::shared_ptr<Chunk>& chunk : other.m_chunks) {
        const qsizetype rows = qsizetype(chunk->rowByte.size());
        // An empty chunk would repeat a first row, and locate() needs these to rise strictly.
        if (rows == 0)
            continue;
        // First rows are renumbered to this table: after 3 rows, chunks of 5 and 2 rows start at 3
        // and 8, and the count becomes 10.
        m_chunkFirstRow.push_back(m_rowCount);
        m_chunks.push_back(std::move(chunk));
        m_rowCount += rows;
    }
    other.clear();
}

// A row or column outside the table is ignored, and the row keeps its number of fields.
void CompactRows::clearCell(qsizetype row, int column)
{
    if (row < 0 || row >= m_rowCount || column < 0)
        return;
    const auto it = std::upper_bound(m_chunkFirstRow.cbegin(), m_chunkFirstRow.cend(), row);
    const std::size_t index = std::size_t(it - m_chunkFirstRow.cbegin()) - 1;
    Chunk& chunk = writable(index);
    const Place place{&chunk, row - m_chunkFirstRow[index]};
    const std::size_t r = std::size_t(place.row);
    const std::int64_t first = chunk.rowField[r];
    const std::int64_t last = chunk.rowField[r + 1];
    if (column >= last - first)
        return;
    const std::size_t field = std::size_t(first + column);
    const std::uint32_t begin = column == 0 ? 0 : chunk.fieldEnd[field - 1];
    const std::uint32_t length = chunk.fieldEnd[field] - begin;
    if (length == 0)
        return;
    // The later fields move down; the freed bytes stay unused at the row's end.
    char* rowBytes = chunk.bytes.data() + chunk.rowByte[r];
    const std::uint32_t rowEnd = chunk.fieldEnd[std::size_t(last - 1)];
    // Clearing "ab" in "ab", "", "cde" moves the 3 bytes of "cde" to the row's start, and the ends
    // 2, 2, 5 become 0, 0, 3. The regions can overlap, so memcpy would not do. The row's start is
    // not moved, so other rows' offsets stay valid.
    std::memmove(rowBytes + begin, rowBytes + begin + length, rowEnd - begin - length);
    for (std::size_t f = field; f < std::size_t(last); ++f)
        chunk.fieldEnd[f] -= length;
}

// Field counts must match too: a row with an extra empty field differs. One row at a time is
// turned into strings, and the first difference ends the comparison.
bool CompactRows::operator==(const QList<QStringList>& rows) const
{
    if (rows.size() != m_rowCount)
        return false;
    for (qsizetype r = 0; r < m_rowCount; ++r) {
        if (at(r) != rows.at(r))
            return false;
    }
    return true;
}

bool parseFlexibleCell(QByteArrayView utf8, double* value)
{
    return core::parseFlexibleDouble(std::string_view(utf8.data(), std::size_t(utf8.size())), value);
}

}  // namespace quorrel
