/*
 * Turns away blank input, whitespace included, before creating the mime data, whose ownership
 * passes to the clipboard; the pasting program picks either format.
 */
#include "ui/common/widgets/ClipboardSvg.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

namespace ui {

bool putSvgOnClipboard(const QByteArray& svg)
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (svg.trimmed().isEmpty() || !clipboard)
        return false;
    auto* mime = new QMimeData;
    mime->setData(QStringLiteral("image/svg+xml"), svg);
    mime->setText(QString::fromUtf8(svg));
    clipboard->setMimeData(mime, QClipboard::Clipboard);
    return true;
}

}  // namespace ui
