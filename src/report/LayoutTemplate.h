#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

namespace ui {

// Adapts a layout made for one project to the current one, which the generated layout
// represents: geometry, decorations and options without a setting are kept (restored to their
// defaults when missing or invalid), options bound to a setting are taken from the generated
// layout. profileMapping holds, per template profile in array order, the index of the
// generated profile that supplies it. On success writes the adapted layout and the repair
// notes; on failure returns false with one message and leaves destination and notes alone.
bool adaptLayoutTemplate(const QJsonObject& templateLayout, const QJsonObject& generated,
                         const QList<int>& profileMapping, bool doiAvailable, QJsonObject* destination,
                         QString* error = nullptr, QStringList* notes = nullptr);

}  // namespace ui
