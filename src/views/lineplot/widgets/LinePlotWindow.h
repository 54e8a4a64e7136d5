/*
 * Declares a window whose state is a list of rows, with one plot per row as its view. Edits from
 * the panel change the rows, then the plots, and are saved to the project. Station range and
 * cursor travel both ways: the setters take them from linked views, and the signals report what
 * the user does here. Lists are matched by index: row i with plot i, channel c with curve c.
 */
#pragma once

#include "views/lineplot/LinePlotConfiguration.h"

#include <QHash>
#include <QList>
#include <QMainWindow>
#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QString>
#include <QStringList>

#include <functional>
#include <limits>

class QCheckBox;
class QComboBox;
class QCPItemStraightLine;
class QCPMarginGroup;
class QCustomPlot;
class QFrame;
class QMouseEvent;
class QPlotWidget;
class QPushButton;
class QScrollArea;
class QSpinBox;
class QLabel;
class QSplitter;
class QVBoxLayout;

namespace ui {
struct WorkspaceCursorView;
}  // namespace ui

// Chosen fields of the active line along the station axis, in one to eight stacked rows sharing
// that axis. The main window supplies the curves through a provider and the field names each
// source offers; the layout of rows and fields is kept per project.
class LinePlotWindow : public QMainWindow {
    Q_OBJECT
public:
    // The numbers serve as combo box data, as keys of m_fieldChoices and as the stored source of a
    // channel, so they must agree with LinePlotFieldSource.
    enum FieldSource : int { Core = 0, Aux = 1, Digitised = 2, Tau = 3 };
    using Channel = LinePlotChannel;
    using Row = LinePlotRow;

    struct Curve {
        QList<QPointF> points;  // (station, value); NaN values are gaps; any order
        QString unit;
    };
    // The plot owns both marker lines. These pointers, and any reference from rowPlots(), hold
    // only until rebuildRowPlots() replaces the list.
    struct RowPlot {
        QPlotWidget* plot = nullptr;
        QCPItemStraightLine* cursorLine = nullptr;
        QCPItemStraightLine* hoverLine = nullptr;
        QList<Curve> curves;
    };
    using CurveProvider = std::function<Curve(const Channel&)>;

    explicit LinePlotWindow(QWidget* parent = nullptr);
    ~LinePlotWindow() override;

    void setCurveProvider(CurveProvider provider);
    void setFieldChoices(int source, const QStringList& names);
    QStringList fieldChoices(int source) const { return m_fieldChoices.value(source); }
    void setLineLabel(const QString& text);
    void setLeftPanelVisible(bool visible);
    bool isLeftPanelVisible() const;
    QWidget* takeLeftPanel();

    void refreshCurves();
    // Takes a range from a linked view and does not answer with stationRangeChanged, so two linked
    // views cannot keep driving each other.
    void setStationRange(double min, double max);
    void setCursorStation(double station);
    QRectF plotAreaGlobalRect() const;
    void setPlotMargins(int left, int right);
    ui::WorkspaceCursorView cursorView();

    // Reads the layout of the project now open (one empty row when it has none usable) and
    // rebuilds the rows; nothing is saved.
    void reloadConfiguration();

    static QString fieldSourceKey(int source) { return linePlotFieldSourceKey(source); }
    QString configurationJson() const;
    // Does not update the widgets; reloadConfiguration() is the step that reads and shows a
    // layout.
    bool restoreConfiguration(const QString& text);
    void saveConfiguration() const;

    const QList<Row>& rows() const { return m_rows; }
    int activeRow() const { return m_activeRow; }
    const QList<RowPlot>& rowPlots() const { return m_rowPlots; }
    double stationMin() const { return m_stationMin; }
    double stationMax() const { return m_stationMax; }
    bool hasStationRange() const { return m_hasStationRange; }
    double cursorStation() const { return m_cursorStation; }
    bool overlayActive() const { return m_overlayActive; }

    // The steps the panel's controls run, public so hosts and tests can drive them.
    void setActiveRow(int row);
    void addField();
    void removeField(int channelIndex);
    void removeActiveRow();
    void updateChannel(int channelIndex, const Channel& channel, bool refetch);
    void fitStationRangeToData(bool emitSignal);
    void updateHover(QCustomPlot* plot, int row, QMouseEvent* event);

signals:
    // Sent when the user pans, zooms or fits here, and not for a range that was passed in or
    // merely repeats the last one exchanged.
    void stationRangeChanged(double stationMin, double stationMax);
    void cursorPositionChanged(double station);
    void hoverStatusChanged(const QString& text);
    // Sent from the event loop, with several redraws or resizes gathered into one signal.
    void plotAreaGeometryChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* buildLeftPanel();
    QFrame* createFieldEditor(int channelIndex, QWidget* parent);
    void populateFieldCombo(QComboBox* combo, int source, const QString& name) const;
    void rebuildFieldEditors();
    void syncRowControls();
    void setRowCount(int count);
    int defaultFieldSource() const;
    // Also false when there are no rows, so it guards each use of m_rows[m_activeRow].
    bool validActiveRow() const { return m_activeRow >= 0 && m_activeRow < m_rows.size(); }
    Curve fetchCurve(const Channel& channel) const;
    void applyRowsToWidgets();

    void rebuildRowPlots();
    void fetchRowCurves(int row);
    void replotRow(int row);
    void rescaleValueAxes(int row);
    void applyStationRange(double min, double max);
    void onStationAxisChanged(double lower, double upper);
    void emitStationRangeIfChanged(double min, double max);
    void hideHoverLines();
    void updateCursorLines();
    void scheduleGeometryNotification();

    CurveProvider m_provider;
    QHash<int, QStringList> m_fieldChoices;
    QList<Row> m_rows;
    int m_activeRow = 0;
    QList<RowPlot> m_rowPlots;

    QSplitter* m_splitter = nullptr;
    QScrollArea* m_leftScroll = nullptr;
    QWidget* m_plotArea = nullptr;
    QVBoxLayout* m_plotLayout = nullptr;
    QLabel* m_lineLabel = nullptr;
    QSpinBox* m_rowCount = nullptr;
    QComboBox* m_rowSelector = nullptr;
    QCheckBox* m_legend = nullptr;
    QPushButton* m_removeRow = nullptr;
    QWidget* m_fieldsContainer = nullptr;
    QVBoxLayout* m_fieldsLayout = nullptr;
    QPushButton* m_addField = nullptr;

    // While false, the range is fitted to the data as soon as there is some; afterwards new data
    // leaves it alone.
    bool m_hasStationRange = false;
    double m_stationMin = 0.0;
    double m_stationMax = 1.0;
    // True while the window itself sets the station axes, so that their change signals are not
    // taken for user input.
    bool m_applyingRange = false;
    // The range last sent to or received from linked views. NaN equals nothing, so the first range
    // is always sent.
    double m_linkedMin = std::numeric_limits<double>::quiet_NaN();
    double m_linkedMax = std::numeric_limits<double>::quiet_NaN();
    // NaN means no cursor, and the cursor lines are then hidden.
    double m_cursorStation = std::numeric_limits<double>::quiet_NaN();
    // While true, the window draws no cursor or hover lines of its own and ignores
    // setCursorStation().
    bool m_overlayActive = false;
    int m_marginLeft = 0;
    int m_marginRight = 0;
    // The group is a child of the first row's plot and is deleted with it, hence a pointer that
    // clears itself.
    QPointer<QCPMarginGroup> m_marginGroup;
    bool m_geometryNotifyPending = false;
};
