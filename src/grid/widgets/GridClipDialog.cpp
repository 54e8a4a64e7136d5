/*
 * Collects the grids, output folder and percentage for a clipping run and hands them back as a
 * request; no grid is read or written here. Edits to the inputs lead to handleInputChanged, which
 * may renew the proposed folder, then runs validate to switch the OK button and show the reason.
 * The same validate guards accept and fills the request in execRequest, so the three cannot
 * disagree on the rules. Call setInputs before execRequest, since it supplies the working folder
 * and the list of grids.
 */
#include "grid/widgets/GridClipDialog.h"

#include "core/Paths.h"
#include "gridrecord/GridClipping.h"
#include "ui/common/widgets/FileDialogs.h"
#include "ui/common/widgets/GridSelectionWidget.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <cmath>

namespace ui {
namespace {

// Text of spaces alone counts as no folder, so callers need only test isEmpty().
QString cleanedFolder(const QString& text)
{
    const QString trimmed = text.trimmed();
    return trimmed.isEmpty() ? QString() : QDir::cleanPath(trimmed);
}

}  // namespace

GridClipDialog::GridClipDialog(QWidget* parent)
    : QDialog(parent)
{
    // The widgets must exist before the first check, which reads them. That check then sets the
    // starting state of the OK button and the message.
    buildUi();
    handleInputChanged();
}

void GridClipDialog::buildUi()
{
    setWindowTitle(QStringLiteral("Range Clipping"));
    setModal(true);
    resize(880, 580);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(12, 12, 12, 12);
    outer->setSpacing(8);

    auto* form = new QFormLayout;
    form->setLabelAlignment(Qt::AlignRight | Qt::AlignVCenter);
    form->setFormAlignment(Qt::AlignLeft | Qt::AlignTop);
    form->setHorizontalSpacing(12);
    form->setVerticalSpacing(8);
    m_workingLabel = new QLabel(QStringLiteral("(none)"), this);
    m_workingLabel->setWordWrap(true);
    m_workingLabel->setObjectName(QStringLiteral("GridClipWorkingFolder"));
    form->addRow(QStringLiteral("Working folder"), m_workingLabel);

    auto* outputRow = new QHBoxLayout;
    outputRow->setContentsMargins(0, 0, 0, 0);
    outputRow->setSpacing(6);
    m_outputEdit = new QLineEdit(this);
    m_outputEdit->setObjectName(QStringLiteral("GridClipOutputFolder"));
    m_outputEdit->setPlaceholderText(QStringLiteral("Select output folder"));
    m_browseButton = new QPushButton(QStringLiteral("Browse..."), this);
    outputRow->addWidget(m_outputEdit, 1);
    outputRow->addWidget(m_browseButton);
    form->addRow(QStringLiteral("Output folder"), outputRow);

    m_methodCombo = new QComboBox(this);
    // There is a single method, and validate does not copy the choice into the request; a second
    // entry would need a field in GridClipRequest.
    m_methodCombo->addItem(QStringLiteral("Central percentile range"));
    form->addRow(QStringLiteral("Clip method"), m_methodCombo);

    m_percentSpin = new QDoubleSpinBox(this);
    m_percentSpin->setObjectName(QStringLiteral("GridClipPercentage"));
    // With three decimals these ends are the nearest values to 0 and 100 that can be entered,
    // matching the open range that validate demands.
    m_percentSpin->setRange(0.001, 99.999);
    m_percentSpin->setDecimals(3);
    m_percentSpin->setSingleStep(0.1);
    m_percentSpin->setValue(99.0);
    m_percentSpin->setSuffix(QStringLiteral("%"));
    m_percentSpin->setToolTip(QStringLiteral(
        "Central percentage of valid values to retain, trimming both tails equally. Values outside the thresholds "
        "become NoData (null). 100% is not allowed."));
    form->addRow(QStringLiteral("Percentage to retain"), m_percentSpin);
    outer->addLayout(form);

    auto* description = new QLabel(this);
    description->setWordWrap(true);
    description->setTextInteractionFlags(Qt::TextSelectableByMouse);
    description->setText(QStringLiteral(
        "Each selected grid is processed independently. The central percentage of valid cell values is retained, "
        "trimming both tails equally: for example, 99% trims approximately the lowest 0.5% and highest 0.5%. Values "
        "strictly outside the thresholds are set to NoData (null); values equal to a threshold are kept. Existing "
        "NoData and non-finite values are excluded when calculating thresholds. Thresholds use sorted cell values, "
        "not histogram bins; rounding and repeated values can change the percentage removed.\n\n"
        "Multiband limitation: thresholds are calculated from band 1 only. Cells outside that range in band 1 are "
        "set to NoData in EVERY band at the same locations. Other bands are not clipped using their own percentile "
        "ranges.\n\n"
        "New grids are written with a _clip<percentage> filename suffix; source grids are unchanged. This changes "
        "output data, not just display colours, and does not clip to polygons."));
    outer->addWidget(description);

    m_grids = new GridSelectionWidget(this);
    outer->addWidget(m_grids, 1);

    m_messageLabel = new QLabel(this);
    m_messageLabel->setObjectName(QStringLiteral("GridClipMessage"));
    m_messageLabel->setWordWrap(true);
    outer->addWidget(m_messageLabel);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    m_okButton = buttons->button(QDialogButtonBox::Ok);
    outer->addWidget(buttons);

    // The connections come last, so giving the widgets their first values above cannot call
    // handleInputChanged while later members are still null.
    connect(buttons, &QDialogButtonBox::accepted, this, &GridClipDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &GridClipDialog::reject);
    connect(m_browseButton, &QPushButton::clicked, this, &GridClipDialog::handleBrowseOutputFolder);
    connect(m_grids, &GridSelectionWidget::selectionChanged, this, &GridClipDialog::handleInputChanged);
    connect(m_outputEdit, &QLineEdit::textChanged, this, &GridClipDialog::handleInputChanged);
    connect(m_methodCombo, &QComboBox::currentIndexChanged, this, &GridClipDialog::handleInputChanged);
    connect(m_percentSpin, &QDoubleSpinBox::valueChanged, this, &GridClipDialog::handleInputChanged);
}

void GridClipDialog::setInputs(const QString& workingFolder, const QStringList& grids,
                               const QString& initialOutputFolder)
{
    // Stored before anything else because defaultOutputFolder builds its path from it.
    m_workingFolder = cleanedFolder(workingFolder);
    m_grids->setAvailableGrids(grids, {});
    m_workingLabel->setText(m_workingFolder.isEmpty() ? QStringLiteral("(none)")
                                                      : QDir::toNativeSeparators(m_workingFolder));
    QString output = initialOutputFolder.trimmed();
    if (output.isEmpty() && !m_workingFolder.isEmpty())
        output = defaultOutputFolder();
    m_lastAutoOutputFolder = cleanedFolder(output);
    {
        // Without the blocker, setText would run handleInputChanged through textChanged; the
        // single call below does the check once the field is filled.
        const QSignalBlocker blocker(m_outputEdit);
        m_outputEdit->setText(output);
    }
    handleInputChanged();
}

// Shows the dialog modally and returns nothing when it is cancelled. The request is built only
// after it closes, from the widgets' final state, by a second validate with a target to fill.
std::optional<GridClipRequest> GridClipDialog::execRequest()
{
    // Refreshes the button and message before showing, so a dialog that is used again does not
    // open with an outdated state.
    handleInputChanged();
    if (exec() != QDialog::Accepted)
        return std::nullopt;
    GridClipRequest request;
    QString error;
    if (!validate(&error, &request))
        return std::nullopt;
    return request;
}

// Checks in a fixed order and reports the first failure only. Either pointer may be null: the
// dialog's own checks pass no request. The request is written after the last check, so a refusal
// leaves it untouched, while success clears the error text.
bool GridClipDialog::validate(QString* error, GridClipRequest* request) const
{
    const auto refuse = [error](const QString& text) {
        if (error)
            *error = text;
        return false;
    };
    if (!m_outputEdit || !m_percentSpin || !m_grids || !m_methodCombo)
        return refuse(QStringLiteral("Dialog not initialised."));
    const QStringList grids = m_grids->selectedGrids();
    if (grids.isEmpty())
        return refuse(QStringLiteral("Select at least one grid to clip."));
    const QString output = cleanedFolder(m_outputEdit->text());
    if (output.isEmpty())
        return refuse(QStringLiteral("Choose an output folder."));
    // Folder names compare as the file system does (case-sensitively here), through links.
    if (!m_workingFolder.isEmpty() && core::samePath(m_workingFolder, output))
        return refuse(QStringLiteral("Output folder must be different from the input working folder."));
    // Selected grids need not lie in the working folder, so each one's own folder is compared as
    // well: a grid /data/a/g.grd rules out /data/a as output.
    for (const QString& grid : grids)
        if (core::samePath(QFileInfo(grid).absolutePath(), output))
            return refuse(QStringLiteral("Output folder must be different from each selected grid folder."));
    const double percentage = m_percentSpin->value();
    // Written as negated comparisons so that a NaN, which compares false with everything, is
    // refused too.
    if (!std::isfinite(percentage) || !(percentage > 0.0) || !(percentage < 100.0))
        return refuse(QStringLiteral("Percentile must be greater than 0 and less than 100."));
    if (request) {
        request->workingFolder = m_workingFolder;
        request->outputFolder = output;
        request->grids = grids;
        request->percentage = percentage;
    }
    if (error)
        error->clear();
    return true;
}

// The name depends on the current percentage, so a new percentage yields a new folder;
// handleInputChanged relies on this to renew its proposal.
QString GridClipDialog::defaultOutputFolder() const
{
    if (m_workingFolder.trimmed().isEmpty())
        return QString();
    const double percentage = m_percentSpin ? m_percentSpin->value() : 99.0;
    return QDir(m_workingFolder).filePath(QStringLiteral("clip_%1").arg(::grid::percentToken(percentage)));
}

void GridClipDialog::showValidationMessage(const QString& text)
{
    if (m_messageLabel)
        m_messageLabel->setText(text.trimmed());
}

// Runs after each change of selection, folder, method or percentage. The folder is brought up to
// date first, so that validate judges the text the user will see.
void GridClipDialog::handleInputChanged()
{
    if (!m_updating && m_outputEdit) {
        const QString current = cleanedFolder(m_outputEdit->text());
        // The folder is replaced only while it is empty or still equals the last proposal. If the
        // field shows the folder proposed for 99% and the percentage becomes 95%, it follows; once
        // the user types another folder, it is left alone.
        if (current.isEmpty() || (!m_lastAutoOutputFolder.isEmpty() && core::samePath(m_lastAutoOutputFolder, current))) {
            const QString proposal = defaultOutputFolder();
            if (!proposal.isEmpty() && !core::samePath(proposal, current)) {
                // Both the flag and the blocker keep this setText from entering the method again.
                m_updating = true;
                const QSignalBlocker blocker(m_outputEdit);
                m_outputEdit->setText(proposal);
                m_updating = false;
            }
            // Remembered even when the text already matched. Without a working folder the proposal
            // is empty, and then only an empty field can be replaced later.
            m_lastAutoOutputFolder = proposal;
        }
    }
    QString error;
    const bool ok = validate(&error, nullptr);
    if (m_okButton)
        m_okButton->setEnabled(ok);
    showValidationMessage(ok ? QString() : error);
}

void GridClipDialog::handleBrowseOutputFolder()
{
    // The picker opens at the typed folder, else the working folder, else the current directory.
    QString start = m_outputEdit->text().trimmed();
    if (start.isEmpty())
        start = m_workingFolder;
    if (start.isEmpty())
        start = QDir::currentPath();
    const QString folder = filedialogs::getExistingDirectoryNative(this, QStringLiteral("Select clip output folder"), start,
                                                      QFileDialog::ShowDirsOnly | QFileDialog::DontResolveSymlinks);
    // An empty result means the picker was cancelled; the field keeps its text.
    if (folder.isEmpty())
        return;
    m_outputEdit->setText(QDir::cleanPath(folder));
    // setText emits textChanged only for a different text, so this call covers picking the folder
    // already shown.
    handleInputChanged();
}

// Closes the dialog only when the inputs pass once more; otherwise it stays open and shows the
// reason. The check is repeated because folders are compared through the file system, which may
// have changed since the last edit.
void GridClipDialog::accept()
{
    QString error;
    if (validate(&error, nullptr)) {
        QDialog::accept();
        return;
    }
    showValidationMessage(error);
}

}  // namespace ui
