/*
 * Compares two summaries without case first and with case on a tie, so "bz" and "BZ" get a fixed
 * order and identical texts count as equal.
 */
#include "mainwindow/project/ComponentOrder.h"

#include "mainwindow/TemComponents.h"

namespace mainwindow::project {

bool componentSummaryLess(const TemComponentSummary& a, const TemComponentSummary& b)
{
    const QString& left = a.label.isEmpty() ? a.key : a.label;
    const QString& right = b.label.isEmpty() ? b.key : b.label;
    int order = left.compare(right, Qt::CaseInsensitive);
    if (order == 0)
        order = left.compare(right, Qt::CaseSensitive);
    return order < 0;
}

}  // namespace mainwindow::project
