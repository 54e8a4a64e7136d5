#pragma once

#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <vector>

namespace quorrel {

// The table's cells kept as each row's UTF-8 bytes with field end offsets: a QString per cell
// costs several times the text. The QString is made when a cell is asked for. Copies share the
// bytes, so a worker can read a copy while the original is replaced; a change copies what is
// shared first.
class CompactRows {
public:
    CompactRows() = default;
    static CompactRows fromRows(QList<QStringList>&& rows);

    qsizetype size() const { return m_rowCount; }
    bool isEmpty() const { return m_rowCount == 0; }
    int fieldCount(qsizetype row) const;
    // Empty past the row's end.
    QString cell(qsizetype row, int column) const;
    QByteArrayView cellUtf8(qsizetype row, int column) const;
    QStringList at(qsizetype row) const;
    QStringList operator[](qsizetype row) const { return at(row); }
    int longestRow() const;

    void append(const QStringList& row);
    // A row given as its fields' UTF-8 bytes.
    void append(const QByteArrayView* fields, qsizetype count);
    // Takes the other's rows after these, without copying their bytes.
    void append(CompactRows&& other);
    // Empties one cell in place; rows no copy shares may be blanked from several threads, one row
    // per thread.
    void clearCell(qsizetype row, int column);
    void clear() { *this = CompactRows(); }
    // Gives back the unused room of the chunk still growing.
    void squeeze();

    bool operator==(const QList<QStringList>& rows) const;

private:
    struct Chunk {
        std::vector<char> bytes;
        std::vector<std::int64_t> rowByte;    // first byte of each row
        std::vector<std::int64_t> rowField;   // first field of each row, plus the end
        std::vector<std::uint32_t> fieldEnd;  // end of each field, from its row's first byte
    };
    struct Place {
        const Chunk* chunk;
        qsizetype row;
    };
    Place locate(qsizetype row) const;
    // The chunk, copied first when a copy of these rows shares it.
    Chunk& writable(std::size_t index);
    // The chunk the next row goes to, its first byte already noted.
    Chunk& startRow();
    static void shrink(Chunk& chunk);

    std::vector<std::shared_ptr<Chunk>> m_chunks;
    std::vector<qsizetype> m_chunkFirstRow;
    qsizetype m_rowCount = 0;
};

// Reads a UTF-8 cell as a number through the flexible parser without building a QString.
bool parseFlexibleCell(QByteArrayView utf8, double* value);

}  // namespace quorrel
