#pragma once

#include <QHash>
#include <QList>
#include <QtGlobal>

namespace core {
class DataModel;
}
namespace settings {
class AppSettings;
}

namespace mainwindow {

// A 4096-bin histogram of one line's finite display values.
struct LineValueHistogram {
    QList<int> counts;  // empty without a valid range
    double minimum = 0.0;
    double maximum = 0.0;
    qint64 total = 0;
    bool valid = false;  // some value finite and minimum < maximum
};

// The window's per-line histogram cache, keyed by line and data types. The data scalar is not
// part of the key: after a scalar change the window clears the cache with its section caches.
class LineValueHistograms {
public:
    explicit LineValueHistograms(settings::AppSettings& store);

    void setDataModel(const core::DataModel* model) { m_model = model; }

    // The reference stays valid until the cache changes. rebuild drops the cached entry first.
    const LineValueHistogram& lineValueHistogram(int lineIndex, int displayDataType, bool rebuild);
    void clear() { m_cache.clear(); }
    qsizetype size() const { return m_cache.size(); }

    static quint64 cacheKey(int displayDataType, int storedDataType, int lineIndex);

private:
    settings::AppSettings& m_store;
    const core::DataModel* m_model = nullptr;
    QHash<quint64, LineValueHistogram> m_cache;
};

}  // namespace mainwindow
