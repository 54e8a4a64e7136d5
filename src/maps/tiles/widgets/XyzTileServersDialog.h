/*
 * Declares a dialog that edits its own copy of the server list, with one table row bound to the
 * form at a time. The index of that row, the guard against programmatic form changes and the test
 * generation are the state its slots share.
 */
#pragma once

// Modal editor of the user's tile server list; saves only on OK.

#include "maps/tiles/XyzTileServer.h"

#include <QDialog>
#include <QPointer>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QNetworkAccessManager;
class QNetworkReply;
class QPushButton;
class QSpinBox;
class QTableWidget;

namespace ui {

class XyzTileServersDialog : public QDialog {
    Q_OBJECT
public:
    explicit XyzTileServersDialog(QWidget* parent = nullptr, const QString& projectCrs = QString());

    // Refers to the working list, so it includes edits not yet saved; the reference is valid as
    // long as the dialog exists.
    const QList<XyzTileServer>& servers() const { return m_servers; }

    // Validates every definition (a warning box names the first problem) and saves on success.
    void accept() override;

private slots:
    void handleSelectionChanged();
    void handleAddServer();
    void handleRemoveServer();
    void handleMoveUp();
    void handleMoveDown();
    void handleResetToDefaults();
    void handleFormFieldsChanged();
    void handleTestConnection();

private:
    void buildUi();
    void cancelTest();
    void loadForm(const XyzTileServer& server);
    void refreshTable();
    void applyForm();
    void updateButtons();
    void updateTransportWarning();
    void finishTest(const QString& message, bool success, quint64 generation);
    void fetchTestTile(const XyzTileServer& server, int epsg, int expectedSize, quint64 generation);
    void selectRow(int row);
    // Must hold before m_servers is indexed with m_currentRow; an empty list or -1 fails it.
    bool validRow() const { return m_currentRow >= 0 && m_currentRow < m_servers.size(); }

    // In the same order as the table rows, so one index serves both.
    QList<XyzTileServer> m_servers;
    QString m_projectCrs;
    // Row whose values the form holds, or -1 for none.
    int m_currentRow = -1;
    // True while code fills the form, so change signals are not stored as edits.
    bool m_formGuard = false;
    // Raised by cancelTest; a reply handler acts only if the number it captured still matches.
    quint64 m_testGeneration = 0;
    QNetworkAccessManager* m_network = nullptr;
    // Reply of the running test step, null when idle; QPointer also resets it when the reply is
    // deleted.
    QPointer<QNetworkReply> m_testReply;

    QTableWidget* m_table = nullptr;
    QPushButton* m_add = nullptr;
    QPushButton* m_remove = nullptr;
    QPushButton* m_moveUp = nullptr;
    QPushButton* m_moveDown = nullptr;
    QPushButton* m_defaults = nullptr;
    QLineEdit* m_name = nullptr;
    QComboBox* m_mode = nullptr;
    QComboBox* m_content = nullptr;
    QCheckBox* m_tms = nullptr;
    QLineEdit* m_matrixUrl = nullptr;
    QLineEdit* m_url = nullptr;
    QSpinBox* m_minZoom = nullptr;
    QSpinBox* m_maxZoom = nullptr;
    QLineEdit* m_attribution = nullptr;
    QLineEdit* m_attributionLink = nullptr;
    QLineEdit* m_username = nullptr;
    QLineEdit* m_password = nullptr;
    QLineEdit* m_token = nullptr;
    QPushButton* m_test = nullptr;
    QLabel* m_status = nullptr;
    QLabel* m_transportWarning = nullptr;
};

}  // namespace ui
