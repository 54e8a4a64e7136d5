#pragma once

#include <QDialog>
#include <QUrl>

#include <memory>

class QHelpEngine;
class QTemporaryDir;

namespace ui {

class HelpBrowser;

// The offline manual (a .qch file) with contents, full-text search and back/forward/home. The
// help collection is built in a private temporary folder on each load, so nothing is written
// beside the installed program. Empty until loadManual succeeds; deletes itself when closed.
class HelpWindow : public QDialog {
    Q_OBJECT
public:
    explicit HelpWindow(QWidget* parent = nullptr);
    ~HelpWindow() override;

    // Loads the manual and builds the window; succeeds once per window. On failure the window
    // stays empty and error (when given) receives the message for the user.
    bool loadManual(const QString& qchPath, QString* error = nullptr);

    // Shows a manual page, or hands web and mail links to the desktop.
    void openHelpUrl(const QUrl& url);

    QUrl homeUrl() const { return m_homeUrl; }

private:
    void buildContents();

    std::unique_ptr<QTemporaryDir> m_tempDir;
    QHelpEngine* m_engine = nullptr;
    HelpBrowser* m_browser = nullptr;
    QUrl m_homeUrl;
};

}  // namespace ui
