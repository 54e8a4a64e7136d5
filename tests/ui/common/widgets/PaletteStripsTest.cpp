#include "ui/common/LutColourMath.h"
#include "ui/common/LutPalettes.h"

#include "common/Screenshot.h"

#include <QDirIterator>
#include <QFileInfo>
#include <QLabel>
#include <QPainter>
#include <QPixmap>

#include <gtest/gtest.h>

// Every compiled-in palette as a labelled strip, so the tables can be looked at.
TEST(PaletteStrips, EveryResourcePalette)
{
    QStringList paths;
    for (QDirIterator it(QStringLiteral(":/app/lut")); it.hasNext();) {
        const QString path = it.next();
        if (path.endsWith(QLatin1String(".csv")) || path.endsWith(QLatin1String(".lut")))
            paths.append(path);
    }
    std::sort(paths.begin(), paths.end(), [](const QString& a, const QString& b) {
        return QString::compare(a, b, Qt::CaseInsensitive) < 0;
    });
    ASSERT_EQ(paths.size(), 87);

    constexpr int columns = 3;
    constexpr int rowHeight = 22;
    constexpr int labelWidth = 150;
    constexpr int stripWidth = 256;
    constexpr int cellWidth = labelWidth + stripWidth + 16;
    const int rows = static_cast<int>((paths.size() + columns - 1) / columns);
    QPixmap sheet(columns * cellWidth + 8, rows * rowHeight + 8);
    sheet.fill(QColor(242, 244, 247));
    QPainter painter(&sheet);
    for (int i = 0; i < paths.size(); ++i) {
        const LutColourTable table = readLutFile(paths.at(i));
        ASSERT_GE(table.size(), 2) << paths.at(i).toStdString();
        const int x = 8 + (i / rows) * cellWidth;
        const int y = 4 + (i % rows) * rowHeight;
        painter.setPen(QColor(30, 33, 38));
        painter.drawText(QRect(x, y, labelWidth - 6, rowHeight - 4), Qt::AlignVCenter | Qt::AlignLeft,
                         QFileInfo(paths.at(i)).fileName());
        for (int c = 0; c < stripWidth; ++c) {
            painter.setPen(lutColourAt(table, c / double(stripWidth - 1)));
            painter.drawLine(x + labelWidth + c, y + 2, x + labelWidth + c, y + rowHeight - 5);
        }
        painter.setPen(QColor(0, 0, 0, 60));
        painter.drawRect(x + labelWidth, y + 2, stripWidth - 1, rowHeight - 7);
    }
    painter.end();

    QLabel label;
    label.setPixmap(sheet);
    label.resize(sheet.size());
    testsupport::saveScreenshot(&label, QStringLiteral("palettes"));
}
