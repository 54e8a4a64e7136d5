/*
 * Declares the functions that draw text, rectangle, image and auxiliary items on a report page;
 * those returning bool can fail and take an error string.
 */
#pragma once

class QPainter;
class QString;

namespace ui {

struct ReportPage;
struct SectionMapLayoutItem;

void drawTextItem(QPainter& painter, const ReportPage& page, const SectionMapLayoutItem& item);
void drawRectangleItem(QPainter& painter, const SectionMapLayoutItem& item);
bool drawImageItem(QPainter& painter, const SectionMapLayoutItem& item, QString* error);
bool drawAuxiliaryItem(QPainter& painter, const ReportPage& page, const SectionMapLayoutItem& item, QString* error);

}  // namespace ui
