/*
 * Checks the small helpers behind the side panels: CSV export and sizing of tables, sortable
 * items, form rows, the texts and colours of the section controls, and the legend picture. Most
 * tests feed a table of inputs to a free function and compare the result. The legend tests build
 * entries with legendLines, render them to a pixmap and then examine its size and pixels, since a
 * picture offers nothing else to query. They need a running QApplication for fonts and widgets.
 */
#include "common/Screenshot.h"
#include "mainwindow/panels/LegendPicture.h"
#include "mainwindow/panels/PanelTables.h"
#include "mainwindow/panels/SectionControlValues.h"

#include <QApplication>
#include <QGridLayout>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QTableWidget>

#include <gtest/gtest.h>

#include <algorithm>

using namespace mainwindow;

// A comma, a quote, a line feed or a carriage return makes the field quoted, and inner quotes are
// doubled: a"b becomes "a""b". Leading and trailing spaces alone do not cause quoting and are
// kept.
TEST(PanelTables, QuoteCsvFieldQuotesOnlyWhatNeedsIt)
{
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"abc", "abc"},
        {"", ""},
        {"a,b", "\"a,b\""},
        {"a\"b", "\"a\"\"b\""},
        {"a\nb", "\"a\nb\""},
        {"a\rb", "\"a\rb\""},
        {" padded ", " padded "},
    };
    for (const auto& c : cases)
        EXPECT_EQ(quoteCsvField(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
}

// With the flag set, headers are trimmed and inner white space becomes an underscore, so "  Min
// spacing (m) " turns into "Min_spacing_(m)" and a tab is treated like a space. Cells are quoted
// but otherwise left alone.
TEST(PanelTables, TableToCsvNormalisesHeadersAndQuotesCells)
{
    QTableWidget table(2, 3);
    table.setHorizontalHeaderLabels({QStringLiteral("Line_No"), QStringLiteral("  Min spacing (m) "),
                                     QStringLiteral("Aux\tnames")});
    table.setItem(0, 0, new QTableWidgetItem(QStringLiteral("1001")));
    table.setItem(0, 1, new QTableWidgetItem(QStringLiteral("12.5")));
    table.setItem(0, 2, new QTableWidgetItem(QStringLiteral("TxHeight, DOI")));
    table.setItem(1, 0, new QTableWidgetItem(QStringLiteral("say \"hi\"")));
    // Row 1 has missing cells: empty fields.
    EXPECT_EQ(tableWidgetToCsv(&table, true),
              QStringLiteral("Line_No,Min_spacing_(m),Aux_names\n1001,12.5,\"TxHeight, DOI\"\n\"say \"\"hi\"\"\",,"));
    // Without the flag the header texts go out unchanged, including their outer spaces and the
    // tab.
    EXPECT_TRUE(tableWidgetToCsv(&table, false).startsWith(QStringLiteral("Line_No,  Min spacing (m) ,Aux\tnames\n")));
    EXPECT_TRUE(tableWidgetToCsv(nullptr, true).isEmpty());

    // Columns without header items still count: two columns give one comma in the header row and
    // one in the data row, so the columns stay aligned.
    QTableWidget headerless(1, 2);
    EXPECT_EQ(tableWidgetToCsv(&headerless, true), QStringLiteral(",\n,"));
}

TEST(PanelTables, TableHeightCountsFrameHeaderAndRows)
{
    QTableWidget table(0, 2);
    // A fixed row height makes the sum predictable: five rows add 5 * 24 = 120 pixels to frame and
    // header.
    table.verticalHeader()->setDefaultSectionSize(24);
    const int frame = 2 * table.frameWidth() + table.contentsMargins().top() + table.contentsMargins().bottom();
    const int header = table.horizontalHeader()->sizeHint().height();
    EXPECT_EQ(tableHeightForRows(&table, 0), frame + header);
    // A negative row count is treated as zero and must not shrink the height below frame and
    // header.
    EXPECT_EQ(tableHeightForRows(&table, -3), frame + header);
    EXPECT_EQ(tableHeightForRows(&table, 5), frame + header + 5 * 24);
    // A list has no header, and its row height comes from the font: text height plus 8 pixels per
    // row.
    QListWidget list;
    EXPECT_EQ(tableHeightForRows(&list, 2), 2 * list.frameWidth() + list.contentsMargins().top()
                                                + list.contentsMargins().bottom() + 2 * (list.fontMetrics().height() + 8));
    EXPECT_EQ(tableHeightForRows(nullptr, 4), 0);
}

// The comparison looks at Qt::UserRole before the text. Two numbers compare by value, a number
// goes before anything that is not one, and the rest compare by text.
TEST(PanelTables, SortableItemsOrderNumbersBeforeText)
{
    auto item = [](const QVariant& data, const QString& text) {
        auto* it = new SortableTableWidgetItem(text);
        it->setData(Qt::UserRole, data);
        return std::unique_ptr<SortableTableWidgetItem>(it);
    };
    const auto two = item(2, QStringLiteral("2"));
    const auto ten = item(10, QStringLiteral("10"));
    const auto alpha = item(QVariant(), QStringLiteral("alpha"));
    // The string "x" in the user role does not make this a number, so beta is still ordered by its
    // text.
    const auto beta = item(QStringLiteral("x"), QStringLiteral("beta"));
    EXPECT_TRUE(*two < *ten);    // not "10" < "2" as text
    EXPECT_FALSE(*ten < *two);
    EXPECT_TRUE(*ten < *alpha);  // a number before text
    EXPECT_FALSE(*alpha < *two);
    EXPECT_TRUE(*alpha < *beta);  // two texts by their text
    EXPECT_FALSE(*beta < *alpha);

    QTableWidget table(3, 1);
    // setItem takes ownership, so the unique_ptr has to release the item or it would be deleted
    // twice.
    table.setItem(0, 0, item(QVariant(), QStringLiteral("n/a")).release());
    table.setItem(1, 0, item(10, QStringLiteral("10")).release());
    table.setItem(2, 0, item(2, QStringLiteral("2")).release());
    table.sortItems(0);
    EXPECT_EQ(table.item(0, 0)->text(), QStringLiteral("2"));
    EXPECT_EQ(table.item(2, 0)->text(), QStringLiteral("n/a"));
}

// The helper takes row by reference and moves it on by one per call, so consecutive calls stack
// without the caller counting. The edit comes back through the pointer argument, and the last flag
// decides whether it is read-only.
TEST(PanelTables, ReadOnlyFormRowsStackLabelsAndEdits)
{
    QWidget parent;
    auto* grid = new QGridLayout(&parent);
    int row = 0;
    QLineEdit* label = nullptr;
    QLineEdit* kind = nullptr;
    addReadOnlyFormRow(grid, &parent, row, QStringLiteral("Label"), label, true);
    addReadOnlyFormRow(grid, &parent, row, QStringLiteral("Kind"), kind, false);
    EXPECT_EQ(row, 2);
    ASSERT_TRUE(label && kind);
    EXPECT_TRUE(label->isReadOnly());
    EXPECT_FALSE(kind->isReadOnly());
    // With the Ignored policy the size hint of the edit plays no part in the layout, so the field
    // does not force the panel wider.
    EXPECT_EQ(label->sizePolicy().horizontalPolicy(), QSizePolicy::Ignored);
    auto* kindLabel = qobject_cast<QLabel*>(grid->itemAtPosition(1, 0)->widget());
    ASSERT_TRUE(kindLabel);
    // The buddy link ties the label in column 0 to the edit in column 1 of the same row.
    EXPECT_EQ(kindLabel->buddy(), kind);
    EXPECT_EQ(grid->itemAtPosition(1, 1)->widget(), kind);
}

TEST(SectionControlValues, ExaggerationTextsAndAuxiliaryColours)
{
    EXPECT_EQ(verticalExaggerationText(1.0), QStringLiteral("1 x"));
    EXPECT_EQ(verticalExaggerationText(10.0), QStringLiteral("10 x"));
    EXPECT_EQ(verticalExaggerationText(0.5), QStringLiteral("0.5 x"));
    EXPECT_EQ(verticalExaggerationText(0.7), QStringLiteral("0.7 x"));

    const QPalette palette;
    // The colours repeat after eight: index 8 gives the colour of 0 and index 9 that of 1. A
    // negative index gives the first colour.
    const struct {
        int index;
        const char* colour;
    } cases[] = {{0, "#1e88e5"}, {1, "#e53935"}, {7, "#6d4c41"}, {8, "#1e88e5"}, {9, "#e53935"}, {-4, "#1e88e5"}};
    for (const auto& c : cases)
        EXPECT_EQ(defaultAuxiliaryColour(c.index, palette).name(), QString::fromLatin1(c.colour)) << c.index;
}

// Case and outer spaces are ignored, and underscore, hyphen and space are interchangeable. An
// empty text means the system entry, while an unknown one gives -1, which is no entry at all;
// "fusion" alone is unknown too.
TEST(SectionControlValues, ThemeTextsCheckTheirMenuEntry)
{
    const struct {
        const char* stored;
        int entry;
    } cases[] = {{"", 0},           {"system", 0},       {" SYSTEM ", 0},          {" Fusion_System ", 1},
                 {"fusion-system", 1}, {"fusion system", 1}, {"Light", 2},            {"dark", 3},
                 {"blue", -1},      {"fusion", -1}};
    for (const auto& c : cases)
        EXPECT_EQ(themeMenuEntryForText(QString::fromLatin1(c.stored)), c.entry) << c.stored;
}

namespace {

QList<ui::ProfileLegendEntry> legendLines(int count, int nameLength = 8)
{
    QList<ui::ProfileLegendEntry> entries;
    for (int i = 0; i < count; ++i) {
        // Hues step by 37 degrees, which shares no factor with 360, so they repeat after 360
        // entries: entry 360 has the hue of entry 0.
        QPen pen(QColor::fromHsv((i * 37) % 360, 200, 220));
        pen.setWidthF(2);
        QString name = QStringLiteral("L%1").arg(1000 + i * 10);
        // Pads with x or cuts to exactly nameLength characters, so "L1000" becomes "L1000xxx" at
        // the default length of 8.
        name = name.leftJustified(nameLength, u'x', true);
        entries.append({name, pen, Qt::NoBrush});
    }
    return entries;
}

// Rows drawn in the first column: each row's sample line has its pen colour at mid-height.
int rowsWithColourAt(const QImage& image, int x, const QColor& colour)
{
    int hits = 0;
    bool inRun = false;
    for (int y = 0; y < image.height(); ++y) {
        const bool match = image.pixelColor(x, y).rgb() == colour.rgb();
        // Counts runs of matching pixels instead of pixels, so a line two or more pixels thick is
        // still one hit.
        if (match && !inRun)
            ++hits;
        inRun = match;
    }
    return hits;
}

}  // namespace

TEST(LegendPicture, ManyLinesFillColumnsAndEndInAGreyMoreRow)
{
    const QPixmap none = renderLegendPixmap({}, QStringLiteral("Profile legend"), true);
    EXPECT_TRUE(none.isNull());
    // An entry whose name is blank is dropped, which leaves nothing to draw and gives the same
    // null pixmap as an empty list.
    EXPECT_TRUE(renderLegendPixmap({{QStringLiteral("   "), QPen(Qt::red), Qt::NoBrush}}, QStringLiteral("T"), true).isNull());

    // Of 400 entries 320 are drawn and 80 are summed up in the last row. Entry 360, which repeats
    // the colour of entry 0, is among those 80, so the colour count below can expect exactly one
    // row.
    const QList<ui::ProfileLegendEntry> entries = legendLines(400);
    const QPixmap legend = renderLegendPixmap(entries, QStringLiteral("Profile legend"), true);
    ASSERT_FALSE(legend.isNull());
    QLabel view;
    view.setPixmap(legend);
    view.resize(legend.size() / legend.devicePixelRatio());
    testsupport::saveScreenshot(&view, QStringLiteral("legend-profile-400"));

    // 321 rows over several columns; the grey row is the last one drawn.
    const QFontMetrics normal{QFont()};
    // The height of one row: the text height, but at least 12, plus 4 pixels of spacing. The bound
    // on the picture height below allows one such row on top of 1582.
    const int pitch = std::max(normal.height(), 12) + 4;
    EXPECT_GT(legend.width(), 2 * (160 + 68));
    EXPECT_LE(legend.width(), 2800);
    EXPECT_LE(legend.height(), 1582 + pitch);
    const QImage image = legend.toImage();
    EXPECT_EQ(rowsWithColourAt(image, 30, entries[0].pen.color()), 1);
    // rgb() leaves out alpha, so pixels are compared by colour alone. The whole picture is scanned
    // because the column holding the last row depends on the font.
    int grey = 0;
    for (int x = 0; x < image.width(); ++x) {
        for (int y = 0; y < image.height(); ++y)
            grey += image.pixelColor(x, y).rgb() == QColor(180, 180, 180).rgb();
    }
    EXPECT_GT(grey, 40);  // the "... +80 more" sample line
}

TEST(LegendPicture, LongNamesAreCutWithAnEllipsisAndLightUsesLightColours)
{
    // The widest label decides the width: 71 characters and an ellipsis, not 100.
    QList<ui::ProfileLegendEntry> longEntries = legendLines(1, 100);
    // Both names start with the same 71 characters, so the picture of the 100-character name must
    // equal the one built from the cut name.
    QList<ui::ProfileLegendEntry> cutEntries = legendLines(1, 71);
    cutEntries[0].label += QChar(0x2026);
    QApplication::setFont(QFont(QStringLiteral("DejaVu Sans"), 6));
    const QPixmap cut = renderLegendPixmap(longEntries, QStringLiteral("T"), true);
    const QPixmap expected = renderLegendPixmap(cutEntries, QStringLiteral("T"), true);
    // The application font is restored before the first ASSERT, which would leave the function and
    // pass the small font on to later tests.
    QApplication::setFont(QFont());
    ASSERT_FALSE(cut.isNull());
    EXPECT_EQ(cut.size(), expected.size());
    EXPECT_EQ(cut.toImage(), expected.toImage());

    const QImage light = renderLegendPixmap(legendLines(2), QStringLiteral("T"), true).toImage();
    // Taken near the bottom edge to hit the background and not a row. The tolerance of 1 allows
    // for rounding where colours are stored multiplied by their alpha.
    const QColor corner = light.pixelColor(light.width() / 2, light.height() - 3);
    EXPECT_NEAR(corner.red(), 250, 1);
    EXPECT_EQ(corner.alpha(), 236);
}

// The label is never shown, yet a picture of it is expected. Its size is in device pixels, so 120
// x 40 is multiplied by the device pixel ratio, and a null widget gives a null pixmap.
TEST(LegendPicture, GrabFallsBackToRenderingTheWidget)
{
    QLabel label(QStringLiteral("snapshot"));
    label.resize(120, 40);
    const QPixmap pixmap = grabWidgetPixmap(&label);
    EXPECT_FALSE(pixmap.isNull());
    EXPECT_EQ(pixmap.size(), QSize(120, 40) * label.devicePixelRatioF());
    EXPECT_TRUE(grabWidgetPixmap(nullptr).isNull());
}
