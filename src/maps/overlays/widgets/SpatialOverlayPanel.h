#pragma once

#include <QList>
#include <QPointer>
#include <QWidget>

class QCheckBox;
class QLabel;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace core {
class SpatialOverlayModel;
}

namespace ui {

// Editor of a spatial overlay list: a row per file (remove, colour, switch, name, draw order)
// and "Add spatial file...". Every change goes through the model; rows follow its signals, so
// several panels on one model stay in step. Files dropped on a widget given to
// installDropTarget are added too.
class SpatialOverlayPanel : public QWidget {
    Q_OBJECT
public:
    struct RowWidgets {
        QWidget* row = nullptr;
        QToolButton* colourButton = nullptr;
        QCheckBox* enabledCheck = nullptr;
        QLabel* nameLabel = nullptr;
    };

    explicit SpatialOverlayPanel(core::SpatialOverlayModel* model, QWidget* parent = nullptr);
    ~SpatialOverlayPanel() override;

    void setBrowseFolder(const QString& folder) { m_browseFolder = folder; }
    void setDropTargetName(const QString& name);
    void addFiles(const QStringList& paths);

    bool eventFilter(QObject* watched, QEvent* event) override;

protected:
    void dropEvent(QDropEvent* event) override;

private:
    void rebuildRows();
    void updateRow(int index);
    QWidget* makeRow(int index);
    void browse();
    void showRowMenu(int index, const QPoint& globalPosition);
    void updateAddToolTip();

    QPointer<core::SpatialOverlayModel> m_model;
    QVBoxLayout* m_rowsLayout = nullptr;
    QPushButton* m_addButton = nullptr;
    QList<RowWidgets> m_rows;
    QString m_browseFolder;
    QString m_dropTargetName;
};

// Lets files dropped on the widget reach the panel.
void installDropTarget(SpatialOverlayPanel* panel, QWidget* widget);

}  // namespace ui
