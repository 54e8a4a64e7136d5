#pragma once

// The plan map panels of a report page.

#include <QStringList>

class QPainter;
class QString;

namespace ui {

struct ReportPage;
struct SectionMapLayoutItem;

// The survey's flight paths at one scale in both directions, the page's line on top.
bool drawFlightPathItem(QPainter& painter, const ReportPage& page, const SectionMapLayoutItem& item, QString* error);

// The line context map of one item, made before painting starts (its tiles fetched through the
// context's tile provider) and kept in the page until the item is drawn.
bool prepareLineContextItem(ReportPage& page, const SectionMapLayoutItem& item, QStringList* warnings,
                            QString* error);
bool drawLineContextItem(QPainter& painter, const ReportPage& page, const SectionMapLayoutItem& item, QString* error);

}  // namespace ui
