#pragma once

#include <QString>

#include <functional>

class QWidget;

namespace core {
class ReadWatch;
}

namespace ui {

// Runs a vector file read on a worker while the caller's event loop turns, so the window stays
// drawn however long the file takes. When the read is still going after a moment, a progress
// window over `parent` (the active window when null) shows the features read with a Cancel that
// stops the read between two features; closing that window cancels too. Returns what `read`
// returned once the worker has ended. Callers guard against being entered again meanwhile. Off
// the GUI thread the read simply runs on the calling thread.
bool runVectorReadInWindow(QWidget* parent, const QString& path, const std::function<bool(core::ReadWatch&)>& read);

// The progress window's object name, for tests: "VectorReadProgressDialog".
extern const char* const kVectorReadProgressDialogName;

}  // namespace ui
