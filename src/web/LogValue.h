#pragma once

#include <QString>
#include <QStringView>

namespace web {

// An outside value (a request path, a query value, a peer's name) as it may stand in a log line:
// backslash, quote and every control or line-breaking character escaped (\n, \r, \t, \xHH,
// \u{HHHH}), and the whole quoted when it is empty or holds a space or '=', so a value can never
// end a line or pass for another field.
QString logValue(QStringView value);

}  // namespace web
