#pragma once

#include "grid/PolygonClipPlan.h"

#include <QDialog>
#include <QString>
#include <QStringList>

#include <optional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;
class QTreeWidget;

namespace processing::polygonclip {
struct RasterRunResult;
}

namespace grid {

// The summary of a polygon clip run: headline, duration, saved and skipped outputs, and the first
// line of the error (at most 240 characters) when the run failed.
QString polygonClipSummary(const processing::polygonclip::RasterRunResult& result);
// The progress bar value in 0..1000 for `completed` of `total` pairs plus a fraction of the next.
int polygonClipProgress(int completed, int total, double fraction);

}  // namespace grid

namespace ui {

class GridSelectionWidget;

// Batch clip of grids by polygon files: the plan is rebuilt while the user edits and previewed
// file by file, with overwrites and unmatched names marked.
class PolygonClipDialog : public QDialog {
    Q_OBJECT

public:
    using Options = processing::polygonclip::PolygonClipOptions;

    struct Setup {
        QString settingsGroup;  // "polygonClip" when empty
        QStringList sourceGrids;
        QString workingFolder;
        // With no working folder: the one data file to clip (single-input mode).
        QString inputPath{};
        QStringList inputSidecars{};
        QString inputLabel{};
        // Files of the input's name that are not copied (data files of their own), for the preview.
        QStringList leftOutFiles{};
    };

    struct Selection {
        QString polygonInput;
        Options naming;
        processing::polygonclip::RasterClipPlan plan;
        processing::polygonclip::TextClipPlan textPlan;  // single-input mode
    };

    explicit PolygonClipDialog(QWidget* parent = nullptr);

    void setOptions(const Setup& setup);
    std::optional<Selection> promptSelection();
    Options namingOptions() const;
    QString displayPath(const QString& path) const;
    const processing::polygonclip::RasterClipPlan& plan() const { return m_plan; }
    const processing::polygonclip::TextClipPlan& textPlan() const { return m_textPlan; }
    bool singleInput() const;

    void accept() override;

public slots:
    void browsePolygonFile();
    void browsePolygonFolder();
    void browseOutputFolder();
    void buildClipPlan();
    void schedulePlanRefresh();
    void loadSettings();
    void saveSettings();

private:
    QString settingsKey(const char* key) const;
    void showSingleInput();
    void showPlanIssues(const QStringList& issues);
    QStringList buildTextClipPreview(const QStringList& polygons);

    Setup m_setup;
    processing::polygonclip::RasterClipPlan m_plan;
    processing::polygonclip::RasterClipSource m_firstSource;
    processing::polygonclip::TextClipPlan m_textPlan;
    QString m_discoveryMessage;
    QTimer* m_refreshTimer = nullptr;
    GridSelectionWidget* m_grids = nullptr;
    QLabel* m_about = nullptr;
    QLabel* m_inputLabel = nullptr;
    QLineEdit* m_polygonEdit = nullptr;
    QLineEdit* m_outputEdit = nullptr;
    QLineEdit* m_polygonPatternEdit = nullptr;
    QLineEdit* m_inputPatternEdit = nullptr;
    QCheckBox* m_folderPerOutputCheck = nullptr;
    QCheckBox* m_replaceSpacesCheck = nullptr;
    QLineEdit* m_replacementEdit = nullptr;
    QTreeWidget* m_preview = nullptr;
    QLabel* m_statusLabel = nullptr;
    QPushButton* m_processButton = nullptr;
};

}  // namespace ui
