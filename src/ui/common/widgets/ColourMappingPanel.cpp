/*
 * Builds a colour-mapping panel from a set of options and hands its controls back through
 * ColourMappingPanelWidgets, whose connectCallbacks then ties them to the caller's functions. The
 * rows are stacked from top to bottom: palette, invert and scale, range mode, minimum and maximum,
 * percentiles and tools, histogram or table. The controls belong to the panel through their Qt
 * parents, so the pointers in the struct are valid only while the panel lives. No palette or range
 * is worked out here; the controls just report what the user does.
 */
#include "ui/common/widgets/ColourMappingPanel.h"

#include "ui/common/widgets/CollapsiblePanel.h"
#include "ui/common/widgets/HistogramWidget.h"
#include "ui/common/widgets/ThemedIconButtons.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QCoreApplication>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTableWidget>
#include <QToolButton>

#include <algorithm>
#include <cmath>

namespace ui {
namespace {

// The decimals a range box keeps: a second vertical derivative's range lies far below 0.001.
constexpr int kRangeDecimals = 12;

// A range box shows three decimals, or the six significant digits a value below 0.01 needs, and
// keeps the value to twelve decimals instead of rounding it to what three show.
class RangeSpinBox final : public QDoubleSpinBox {
public:
    using QDoubleSpinBox::QDoubleSpinBox;

protected:
    // Affects the display only: 12.3456789 is shown as 12.346 while value() still returns
    // 12.3456789.
    QString textFromValue(double value) const override
    {
        const double magnitude = std::abs(value);
        int decimals = 3;
        // For 0.00123456789 the logarithm is about -2.9, its floor -3, and 5 + 3 = 8 decimals show
        // 0.00123457. A value of 1e-9 would ask for 14 and is held at 12. Zero is kept out because
        // its logarithm is minus infinity.
        if (magnitude > 0.0 && magnitude < 0.01)
            decimals = std::clamp(5 - int(std::floor(std::log10(magnitude))), 3, kRangeDecimals);
        QString text = locale().toString(value, 'f', decimals);
        // The locale may group digits from 1000 up, whereas the box shows separators only when
        // told to.
        if (!isGroupSeparatorShown() && magnitude >= 1000.0)
            text.remove(locale().groupSeparator());
        if (decimals > 3) {
            // Trailing zeros go, but three decimals stay, since point + 4 is the length of a text
            // with exactly three. The value 0.005 is first written as 0.00500000 and ends as
            // 0.005.
            const qsizetype point = text.indexOf(locale().decimalPoint());
            while (point >= 0 && text.size() > point + 4 && text.endsWith(locale().zeroDigit()))
                text.chop(1);
        }
        return text;
    }
};

const QString kResetIcon = QStringLiteral(":/app/icons/rotate-ccw.svg");
const QString kBrowseIcon = QStringLiteral(":/app/icons/file-search.svg");

// Free functions have no tr() of their own, so texts are looked up in the fixed context "ui",
// which translations have to use as well. A text without a translation comes back as it is.
QString trMapping(const char* text)
{
    return QCoreApplication::translate("ui", text);
}

// A row widget of its own, so radio buttons of different rows stay separate groups.
QWidget* makeRow(QWidget* parent, int spacing, QHBoxLayout** layout)
{
    auto* row = new QWidget(parent);
    auto* rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    rowLayout->setSpacing(spacing);
    *layout = rowLayout;
    return row;
}

// Two choices of one row, the first checked.
void addRadioPair(QWidget* row, QHBoxLayout* layout, const QString& firstText,
                  const QString& secondText, QRadioButton** first, QRadioButton** second)
{
    *first = new QRadioButton(firstText, row);
    (*first)->setChecked(true);
    layout->addWidget(*first);
    *second = new QRadioButton(secondText, row);
    layout->addWidget(*second);
}

QToolButton* makeIconButton(QWidget* parent, const QString& icon)
{
    auto* button = new QToolButton(parent);
    button->setAutoRaise(true);
    button->setToolButtonStyle(Qt::ToolButtonIconOnly);
    button->setIconSize(QSize(16, 16));
    applyThemedIcon(button, icon);
    return button;
}

QPushButton* makeRangeButton(QWidget* row, QHBoxLayout* layout, const QString& text)
{
    auto* button = new QPushButton(text, row);
    button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Fixed to the text's width in the row's font plus 10 pixels, which keeps a row of short
    // labels compact.
    button->setFixedWidth(row->fontMetrics().horizontalAdvance(text) + 10);
    layout->addWidget(button);
    return button;
}

// The chosen percentile stays visible: bold, outlined in the highlight colour.
constexpr const char* kCheckedRangeStyle =
    "QPushButton:checked { font-weight: 700; color: palette(button-text); "
    "background-color: palette(button); border: 2px solid palette(highlight);}";

// Once a button of an exclusive group is checked, clicking it again does not uncheck it; only
// checking another button of the group does.
void makeExclusiveChoice(QButtonGroup* group, QPushButton* button)
{
    button->setCheckable(true);
    button->setStyleSheet(QString::fromLatin1(kCheckedRangeStyle));
    group->addButton(button);
}

// Skips controls the options left out and callbacks the caller left empty. The widget is also the
// context object, so the connection ends with it, and Qt keeps its own copy of the callback.
template <typename Widget, typename Signal, typename Callback>
void connectIf(Widget* widget, Signal signal, const Callback& callback)
{
    if (widget && callback)
        QObject::connect(widget, signal, widget, callback);
}

// The lambda drops the checked flag that clicked carries and holds a copy of the callback, so the
// caller's struct need not outlive the call.
void connectClick(QPushButton* button, const std::function<void()>& callback)
{
    if (button && callback)
        QObject::connect(button, &QPushButton::clicked, button, [callback] { callback(); });
}

}  // namespace

// The row is parented to the panel's content but not placed in its layout; the caller adds it. The
// combo is left empty, and its first item moves the index from -1 to 0, which calls paletteChosen
// if connectCallbacks has already run.
QWidget* buildLutPresetRow(CollapsiblePanel* panel, ColourMappingPanelWidgets& widgets)
{
    QHBoxLayout* layout = nullptr;
    QWidget* row = makeRow(panel->contentWidget(), 6, &layout);
    auto* combo = new QComboBox(row);
    combo->setObjectName(QStringLiteral("LutPresetCombo"));
    combo->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    combo->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    layout->addWidget(combo);
    widgets.clearButton = makeIconButton(row, kResetIcon);
    layout->addWidget(widgets.clearButton);
    widgets.browseButton = makeIconButton(row, kBrowseIcon);
    layout->addWidget(widgets.browseButton);
    layout->addStretch(1);
    widgets.paletteCombo = combo;
    widgets.paletteRow = row;
    return row;
}

// Like the palette row, this one is returned for the caller to place in a layout. Both boxes
// accept the same limits, and neither restricts the other.
QWidget* buildColourRangeRow(CollapsiblePanel* panel, bool withReset, QDoubleSpinBox** minimum,
                             QDoubleSpinBox** maximum, QPushButton** reset)
{
    QHBoxLayout* layout = nullptr;
    QWidget* row = makeRow(panel->contentWidget(), 6, &layout);
    auto* label = new QLabel(trMapping("Range"), row);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    layout->addWidget(label);

    // Measured on a long sample number so that both boxes have one width and do not resize as
    // their values change.
    const int boxWidth = row->fontMetrics().horizontalAdvance(QStringLiteral("-9999999999.999")) + 18;
    const auto makeBox = [&] {
        auto* box = new RangeSpinBox(row);
        box->setDecimals(kRangeDecimals);
        box->setRange(-1e12, 1e12);
        box->setButtonSymbols(QAbstractSpinBox::NoButtons);
        box->setSingleStep(1.0);
        box->setKeyboardTracking(false);  // committed when editing ends
        box->setAccelerated(true);
        box->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        box->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        box->setFixedWidth(boxWidth);
        layout->addWidget(box);
        return box;
    };
    QDoubleSpinBox* low = makeBox();
    QDoubleSpinBox* high = makeBox();
    label->setBuddy(low);

    QPushButton* resetButton = nullptr;
    if (withReset) {
        resetButton = new QPushButton(row);
        resetButton->setFlat(true);
        resetButton->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        resetButton->setFixedWidth(24);
        resetButton->setIconSize(QSize(16, 16));
        resetButton->setToolTip(trMapping("Reset the min/max to the data limits"));
        resetButton->setAccessibleName(trMapping("Reset the min/max to the data limits"));
        applyThemedIcon(resetButton, kResetIcon);
        layout->addWidget(resetButton);
    }
    layout->addStretch(1);
    // Each output may be null if the caller has no use for it; a given reset pointer receives null
    // when withReset is false.
    if (minimum)
        *minimum = low;
    if (maximum)
        *maximum = high;
    if (reset)
        *reset = resetButton;
    return row;
}

// Pointers of most parts left out are not written, so widgets should come in with null pointers:
// connectCallbacks tells missing controls by null. Some options count only together with others:
// rangeModeButtons needs histogramArea, histogramFileButtons needs both, and the percentile and
// tool options need rangeTools.
CollapsiblePanel* buildColourMappingPanel(QWidget* parent, const ColourMappingPanelOptions& options,
                                          ColourMappingPanelWidgets& widgets)
{
    auto* panel = new CollapsiblePanel(options.title.isEmpty() ? trMapping("Colour Mapping") : options.title,
                                       parent);
    QWidget* content = panel->contentWidget();
    QVBoxLayout* rows = panel->contentLayout();
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(6);

    if (options.paletteRow)
        rows->addWidget(buildLutPresetRow(panel, widgets));

    // This variable is aimed at a new row by each makeRow call that receives it, so widgets must
    // be added before the next such call.
    QHBoxLayout* layout = nullptr;
    QWidget* optionsRow = makeRow(content, 8, &layout);
    widgets.invertCheck = new QCheckBox(trMapping("Invert"), optionsRow);
    layout->addWidget(widgets.invertCheck);
    layout->addSpacing(8);
    addRadioPair(optionsRow, layout, trMapping("Linear"), trMapping("Histogram"), &widgets.linearRadio,
                 &widgets.histogramRadio);
    // Either the button or a stretch takes the spare width of the row.
    if (options.saveHistogramButton) {
        widgets.saveHistogramButton = new QPushButton(trMapping("Save .hst"), optionsRow);
        widgets.saveHistogramButton->setObjectName(QStringLiteral("SaveHistogramSidecarButton"));
        layout->addWidget(widgets.saveHistogramButton, 1);
    } else {
        layout->addStretch(1);
    }
    rows->addWidget(optionsRow);

    if (options.histogramArea && options.rangeModeButtons) {
        QWidget* modeRow = makeRow(content, 8, &layout);
        addRadioPair(modeRow, layout, trMapping("Individual"), trMapping("Global"), &widgets.individualRadio,
                     &widgets.globalRadio);
        if (options.histogramFileButtons) {
            widgets.histogramFileResetButton = makeIconButton(modeRow, kResetIcon);
            layout->addWidget(widgets.histogramFileResetButton);
            widgets.histogramFileBrowseButton = makeIconButton(modeRow, kBrowseIcon);
            layout->addWidget(widgets.histogramFileBrowseButton);
        }
        layout->addStretch(1);
        rows->addWidget(modeRow);
    }

    rows->addWidget(buildColourRangeRow(panel, options.rangeTools, &widgets.minimumSpin,
                                        &widgets.maximumSpin, &widgets.rangeResetButton));

    if (options.rangeTools) {
        QWidget* percentRow = makeRow(content, 2, &layout);
        // One group spans the percentiles and Auto, even when Auto sits in the second row, so at
        // most one of them is checked. Focus and Reset stay outside it as plain buttons.
        auto* group = new QButtonGroup(percentRow);
        group->setExclusive(true);
        // Captures layout by reference and adds to whichever row it points at when called, so
        // these calls have to come before layout is aimed elsewhere.
        const auto percentButton = [&](const char* text) {
            QPushButton* button = makeRangeButton(percentRow, layout, trMapping(text));
            makeExclusiveChoice(group, button);
            return button;
        };
        if (options.extraPercentiles) {
            widgets.percent94Button = percentButton("94%");
            widgets.percent96Button = percentButton("96%");
            widgets.percent98Button = percentButton("98%");
        }
        widgets.percent99Button = percentButton("99%");
        widgets.percent99_9Button = percentButton("99.9%");
        widgets.percent100Button = percentButton("100%");
        rows->addWidget(percentRow);

        // Tools share the percentile row unless a second row is asked for. The separate toolLayout
        // leaves layout on the percentile row for the stretch below.
        QWidget* toolRow = percentRow;
        QHBoxLayout* toolLayout = layout;
        if (options.secondButtonRow) {
            toolRow = makeRow(content, 2, &toolLayout);
            rows->addWidget(toolRow);
        }
        if (options.autoButton) {
            widgets.autoButton = makeRangeButton(toolRow, toolLayout, trMapping("Auto"));
            makeExclusiveChoice(group, widgets.autoButton);
        }
        if (options.focusButton)
            widgets.focusButton = makeRangeButton(toolRow, toolLayout, trMapping("Focus"));
        if (options.resetButton)
            widgets.resetButton = makeRangeButton(toolRow, toolLayout, trMapping("Reset"));
        // The stretch must follow the last button to push the row left. With a shared row both
        // pointers are equal, and the check prevents a second stretch.
        layout->addStretch(1);
        if (toolLayout != layout)
            toolLayout->addStretch(1);
    }

    if (options.histogramArea) {
        // Two pages share this area: the histogram, shown first, and a table of values and
        // colours. Callers switch between them through histogramStack.
        widgets.histogramStack = new QStackedWidget(content);
        widgets.histogram = new HistogramWidget(widgets.histogramStack);
        widgets.histogram->setObjectName(QStringLiteral("ColourHistogramWidget"));
        widgets.histogramStack->addWidget(widgets.histogram);

        auto* table = new QTableWidget(0, 2, widgets.histogramStack);
        table->setObjectName(QStringLiteral("ColourCategoricalTable"));
        table->setHorizontalHeaderLabels({trMapping("Value"), trMapping("Colour")});
        table->horizontalHeader()->setStretchLastSection(true);
        table->verticalHeader()->setVisible(false);
        table->setSelectionBehavior(QAbstractItemView::SelectRows);
        table->setSelectionMode(QAbstractItemView::SingleSelection);
        table->setEditTriggers(QAbstractItemView::NoEditTriggers);
        table->setAlternatingRowColors(true);
        table->setWordWrap(false);
        // A stack takes the largest minimum of its pages, so this height also holds while the
        // histogram is showing.
        table->setMinimumHeight(180);
        table->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        widgets.histogramStack->addWidget(table);
        widgets.categoricalTable = table;
        widgets.histogramStack->setCurrentWidget(widgets.histogram);
        rows->addWidget(widgets.histogramStack);
    }
    return panel;
}

void ColourMappingPanelWidgets::connectCallbacks(const ColourMappingPanelCallbacks& c) const
{
    connectIf(paletteCombo, &QComboBox::currentIndexChanged, c.paletteChosen);
    if (clearButton && c.clearPalette)
        QObject::connect(clearButton, &QToolButton::clicked, clearButton, [f = c.clearPalette] { f(); });
    if (browseButton && c.browsePalette)
        QObject::connect(browseButton, &QToolButton::clicked, browseButton, [f = c.browsePalette] { f(); });
    // The toggled and valueChanged signals also fire when code sets a control, so a caller that
    // writes state into the panel after connecting gets its own callbacks unless it blocks
    // signals. A switch between Linear and Histogram fires both radio callbacks, one with false
    // and one with true.
    connectIf(invertCheck, &QCheckBox::toggled, c.invertToggled);
    connectIf(linearRadio, &QRadioButton::toggled, c.linearToggled);
    connectIf(histogramRadio, &QRadioButton::toggled, c.histogramToggled);
    connectIf(minimumSpin, &QDoubleSpinBox::valueChanged, c.minimumChanged);
    connectIf(maximumSpin, &QDoubleSpinBox::valueChanged, c.maximumChanged);
    connectClick(rangeResetButton, c.resetRange);
    if (c.percentile) {
        // Pairs each button with the number its label shows; buttons that were not built are null
        // and skipped.
        const std::pair<QPushButton*, double> percentiles[] = {
            {percent94Button, 94.0},  {percent96Button, 96.0},    {percent98Button, 98.0},
            {percent100Button, 100.0}, {percent99_9Button, 99.9}, {percent99Button, 99.0}};
        for (const auto& [button, percentage] : percentiles) {
            if (button) {
                // Uses clicked, not toggled: checking a button from code stays silent, while
                // clicking the one already checked applies its percentile again. Function and
                // number are captured by value because the array ends with this call.
                QObject::connect(button, &QPushButton::clicked, button,
                                 [f = c.percentile, p = percentage] { f(p); });
            }
        }
    }
    connectClick(autoButton, c.autoRange);
    connectClick(focusButton, c.focus);
    connectClick(resetButton, c.reset);
    // The histogram exists only with histogramArea; without it both calls find a null pointer and
    // connect nothing.
    connectIf(histogram, &HistogramWidget::rangeAdjusting, c.rangeAdjusting);
    connectIf(histogram, &HistogramWidget::rangeAdjustFinished, c.rangeAdjustFinished);
}

}  // namespace ui
