/*
 * Holds the calculations behind the window shell as free functions that keep no state: panel order
 * and heights, splitter styling, two diagnostic texts and the window title. Input arrives as plain
 * values, a palette or a snapshot struct and the result is returned, so no widget is touched here.
 * ensurePanelHeightSizes() takes its target from evenPanelShare(), and splitterStyleBlock() makes
 * text that withSplitterStyleBlock() can place in a sheet. The two report functions build their
 * fields from the small key=value helpers at the top.
 */
#include "mainwindow/ShellLayout.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QPalette>
#include <QVariant>

#include <algorithm>
#include <cmath>

namespace mainwindow {

namespace {

constexpr int kEnsuredPanelHeightCap = 300;
constexpr int kDefaultHandleWidth = 8;
constexpr int kHoverAlpha = 120;

QString flag(bool on)
{
    return on ? QStringLiteral("1") : QStringLiteral("0");
}

// Infinity is written as "nan" too, so non-finite numbers have one spelling here.
QString number(double value, int decimals)
{
    return std::isfinite(value) ? QString::number(value, 'f', decimals) : QStringLiteral("nan");
}

QString item(const QString& key, const QString& value)
{
    return key + QLatin1Char('=') + value;
}

}  // namespace

QString fixedShellPanelTitle(const QString& name)
{
    // Qt looks a translation up by context and source text together, so changing either literal
    // loses the existing translation.
    if (name == QLatin1String("profile"))
        return QCoreApplication::translate("MainWindow", "Profile");
    if (name == QLatin1String("section"))
        return QCoreApplication::translate("MainWindow", "Section");
    if (name == QLatin1String("linecontext"))
        return QCoreApplication::translate("MainWindow", "Line context map");
    return QCoreApplication::translate("MainWindow", "Line plot");
}

QStringList parsePanelOrder(const QString& stored)
{
    QStringList order;
    // " Section,foo,profile,section" gives section and profile here; the loop below then adds
    // lineplot and linecontext. A part of blanks trims to an empty name and drops out as unknown.
    for (const QString& part : stored.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QString name = part.trimmed().toLower();
        if (kFixedShellPanelNames.contains(name) && !order.contains(name))
            order.append(name);
    }
    for (const QString& name : kFixedShellPanelNames) {
        if (!order.contains(name))
            order.append(name);
    }
    return order;
}

int evenPanelShare(int splitterHeight, int handleWidth, int visibleCount)
{
    if (visibleCount <= 0)
        return 1;
    // Handles stand only between panels, so there is one fewer: height 1000, handles of 8 and four
    // panels give (1000 - 24) / 4 = 244. The max covers a splitter too low for its handles, where
    // the quotient is zero or negative.
    return std::max(1, (splitterHeight - handleWidth * (visibleCount - 1)) / visibleCount);
}

std::optional<QList<int>> ensurePanelHeightSizes(const QList<int>& sizes, const QList<bool>& visible, int index,
                                                 int splitterHeight, int handleWidth)
{
    if (index < 0 || index >= sizes.size() || sizes.size() != visible.size())
        return std::nullopt;
    const int visibleCount = int(std::count(visible.begin(), visible.end(), true));
    // The cap takes over on tall splitters: an even share of 400 still gives a target of 300.
    const int target = std::clamp(evenPanelShare(splitterHeight, handleWidth, visibleCount), 1, kEnsuredPanelHeightCap);
    if (sizes[index] >= target)
        return std::nullopt;
    QList<int> result = sizes;
    int need = target - result[index];
    result[index] = target;
    // Each pass either covers the need or brings one donor down to the target, where it no longer
    // qualifies, so the loop ends. With target 244, sizes {300, 300, 40, 336} and index 2 the need
    // is 204: the last panel gives 92, then the first two give 56 each, leaving 244 everywhere.
    while (need > 0) {
        int donor = -1;
        for (int i = 0; i < result.size(); ++i) {
            if (i == index || !visible[i] || result[i] <= target)
                continue;
            // The strict comparison makes the earlier of two equally high panels the donor.
            if (donor < 0 || result[i] > result[donor])
                donor = i;
        }
        // When the donors run out the lifted panel still keeps the target height, so the sizes
        // then add up to more than before.
        if (donor < 0)
            break;
        const int take = std::min(need, result[donor] - target);
        result[donor] -= take;
        need -= take;
    }
    return result;
}

QString splitterHandleColour(const QPalette& palette)
{
    // Lightness runs from 0 to 255: 127 counts as dark, 128 as light.
    return palette.color(QPalette::Window).lightness() < 128 ? QStringLiteral("transparent")
                                                             : QStringLiteral("palette(mid)");
}

QString splitterStyleBlock(const QPalette& palette)
{
    QColor accent = palette.color(QPalette::Highlight);
    if (!accent.isValid())
        accent = QColor(0, 120, 215);
    const QString handle = splitterHandleColour(palette);
    // arg() replaces the lowest numbered marker left, at both of its places, so the calls must
    // stay in the order red, green, blue, alpha, handle.
    return QStringLiteral("QSplitter::handle { background: %5; }"
                          "QSplitter::handle:hover { background-color: rgba(%1, %2, %3, %4); }"
                          "QMainWindow::separator { background: %5; width: 8px; height: 8px; }"
                          "QMainWindow::separator:hover { background-color: rgba(%1, %2, %3, %4); }")
        .arg(accent.red())
        .arg(accent.green())
        .arg(accent.blue())
        .arg(kHoverAlpha)
        .arg(handle);
}

QString withSplitterStyleBlock(const QString& styleSheet, const QString& block)
{
    const QString begin = QString::fromLatin1(kSplitterStyleBegin);
    const QString end = QString::fromLatin1(kSplitterStyleEnd);
    QString rest = styleSheet;
    const qsizetype from = rest.indexOf(begin);
    if (from >= 0) {
        // The search starts behind the begin marker, so an end marker standing earlier in the
        // sheet is not paired with it.
        const qsizetype to = rest.indexOf(end, from + begin.size());
        if (to >= 0)
            rest.remove(from, to + end.size() - from);
    }
    // Adding the break only when it is missing keeps repeated calls stable: "A" gains a break and
    // the block, and replacing that block later finds the break still there, so blank lines do not
    // pile up.
    if (!rest.isEmpty() && !rest.endsWith(QLatin1Char('\n')))
        rest += QLatin1Char('\n');
    return rest + begin + QLatin1Char('\n') + block + QLatin1Char('\n') + end;
}

int splitHandleWidth(const QVariant& property)
{
    bool ok = false;
    const int width = property.isValid() ? property.toInt(&ok) : 0;
    return ok && width >= 1 ? width : kDefaultHandleWidth;
}

bool alignmentOk(const AlignmentMeasurement& m)
{
    // An overlap of exactly 0.35 passes; NaN and infinity fail at isfinite().
    return m.profileWindow && m.profileVisible && m.sectionVisible && m.profileWindowVisible
           && std::isfinite(m.overlap) && m.overlap >= 0.35;
}

QString alignmentReport(const AlignmentMeasurement& m)
{
    const QString sep = QStringLiteral(" | ");
    QStringList line1{QStringLiteral("align"),       item("pw", flag(m.profileWindow)), item("pd", flag(false)),
                      item("sd", flag(false)),       item("fix", flag(true)),          item("pv", flag(m.profileVisible)),
                      item("sv", flag(m.sectionVisible)), item("wv", flag(m.profileWindowVisible)),
                      item("tab", flag(false))};
    const bool ok = alignmentOk(m);
    QStringList line2{item("ov", number(m.overlap, 2)), item("above", flag(m.above)), item("ok", flag(ok))};
    QStringList line3;
    // The third line has three forms: rectValid=1 with the distances, rectValid=0 alone, or just
    // the two insets when the check failed or rectsValid was not set.
    if (ok && m.rectsValid) {
        line3.append(item("rectValid", flag(*m.rectsValid)));
        if (*m.rectsValid) {
            // wm is 1 when dL and dR have opposite signs, as -2 and 3 do; a zero on either side
            // gives 0.
            line3 << item("dL", number(m.dL, 1)) << item("dR", number(m.dR, 1)) << item("dC", number(m.dC, 1))
                  << item("wm", flag(m.dL * m.dR < 0.0)) << item("inL", number(0, 0)) << item("inR", number(0, 0));
        }
    } else {
        line3 << item("inL", number(0, 0)) << item("inR", number(0, 0));
    }
    return line1.join(sep) + QLatin1Char('\n') + line2.join(sep) + QLatin1Char('\n') + line3.join(sep);
}

QString layoutStageFields(const LayoutStageSnapshot& s)
{
    // "na" marks a value that was not recorded, as distinct from a recorded false, which is "0".
    auto optionalFlag = [](const std::optional<bool>& value) {
        return value ? flag(*value) : QStringLiteral("na");
    };
    // The fields are joined by spaces and the stage text goes in unquoted, so it must hold no
    // space if the record is to be split again.
    QStringList fields{item("stage", s.stage),
                       item("n", QString::number(s.count)),
                       item("fixed", flag(true)),
                       item("winVisible", flag(s.windowVisible)),
                       item("winSize", QStringLiteral("%1x%2").arg(s.windowWidth).arg(s.windowHeight)),
                       item("leftCollapsed", flag(s.leftCollapsed)),
                       item("rightCollapsed", flag(s.rightCollapsed))};
    if (s.centerVisible) {
        fields << item("centerVisible", flag(*s.centerVisible))
               << item("centerSize", QStringLiteral("%1x%2").arg(s.centerWidth).arg(s.centerHeight));
    } else {
        fields << item("centerVisible", QStringLiteral("na"));
    }
    fields << item("profileHostVisible", optionalFlag(s.profileHostVisible))
           << item("sectionHostVisible", optionalFlag(s.sectionHostVisible))
           << item("linePlotHostVisible", optionalFlag(s.linePlotHostVisible))
           << item("profileWin", flag(s.profileWindow)) << item("linePlotWin", flag(s.linePlotWindow));
    // A view that is present but not valid still lists its coordinates after viewValid=0; an
    // absent one writes viewValid=0 alone.
    if (s.view) {
        fields << item("viewValid", flag(s.view->valid)) << item("viewL", QString::number(s.view->left, 'f', 3))
               << item("viewR", QString::number(s.view->right, 'f', 3))
               << item("viewT", QString::number(s.view->top, 'f', 3))
               << item("viewB", QString::number(s.view->bottom, 'f', 3))
               << item("insetL", QString::number(s.view->insetLeft))
               << item("insetR", QString::number(s.view->insetRight));
    } else {
        fields << item("viewValid", flag(false));
    }
    return fields.join(QLatin1Char(' '));
}

QString windowTitleText(const QString& version, const QString& projectLabel, const QString& projectFolder)
{
    QStringList parts{QStringLiteral("Tessaron v%1").arg(version)};
    QString label = projectLabel.trimmed();
    // Folder "/data/north" supplies the label "north". With a trailing slash fileName() is empty,
    // and the title goes without a label.
    if (label.isEmpty() && !projectFolder.isEmpty())
        label = QFileInfo(projectFolder).fileName().trimmed();
    if (!label.isEmpty())
        parts.append(label);
    if (!projectFolder.isEmpty())
        parts.append(QDir::toNativeSeparators(projectFolder));
    return parts.join(QLatin1Char(' '));
}

}  // namespace mainwindow
