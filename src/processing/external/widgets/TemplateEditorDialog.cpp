/*
 * Edits or shows one template file, with its placeholders and their problems listed beside the
 * text. The constructor builds the widgets and then calls load, which reads the file, settles
 * whether it may be edited and runs the first scan. In an editable file, later text changes scan
 * again, so the offsets kept in the list items match the current text, and the jump methods turn
 * them into selections. Saving encodes the text with the line ending and byte order mark that load
 * remembered, and closes the dialog once the file is committed.
 */
#include "processing/external/widgets/TemplateEditorDialog.h"

#include "processing/external/PlaybookLibrary.h"
#include "processing/external/TemplateText.h"
#include "processing/external/widgets/PlaybookDialogHooks.h"

#include <QDialogButtonBox>
#include <QFileInfo>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include "platform/SafeWrite.h"
#include <QShortcut>
#include <QSyntaxHighlighter>
#include <QTextBlock>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>

namespace ui {

namespace {

// Bounds in points, both inclusive, for zooming and for accepting a stored size.
constexpr int kMinFontSize = 7;
constexpr int kMaxFontSize = 32;

// Colours placeholders for display only; the two lists come from scanTemplateText. It sees one
// line at a time, so a placeholder broken across lines isn't coloured. "${depth:10}" matches up to
// its first closing brace, while "${1x}" doesn't match because a name can't start with a digit.
class TemplateHighlighter : public QSyntaxHighlighter {
public:
    explicit TemplateHighlighter(QTextDocument* document) : QSyntaxHighlighter(document)
    {
        m_format.setForeground(QColor(79, 193, 255));
        m_format.setFontWeight(700);
    }

protected:
    void highlightBlock(const QString& text) override
    {
        static const QRegularExpression pattern(QStringLiteral("\\$\\{[A-Za-z_][A-Za-z0-9_]*(?::[^}\\n]*)?\\}"));
        QRegularExpressionMatchIterator it = pattern.globalMatch(text);
        while (it.hasNext()) {
            const QRegularExpressionMatch match = it.next();
            setFormat(static_cast<int>(match.capturedStart()), static_cast<int>(match.capturedLength()), m_format);
        }
    }

private:
    QTextCharFormat m_format;
};

}  // namespace

TemplateEditorDialog::TemplateEditorDialog(const QString& filePath, QWidget* parent, bool readOnly)
    : QDialog(parent), m_path(filePath), m_readOnly(readOnly)
{
    setObjectName(QStringLiteral("LibraryTemplateEditor"));
    const QString fileName = QFileInfo(filePath).fileName();
    setWindowTitle(readOnly ? QStringLiteral("View %1").arg(fileName) : QStringLiteral("Edit %1").arg(fileName));
    resize(1100, 700);

    auto* main = new QVBoxLayout(this);
    auto* row = new QHBoxLayout;
    auto* side = new QVBoxLayout;
    side->addWidget(new QLabel(QStringLiteral("Parameters"), this));
    m_parameters = new QListWidget(this);
    m_parameters->setObjectName(QStringLiteral("EditorPlaceholdersList"));
    m_parameters->setFixedWidth(230);
    m_parameters->setToolTip(QStringLiteral("Click to jump to the next occurrence."));
    side->addWidget(m_parameters, 2);
    side->addWidget(new QLabel(QStringLiteral("Problems"), this));
    m_problems = new QListWidget(this);
    m_problems->setObjectName(QStringLiteral("EditorIssuesList"));
    m_problems->setFixedWidth(230);
    m_problems->setToolTip(QStringLiteral("Click to jump to the problem."));
    side->addWidget(m_problems, 1);
    row->addLayout(side);
    m_editor = new QPlainTextEdit(this);
    m_editor->setObjectName(QStringLiteral("LibraryTemplateEditorText"));
    row->addWidget(m_editor, 1);
    main->addLayout(row, 1);
    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("EditorStatus"));
    m_status->setWordWrap(true);
    main->addWidget(m_status);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Save | QDialogButtonBox::Cancel, this);
    m_save = buttons->button(QDialogButtonBox::Save);
    main->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &TemplateEditorDialog::save);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    const int stored = processing::external::editorFontSize();
    // A stored size outside the bounds is ignored and the system's fixed font keeps its own size.
    if (stored >= kMinFontSize && stored <= kMaxFontSize)
        font.setPointSize(stored);
    m_editor->setFont(font);
    m_editor->setLineWrapMode(QPlainTextEdit::NoWrap);
    // Wheel events of a scroll area arrive at its viewport, so a filter on the editor itself would
    // miss them.
    m_editor->viewport()->installEventFilter(this);
    // The document becomes the highlighter's parent and deletes it, so no pointer is kept.
    new TemplateHighlighter(m_editor->document());

    // Ctrl+= is added because on many keyboards the plus sign needs Shift.
    for (const QKeySequence& key : {QKeySequence(QKeySequence::ZoomIn), QKeySequence(QStringLiteral("Ctrl+="))})
        connect(new QShortcut(key, this), &QShortcut::activated, this, [this] { zoom(1); });
    connect(new QShortcut(QKeySequence::ZoomOut, this), &QShortcut::activated, this, [this] { zoom(-1); });
    connect(new QShortcut(QKeySequence(QStringLiteral("Ctrl+0")), this), &QShortcut::activated, this,
            &TemplateEditorDialog::resetZoom);
    connect(m_parameters, &QListWidget::itemClicked, this, &TemplateEditorDialog::jumpToParameter);
    connect(m_problems, &QListWidget::itemClicked, this, &TemplateEditorDialog::jumpToProblem);

    // Has to come last: it fills the editor, both lists and the status label, and may disable the
    // Save button.
    load();
}

// A preview is always read-only and opens with the cursor at its end. Otherwise a reason reported
// by the reader takes precedence over the read-only wish of the constructor's caller, so the
// status names the file's own obstacle first.
void TemplateEditorDialog::load()
{
    const processing::external::TemplateFile file = processing::external::readTemplateFile(m_path);
    m_lineEnding = file.lineEnding;
    m_byteOrderMark = file.byteOrderMark;
    if (file.preview) {
        setReadOnlyWith(file.readOnlyReason);
        m_editor->setPlainText(file.text);
        m_editor->moveCursor(QTextCursor::End);
        scan();
        return;
    }
    if (!file.readOnlyReason.isEmpty())
        setReadOnlyWith(file.readOnlyReason);
    else if (m_readOnly)
        setReadOnlyWith(QStringLiteral("Opened read-only. Edit library files through the library configuration tool."));
    m_editor->setPlainText(file.text);
    // Connected after the text is set, so that loading doesn't trigger a scan of its own; the
    // direct call below does the first one.
    connect(m_editor, &QPlainTextEdit::textChanged, this, &TemplateEditorDialog::scan);
    scan();
}

// The flag matters beyond the widgets: it makes save return at once and keeps scan from replacing
// this status with its counts.
void TemplateEditorDialog::setReadOnlyWith(const QString& status)
{
    m_readOnly = true;
    m_editor->setReadOnly(true);
    m_save->setEnabled(false);
    m_status->setText(status);
}

// Rebuilds both lists from the whole text. Clearing a list deletes its items, so an item pointer
// must not be held across a text change.
void TemplateEditorDialog::scan()
{
    const QString text = m_editor->toPlainText();
    const processing::external::TemplateScan found = processing::external::scanTemplateText(text);

    m_parameters->setUpdatesEnabled(false);
    m_parameters->clear();
    for (auto it = found.occurrences.cbegin(); it != found.occurrences.cend(); ++it) {
        const QList<qsizetype>& offsets = it.value();
        // The count appears from two occurrences on, as in "depth (3)". goToPlaceholder recognises
        // rows by this label, so the two must change together.
        auto* item = new QListWidgetItem(offsets.size() >= 2 ? QStringLiteral("%1 (%2)").arg(it.key()).arg(offsets.size())
                                                             : it.key());
        QVariantList data;
        data.reserve(offsets.size());
        for (const qsizetype offset : offsets)
            data.append(static_cast<qlonglong>(offset));
        item->setData(Qt::UserRole, data);
        m_parameters->addItem(item);
    }
    m_parameters->setUpdatesEnabled(true);

    m_problems->setUpdatesEnabled(false);
    m_problems->clear();
    for (const processing::external::TemplateProblem& problem : found.problems) {
        auto* item = new QListWidgetItem(problem.message);
        item->setForeground(QColor(229, 83, 83));
        item->setToolTip(QStringLiteral("Use ${name} or ${name:default}; names use letters, digits and underscores, "
                                        "starting with a letter or underscore."));
        item->setData(Qt::UserRole, static_cast<qlonglong>(problem.offset));
        m_problems->addItem(item);
    }
    m_problems->setUpdatesEnabled(true);

    if (m_readOnly)
        return;
    if (!found.problems.isEmpty())
        m_status->setText(QStringLiteral("%1 problem(s) found - preparation would fail until fixed.")
                              .arg(found.problems.size()));
    else
        m_status->setText(QStringLiteral("%1 parameter(s). Line endings and encoding are preserved.")
                              .arg(found.occurrences.size()));
}

// Takes the first listed offset after the start of the selection and wraps to the first one if
// there is none. With offsets 10, 50 and 90, a selection starting at 50 moves to 90, and the next
// click returns to 10. Comparing with the selection's start rather than its end lets directly
// adjacent placeholders be reached in turn.
void TemplateEditorDialog::jumpToParameter(QListWidgetItem* item)
{
    const QVariantList offsets = item->data(Qt::UserRole).toList();
    if (offsets.isEmpty())
        return;
    const qlonglong from = m_editor->textCursor().selectionStart();
    qlonglong target = offsets.first().toLongLong();
    for (const QVariant& offset : offsets) {
        if (offset.toLongLong() > from) {
            target = offset.toLongLong();
            break;
        }
    }
    const qsizetype length = processing::external::placeholderLengthAt(m_editor->toPlainText(), target);
    // Without a measured length, two characters are selected, as many as "${" has.
    selectRange(target, length > 0 ? length : 2);
}

void TemplateEditorDialog::jumpToProblem(QListWidgetItem* item)
{
    selectRange(item->data(Qt::UserRole).toLongLong(), 2);
}

// Offsets into toPlainText serve as document positions because a line break counts as one
// character in both. textCursor() returns a copy, so the selection shows only once it is set back
// on the editor.
void TemplateEditorDialog::selectRange(qsizetype start, qsizetype length)
{
    QTextCursor cursor = m_editor->textCursor();
    cursor.setPosition(static_cast<int>(start));
    cursor.setPosition(static_cast<int>(start + length), QTextCursor::KeepAnchor);
    m_editor->setTextCursor(cursor);
    m_editor->centerCursor();
    m_editor->setFocus();
}

// Leaves the cursor alone when no row carries the name. A line without an occurrence, including
// the 0 that choosePlaybookOccurrence gives for a line that is no number, falls back to the first
// offset.
void TemplateEditorDialog::goToPlaceholder(const QString& name, int line)
{
    for (int row = 0; row < m_parameters->count(); ++row) {
        QListWidgetItem* item = m_parameters->item(row);
        const QString text = item->text();
        // The " (" keeps "depth" from matching the row "depth_max (2)".
        if (text != name && !text.startsWith(name + QStringLiteral(" (")))
            continue;
        const QVariantList offsets = item->data(Qt::UserRole).toList();
        if (offsets.isEmpty())
            return;
        qlonglong target = offsets.first().toLongLong();
        for (const QVariant& offset : offsets) {
            // Block numbers start at 0, the wanted line at 1.
            if (m_editor->document()->findBlock(static_cast<int>(offset.toLongLong())).blockNumber() + 1 == line) {
                target = offset.toLongLong();
                break;
            }
        }
        const qsizetype length = processing::external::placeholderLengthAt(m_editor->toPlainText(), target);
        selectRange(target, length > 0 ? length : 2);
        return;
    }
}

bool TemplateEditorDialog::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_editor->viewport() && event->type() == QEvent::Wheel) {
        auto* wheel = static_cast<QWheelEvent*>(event);
        if (wheel->modifiers() & Qt::ControlModifier) {
            zoom(wheel->angleDelta().y() > 0 ? 1 : -1);
            // Consuming the event keeps the text from scrolling while it zooms.
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TemplateEditorDialog::zoom(int step)
{
    applyFontSize(std::clamp(m_editor->font().pointSize() + step, kMinFontSize, kMaxFontSize));
}

// The system size isn't clamped. If it lies outside the bounds, the next dialog ignores the stored
// value and starts with the same system size anyway.
void TemplateEditorDialog::resetZoom()
{
    applyFontSize(QFontDatabase::systemFont(QFontDatabase::FixedFont).pointSize());
}

void TemplateEditorDialog::applyFontSize(int points)
{
    QFont font = m_editor->font();
    font.setPointSize(points);
    m_editor->setFont(font);
    processing::external::setEditorFontSize(points);
}

void TemplateEditorDialog::save()
{
    if (m_readOnly)
        return;
    // The list is current because an editable text is scanned on each change. Problems don't
    // forbid saving, but an answer other than Yes returns to the editor.
    if (m_problems->count() > 0) {
        const QString question = QStringLiteral("%1 malformed placeholder(s) remain; preparing a Job from this Playbook "
                                                "will fail until they are fixed.\n\nSave anyway?")
                                     .arg(m_problems->count());
        if (showPlaybookMessage(this, QMessageBox::Question, QStringLiteral("Save with problems"), question,
                                QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
            != QMessageBox::Yes)
            return;
    }
    // The editor's text separates lines with "\n" alone, so the file's own line ending and mark
    // have to be put back here.
    const QByteArray bytes =
        processing::external::encodeTemplateText(m_editor->toPlainText(), m_lineEnding, m_byteOrderMark);
    platform::SafeFile file(m_path);
    // The order matters: commit is reached only after the file opened and took the full byte
    // count, so a short write counts as a failure. On failure the dialog stays open with the text
    // still in it.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        showPlaybookMessage(this, QMessageBox::Warning, QStringLiteral("Edit template"),
                            QStringLiteral("Could not save %1: %2").arg(m_path, file.errorString()));
        return;
    }
    accept();
}

}  // namespace ui
