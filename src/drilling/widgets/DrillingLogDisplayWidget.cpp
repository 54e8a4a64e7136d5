/*
 * Keeps a table of log channel display settings in step with the model's configuration and writes
 * it back on request. refresh rebuilds the rows through addRow, keyed by channelKey, and
 * applySharedDisplay reads the cells and widgets back into a copy of the configuration, checks it
 * and hands it to the model. Edits live only in the table until then, and a rebuild replaces them
 * with the model's values. Model changes that arrive while the page is hidden only set
 * m_refreshPending; showEvent and the methods that select, edit or apply rows run the pending
 * rebuild before they go on.
 */
#include "drilling/widgets/DrillingLogDisplayWidget.h"
#include "drilling/widgets/HiddenPage.h"

#include "drilling/DrillingConfiguration.h"
#include "drilling/DrillingJson.h"
#include "drilling/DrillingModel.h"
#include "ui/common/widgets/WheelInputGuard.h"

#include <QColorDialog>
#include <QComboBox>
#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QScrollBar>
#include <QTableWidget>
#include <QVBoxLayout>

#include <cmath>

namespace ui {

namespace {

using core::drilling::Channel;
using core::drilling::ChannelStyle;

// Table column indexes, in the same order as the header labels set in the constructor. ColumnCount
// must stay last, as it gives the table its width; a new column needs its label at the same
// position.
enum Column {
    ChannelColumn, ShowColumn, TypeColumn, SideColumn, LogColumn, InvertColumn, ManualColumn, MinColumn,
    MaxColumn, WidthColumn, BorderColumn, ColourColumn, BorderWidthColumn, ColumnCount
};

QString number(double value)
{
    return QString::number(value, 'g', 12);
}

// The property holds the chosen colour itself, which applySharedDisplay and the colour dialog read
// back; the style sheet is only for show. Text turns white below lightness 128: #000080 has 64 and
// gets white, #c0c0c0 has 192 and gets black.
void setButtonColour(QPushButton* button, const QColor& colour)
{
    button->setProperty("borderColour", colour);
    button->setStyleSheet(QStringLiteral("background-color: %1; color: %2")
                              .arg(colour.name(QColor::HexRgb),
                                   colour.lightness() < 128 ? QStringLiteral("white") : QStringLiteral("black")));
}

// ItemIsEditable is left out, so the box can be ticked but no text can be typed beside it.
QTableWidgetItem* checkItem(bool checked)
{
    auto* item = new QTableWidgetItem;
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
    item->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
    return item;
}

// A cell without an item counts as unchecked.
bool checked(const QTableWidget* table, int row, int column)
{
    const QTableWidgetItem* item = table->item(row, column);
    return item && item->checkState() == Qt::Checked;
}

}  // namespace

DrillingLogDisplayWidget::DrillingLogDisplayWidget(core::drilling::Model* model, QWidget* parent)
    : QWidget(parent), m_model(model)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_table = new QTableWidget(0, ColumnCount, this);
    m_table->setObjectName(QStringLiteral("DrillingLogDisplay"));
    m_table->setHorizontalHeaderLabels({tr("Channel"), tr("Show"), tr("Type"), tr("Side"), tr("Log10"), tr("Invert"),
                                        tr("Manual"), tr("Min (raw)"), tr("Max (raw)"), tr("Width (m)"),
                                        tr("Border"), tr("Colour"), tr("Border (px)")});
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    layout->addWidget(m_table);
    m_apply = new QPushButton(tr("Apply shared log display"), this);
    m_apply->setObjectName(QStringLiteral("DrillingApplyLogDisplay"));
    layout->addWidget(m_apply, 0, Qt::AlignLeft);
    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("DrillingLogDisplayStatus"));
    m_status->setWordWrap(true);
    m_status->hide();
    layout->addWidget(m_status);

    connect(m_table, &QTableWidget::currentCellChanged, this, &DrillingLogDisplayWidget::selectedChannelChanged);
    connect(m_apply, &QPushButton::clicked, this, &DrillingLogDisplayWidget::applySharedDisplay);
    if (model) {
        // A rebuild is put off while the page is hidden, and several changes in that time then
        // cost one rebuild. A project change below is not put off.
        connect(model, &core::drilling::Model::changed, this, [this] {
            if (hiddenOnPage(this))
                m_refreshPending = true;  // shown again, or asked first
            else
                refresh();
        });
        connect(model, &core::drilling::Model::projectChanged, this, &DrillingLogDisplayWidget::refresh);
        // The rows describe channels of a model that is gone, so they are dropped and the widget
        // stays disabled.
        connect(model, &QObject::destroyed, this, [this] {
            m_table->setRowCount(0);
            setEnabled(false);
        });
    }
    refresh();
    setProperty("tessaron.wheelGuardDisableFocusedWheel", true);
    installWheelInputGuard(this);
}

void DrillingLogDisplayWidget::showStatus(const QString& text)
{
    m_status->setText(text);
    m_status->show();
}

// Appends one row that shows the channel's saved settings. The caller passes the key, and must
// have made sure that no row holds it yet.
void DrillingLogDisplayWidget::addRow(const Channel& channel, const QString& key, const QString& sourcePath)
{
    const int row = m_table->rowCount();
    m_table->insertRow(row);
    auto* channelItem = new QTableWidgetItem(core::drilling::channelTitle(channel));
    channelItem->setFlags(channelItem->flags() & ~Qt::ItemIsEditable);
    // The key, not the visible title, is what ties a row to its channels when selecting,
    // refreshing and applying.
    channelItem->setData(Qt::UserRole, key);
    channelItem->setToolTip(channel.field + QStringLiteral(" [") + channel.units + QStringLiteral("]\n") + sourcePath
                            + tr("\nShared across matching channels in all sources."));
    m_table->setItem(row, ChannelColumn, channelItem);
    m_table->setItem(row, ShowColumn, checkItem(channel.visible));

    const bool curve = channel.style == ChannelStyle::LeftCurve || channel.style == ChannelStyle::RightCurve;
    auto* type = new QComboBox(m_table);
    type->addItem(tr("Colour bar"), false);
    // Line is offered only for numeric channels, so index 1 exists only for them. A non-numeric
    // channel saved as LeftCurve therefore shows as Colour bar with side Left, and applying the
    // row makes it LeftColour.
    if (channel.numeric)
        type->addItem(tr("Line"), true);
    type->setCurrentIndex(curve && channel.numeric ? 1 : 0);
    m_table->setCellWidget(row, TypeColumn, type);
    // Each item's data equals its index; applySharedDisplay relies on 0 for the trace, 1 for left
    // and 2 for right.
    auto* side = new QComboBox(m_table);
    side->addItem(tr("On trace"), 0);
    side->addItem(tr("Left"), 1);
    side->addItem(tr("Right"), 2);
    const bool left = channel.style == ChannelStyle::LeftCurve || channel.style == ChannelStyle::LeftColour;
    const bool right = channel.style == ChannelStyle::RightCurve || channel.style == ChannelStyle::RightColour;
    side->setCurrentIndex(left ? 1 : right ? 2 : 0);
    m_table->setCellWidget(row, SideColumn, side);

    m_table->setItem(row, LogColumn, checkItem(channel.logarithmic));
    m_table->setItem(row, InvertColumn, checkItem(channel.invert));
    m_table->setItem(row, ManualColumn, checkItem(channel.manualRange));
    m_table->setItem(row, MinColumn, new QTableWidgetItem(number(channel.minimum)));
    m_table->setItem(row, MaxColumn, new QTableWidgetItem(number(channel.maximum)));
    m_table->setItem(row, WidthColumn, new QTableWidgetItem(number(channel.width)));
    QTableWidgetItem* border = checkItem(channel.showBorder);
    border->setToolTip(tr("Outline continuous colour bars, not individual samples. Does not affect lines or point "
                          "marks."));
    m_table->setItem(row, BorderColumn, border);
    auto* colour = new QPushButton(tr("Colour..."), m_table);
    setButtonColour(colour, channel.borderColour);
    connect(colour, &QPushButton::clicked, this, [this, colour] {
        // The choice stays on the button until the display is applied. A cancelled dialog returns
        // an invalid colour, which leaves the button as it was.
        const QColor chosen =
            QColorDialog::getColor(colour->property("borderColour").value<QColor>(), this, tr("Log bar border"));
        if (chosen.isValid())
            setButtonColour(colour, chosen);
    });
    m_table->setCellWidget(row, ColourColumn, colour);
    auto* borderWidth = new QTableWidgetItem(number(channel.borderWidth));
    borderWidth->setToolTip(tr("Outer bar outline thickness in pixels (0.5 to 100); independent of metre width and "
                               "zoom."));
    m_table->setItem(row, BorderWidthColumn, borderWidth);
    // Log scale and range mean nothing without numbers, so these cells are greyed out. They keep
    // their items and text, because applySharedDisplay still parses the minimum and maximum of
    // each row.
    if (!channel.numeric) {
        for (const int column : {int(LogColumn), int(ManualColumn), int(MinColumn), int(MaxColumn)})
            m_table->item(row, column)->setFlags(Qt::NoItemFlags);
    }
}

void DrillingLogDisplayWidget::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    flushPendingRefresh();
}

// Does nothing unless a change was put off, so callers can use it freely without losing edits in
// an up-to-date table.
void DrillingLogDisplayWidget::flushPendingRefresh()
{
    if (m_refreshPending)
        refresh();
}

// Rebuilds the table from the enabled channels of the log sources and restores the selection by
// key. Edits that were not applied are lost. Without a model the table ends up empty.
void DrillingLogDisplayWidget::refresh()
{
    m_refreshPending = false;
    // Read before the rows go, since the key is stored in the selected row.
    const QString remembered = selectedChannelKey();
    // Clearing and filling would otherwise report a changed selection several times with the table
    // half built.
    const bool blocked = m_table->blockSignals(true);
    m_table->setRowCount(0);
    bool mixed = false;
    if (m_model) {
        // For each key, the row that shows it and the channel it was first met in. If two sources
        // carry the same key, the first adds row 0 with its settings; the second only adds its
        // path to that row's tooltip and is compared with the first.
        QHash<QString, std::pair<int, Channel>> first;
        for (const core::drilling::Source& source : m_model->configuration().sources) {
            if (source.role != core::drilling::SourceRole::Log)
                continue;
            for (const Channel& channel : source.channels) {
                if (!channel.enabled)
                    continue;
                const QString key = core::drilling::channelKey(channel);
                const auto found = first.constFind(key);
                if (found == first.cend()) {
                    first.insert(key, {m_table->rowCount(), channel});
                    addRow(channel, key, source.path);
                    continue;
                }
                QTableWidgetItem* item = m_table->item(found->first, ChannelColumn);
                item->setToolTip(item->toolTip() + QLatin1Char('\n') + source.path);
                // Once one channel differs from the first of its key, the notice below is due,
                // whatever the later ones hold.
                mixed = mixed || !core::drilling::sameChannelDisplay(channel, found->second);
            }
        }
    }
    m_table->resizeColumnsToContents();
    for (const int column : {int(MinColumn), int(MaxColumn), int(WidthColumn)})
        m_table->setColumnWidth(column, std::max(m_table->columnWidth(column), 85));
    // The height fits one to four rows: an empty table keeps room for one, and seven rows show
    // four and scroll. With 30 pixel rows, a 16 pixel scroll bar and a 24 pixel header, four rows
    // give 120 + 16 + 24 + 4 = 164 pixels.
    const int rows = std::clamp(m_table->rowCount(), 1, 4);
    m_table->setFixedHeight(m_table->verticalHeader()->defaultSectionSize() * rows
                            + m_table->horizontalScrollBar()->sizeHint().height()
                            + m_table->horizontalHeader()->height() + 4);
    // Falls back to the first row when the remembered key is gone or nothing was selected; -1
    // means there is no row to select.
    int current = m_table->rowCount() > 0 ? 0 : -1;
    for (int row = 0; row < m_table->rowCount(); ++row)
        if (m_table->item(row, ChannelColumn)->data(Qt::UserRole).toString() == remembered && !remembered.isEmpty())
            current = row;
    if (current >= 0)
        m_table->setCurrentCell(current, ChannelColumn);
    if (mixed)
        showStatus(tr("Matching sources have different saved styles. First source settings are shown; Apply makes "
                      "each channel consistent across all sources."));
    else
        m_status->hide();
    // This widget sends the signal, so the block on the table does not stop it. Listeners get it
    // once per rebuild, even when the same key is selected again, because the channel's settings
    // may have changed.
    emit selectedChannelChanged();
    m_table->blockSignals(blocked);
}

// Works on a copy of the configuration and returns at the first bad row, so the model gets all
// rows or none.
void DrillingLogDisplayWidget::applySharedDisplay()
{
    flushPendingRefresh();
    if (!m_model)
        return;
    core::drilling::Configuration edited = m_model->configuration();
    const QLocale c = QLocale::c();
    for (int row = 0; row < m_table->rowCount(); ++row) {
        // Carries only the row's display settings and has no field or key of its own; it serves as
        // the source for copyChannelDisplay.
        Channel display;
        display.visible = checked(m_table, row, ShowColumn);
        const bool line = static_cast<QComboBox*>(m_table->cellWidget(row, TypeColumn))->currentData().toBool();
        const int side = static_cast<QComboBox*>(m_table->cellWidget(row, SideColumn))->currentData().toInt();
        // A curve has only a left and a right style, so a line on the trace cannot be stored.
        if (line && side == 0) {
            showStatus(tr("Choose Left or Right for a line."));
            return;
        }
        // Type and side together give the style: Line with Left is LeftCurve, Colour bar with
        // Right is RightColour, and Colour bar on the trace is Colour.
        if (line)
            display.style = side == 1 ? ChannelStyle::LeftCurve : ChannelStyle::RightCurve;
        else
            display.style = side == 1 ? ChannelStyle::LeftColour : side == 2 ? ChannelStyle::RightColour
                                                                             : ChannelStyle::Colour;
        display.logarithmic = checked(m_table, row, LogColumn);
        display.invert = checked(m_table, row, InvertColumn);
        display.manualRange = checked(m_table, row, ManualColumn);
        display.showBorder = checked(m_table, row, BorderColumn);
        display.borderColour = m_table->cellWidget(row, ColourColumn)->property("borderColour").value<QColor>();
        // The two arrays run in parallel: the cell in columns[i] is parsed into targets[i], so a
        // new number needs an entry in both and a higher loop limit.
        double* targets[] = {&display.minimum, &display.maximum, &display.width, &display.borderWidth};
        const int columns[] = {MinColumn, MaxColumn, WidthColumn, BorderWidthColumn};
        for (int i = 0; i < 4; ++i) {
            bool ok = false;
            *targets[i] = c.toDouble(m_table->item(row, columns[i])->text().trimmed(), &ok);
            // An empty cell or "abc" fails the conversion; "inf" converts but is not finite, so it
            // needs the second test.
            if (!ok || !std::isfinite(*targets[i])) {
                showStatus(tr("Minimum, maximum, metre width and border pixel width must be finite numbers."));
                return;
            }
        }
        const QString key = m_table->item(row, ChannelColumn)->data(Qt::UserRole).toString();
        // Every enabled channel with the row's key gets the settings, whichever source it is in;
        // disabled channels keep theirs.
        for (core::drilling::Source& source : edited.sources)
            for (Channel& channel : source.channels)
                if (channel.enabled && core::drilling::channelKey(channel) == key)
                    core::drilling::copyChannelDisplay(display, &channel);
    }
    // Writing the configuration as JSON and reading it back puts the edits through the reader's
    // own checks, and its message tells the user what was refused. Both calls take the same base
    // directory.
    const QString base = QDir::currentPath();
    core::drilling::Configuration checkedCopy;
    QString error;
    if (!core::drilling::readConfigurationJson(core::drilling::writeConfigurationJson(edited, base), base,
                                               &checkedCopy, &error)) {
        showStatus(tr("Could not apply display: %1").arg(error));
        return;
    }
    // The model receives the copy that was read back, not the edited one. The status comes
    // afterwards because a refresh set off by the new configuration hides the label.
    m_model->setConfiguration(std::move(checkedCopy));
    showStatus(tr("Shared channel display updated for all sources and holes without reloading."));
}

// Empty when no row is current.
QString DrillingLogDisplayWidget::selectedChannelKey() const
{
    const int row = m_table->currentRow();
    if (row < 0 || !m_table->item(row, ChannelColumn))
        return {};
    return m_table->item(row, ChannelColumn)->data(Qt::UserRole).toString();
}

// Looks the key up in the model rather than in the table, so it returns the applied settings, not
// edits in the row. The result is null without a model or selection, or when the configuration no
// longer has an enabled channel with that key.
const Channel* DrillingLogDisplayWidget::selectedChannel() const
{
    const QString key = selectedChannelKey();
    if (!m_model || key.isEmpty())
        return nullptr;
    for (const core::drilling::Source& source : m_model->configuration().sources)
        for (const Channel& channel : source.channels)
            if (channel.enabled && core::drilling::channelKey(channel) == key)
                return &channel;
    return nullptr;
}

void DrillingLogDisplayWidget::selectChannel(const QString& key)
{
    // A channel enabled while the page was hidden has no row until the rebuild has run. An unknown
    // key leaves the selection alone.
    flushPendingRefresh();
    for (int row = 0; row < m_table->rowCount(); ++row) {
        if (m_table->item(row, ChannelColumn)->data(Qt::UserRole).toString() == key) {
            m_table->setCurrentCell(row, ChannelColumn);
            return;
        }
    }
}

void DrillingLogDisplayWidget::setManualLimits(double minimum, double maximum)
{
    // The rebuild must come first: run later, it would overwrite the new limits with the model's
    // values.
    flushPendingRefresh();
    const int row = m_table->currentRow();
    if (row < 0)
        return;
    m_table->item(row, MinColumn)->setText(number(minimum));
    m_table->item(row, MaxColumn)->setText(number(maximum));
    m_table->item(row, ManualColumn)->setCheckState(Qt::Checked);
}

// Reads the tick box in the table, so a change that is not yet applied already counts.
bool DrillingLogDisplayWidget::isLogarithmicSelected() const
{
    const int row = m_table->currentRow();
    return row >= 0 && checked(m_table, row, LogColumn);
}

}  // namespace ui
