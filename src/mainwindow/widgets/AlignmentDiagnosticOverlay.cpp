/*
 * Paints a grid of one-pixel vertical lines at a fixed pixel step, as a see-through child widget
 * that takes neither mouse input nor focus.
 */
#include "mainwindow/widgets/AlignmentDiagnosticOverlay.h"

#include <QPainter>

#include <algorithm>

// Both spacings are at least 1: paintEvent() steps by the minor one and divides by the major one,
// so a zero would loop forever or divide by zero.
AlignmentDiagnosticOverlay::AlignmentDiagnosticOverlay(int minorSpacing, int majorSpacing, QWidget* parent)
    : QWidget(parent), m_minorSpacing(std::max(1, minorSpacing)), m_majorSpacing(std::max(1, majorSpacing))
{
    setObjectName(QStringLiteral("AlignmentDiagnosticOverlay"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setAttribute(Qt::WA_TranslucentBackground);
    setFocusPolicy(Qt::NoFocus);
}

int AlignmentDiagnosticOverlay::spacingFromEnvironment(const char* name, int fallback)
{
    bool ok = false;
    const int value = qEnvironmentVariable(name).trimmed().toInt(&ok);
    return ok && value >= 1 ? value : fallback;
}

void AlignmentDiagnosticOverlay::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, false);
    const QColor minor(0, 170, 255, 68);
    const QColor major(255, 170, 0, 120);
    for (int x = 0; x <= width(); x += m_minorSpacing) {
        // With spacings 8 and 32, every fourth line gets the major colour.
        painter.setPen(x % m_majorSpacing == 0 ? major : minor);
        painter.drawLine(x, 0, x, height());
    }
}
