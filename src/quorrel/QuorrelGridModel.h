#pragma once

#include <QAbstractTableModel>
#include <QBrush>
#include <QList>
#include <QMap>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

namespace quorrel {

class CompactRows;

// The read-only table over the window's dataset. It holds references, never copies; every
// access is checked against the current list lengths.
class QuorrelGridModelImpl : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit QuorrelGridModelImpl(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    void showStatusMessage(const QString& text);
    bool inMessageMode() const { return m_messageMode; }
    // Called inside a model reset by the window. The view is told of the first `firstRows` rows
    // (all when negative); announceMoreRows tells it of the rest.
    void bind(const QStringList* headers, const CompactRows* rows,
              const QMap<int, QList<double>>* parsedNumeric, const QMap<int, int>* arrayLeaderOfColumn,
              const QMap<int, QList<int>>* arrayMembersOfLeader, bool plotArrays, bool floatValues,
              qsizetype firstRows = -1);
    // Tells the view of up to `count` more rows: its header keeps a record per row it knows, which
    // for millions of rows is a while of the GUI thread's. False once it knows every row.
    bool announceMoreRows(qsizetype count);
    void beginBind() { beginResetModel(); }
    void endBind() { endResetModel(); }

    // The row's values of the array group that `column` leads, in Plot mode; NaN where a member
    // has no parsed value. False for any other cell.
    bool arrayValuesForCell(int row, int column, QList<double>* out) const;

    // A job giving each row's display text in `column` (none past the row's end) as data() does,
    // for a sort on a worker: it holds copies of what it reads, never the model.
    std::function<std::vector<std::optional<QString>>()> displayTextsJob(int column) const;

    // A job giving, for each column, the longest text its cells show (most characters; empty for
    // a column without text), so that the view can size the columns to show every number whole.
    // Like displayTextsJob it holds copies of what it reads.
    std::function<QStringList()> widestTextsJob() const;

    void clearHeaderDecorations();
    void setHeaderDecoration(int column, const QString& label, const QBrush& background, const QBrush& foreground);

private:
    // The column's numbers when Float mode shows them.
    const QList<double>* floatValues(int column) const;
    // An array leader's cells in Plot mode show no text.
    bool blanked(int column) const;

    const QStringList* m_headers = nullptr;
    const CompactRows* m_rows = nullptr;
    const QMap<int, QList<double>>* m_parsedNumeric = nullptr;
    const QMap<int, int>* m_arrayLeaderOfColumn = nullptr;
    const QMap<int, QList<int>>* m_arrayMembersOfLeader = nullptr;
    bool m_plotArrays = false;
    bool m_floatValues = false;
    bool m_messageMode = false;
    qsizetype m_announced = -1;  // rows the view was told of; negative: all
    QString m_message;
    QMap<int, QString> m_headerLabels;
    QMap<int, QBrush> m_headerBackgrounds;
    QMap<int, QBrush> m_headerForegrounds;
};

}  // namespace quorrel
