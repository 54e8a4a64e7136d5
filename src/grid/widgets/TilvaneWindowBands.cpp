// The band panel of RGB composites: a stretch per band from its boxes, a percent preset or the
// automatic clip, carried to every shown composite when asked.

#include "grid/widgets/TilvaneWindow.h"

#include "gridrecord/GridBands.h"
#include "gridrecord/GridWindowRules.h"
#include "ui/common/ColourRangeMath.h"

#include <QDoubleSpinBox>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStatusBar>
#include <QVBoxLayout>

#include <cmath>
#include <limits>

namespace {


// The index gives the meaning: 0 to 4 are central percentages, 5 is the full range and 6 the
// automatic choice, as wired in buildRgbBandRangePanel.
const char* const kButtonTexts[] = {"94%", "96%", "98%", "99%", "99.9%", "100%", "Auto"};

// Pads with zeros and never shortens, so entries already present stay. A band whose two limits are
// both padding reads 0 and 0, which syncRgbBandRangePanel rejects as not increasing and replaces
// with the full data range.
void growTo(QList<double>* list, qsizetype n)
{
    while (list->size() < n)
        list->append(0.0);
}

}  // namespace

// Builds three band rows whatever the current record holds, so syncRgbBandRangePanel finds the
// member arrays filled and only has to choose what each row shows.
QWidget* TilvaneWindow::buildRgbBandRangePanel(QWidget* parent)
{
    m_rgbBandRangePanel = new QWidget(parent);
    m_rgbBandRangePanel->setObjectName(QStringLiteral("TilvaneRgbBandRangePanel"));
    auto* layout = new QVBoxLayout(m_rgbBandRangePanel);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    const QFontMetrics metrics(m_rgbBandRangePanel->font());
    const int spinWidth = metrics.horizontalAdvance(QStringLiteral("-9999.999")) + 12;
    for (int b = 0; b < 3; ++b) {
        auto* band = new QWidget(m_rgbBandRangePanel);
        auto* bandLayout = new QVBoxLayout(band);
        bandLayout->setContentsMargins(0, 0, 0, 0);
        bandLayout->setSpacing(2);
        auto* first = new QHBoxLayout;
        first->setContentsMargins(0, 0, 0, 0);
        first->setSpacing(4);
        auto* label = new QLabel(grid::rgbBandLabel(b), band);
        label->setObjectName(QStringLiteral("TilvaneRgbBandLabel%1").arg(b + 1));
        first->addWidget(label);
        std::array<QDoubleSpinBox*, 2> spins = {};
        for (QDoubleSpinBox*& spin : spins) {
            spin = new QDoubleSpinBox(band);
            spin->setDecimals(3);
            spin->setRange(-1e12, 1e12);
            spin->setButtonSymbols(QAbstractSpinBox::NoButtons);
            // With tracking on, each typed digit would emit valueChanged and handleRgbBandRangeBox
            // would rewrite both boxes in the middle of an entry.
            spin->setKeyboardTracking(false);
            spin->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            spin->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
            spin->setFixedWidth(spinWidth);
            first->addWidget(spin);
            connect(spin, &QDoubleSpinBox::valueChanged, this, [this, b] { handleRgbBandRangeBox(b); });
        }
        first->addStretch(1);
        auto* second = new QHBoxLayout;
        second->setContentsMargins(0, 0, 0, 0);
        second->setSpacing(4);
        for (int i = 0; i < 7; ++i) {
            auto* button = new QPushButton(QString::fromLatin1(kButtonTexts[i]), band);
            button->setCheckable(true);
            // Auto-exclusive buttons group by parent widget. Each band has its own parent, so
            // checking a preset of one band leaves the other bands alone.
            button->setAutoExclusive(true);
            button->setStyleSheet(QStringLiteral("QPushButton:checked { font-weight: 700; color: palette(button-text); "
                                                 "background-color: palette(button); border: 2px solid "
                                                 "palette(highlight);}"));
            button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
            button->setFixedWidth(button->fontMetrics().horizontalAdvance(button->text()) + 10);
            second->addWidget(button);
            m_rgbBandButtons[b][i] = button;
        }
        second->addStretch(1);
        for (int i = 0; i < 5; ++i) {
            const double p = grid::kStandardClipPercents[i];
            // The clicked signal does not come from setChecked, so syncRgbBandRangePanel can move
            // the highlight without applying a clip again.
            connect(m_rgbBandButtons[b][i], &QPushButton::clicked, this, [this, b, p] { applyRgbBandPercentClip(b, p); });
        }
        connect(m_rgbBandButtons[b][5], &QPushButton::clicked, this, [this, b] {
            GridRecord* r = currentRecord();
            if (!r || !r->rgbComposite || b >= r->bandValues.size())
                return;
            // A band without values: nothing to show and nothing to say.
            if (const auto range = grid::percentClipRange(r->bandValues[b], grid::bandNullValue(*r, b), std::nullopt)) {
                setRgbBandClipPercent(b, 100.0);
                applyRgbBandRange(b, range->first, range->second);
            }
        });
        connect(m_rgbBandButtons[b][6], &QPushButton::clicked, this, [this, b] { applyRgbBandAutoRange(b); });
        bandLayout->addLayout(first);
        bandLayout->addLayout(second);
        layout->addWidget(band);
        m_rgbBandRows[b] = band;
        m_rgbBandLabels[b] = label;
        m_rgbBandMinSpins[b] = spins[0];
        m_rgbBandMaxSpins[b] = spins[1];
    }
    m_rgbBandRangePanel->hide();
    return m_rgbBandRangePanel;
}

// Either box of a band leads here. Both values are read together and the increasing pair is
// written back, so the boxes and the record get the same limits.
void TilvaneWindow::handleRgbBandRangeBox(int band)
{
    if (m_updatingControls || band < 0 || band > 2 || !m_rgbBandMinSpins[band] || !m_rgbBandMaxSpins[band])
        return;
    QDoubleSpinBox* minimum = m_rgbBandMinSpins[band];
    QDoubleSpinBox* maximum = m_rgbBandMaxSpins[band];
    const auto [lo, hi] = ui::makeIncreasingRange(minimum->value(), maximum->value());
    {
        // Unblocked, the first setValue would call this handler again while the other box still
        // held its old value.
        const QSignalBlocker a(minimum);
        const QSignalBlocker b(maximum);
        minimum->setValue(lo);
        maximum->setValue(hi);
    }
    // A typed range belongs to no preset. This goes before applyRgbBandRange, which reads the
    // stored percent for the highlight and for the copies to other grids.
    setRgbBandClipPercent(band, std::nullopt);
    applyRgbBandRange(band, lo, hi);
}

// Common end of the typed, preset, full and automatic ranges: stores the limits, rebuilds the
// image, refreshes the controls, saves, then offers the same limits to the other shown grids.
void TilvaneWindow::applyRgbBandRange(int band, double minimum, double maximum)
{
    GridRecord* r = currentRecord();
    if (band < 0 || band > 2 || !r || !r->rgbComposite || band >= r->bandValues.size())
        return;
    const auto [lo, hi] = ui::makeIncreasingRange(minimum, maximum);
    // At least three entries, so any band from 0 to 2 is a valid index: a record with one band
    // gets 3 entries, one with four bands gets 4.
    const qsizetype n = std::max<qsizetype>(3, r->bandValues.size());
    growTo(&r->bandRangeMin, n);
    growTo(&r->bandRangeMax, n);
    r->bandRangeMin[band] = lo;
    r->bandRangeMax[band] = hi;
    // The limits are already in the record here. When the rebuild fails, the panel, the histogram,
    // the settings and the other grids are left as they were.
    if (!grid::rebuildRgbCompositeImage(r))
        return;
    syncRgbBandRangePanel();
    syncMappingModeControls();
    updateHistogramPanel();
    saveGridRecordsToSettings();
    r = currentRecord();
    // Plain copies, so the function passed on below captures numbers and no pointer into a record.
    const double low = r->bandRangeMin[band];
    const double high = r->bandRangeMax[band];
    // NaN stands for no known percent; syncRgbBandRangePanel then checks no button.
    const double percent = band < r->bandClipPercent.size() ? r->bandClipPercent[band] : std::numeric_limits<double>::quiet_NaN();
    applyToShownGridsIfEnabled(QStringLiteral("Band %1 range").arg(band + 1), [band, low, high, percent](GridRecord& g) {
        if (!g.rgbComposite || band >= g.bandValues.size())
            return;
        const qsizetype count = std::max<qsizetype>(3, g.bandValues.size());
        growTo(&g.bandRangeMin, count);
        growTo(&g.bandRangeMax, count);
        growTo(&g.bandClipPercent, count);
        // Other composites take these absolute limits, not a percentile of their own data. With 10
        // to 200 set here, each of them gets 10 to 200 for this band, even if its own values end
        // at 90.
        g.bandRangeMin[band] = low;
        g.bandRangeMax[band] = high;
        g.bandClipPercent[band] = percent;
    });
}

// The percentile is computed before anything is stored, so a band without a usable range only
// causes a message and keeps its old limits and percent.
void TilvaneWindow::applyRgbBandPercentClip(int band, double percent)
{
    GridRecord* r = currentRecord();
    if (!r || !r->rgbComposite || band < 0 || band >= r->bandValues.size())
        return;
    if (const auto range = bandPercentileRange(r, band, percent)) {
        setRgbBandClipPercent(band, percent);
        applyRgbBandRange(band, range->first, range->second);
    } else if (statusBar()) {
        showStatus(QStringLiteral("Band %1 has no finite values to clip").arg(band + 1), 3000);
    }
}

void TilvaneWindow::applyRgbBandAutoRange(int band)
{
    GridRecord* r = currentRecord();
    if (!r || !r->rgbComposite || band < 0 || band >= r->bandValues.size())
        return;
    // Null and non-finite values are dropped first, so they can't shift the percentiles.
    const QList<double> values = grid::finiteValuesExcluding(r->bandValues[band], grid::bandNullValue(*r, band));
    if (values.isEmpty()) {
        if (statusBar())
            showStatus(QStringLiteral("Band %1 has no finite values for Auto range").arg(band + 1), 3000);
        return;
    }
    const std::optional<double> p = ui::chooseAutoPercentile(values);
    if (!p)
        return;
    const auto range = ui::computeCentralPercentileRange(values, *p);
    if (!range)
        return;
    // The chosen percentage is stored like a preset. If it equals one of the standard percentages,
    // the panel highlights that button and not Auto.
    setRgbBandClipPercent(band, *p);
    applyRgbBandRange(band, range->first, range->second);
    if (statusBar())
        showStatus(QStringLiteral("Band %1 Auto range applied (%2% kept)").arg(band + 1).arg(grid::clipPercentText(*p)), 3000);
}

// Makes the panel follow the current record and changes nothing in that record. Signals of the
// boxes stay blocked, so the refresh can't be taken for a user's entry.
void TilvaneWindow::syncRgbBandRangePanel()
{
    if (!m_rgbBandRangePanel)
        return;
    const GridRecord* r = currentRecord();
    if (!r || !r->rgbComposite || r->bandValues.isEmpty()) {
        m_rgbBandRangePanel->hide();
        return;
    }
    m_rgbBandRangePanel->show();
    for (int b = 0; b < 3; ++b) {
        const bool shown = b < r->bandValues.size();
        m_rgbBandRows[b]->setVisible(shown);
        if (!shown)
            continue;
        QString text = grid::rgbBandLabel(b);
        const QString name = b < r->bandNames.size() ? r->bandNames[b].trimmed() : QString();
        if (!name.isEmpty())
            text = QStringLiteral("%1 %2").arg(text, name);
        m_rgbBandLabels[b]->setText(text);
        double lo = b < r->bandRangeMin.size() ? r->bandRangeMin[b] : std::numeric_limits<double>::quiet_NaN();
        double hi = b < r->bandRangeMax.size() ? r->bandRangeMax[b] : std::numeric_limits<double>::quiet_NaN();
        // Missing, non-finite or non-increasing limits show the full range of the band's values
        // instead, or 0 to 1 when the band has none.
        if (!std::isfinite(lo) || !std::isfinite(hi) || !(lo < hi)) {
            const auto full = grid::percentClipRange(r->bandValues[b], grid::bandNullValue(*r, b), std::nullopt);
            lo = full ? full->first : 0.0;
            hi = full ? full->second : 1.0;
        }
        {
            const QSignalBlocker a(m_rgbBandMinSpins[b]);
            const QSignalBlocker c(m_rgbBandMaxSpins[b]);
            m_rgbBandMinSpins[b]->setValue(lo);
            m_rgbBandMaxSpins[b]->setValue(hi);
        }
        const double p = b < r->bandClipPercent.size() ? r->bandClipPercent[b] : std::numeric_limits<double>::quiet_NaN();
        int chosen = -1;
        // Runs over the six percentages only, so Auto is never checked from here. A non-finite
        // percent skips the loop and leaves chosen at -1.
        for (int i = 0; i < 6 && std::isfinite(p); ++i) {
            if (std::abs(p - grid::kStandardClipPercents[i]) <= 1e-6)
                chosen = i;
        }
        for (int i = 0; i < 7; ++i) {
            QPushButton* button = m_rgbBandButtons[b][i];
            const QSignalBlocker block(button);
            // Qt refuses to uncheck the checked button of an exclusive group. Exclusivity is
            // therefore off during the change, or a typed range would leave the old preset
            // highlighted.
            button->setAutoExclusive(false);
            button->setChecked(i == chosen);
            button->setAutoExclusive(true);
        }
    }
}
