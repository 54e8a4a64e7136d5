/*
 * Puts a replaceable hook in front of each modal question, so a caller gets the hook's answer or
 * the real dialog's through the same function. The hooks and the paint interval are process-wide,
 * so a value set by one test stays in force until it is set again.
 */
#include "grid/widgets/GridToolPrompts.h"

namespace grid {

namespace {
GridToolMessageHook& messageHook()
{
    static GridToolMessageHook hook;
    return hook;
}
CombineCrsHook& crsHook()
{
    static CombineCrsHook hook;
    return hook;
}
int g_paintInterval = 40;
}  // namespace

QMessageBox::StandardButton gridToolMessage(QWidget* parent, QMessageBox::Icon icon, const QString& title,
                                            const QString& text, QMessageBox::StandardButtons buttons,
                                            QMessageBox::StandardButton defaultButton)
{
    // The hook sees neither the offered buttons nor the default one, so it can return an answer
    // that the real box would not have offered.
    if (messageHook())
        return messageHook()(icon, title, text);
    QMessageBox box(icon, title, text, buttons, parent);
    if (defaultButton != QMessageBox::NoButton)
        box.setDefaultButton(defaultButton);
    return QMessageBox::StandardButton(box.exec());
}

void setGridToolMessageHookForTests(GridToolMessageHook hook)
{
    messageHook() = std::move(hook);
}

std::optional<ui::ExportCoordinateReference> chooseCombineCoordinateReference(QWidget* parent, const QString& current)
{
    if (crsHook())
        return crsHook()();
    return ui::chooseExportCoordinateReference(parent, QStringLiteral("Output projection"), current);
}

void setCombineCrsChooserForTests(CombineCrsHook hook)
{
    crsHook() = std::move(hook);
}

int differencePaintInterval()
{
    return g_paintInterval;
}

void setDifferencePaintIntervalForTests(int ms)
{
    g_paintInterval = ms;
}

}  // namespace grid
