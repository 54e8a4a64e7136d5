/*
 * Lets the user pick a coordinate reference from a searchable catalogue list or from a shorter
 * list of recent ones. Each change of the search text refills the catalogue list through
 * filterCatalog(), which matches against lower-cased texts prepared once. A double click or Enter
 * on a row, or the OK button, ends in takeItem(), which copies the text kept in the row's UserRole
 * data into m_selectedText before the dialog closes. The two lists share one answer, so the code
 * keeps track of which of them the user touched last.
 */
#include "ui/common/widgets/EpsgPickerDialog.h"

#include "core/ReadWatch.h"
#include "ui/common/EpsgCatalog.h"

#include <QDialogButtonBox>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace ui {
namespace {

// Lower-cased "<code text> <name> <kind> <area>" of every catalogue entry, in catalogue order,
// built once: the search runs on every keystroke.
const QStringList& catalogSearchTexts()
{
    // Entry i here belongs to entry i of epsgCatalog(); filterCatalog() relies on that, so no
    // entry may be skipped or reordered.
    static const QStringList texts = [] {
        QStringList result;
        const QList<EpsgCatalogEntry>& catalog = epsgCatalog();
        result.reserve(catalog.size());
        for (const EpsgCatalogEntry& entry : catalog) {
            // The arg() overload with several strings fills the places in one pass, so a "%1"
            // inside a name would stay plain text.
            result << QStringLiteral("%1 %2 %3 %4")
                          .arg(entry.codeText(), entry.name, entry.kind, entry.area)
                          .toLower();
        }
        return result;
    }();
    return texts;
}

}  // namespace

EpsgPickerDialog::EpsgPickerDialog(QWidget* parent)
    : QDialog(parent)
{
    setModal(true);
    setWindowTitle(tr("Select Coordinate Reference"));
    resize(520, 600);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->setSpacing(6);

    auto* intro = new QLabel(tr("Choose an EPSG coordinate reference system from the catalog."), this);
    intro->setWordWrap(true);
    layout->addWidget(intro);

    m_searchEdit = new QLineEdit(this);
    m_searchEdit->setObjectName(QStringLiteral("epsgSearchEdit"));
    m_searchEdit->setPlaceholderText(tr("Search by code, name, kind, or area"));
    m_searchEdit->setClearButtonEnabled(true);
    layout->addWidget(m_searchEdit);

    m_recentLabel = new QLabel(tr("Recent selections"), this);
    m_recentList = new QListWidget(this);
    m_recentList->setObjectName(QStringLiteral("epsgRecentList"));
    m_recentList->setSelectionMode(QAbstractItemView::SingleSelection);
    m_recentLabel->hide();
    m_recentList->hide();
    layout->addWidget(m_recentLabel);
    layout->addWidget(m_recentList);

    m_catalogLabel = new QLabel(tr("Catalog"), this);
    layout->addWidget(m_catalogLabel);

    m_catalogList = new QListWidget(this);
    m_catalogList->setObjectName(QStringLiteral("epsgCatalogList"));
    m_catalogList->setSelectionMode(QAbstractItemView::SingleSelection);
    m_catalogList->setUniformItemSizes(true);
    layout->addWidget(m_catalogList, 1);

    m_resultsLabel = new QLabel(this);
    m_resultsLabel->setObjectName(QStringLiteral("epsgResultsLabel"));
    layout->addWidget(m_resultsLabel);

    m_buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    layout->addWidget(m_buttons);

    connect(m_searchEdit, &QLineEdit::textChanged, this, &EpsgPickerDialog::filterCatalog);
    connect(m_catalogList, &QListWidget::itemActivated, this, &EpsgPickerDialog::handleCatalogActivated);
    connect(m_recentList, &QListWidget::itemActivated, this, &EpsgPickerDialog::handleRecentActivated);
    connect(m_buttons, &QDialogButtonBox::accepted, this, &EpsgPickerDialog::acceptSelection);
    connect(m_buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // OK takes a recent row before a catalogue row; once the user moves to a catalogue row, the
    // recent row they looked at earlier must not be what OK returns.
    const auto forgetRecentRow = [this](QListWidgetItem* item) {
        // Refilling the list makes its first row current, which is no choice of the user's;
        // without the m_filling test, typing in the search field would drop a chosen recent row.
        // The item is null when the list loses its current row.
        if (m_filling || !item)
            return;
        // acceptSelection() asks for the current item, and clearSelection() alone would leave that
        // in place, so both are reset.
        m_recentList->setCurrentItem(nullptr);
        m_recentList->clearSelection();
    };
    connect(m_catalogList, &QListWidget::currentItemChanged, this, forgetRecentRow);
    // Pressing the row that is already current, such as the first one after a search, sends no
    // currentItemChanged; itemPressed covers that case.
    connect(m_catalogList, &QListWidget::itemPressed, this, forgetRecentRow);

    filterCatalog(QString());
}

void EpsgPickerDialog::setRecentSelections(const QStringList& texts)
{
    m_recentSelections.clear();
    for (const QString& text : texts) {
        // Line breaks become spaces so that a reference stays on one row. Blank texts are dropped,
        // and of texts that differ only in case the first is kept: "EPSG:4326", "epsg:4326" gives
        // one row.
        const QString cleaned = QString(text).replace(u'\n', u' ').trimmed();
        if (cleaned.isEmpty() || m_recentSelections.contains(cleaned, Qt::CaseInsensitive))
            continue;
        m_recentSelections << cleaned;
    }
    rebuildRecentList();
}

void EpsgPickerDialog::rebuildRecentList()
{
    m_recentList->clear();
    const bool any = !m_recentSelections.isEmpty();
    m_recentLabel->setVisible(any);
    m_recentList->setVisible(any);
    for (const QString& text : std::as_const(m_recentSelections)) {
        auto* item = new QListWidgetItem(text);
        item->setData(Qt::UserRole, text);
        item->setToolTip(text);
        m_recentList->addItem(item);
    }
    // As tall as its rows (up to five), so the catalogue keeps the room.
    if (any) {
        // With 8 recent texts, rows 20 pixels high and a frame of 1, the limit is 5 * 20 + 2 * 1 +
        // 2 = 104 pixels, and the rest scrolls. The rows must be added first, because
        // sizeHintForRow(0) is -1 for an empty list.
        const int rows = std::min<int>(m_recentList->count(), 5);
        m_recentList->setMaximumHeight(rows * m_recentList->sizeHintForRow(0)
                                       + 2 * m_recentList->frameWidth() + 2);
    }
}

void EpsgPickerDialog::setInitialText(const QString& text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return;
    m_searchEdit->setText(trimmed);
    m_searchEdit->selectAll();
    // setText() sends no textChanged when the field already holds this text; the direct call fills
    // the list in that case too.
    filterCatalog(trimmed);
}

void EpsgPickerDialog::filterCatalog(const QString& pattern)
{
    const QString needle = pattern.trimmed().toLower();
    const QList<EpsgCatalogEntry>& catalog = epsgCatalog();
    const QStringList& haystacks = catalogSearchTexts();

    m_filteredEntries.clear();
    for (qsizetype i = 0; i < catalog.size(); ++i) {
        // The needle must occur as one unbroken piece: words typed in another order than in the
        // prepared text find nothing. An empty needle keeps the whole catalogue.
        if (needle.isEmpty() || haystacks.at(i).contains(needle))
            m_filteredEntries << &catalog.at(i);
    }

    // Stays set until the first row has been made current, so that forgetRecentRow ignores the
    // signals sent by clear() and setCurrentRow().
    m_filling = true;
    m_catalogList->setUpdatesEnabled(false);
    m_catalogList->clear();
    for (const EpsgCatalogEntry* entry : std::as_const(m_filteredEntries)) {
        const QString text = formatEpsgEntryText(*entry);
        auto* item = new QListWidgetItem(text);
        item->setData(Qt::UserRole, text);
        item->setToolTip(text);
        m_catalogList->addItem(item);
    }
    m_catalogList->setUpdatesEnabled(true);
    m_resultsLabel->setText(core::readWatchCountOf(m_filteredEntries.size(), tr("result"), tr("results")));
    // With the first match current, OK returns it without a click, unless a recent row is current.
    if (!m_filteredEntries.isEmpty())
        m_catalogList->setCurrentRow(0);
    else
        m_catalogList->clearSelection();
    m_filling = false;
}

void EpsgPickerDialog::takeItem(const QListWidgetItem* item)
{
    m_selectedText = item ? item->data(Qt::UserRole).toString().replace(u'\n', u' ').trimmed()
                          : QString();
}

void EpsgPickerDialog::handleCatalogActivated(QListWidgetItem* item)
{
    takeItem(item);
    accept();
}

void EpsgPickerDialog::handleRecentActivated(QListWidgetItem* item)
{
    takeItem(item);
    accept();
}

void EpsgPickerDialog::acceptSelection()
{
    // A recent row wins here because the catalogue nearly always has a current row of its own, set
    // by filterCatalog() and not by the user.
    QListWidgetItem* item = m_recentList->currentItem();
    if (!item)
        item = m_catalogList->currentItem();
    // Happens when the search matches nothing and no recent row is current; the caller then sees a
    // cancelled dialog and not an accepted empty text.
    if (!item) {
        reject();
        return;
    }
    takeItem(item);
    if (m_selectedText.isEmpty())
        reject();
    else
        accept();
}

}  // namespace ui
