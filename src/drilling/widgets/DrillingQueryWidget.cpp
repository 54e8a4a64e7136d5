/*
 * Builds the query page: a filterable list of drill holes on the left, and the collar, surveys,
 * log display, channel statistics and sample table of the selected hole on the right. Filter edits
 * are copied into the model's configuration, and the model's change signals then bring the lists
 * back in step. Selecting a hole runs showCurrentHole, which refills the right-hand side and ends
 * in updateStatistics, whose results the two range buttons pass to copyLimits. Rebuilds block the
 * editors' signals so that filling a control is not taken for user input. Changes that arrive
 * while the page is hidden only set a pending flag, which the next show, or an outside call into
 * the widget, works off.
 */
#include "drilling/widgets/DrillingQueryWidget.h"
#include "drilling/widgets/HiddenPage.h"

#include "drilling/DrillingConfiguration.h"
#include "drilling/DrillingLoad.h"
#include "drilling/DrillingModel.h"
#include "drilling/PlanOverlay.h"
#include "drilling/widgets/DrillingLogDisplayWidget.h"
#include "ui/common/widgets/WheelInputGuard.h"

#include <QAbstractTableModel>
#include <QCheckBox>
#include <QCoreApplication>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QSet>
#include <QSplitter>
#include <QTableView>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace ui {

namespace {

using core::drilling::Channel;
using core::drilling::Configuration;
using core::drilling::Hole;

QString formatQueryNumber(double value)
{
    // Gives up to 12 significant digits without trailing zeros, so 1234.50 reads "1234.5". NaN and
    // infinities both read "NULL", which is how a missing number looks throughout the page.
    return std::isfinite(value) ? QString::number(value, 'g', 12) : QStringLiteral("NULL");
}

}  // namespace

// One row per distinct (from, to) of the hole's samples, one column per channel key.
class DrillingQueryWidget::LogTableModel : public QAbstractTableModel {
public:
    explicit LogTableModel(core::drilling::Model* model, QObject* parent) : QAbstractTableModel(parent), m_model(model)
    {
    }

    QString keyOfColumn(int column) const
    {
        // Columns 0 and 1 are the interval bounds, so column 2 maps to key 0. The bounds and
        // columns past the last key give an empty key.
        return column >= 2 && column - 2 < m_keys.size() ? m_keys.at(column - 2) : QString();
    }

    // Rebuilds the table for one index into the model's holes; -1 or an index out of range leaves
    // it empty. The whole rebuild sits between beginResetModel and endResetModel because rows and
    // columns both change, and attached views must drop their old indexes.
    void setHole(int index)
    {
        beginResetModel();
        m_hole = index;
        m_titles.clear();
        m_keys.clear();
        m_cells.clear();
        m_rows.clear();
        if (m_model && index >= 0 && index < m_model->holes().size()) {
            const Hole& hole = m_model->holes().at(index);
            const Configuration& configuration = m_model->configuration();
            for (qsizetype s = 0; s < hole.logs.size(); ++s) {
                const core::drilling::LogSeries& series = hole.logs.at(s);
                // A series without a channel in the configuration is skipped, yet s still counts
                // it, so the stored number indexes hole.logs directly.
                const Channel* channel = core::drilling::seriesChannel(configuration, series);
                if (!channel)
                    continue;
                const QString key = core::drilling::channelKey(*channel);
                // Series with the same channel key share one column, titled by the first of them.
                // Columns therefore follow the order in which keys first turn up in hole.logs.
                int column = int(m_keys.indexOf(key));
                if (column < 0) {
                    column = int(m_keys.size());
                    m_keys.append(key);
                    m_titles.append(core::drilling::channelTitle(*channel));
                }
                // Cells store positions, not values; data() looks the value up in the model when a
                // view asks for it. This is why setHole must run again after the holes change.
                for (qsizetype k = 0; k < series.samples.size(); ++k)
                    m_cells.append({series.samples.at(k).from, series.samples.at(k).to, column, int(s), int(k)});
            }
            // Sorting by interval brings equal (from, to) pairs together, which the grouping below
            // depends on. The sort is stable, so samples that tie on interval and column stay in
            // series and sample order, and data() shows the first of them.
            std::stable_sort(m_cells.begin(), m_cells.end(), [](const LogCell& a, const LogCell& b) {
                if (a.from != b.from)
                    return a.from < b.from;
                if (a.to != b.to)
                    return a.to < b.to;
                return a.column < b.column;
            });
            // Groups neighbouring cells of equal interval into one row. Sorted cells (0,1,col 0),
            // (0,1,col 1), (1,2,col 0) become row 0-1 spanning cells 0 to 2 and row 1-2 spanning
            // cells 2 to 3, with the end excluded. Bounds are compared exactly, so intervals that
            // differ by a rounding error get separate rows.
            for (qsizetype i = 0; i < m_cells.size(); ++i) {
                const LogCell& cell = m_cells.at(i);
                if (!m_rows.isEmpty() && m_rows.last().from == cell.from && m_rows.last().to == cell.to)
                    m_rows.last().end = i + 1;
                else
                    m_rows.append({cell.from, cell.to, i, i + 1});
            }
        }
        endResetModel();
    }

    // A valid parent has no children, as Qt expects of a flat table.
    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : int(m_rows.size()); }
    int columnCount(const QModelIndex& parent = {}) const override
    {
        return parent.isValid() ? 0 : 2 + int(m_keys.size());
    }

    QVariant data(const QModelIndex& index, int role) const override
    {
        if (!index.isValid() || index.row() >= m_rows.size() || index.column() >= columnCount())
            return {};
        const LogRow& row = m_rows.at(index.row());
        if (index.column() < 2)
            return role == Qt::DisplayRole ? QVariant(formatQueryNumber(index.column() == 0 ? row.from : row.to))
                                           : QVariant();
        // The stored positions are checked again on each request, because the model may have
        // changed since setHole ran, for instance while the page was hidden.
        if (!m_model || m_hole < 0 || m_hole >= m_model->holes().size())
            return {};
        // Searches the row's own span for the requested column. An interval that the channel did
        // not sample falls through to an empty cell, which is distinct from the "NULL" shown for a
        // sample without a value.
        for (qsizetype i = row.first; i < row.end; ++i) {
            const LogCell& cell = m_cells.at(i);
            if (cell.column != index.column() - 2)
                continue;
            const Hole& hole = m_model->holes().at(m_hole);
            if (cell.series >= hole.logs.size())
                return {};
            const core::drilling::LogSeries& series = hole.logs.at(cell.series);
            const Channel* channel = core::drilling::seriesChannel(m_model->configuration(), series);
            if (!channel || cell.sample >= series.samples.size())
                return {};
            const core::drilling::LogSample& sample = series.samples.at(cell.sample);
            if (role == Qt::DisplayRole) {
                if (channel->numeric)
                    return formatQueryNumber(sample.value);
                // The class has no Q_OBJECT and so no translation context of its own; naming the
                // widget's context keeps these strings with the rest of the page.
                return sample.text.isEmpty() ? QCoreApplication::translate("ui::DrillingQueryWidget", "NULL")
                                             : sample.text;
            }
            // Names the file, field and units behind this one cell, since a column can mix series
            // from several sources.
            if (role == Qt::ToolTipRole)
                return m_model->configuration().sources.at(series.sourceIndex).path + QLatin1Char('\n')
                    + channel->field + QStringLiteral(" [") + channel->units + QLatin1Char(']');
            return {};
        }
        return {};
    }

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (role != Qt::DisplayRole)
            return {};
        if (orientation == Qt::Vertical)
            return section + 1;
        if (section == 0)
            return QCoreApplication::translate("ui::DrillingQueryWidget", "From / depth (m)");
        if (section == 1)
            return QCoreApplication::translate("ui::DrillingQueryWidget", "To (m)");
        return section - 2 < m_titles.size() ? QVariant(m_titles.at(section - 2)) : QVariant();
    }

private:
    // One sample's place in the table. column counts from 0 within m_keys, so its table column is
    // two higher; series and sample index into hole.logs and that series' samples.
    struct LogCell {
        double from;
        double to;
        int column;
        int series;
        int sample;
    };
    // One table row: the cells first to end - 1 of m_cells, which share this interval. A row is
    // created together with its first cell, so the span is never empty.
    struct LogRow {
        double from;
        double to;
        qsizetype first;
        qsizetype end;
    };

    // Turns null if the model is destroyed first, which setHole() and data() check before they use
    // it.
    QPointer<core::drilling::Model> m_model;
    int m_hole = -1;
    // Runs parallel to m_keys: entry i of both describes table column i + 2.
    QStringList m_titles;
    QStringList m_keys;
    QList<LogCell> m_cells;
    QList<LogRow> m_rows;
};

// Sorts a value into the counts and the two ranges. Non-finite values count as nulls and touch
// neither range. Zero and negative values widen the raw range only, so the positive range stays
// usable for a log10 scale. Adding -1, 0, 5, 20 and a NaN raises count by 4, nulls by 1 and
// nonPositive by 2; only 5 and 20 reach the positive range.
void DrillingQueryWidget::ChannelStatistics::add(double value)
{
    if (!std::isfinite(value)) {
        ++nulls;
        return;
    }
    ++count;
    rawMinimum = std::min(rawMinimum, value);
    rawMaximum = std::max(rawMaximum, value);
    if (value <= 0.0) {
        ++nonPositive;
        return;
    }
    positiveMinimum = std::min(positiveMinimum, value);
    positiveMaximum = std::max(positiveMaximum, value);
}

// A range bound that is not finite prints as NULL through formatQueryNumber.
QString DrillingQueryWidget::ChannelStatistics::summary() const
{
    return tr("%1 values, %2 nulls, %3 non-positive; raw %4 to %5; positive %6 to %7")
        .arg(count)
        .arg(nulls)
        .arg(nonPositive)
        .arg(formatQueryNumber(rawMinimum), formatQueryNumber(rawMaximum), formatQueryNumber(positiveMinimum),
             formatQueryNumber(positiveMaximum));
}

DrillingQueryWidget::DrillingQueryWidget(core::drilling::Model* model, QWidget* parent)
    : QWidget(parent), m_model(model)
{
    setObjectName(QStringLiteral("DrillingQuery"));
    auto* layout = new QVBoxLayout(this);
    auto* hint = new QLabel(
        tr("Alt+click a collar/trace/log to inspect its hole. Display rows are global channel settings."), this);
    hint->setWordWrap(true);
    hint->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    layout->addWidget(hint);
    auto* splitter = new QSplitter(Qt::Horizontal, this);
    layout->addWidget(splitter, 1);

    auto* left = new QWidget(splitter);
    left->setMaximumWidth(240);
    auto* leftLayout = new QVBoxLayout(left);
    m_scope = new QComboBox(left);
    m_scope->setObjectName(QStringLiteral("DrillingQueryScope"));
    m_scope->addItems({tr("All loaded holes"), tr("Visible on sections")});
    leftLayout->addWidget(m_scope);
    auto* searchRow = new QHBoxLayout;
    m_search = new QLineEdit(left);
    m_search->setObjectName(QStringLiteral("DrillingQuerySearch"));
    m_search->setPlaceholderText(tr("Filter hole ID..."));
    m_regex = new QCheckBox(tr("Regex"), left);
    m_regex->setObjectName(QStringLiteral("DrillingQuerySearchRegex"));
    m_regex->setToolTip(tr("Treat the hole ID filter as a case-insensitive regular expression."));
    searchRow->addWidget(m_search, 1);
    searchRow->addWidget(m_regex);
    leftLayout->addLayout(searchRow);
    auto* filterNote = new QLabel(
        tr("Shows holes matching the ID filter OR with data in any checked channel\nFilters all drilling views; "
           "empty = all"),
        left);
    filterNote->setWordWrap(true);
    leftLayout->addWidget(filterNote);
    m_dataChannels = new QListWidget(left);
    m_dataChannels->setObjectName(QStringLiteral("DrillingQueryDataChannels"));
    m_dataChannels->setFixedHeight(90);
    leftLayout->addWidget(m_dataChannels);
    auto* clear = new QPushButton(tr("Clear data filter"), left);
    clear->setObjectName(QStringLiteral("DrillingQueryClearDataFilter"));
    leftLayout->addWidget(clear, 0, Qt::AlignLeft);
    m_holeCount = new QLabel(left);
    leftLayout->addWidget(m_holeCount);
    m_holes = new QListWidget(left);
    m_holes->setObjectName(QStringLiteral("DrillingQueryHoles"));
    leftLayout->addWidget(m_holes, 1);

    auto* scroll = new QScrollArea(splitter);
    scroll->setWidgetResizable(true);
    auto* right = new QWidget(scroll);
    auto* rightLayout = new QVBoxLayout(right);
    m_collar = new QPlainTextEdit(right);
    m_collar->setObjectName(QStringLiteral("DrillingQueryCollar"));
    m_collar->setReadOnly(true);
    // Room for the three lines that showCurrentHole writes, plus 16 pixels for the frame and
    // margins.
    m_collar->setFixedHeight(3 * fontMetrics().lineSpacing() + 16);
    rightLayout->addWidget(m_collar);
    m_surveyPanel = new QWidget(right);
    auto* surveyLayout = new QVBoxLayout(m_surveyPanel);
    surveyLayout->setContentsMargins(0, 0, 0, 0);
    surveyLayout->addWidget(new QLabel(tr("Survey (normalised orientation)"), m_surveyPanel));
    m_surveys = new QTableWidget(0, 3, m_surveyPanel);
    m_surveys->setObjectName(QStringLiteral("DrillingQuerySurveys"));
    m_surveys->setHorizontalHeaderLabels({tr("Depth (m)"), tr("Azimuth"), tr("Dip")});
    m_surveys->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_surveys->setFixedHeight(100);
    surveyLayout->addWidget(m_surveys);
    rightLayout->addWidget(m_surveyPanel);
    m_logDisplay = new DrillingLogDisplayWidget(model, right);
    rightLayout->addWidget(m_logDisplay);
    m_statistics = new QLabel(right);
    m_statistics->setObjectName(QStringLiteral("DrillingQueryStatistics"));
    m_statistics->setWordWrap(true);
    m_statistics->setTextInteractionFlags(Qt::TextSelectableByMouse);
    rightLayout->addWidget(m_statistics);
    auto* rangeRow = new QHBoxLayout;
    m_holeRange = new QPushButton(tr("Use hole range"), right);
    m_holeRange->setObjectName(QStringLiteral("DrillingQueryHoleRange"));
    m_sharedRange = new QPushButton(tr("Use all-hole range"), right);
    m_sharedRange->setObjectName(QStringLiteral("DrillingQuerySharedRange"));
    rangeRow->addWidget(m_holeRange);
    rangeRow->addWidget(m_sharedRange);
    rangeRow->addStretch();
    rightLayout->addLayout(rangeRow);
    m_status = new QLabel(right);
    m_status->setObjectName(QStringLiteral("DrillingQueryStatus"));
    m_status->setWordWrap(true);
    m_status->hide();
    rightLayout->addWidget(m_status);
    m_samples = new QTableView(right);
    m_samples->setObjectName(QStringLiteral("DrillingQuerySamples"));
    m_samples->setMinimumHeight(140);
    m_samples->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Owned by this widget: a view does not take ownership of the model it is given.
    m_samplesModel = new LogTableModel(model, this);
    m_samples->setModel(m_samplesModel);
    rightLayout->addWidget(m_samples, 1);
    scroll->setWidget(right);
    splitter->setSizes({190, 850});

    connect(m_scope, &QComboBox::currentIndexChanged, this, [this] { refreshHoles(true); });
    connect(m_search, &QLineEdit::textChanged, this, &DrillingQueryWidget::applyHoleIdFilter);
    connect(m_regex, &QCheckBox::toggled, this, &DrillingQueryWidget::applyHoleIdFilter);
    connect(m_dataChannels, &QListWidget::itemChanged, this, &DrillingQueryWidget::applyDataChannelFilter);
    connect(clear, &QPushButton::clicked, this, &DrillingQueryWidget::clearDataChannelFilter);
    connect(m_holes, &QListWidget::currentRowChanged, this, &DrillingQueryWidget::showCurrentHole);
    connect(m_logDisplay, &DrillingLogDisplayWidget::selectedChannelChanged, this,
            &DrillingQueryWidget::updateStatistics);
    // Clicking a sample column's header selects that channel in the log display. The key is passed
    // rather than the column number, because column numbers differ from hole to hole.
    connect(m_samples->horizontalHeader(), &QHeaderView::sectionClicked, this,
            [this](int section) { m_logDisplay->selectChannel(m_samplesModel->keyOfColumn(section)); });
    connect(m_holeRange, &QPushButton::clicked, this, [this] { copyLimits(m_holeStatistics); });
    connect(m_sharedRange, &QPushButton::clicked, this, [this] { copyLimits(m_allStatistics); });
    if (model) {
        // Off screen (another tab of the drilling window) the lists wait for the next show: a big
        // load's statistics are not worked out for a page nobody sees.
        connect(model, &core::drilling::Model::designPreviewChanged, this, [this] {
            if (hiddenOnPage(this))
                m_holesPending = true;
            else
                refreshHoles(true);
        });
        connect(model, &core::drilling::Model::changed, this, [this] {
            if (hiddenOnPage(this))
                m_modelChangePending = true;
            else
                modelChanged();
        });
        // Section IDs belong to the previous project, so they go before modelChanged filters the
        // new holes by them. This handler does not wait for the page to be shown.
        connect(model, &core::drilling::Model::projectChanged, this, [this] {
            m_visibleSectionIds.clear();
            modelChanged();
        });
        connect(model, &QObject::destroyed, this, [this] {
            rebuildDataChannels();
            refreshHoles(true);
            setEnabled(false);
        });
    }
    // The first fill, in the same order as modelChanged. Without a model the lists stay empty and
    // the count reads "0 of 0 loaded holes".
    rebuildDataChannels();
    copyFilterToEditors();
    refreshHoles(true);
    setProperty("tessaron.wheelGuardDisableFocusedWheel", true);
    installWheelInputGuard(this);
}

DrillingQueryWidget::~DrillingQueryWidget() = default;

void DrillingQueryWidget::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    flushPendingRefresh();
}

// Does the one refresh that is due. A pending model change wins because modelChanged also
// refreshes the holes and clears both flags, so the list is not rebuilt twice.
void DrillingQueryWidget::flushPendingRefresh()
{
    if (m_modelChangePending)
        modelChanged();
    else if (m_holesPending)
        refreshHoles(true);
}

// Brings the page fully in line with the model. The steps only read the configuration; none writes
// it back, so a change coming from the model does not loop.
void DrillingQueryWidget::modelChanged()
{
    m_modelChangePending = false;
    m_holesPending = false;
    rebuildDataChannels();
    copyFilterToEditors();
    refreshHoles(true);
}

void DrillingQueryWidget::showStatus(const QString& text)
{
    m_status->setText(text);
    m_status->show();
}

// The list is sorted by ID, so a row number is not a hole index; the index travels in the item's
// UserRole data. The range check covers items made before the model's hole list shrank. A result
// of 0 or more also guarantees a model, which showCurrentHole relies on.
int DrillingQueryWidget::currentHoleIndex() const
{
    const QListWidgetItem* item = m_holes->currentItem();
    if (!item || !m_model)
        return -1;
    const int index = item->data(Qt::UserRole).toInt();
    return index >= 0 && index < m_model->holes().size() ? index : -1;
}

// Rebuilds the list from the ID and channel filter plus the scope, and keeps the selection by ID.
// Pass reset = true when holes or configuration may have changed: the details are then rebuilt
// even if the same ID stays selected. With false they are redrawn only if the selected ID changed,
// which is right only while the model's holes are the same.
void DrillingQueryWidget::refreshHoles(bool reset)
{
    if (reset)
        m_holesPending = false;
    const QString remembered = m_holes->currentItem() ? m_holes->currentItem()->text() : QString();
    // Clearing, sorting and reselecting would each fire currentRowChanged and rebuild the details;
    // with signals blocked, showCurrentHole runs at most once, below.
    const bool blocked = m_holes->blockSignals(true);
    // Drops the sample positions of the old hole before the list is rebuilt.
    if (reset)
        m_samplesModel->setHole(-1);
    m_holes->clear();
    const bool visibleOnly = m_scope->currentIndex() == 1;
    if (m_model) {
        const QList<Hole>& holes = m_model->holes();
        for (qsizetype i = 0; i < holes.size(); ++i) {
            const Hole& hole = holes.at(i);
            if (!core::drilling::holePassesFilter(hole, m_model->configuration()))
                continue;
            // binary_search needs m_visibleSectionIds in ascending order, which
            // setVisibleSectionHoleIds ensures.
            if (visibleOnly && !std::binary_search(m_visibleSectionIds.cbegin(), m_visibleSectionIds.cend(), hole.id))
                continue;
            auto* item = new QListWidgetItem(hole.id);
            item->setData(Qt::UserRole, int(i));
            m_holes->addItem(item);
        }
    }
    m_holes->sortItems(Qt::AscendingOrder);
    // Falls back to the first row when the remembered hole is filtered out, or to -1 for an empty
    // list. If H2 was selected and the list is now H1, H2, H3, row 1 is chosen; if H2 is gone, row
    // 0.
    int current = m_holes->count() > 0 ? 0 : -1;
    for (int row = 0; row < m_holes->count(); ++row) {
        if (m_holes->item(row)->text() == remembered) {
            current = row;
            break;
        }
    }
    m_holes->setCurrentRow(current);

    // Compiles the pattern here only to get an error message to show; the filtering itself is done
    // by holePassesFilter. A pattern of blanks alone counts as empty and reports nothing.
    QString regexError;
    if (m_model) {
        const Configuration& c = m_model->configuration();
        const QString pattern = c.holeIdFilter.trimmed();
        if (c.holeIdFilterRegex && !pattern.isEmpty()) {
            const QRegularExpression expression(pattern, QRegularExpression::CaseInsensitiveOption);
            if (!expression.isValid())
                regexError = expression.errorString();
        }
    }
    m_search->setToolTip(regexError.isEmpty() ? QString() : tr("Invalid regex ignored: %1").arg(regexError));
    QString count = tr("%1 of %2 loaded holes").arg(m_holes->count()).arg(m_model ? m_model->holes().size() : 0);
    if (!regexError.isEmpty())
        count += tr(" - invalid regex ignored");
    m_holeCount->setText(count);
    // Called by hand because the list's signals are still blocked at this point.
    const QString now = m_holes->currentItem() ? m_holes->currentItem()->text() : QString();
    if (reset || now != remembered)
        showCurrentHole();
    m_holes->blockSignals(blocked);
}

// Fills the check list with the enabled log channels and ticks those in the configuration's data
// filter.
void DrillingQueryWidget::rebuildDataChannels()
{
    // An item belongs to the list as soon as it is made, so setting its data or check state would
    // fire itemChanged and let applyDataChannelFilter store a half-built list.
    const bool blocked = m_dataChannels->blockSignals(true);
    m_dataChannels->clear();
    const QString tip = tr("Show holes with at least one non-null value in this channel, even if its log display is "
                           "hidden.");
    if (m_model) {
        const Configuration& c = m_model->configuration();
        QSet<QString> listed;
        auto addItem = [&](const QString& text, const QString& key) {
            auto* item = new QListWidgetItem(text, m_dataChannels);
            item->setData(Qt::UserRole, key);
            item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
            item->setCheckState(c.dataFilterChannels.contains(key) ? Qt::Checked : Qt::Unchecked);
            item->setToolTip(tip);
            listed.insert(key);
        };
        for (const core::drilling::Source& source : c.sources) {
            if (source.role != core::drilling::SourceRole::Log)
                continue;
            for (const Channel& channel : source.channels) {
                const QString key = core::drilling::channelKey(channel);
                // A channel key found in several sources gets one row, titled by its first enabled
                // channel.
                if (channel.enabled && !listed.contains(key))
                    addItem(core::drilling::channelTitle(channel), key);
            }
        }
        // Filter keys that no enabled channel provides still get a ticked row. Without it they
        // would keep filtering unseen, and the next tick elsewhere would drop them, since
        // applyDataChannelFilter keeps only what is listed. The label uses the key's text up to
        // the first line break: a key starting "Au" and a line break shows as "Au (unavailable)".
        for (const QString& key : c.dataFilterChannels)
            if (!listed.contains(key))
                addItem(tr("%1 (unavailable)").arg(key.section(QLatin1Char('\n'), 0, 0)), key);
    }
    m_dataChannels->blockSignals(blocked);
}

void DrillingQueryWidget::copyFilterToEditors()
{
    if (!m_model)
        return;
    // Both editors are blocked until both are set. Otherwise setText would call applyHoleIdFilter
    // with the new text and the old regex flag and store that mixture.
    const bool searchBlocked = m_search->blockSignals(true);
    const bool regexBlocked = m_regex->blockSignals(true);
    m_search->setText(m_model->configuration().holeIdFilter);
    m_regex->setChecked(m_model->configuration().holeIdFilterRegex);
    m_search->blockSignals(searchBlocked);
    m_regex->blockSignals(regexBlocked);
}

// Serves both the text box and the regex box, so it compares the pair and skips the write when
// nothing differs. The configuration is copied whole, which leaves its other settings as they
// were.
void DrillingQueryWidget::applyHoleIdFilter()
{
    if (!m_model)
        return;
    const Configuration& current = m_model->configuration();
    if (m_search->text() == current.holeIdFilter && m_regex->isChecked() == current.holeIdFilterRegex)
        return;
    Configuration c = current;
    c.holeIdFilter = m_search->text();
    c.holeIdFilterRegex = m_regex->isChecked();
    m_model->setConfiguration(std::move(c));
}

void DrillingQueryWidget::applyDataChannelFilter()
{
    if (!m_model)
        return;
    Configuration c = m_model->configuration();
    // Built anew from the ticked rows, so the stored keys follow the order of the list rather than
    // the order of ticking.
    c.dataFilterChannels.clear();
    for (int row = 0; row < m_dataChannels->count(); ++row)
        if (m_dataChannels->item(row)->checkState() == Qt::Checked)
            c.dataFilterChannels.append(m_dataChannels->item(row)->data(Qt::UserRole).toString());
    m_model->setConfiguration(std::move(c));
}

// Empties the filter in one configuration write instead of one per box. The boxes are not touched
// here; they follow when the model's changed signal leads to rebuildDataChannels.
void DrillingQueryWidget::clearDataChannelFilter()
{
    if (!m_model || m_model->configuration().dataFilterChannels.isEmpty())
        return;
    Configuration c = m_model->configuration();
    c.dataFilterChannels.clear();
    m_model->setConfiguration(std::move(c));
}

// Refills the right-hand side for the selected hole, or empties it when none is selected. It ends
// in updateStatistics, which also wipes the status text, so a message meant to stay must be set
// afterwards.
void DrillingQueryWidget::showCurrentHole()
{
    const int index = currentHoleIndex();
    m_collar->clear();
    m_surveys->setRowCount(0);
    const Hole* hole = index >= 0 ? &m_model->holes().at(index) : nullptr;
    m_surveyPanel->setVisible(hole && !hole->surveys.isEmpty());
    if (hole) {
        // All eight values go in through one arg() call, which replaces the markers in a single
        // pass, so a percent sign followed by a digit in a hole ID is not taken for a marker.
        m_collar->setPlainText(tr("%1  |  East %2, North %3\nRL %4 m (file %5); depth %6 m\nAzimuth %7; dip %8 "
                                  "(positive down)")
                                   .arg(hole->id, formatQueryNumber(hole->east), formatQueryNumber(hole->north),
                                        formatQueryNumber(hole->rl), formatQueryNumber(hole->fileRl),
                                        formatQueryNumber(hole->depth), formatQueryNumber(hole->azimuth),
                                        formatQueryNumber(hole->dip)));
        for (const core::drilling::SurveyStation& station : hole->surveys) {
            const int row = m_surveys->rowCount();
            m_surveys->insertRow(row);
            m_surveys->setItem(row, 0, new QTableWidgetItem(formatQueryNumber(station.depth)));
            m_surveys->setItem(row, 1, new QTableWidgetItem(formatQueryNumber(station.azimuth)));
            m_surveys->setItem(row, 2, new QTableWidgetItem(formatQueryNumber(station.dip)));
        }
    }
    m_samplesModel->setHole(index);
    m_samples->resizeColumnsToContents();
    updateStatistics();
}

// Recomputes the figures for the channel selected in the log display. A numeric channel is scanned
// over all loaded holes, whatever the filters hide, to give both a hole range and a shared range.
// A text channel is counted for the selected hole only.
void DrillingQueryWidget::updateStatistics()
{
    // Cleared before the early return, so the range buttons cannot copy limits left over from
    // another channel.
    m_holeStatistics = {};
    m_allStatistics = {};
    m_status->setText({});
    const Channel* selected = m_logDisplay->selectedChannel();
    const QString key = m_logDisplay->selectedChannelKey();
    const int current = currentHoleIndex();
    m_holeRange->setEnabled(selected && selected->numeric && current >= 0);
    m_sharedRange->setEnabled(selected && selected->numeric);
    if (!selected || !m_model) {
        m_statistics->clear();
        return;
    }
    const bool numeric = selected->numeric;
    const QString name = selected->name.isEmpty() ? selected->field : selected->name;
    qint64 textSamples = 0;
    qint64 textNulls = 0;
    QSet<QString> codes;
    const Configuration& c = m_model->configuration();
    const QList<Hole>& holes = m_model->holes();
    for (qsizetype h = 0; h < holes.size(); ++h) {
        // With no hole selected current is -1 and matches nothing, so the hole figures stay empty
        // while the shared ones are still collected.
        const bool isCurrent = h == current;
        if (!numeric && !isCurrent)
            continue;
        for (const core::drilling::LogSeries& series : holes.at(h).logs) {
            const Channel* channel = core::drilling::seriesChannel(c, series);
            // Matching by key pools the samples of each source that carries the channel, not just
            // the source it was picked from.
            if (!channel || core::drilling::channelKey(*channel) != key)
                continue;
            for (const core::drilling::LogSample& sample : series.samples) {
                if (numeric) {
                    m_allStatistics.add(sample.value);
                    if (isCurrent)
                        m_holeStatistics.add(sample.value);
                    continue;
                }
                // Empty text counts as a sample and as a null but not as a code: A, A, empty, B
                // gives 4 samples, 2 distinct codes and 1 null.
                ++textSamples;
                if (sample.text.isEmpty())
                    ++textNulls;
                else
                    codes.insert(sample.text);
            }
        }
    }
    if (numeric)
        m_statistics->setText(tr("%1 - Hole: %2\nAll sources/holes: %3")
                                  .arg(name, m_holeStatistics.summary(), m_allStatistics.summary()));
    else
        m_statistics->setText(tr("%1 - selected hole: %2 samples, %3 distinct codes, %4 nulls.")
                                  .arg(name)
                                  .arg(textSamples)
                                  .arg(codes.size())
                                  .arg(textNulls));
}

// Hands a range to the log display's manual limits; it does not write the configuration itself. On
// a log scale the positive range is used: values -1, 0, 5, 20 give 5 to 20, and -1 to 20 on a
// linear one. Limits that are equal, as for a constant channel, or not finite are refused, because
// they span no scale.
void DrillingQueryWidget::copyLimits(const ChannelStatistics& statistics)
{
    const bool logarithmic = m_logDisplay->isLogarithmicSelected();
    const double low = logarithmic ? statistics.positiveMinimum : statistics.rawMinimum;
    const double high = logarithmic ? statistics.positiveMaximum : statistics.rawMaximum;
    if (!std::isfinite(low) || !std::isfinite(high) || low == high) {
        showStatus(tr("No distinct valid limits; log10 requires positive values. Use automatic scaling for a "
                      "constant channel."));
        return;
    }
    m_logDisplay->setManualLimits(low, high);
    showStatus(tr("Raw limits copied. Apply shared log display to update this channel in all sources/holes."));
}

// Selects the hole with exactly this ID and returns whether that worked. It may clear the ID
// filter and widen the scope to reach the hole, but leaves the data-channel filter alone and
// reports it instead. Pending refreshes run first so that the search works on a current list.
bool DrillingQueryWidget::inspectHole(const QString& id)
{
    flushPendingRefresh();
    if (!m_model)
        return false;
    const QList<Hole>& holes = m_model->holes();
    const auto found = std::find_if(holes.cbegin(), holes.cend(), [&](const Hole& h) { return h.id == id; });
    if (found == holes.cend()) {
        // Deselecting can run showCurrentHole, which blanks the status text, so the message is set
        // after it.
        m_holes->setCurrentRow(-1);
        m_holes->clearSelection();
        showStatus(tr("Hole '%1' is no longer loaded.").arg(id));
        return false;
    }
    if (!core::drilling::holePassesFilter(*found, m_model->configuration())) {
        // A trial copy that is never stored: it tells whether the ID filter alone hides the hole.
        // If the hole still fails without it, the ID filter is left as it was.
        Configuration withoutId = m_model->configuration();
        withoutId.holeIdFilter.clear();
        if (!core::drilling::holePassesFilter(*found, withoutId)) {
            showStatus(tr("Hole '%1' is excluded by the data-channel filter. Clear the filter to inspect it.").arg(id));
            return false;
        }
        // Clearing the editor sends the change through applyHoleIdFilter, so the text box and the
        // configuration stay equal.
        m_search->clear();
    }
    // Blocked so that switching the scope does not start a full reset refresh; the lighter one
    // below picks up the new scope.
    const bool scopeBlocked = m_scope->blockSignals(true);
    if (m_scope->currentIndex() == 1 && !std::binary_search(m_visibleSectionIds.cbegin(), m_visibleSectionIds.cend(), id))
        m_scope->setCurrentIndex(0);
    refreshHoles(false);
    bool selected = false;
    for (int row = 0; row < m_holes->count(); ++row) {
        if (m_holes->item(row)->text() == id) {
            // The list's signals are live here, so moving to another row loads that hole's
            // details. If refreshHoles already chose this row, they are in place.
            m_holes->setCurrentRow(row);
            m_holes->scrollToItem(m_holes->item(row));
            selected = true;
            break;
        }
    }
    if (!selected)
        showStatus(tr("Could not select loaded hole '%1'.").arg(id));
    m_scope->blockSignals(scopeBlocked);
    return selected;
}

// Stores the IDs sorted and without duplicates, so B, A, B becomes A, B. Sorting serves the binary
// searches, and it lets the comparison below ignore a mere change of order. The list is rebuilt
// only while the scope is limited to the sections; otherwise the IDs wait until that scope is
// chosen.
void DrillingQueryWidget::setVisibleSectionHoleIds(const QStringList& ids)
{
    flushPendingRefresh();
    QStringList sorted = ids;
    std::sort(sorted.begin(), sorted.end());
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    if (sorted == m_visibleSectionIds)
        return;
    m_visibleSectionIds = sorted;
    if (m_scope->currentIndex() == 1)
        refreshHoles(false);
}

}  // namespace ui
