/*
 * Checks a message box that can offer a second button for showing a saved file's folder. The call
 * that shows the box blocks in a modal loop, so each case first arms a clicker, which reads the
 * box from inside that loop and presses a button to let the call return. The recorder collects the
 * file URLs that are opened, so the test can tell that pressing OK opens none.
 */
#include "common/Screenshot.h"
#include "common/UrlRecorder.h"

#include "ui/common/widgets/InformationBox.h"

#include <QApplication>
#include <QFile>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

// Clicks the button with the given text in the next modal box and records what it showed.
struct BoxClicker {
    QString buttonToClick;
    QString text{};
    QStringList buttons{};
    void arm()
    {
        // The zero timer fires once an event loop runs, here the box's own, so arm() must precede
        // the blocking call. The lambda captures this, so the clicker must outlive that call.
        QTimer::singleShot(0, [this] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box)
                return;
            text = box->text();
            for (QAbstractButton* b : box->buttons())
                buttons << b->text().remove(QLatin1Char('&'));
            // Button order differs between platforms; sorting gives the fixed order that the
            // expectations compare with.
            buttons.sort();
            if (buttons.size() == 2)
                testsupport::saveScreenshot(box, QStringLiteral("information-box-with-file-manager-button"));
            for (QAbstractButton* b : box->buttons()) {
                if (b->text().remove(QLatin1Char('&')) == buttonToClick)
                    b->click();
            }
        });
    }
};

}  // namespace

TEST(InformationBox, ShowsTheSavedFileInTheFileManagerOnlyWhenAsked)
{
    QTemporaryDir dir;
    const QString grid = dir.filePath(QStringLiteral("dem.ers"));
    QFile file(grid);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    // Without a reachable session bus, a D-Bus request to a file manager cannot succeed, which
    // leaves the URL route that the recorder watches.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent-bus");
    testsupport::UrlRecorder recorder({QStringLiteral("file")});

    BoxClicker ok{QStringLiteral("OK")};
    ok.arm();
    ui::showInformationWithExplorerButton(nullptr, QStringLiteral("Elevation export"),
                                          QStringLiteral("Saved dem.ers and its attribution sidecar."), grid);
    EXPECT_EQ(ok.text, QStringLiteral("Saved dem.ers and its attribution sidecar."));
    EXPECT_EQ(ok.buttons, (QStringList{QStringLiteral("OK"), QStringLiteral("Show in File Manager")}));
    EXPECT_TRUE(recorder.urls.isEmpty());

    BoxClicker show{QStringLiteral("Show in File Manager")};
    show.arm();
    ui::showInformationWithExplorerButton(nullptr, QStringLiteral("Elevation export"), QStringLiteral("Saved."),
                                          QStringLiteral("  ") + grid + QStringLiteral(" "));
    ASSERT_EQ(recorder.urls.size(), 1);
    // The padded path must be trimmed, and the URL names the containing folder, not dem.ers
    // itself.
    EXPECT_EQ(recorder.urls.first(), QUrl::fromLocalFile(dir.path()));

    BoxClicker plain{QStringLiteral("OK")};
    plain.arm();
    ui::showInformationWithExplorerButton(nullptr, QStringLiteral("Done"), QStringLiteral("Nothing to show."), QStringLiteral(" "));
    // A path made only of blanks counts as no path, so the second button is left out.
    EXPECT_EQ(plain.buttons, QStringList{QStringLiteral("OK")});
}
