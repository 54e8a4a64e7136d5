// The clip dialog for one data file (single-input mode): the file is described by a label, its
// sidecars are listed, and the plan copies it once per polygon file.

#include "grid/widgets/PolygonClipDialog.h"

#include <QBrush>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTreeWidget>

#include "ui/common/widgets/GridSelectionWidget.h"

namespace ui {

namespace {

// Orange marks a row whose output file exists already, and the status line when the plan reports
// existing outputs.
const QColor kDataFileOverwrite(QStringLiteral("#d98c1f"));
const QColor kDataFileIssue(QStringLiteral("#e05050"));
const QColor kDataFileLeftOut(QStringLiteral("#808080"));

}  // namespace

// At most four issues are shown in full and the rest are only counted, which keeps the label
// short: six issues give four lines and "... and 2 more issue(s)". With four or fewer, mid()
// returns the whole list and no count is added.
void PolygonClipDialog::showPlanIssues(const QStringList& issues)
{
    QStringList shown = issues.mid(0, 4);
    if (issues.size() > 4)
        shown << QStringLiteral("... and %1 more issue(s)").arg(issues.size() - 4);
    m_statusLabel->setText(shown.join(QLatin1Char('\n')));
    m_statusLabel->setStyleSheet(QStringLiteral("color: %1;").arg(kDataFileIssue.name()));
}

// A working folder takes precedence: when both it and an input path are set, this is false. It is
// also false when neither is set.
bool PolygonClipDialog::singleInput() const
{
    return m_setup.workingFolder.isEmpty() && !m_setup.inputPath.isEmpty();
}

void PolygonClipDialog::showSingleInput()
{
    m_grids->hide();
    m_about->setText(QStringLiteral(
        "Every record whose X/Y lies inside or on a polygon of a polygon file is copied byte for byte into that "
        "file's output; header, comment and blank lines go to every output. Polygons and data must use the same "
        "CRS. The input's definition, header, projection and metadata files (DFN, DES, HDR, PRJ, MET) are copied "
        "beside every output."));
    // The label falls back to the full path when the setup gives none; the sidecars are then
    // listed by file name only.
    QString text = m_setup.inputLabel.isEmpty() ? QDir::toNativeSeparators(m_setup.inputPath) : m_setup.inputLabel;
    QStringList names;
    for (const QString& sidecar : m_setup.inputSidecars)
        names << QFileInfo(sidecar).fileName();
    if (!names.isEmpty())
        text += QStringLiteral("\nSidecars: %1").arg(names.join(QStringLiteral(", ")));
    m_inputLabel->setText(text);
    m_inputLabel->show();
    // The blocker holds back the edit's signals until the function returns, so filling in the
    // default folder, the input's own, does not trigger anything connected to its text changes.
    const QSignalBlocker blocker(m_outputEdit);
    m_outputEdit->setText(QDir::toNativeSeparators(QFileInfo(m_setup.inputPath).absolutePath()));
    resize(900, 640);
}

// Rebuilds m_textPlan from the current naming options and redraws the preview and the status line
// from it. The returned list is empty only when the plan has no errors and there is no discovery
// message.
QStringList PolygonClipDialog::buildTextClipPreview(const QStringList& polygons)
{
    namespace pc = processing::polygonclip;
    m_textPlan = pc::buildTextClipPlan(m_setup.inputPath, m_setup.inputSidecars, namingOptions(), polygons,
                                       QDateTime::currentDateTime());
    QStringList issues = m_textPlan.errors;
    // The discovery message says more than the plan's generic error, so it takes that error's
    // place at the top. The match is on the exact text: if the planner's wording changes, both
    // will be shown.
    if (!m_discoveryMessage.trimmed().isEmpty()) {
        issues.removeAll(QStringLiteral("No polygon files selected."));
        issues.prepend(m_discoveryMessage);
    }
    const QString inputName = QFileInfo(m_textPlan.inputPath).fileName();
    // Appends to the text already in column 1, so a row needs its description before this is
    // called. The disk is checked at each rebuild of the preview.
    const auto exists = [](QTreeWidgetItem* item, const QString& path) {
        item->setToolTip(0, QDir::toNativeSeparators(path));
        if (QFileInfo::exists(path)) {
            item->setForeground(0, QBrush(kDataFileOverwrite));
            item->setText(1, item->text(1) + QStringLiteral("  (exists - will overwrite)"));
        }
    };
    // Repainting is off while the tree is refilled. It has to be turned on again before the early
    // return for issues below, or the preview would stay frozen.
    m_preview->setUpdatesEnabled(false);
    m_preview->clear();
    int files = 0;
    auto* top = new QTreeWidgetItem(m_preview, {inputName, QStringLiteral("Input data file")});
    top->setToolTip(0, QDir::toNativeSeparators(m_textPlan.inputPath));
    for (const pc::TextClipPolygonEntry& entry : m_textPlan.polygons) {
        auto* row = new QTreeWidgetItem(
            top, {displayPath(entry.outputPath),
                  QStringLiteral("%1 inside %2").arg(QFileInfo(entry.polygonFile).fileName(), inputName)});
        exists(row, entry.outputPath);
        for (const pc::TextClipSidecar& sidecar : entry.sidecars) {
            auto* side = new QTreeWidgetItem(
                row, {displayPath(sidecar.output), QStringLiteral("copy of %1").arg(QFileInfo(sidecar.source).fileName())});
            exists(side, sidecar.output);
            // Counts sidecar copies and clipped files alike: three polygon files with two sidecars
            // each give 3 x (2 + 1) = 9. The run parameters and the log are not counted.
            ++files;
        }
        ++files;
    }
    if (!m_textPlan.polygons.isEmpty()) {
        auto* report = new QTreeWidgetItem(m_preview, {displayPath(m_textPlan.jsonPath),
                                                       QStringLiteral("run parameters (timestamp set on Process)")});
        report->setToolTip(0, QDir::toNativeSeparators(m_textPlan.jsonPath));
        auto* log = new QTreeWidgetItem(m_preview, {displayPath(m_textPlan.logPath),
                                                    QStringLiteral("run log (timestamp set on Process)")});
        log->setToolTip(0, QDir::toNativeSeparators(m_textPlan.logPath));
    }
    for (const QString& file : m_setup.leftOutFiles) {
        auto* left = new QTreeWidgetItem(m_preview, {QFileInfo(file).fileName(),
                                                     QStringLiteral("not copied, as a data file of its own")});
        left->setToolTip(0, QDir::toNativeSeparators(file));
        left->setForeground(0, QBrush(kDataFileLeftOut));
        left->setForeground(1, QBrush(kDataFileLeftOut));
    }
    m_preview->expandAll();
    m_preview->setUpdatesEnabled(true);

    // By now the tree is filled, so the rows that could be planned stay visible beside the issues.
    if (!issues.isEmpty()) {
        showPlanIssues(issues);
        return issues;
    }
    const QStringList existing = m_textPlan.existingOutputs();
    QString status = QStringLiteral("%1 polygon file(s) -> %2 output file(s)").arg(m_textPlan.polygons.size()).arg(files);
    if (!existing.isEmpty())
        status += QStringLiteral(", %1 will be overwritten").arg(existing.size());
    m_statusLabel->setText(status);
    // The empty style sheet clears the colour that an earlier issue or overwrite warning left on
    // the label.
    m_statusLabel->setStyleSheet(existing.isEmpty() ? QString()
                                                    : QStringLiteral("color: %1;").arg(kDataFileOverwrite.name()));
    return issues;
}

}  // namespace ui
