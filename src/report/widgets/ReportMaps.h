#pragma once

// The plan map panels of a report page.

class QPainter;
class QString;

namespace ui {

struct ReportPage;
struct SectionMapLayoutItem;

// The survey's flight paths at one scale in both directions, the page's line on top.
bool drawFlightPathItem(QPainter& painter, const ReportPage& page, const SectionMapLayoutItem& item, QString* error);

}  // namespace ui
