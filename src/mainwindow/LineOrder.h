#pragma once

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

namespace core {
class DataModel;
}
namespace settings {
class AppSettings;
}

namespace mainwindow {

struct LineGeometry;

// Sort modes of Reorder Lines.
enum LineOrderMode : int {
    LineNumberOrder = 0,
    MeanEastOrder = 1,
    MeanNorthOrder = 2,
    RotatedNorthingOrder = 3,
    SavedOrder = 4,  // the saved order itself; used reversed
};

struct LineReorderChoice {
    int mode = LineNumberOrder;
    bool reverse = false;
};

// One entry of the Reorder Lines menu; separatorBefore marks the start of a group.
struct ReorderLinesMenuEntry {
    QString text;
    LineReorderChoice choice;
    bool separatorBefore = false;
};
QList<ReorderLinesMenuEntry> reorderLinesMenuEntries();

// Exact match first; else a unique case-insensitive file-name match; else -1.
int indexOfLinePath(const QStringList& linePaths, const QString& name);

// What the line order needs of the window.
class LineOrderHost {
public:
    virtual ~LineOrderHost() = default;
    virtual const core::DataModel* dataModel() const = 0;
    // The index is in the window's failed line loads.
    virtual bool lineLoadFailed(int lineIndex) const = 0;
    // True when the line is loaded now; otherwise a load may have been started.
    virtual bool ensureLineLoaded(int lineIndex) = 0;
    virtual const LineGeometry* findLineGeometry(const QString& key) const = 0;
    virtual void appendProjectHistory(const QString& action, const QString& details) = 0;
    virtual void showStatusMessage(const QString& text, int timeoutMs) = 0;
    virtual QString activeLinePath() const = 0;
    // Line selector (which rebuilds the order), visible sections, plan map and a visible profile.
    virtual void refreshLineOrderViews() = 0;
    virtual void setReorderLinesEnabled(bool enabled) = 0;
    // Pops up the Reorder Lines menu; nothing when it was dismissed.
    virtual std::optional<LineReorderChoice> chooseLineReorder() = 0;
};

// The window's line order: dataset line indices in display order, saved per project as line
// paths, the current position in it and a reorder that waits for line loads.
class LineOrder {
public:
    LineOrder(LineOrderHost& host, settings::AppSettings& store);

    const QList<int>& order() const { return m_order; }
    // Position of a line index in the order, -1 for none.
    int positionOf(int lineIndex) const;
    int currentPosition() const { return m_currentPosition; }
    void setCurrentPosition(int position) { m_currentPosition = position; }
    int clampCdiSelectionIndex(int position) const;

    bool reorderPending() const { return m_pending; }
    const QSet<int>& awaitedLines() const { return m_awaited; }
    // A project switch drops a waiting reorder; installing a project forgets the awaited loads.
    void cancelPendingReorder();
    void clearAwaitedLines() { m_awaited.clear(); }

    void handleReorderLines();
    void startLineReorder(int mode, bool reverse);
    bool requestLinesForOrdering(int mode);
    void continuePendingReorder(int lineIndex, bool loaded);
    void applyLineOrder(int mode, bool reverse);
    QList<int> computeLineOrder(int mode) const;
    std::optional<double> lineMeanCoordinate(int lineIndex, int mode) const;
    QList<std::optional<double>> rotatedNorthings() const;
    QList<int> storedLineOrder(QStringList* names = nullptr) const;
    void storeLineOrder(const QList<int>& order);
    void rebuildLineOrder(bool keepCurrentLine);
    QString lineDisplayName(int lineIndex) const;

private:
    QStringList linePaths() const;

    LineOrderHost& m_host;
    settings::AppSettings& m_store;
    QList<int> m_order;
    QList<int> m_positions;  // by line index
    int m_currentPosition = 0;

    int m_pendingMode = LineNumberOrder;
    bool m_pendingReverse = false;
    bool m_pending = false;
    QSet<int> m_awaited;
};

}  // namespace mainwindow
