/*
 * Checks the EPSG picker dialog on its own, then the selector widget that opens it. The dialog
 * tests reach its parts by object name, set a search or a list of recents, and call
 * acceptSelection() directly, so no modal loop is needed. The selector tests share the application
 * settings, which hold the recent references, and count valueChanged signals to tell a user's edit
 * from a silent set. Browsing does block in a modal loop, so there a polling timer has to be armed
 * before the call that opens the picker. Two further tests save screenshots.
 */
#include "../QtPrinters.h"

#include "common/Screenshot.h"
#include "settings/AppSettings.h"
#include "ui/common/EpsgCatalog.h"
#include "ui/common/widgets/EpsgPickerDialog.h"
#include "ui/common/widgets/EpsgSelectorWidget.h"

#include <QApplication>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>

#include <functional>
#include "common/ListTexts.h"

namespace {

// Borrowed pointers into one picker: the dialog owns the widgets, so a PickerParts must not
// outlive it. A pointer is null when no child has the expected object name.
struct PickerParts {
    QLineEdit* search;
    QListWidget* recent;
    QListWidget* catalog;
    QLabel* results;
};

PickerParts partsOf(ui::EpsgPickerDialog& picker)
{
    // The object names are the link between the tests and the dialog. Renaming a widget there
    // makes its lookup here return null.
    return {picker.findChild<QLineEdit*>(QStringLiteral("epsgSearchEdit")),
            picker.findChild<QListWidget*>(QStringLiteral("epsgRecentList")),
            picker.findChild<QListWidget*>(QStringLiteral("epsgCatalogList")),
            picker.findChild<QLabel*>(QStringLiteral("epsgResultsLabel"))};
}

using testsupport::texts;

QLabel* recentLabelOf(ui::EpsgPickerDialog& picker)
{
    // This label is found by its visible wording, unlike the parts above, so a change of wording
    // makes the result null.
    for (QLabel* label : picker.findChildren<QLabel*>()) {
        if (label->text() == QStringLiteral("Recent selections"))
            return label;
    }
    return nullptr;
}

TEST(EpsgPickerDialog, ListsTheWholeCatalogueFirst)
{
    ui::EpsgPickerDialog picker;
    const PickerParts parts = partsOf(picker);
    // Stops the test here if a lookup failed, before a null pointer is used below.
    ASSERT_TRUE(parts.search && parts.recent && parts.catalog && parts.results);
    EXPECT_EQ(picker.windowTitle(), QStringLiteral("Select Coordinate Reference"));
    EXPECT_EQ(picker.size(), QSize(520, 600));
    EXPECT_EQ(parts.search->placeholderText(), QStringLiteral("Search by code, name, kind, or area"));
    // Tied to the size of the catalogue: adding or removing an entry changes this number, the
    // results text and the blank-search check in InitialTextAndOk.
    EXPECT_EQ(parts.catalog->count(), 213);
    EXPECT_EQ(parts.results->text(), QStringLiteral("213 results"));
    EXPECT_EQ(parts.catalog->currentRow(), 0);
    // The row keeps its full display text under Qt::UserRole, and that must equal what
    // formatEpsgEntryText() gives for the same entry.
    EXPECT_EQ(parts.catalog->item(0)->data(Qt::UserRole).toString(),
              formatEpsgEntryText(epsgCatalog().first()));
    // isHidden() reads the widget's own flag. The dialog is never shown here, so isVisible() would
    // be false for its children whatever the dialog had decided.
    EXPECT_TRUE(parts.recent->isHidden());
    EXPECT_TRUE(recentLabelOf(picker)->isHidden());
}

TEST(EpsgPickerDialog, SearchesCodeNameKindAndArea)
{
    // An empty firstRows or a null contains means that check is skipped for the case. The searches
    // show that case and outer blanks don't matter, while inner punctuation does: "epsg:43" finds
    // rows and "EPSG 4326", with a blank for the colon, finds none. "geocentric" appears in no
    // part of the expected row, so the match can't depend on the shown text alone. "utm zone 5"
    // also matches inside "UTM zone 54N", so whole words aren't required.
    const struct {
        const char* search;
        int count;
        QStringList firstRows;
        const char* contains;
    } cases[] = {
        {"mga zone 54", 2,
         {"EPSG:7854 - GDA2020 / MGA zone 54 (Australia - 138°E to 144°E)",
          "EPSG:28354 - GDA94 / MGA zone 54 (Australia - 138°E to 144°E)"},
         nullptr},
        {"  MGA ZONE 54 ", 2, {}, nullptr},
        {"4326", 1, {"EPSG:4326 - WGS 84 (World)"}, nullptr},
        {"epsg:43", 2, {}, "EPSG:4322 - WGS 72 (World)"},
        {"geocentric", 3, {}, "EPSG:4978 - WGS 84 (World)"},
        {"utm zone 5", 23, {}, "EPSG:32254 - WGS 72 / UTM zone 54N"},
        {"EPSG 4326", 0, {}, nullptr},
        {"EPSG:4326 - WGS 84 (World)", 0, {}, nullptr},
    };
    for (const auto& c : cases) {
        // A new dialog for each case keeps the current row and the filter of the last search out
        // of this one.
        ui::EpsgPickerDialog picker;
        const PickerParts parts = partsOf(picker);
        parts.search->setText(QString::fromUtf8(c.search));
        const QStringList rows = texts(parts.catalog);
        EXPECT_EQ(rows.size(), c.count) << c.search;
        // One hit takes the singular, so "4326" must read "1 result", while none reads "0
        // results".
        EXPECT_EQ(parts.results->text(), c.count == 1 ? QStringLiteral("1 result") : QStringLiteral("%1 results").arg(c.count))
            << c.search;
        // A search with hits makes its first row current, so OK works at once; without hits the
        // current row is -1.
        EXPECT_EQ(parts.catalog->currentRow(), c.count ? 0 : -1) << c.search;
        if (!c.firstRows.isEmpty()) {
            EXPECT_EQ(rows.mid(0, c.firstRows.size()), c.firstRows) << c.search;
        }
        if (c.contains) {
            const QString wanted = QString::fromUtf8(c.contains);
            // Compared by prefix because some expected texts leave out the area in brackets that
            // ends a row.
            EXPECT_TRUE(std::any_of(rows.begin(), rows.end(),
                                    [&](const QString& row) { return row.startsWith(wanted); }))
                << c.search;
        }
    }
}

TEST(EpsgPickerDialog, InitialTextAndOk)
{
    {
        ui::EpsgPickerDialog picker;
        // Blanks trim down to an empty search, which leaves the whole catalogue listed.
        picker.setInitialText(QStringLiteral("   "));
        EXPECT_EQ(partsOf(picker).catalog->count(), 213);
    }
    {
        ui::EpsgPickerDialog picker;
        picker.setInitialText(QStringLiteral(" EPSG:4326 "));
        const PickerParts parts = partsOf(picker);
        EXPECT_EQ(parts.search->text(), QStringLiteral("EPSG:4326"));
        // The preset text is left selected, so the user's first keystroke replaces it.
        EXPECT_EQ(parts.search->selectedText(), QStringLiteral("EPSG:4326"));
        ASSERT_EQ(parts.catalog->count(), 1);
        // The single hit is already current, so OK takes it without a click. The result is the
        // full display text, not the code that was searched for.
        picker.acceptSelection();
        EXPECT_EQ(picker.result(), QDialog::Accepted);
        EXPECT_EQ(picker.selectedText(), QStringLiteral("EPSG:4326 - WGS 84 (World)"));
    }
    {
        // A stored display text finds no row; OK with nothing current closes as rejected.
        ui::EpsgPickerDialog picker;
        picker.setInitialText(QStringLiteral("EPSG:4326 - WGS 84 (World)"));
        EXPECT_EQ(partsOf(picker).results->text(), QStringLiteral("0 results"));
        picker.acceptSelection();
        EXPECT_EQ(picker.result(), QDialog::Rejected);
        EXPECT_TRUE(picker.selectedText().isEmpty());
    }
}

TEST(EpsgPickerDialog, RecentSelections)
{
    ui::EpsgPickerDialog picker;
    const PickerParts parts = partsOf(picker);
    // Four entries shrink to two: "epsg:4326" repeats the first apart from case, the empty one is
    // dropped, and the last loses its blank and line break. The first spelling is the one kept.
    picker.setRecentSelections({"EPSG:4326", "epsg:4326", "", " EPSG:28354\n"});
    EXPECT_EQ(texts(parts.recent), QStringList({"EPSG:4326", "EPSG:28354"}));
    EXPECT_FALSE(parts.recent->isHidden());
    EXPECT_FALSE(recentLabelOf(picker)->isHidden());

    // A recent row that is current wins over the catalogue's current row.
    parts.recent->setCurrentRow(1);
    picker.acceptSelection();
    EXPECT_EQ(picker.result(), QDialog::Accepted);
    // A recent row is returned as it was listed; it isn't expanded to the catalogue's display
    // text.
    EXPECT_EQ(picker.selectedText(), QStringLiteral("EPSG:28354"));

    // A second call replaces the earlier list, and one holding nothing but blanks hides the list
    // and its label again.
    picker.setRecentSelections({"", "  "});
    EXPECT_EQ(parts.recent->count(), 0);
    EXPECT_TRUE(parts.recent->isHidden());
    EXPECT_TRUE(recentLabelOf(picker)->isHidden());
}

TEST(EpsgPickerDialog, MovingToACatalogueRowForgetsTheRecentRow)
{
    ui::EpsgPickerDialog picker;
    const PickerParts parts = partsOf(picker);
    picker.setRecentSelections({"EPSG:4326"});
    picker.show();
    // The list needs a real layout before visualItemRect() gives a usable position for the click
    // further down.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&picker));

    parts.recent->setCurrentRow(0);
    parts.catalog->setCurrentRow(3);
    picker.acceptSelection();
    EXPECT_EQ(picker.selectedText(), formatEpsgEntryText(epsgCatalog().at(3)));

    // Clicking the catalogue row that is already current counts as moving to it too.
    picker.show();
    // Catalogue row 3 is still current from the first half, so the click below doesn't change the
    // current row. A handler that listens for row changes alone would miss it and leave the recent
    // row in force.
    parts.recent->setCurrentRow(0);
    const QRect rect = parts.catalog->visualItemRect(parts.catalog->item(3));
    QTest::mouseClick(parts.catalog->viewport(), Qt::LeftButton, {}, rect.center());
    picker.acceptSelection();
    EXPECT_EQ(picker.selectedText(), formatEpsgEntryText(epsgCatalog().at(3)));
}

TEST(EpsgPickerDialog, DoubleClickAccepts)
{
    ui::EpsgPickerDialog picker;
    const PickerParts parts = partsOf(picker);
    picker.setInitialText(QStringLiteral("mga zone 54"));
    picker.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&picker));
    // The search leaves two rows, GDA2020 and then GDA94, so item 1 is the GDA94 one.
    const QRect rect = parts.catalog->visualItemRect(parts.catalog->item(1));
    // An item view takes a double click only on the row that was pressed before it, so the single
    // click has to come first.
    QTest::mouseClick(parts.catalog->viewport(), Qt::LeftButton, {}, rect.center());
    QTest::mouseDClick(parts.catalog->viewport(), Qt::LeftButton, {}, rect.center());
    EXPECT_EQ(picker.result(), QDialog::Accepted);
    EXPECT_EQ(picker.selectedText(),
              QStringLiteral("EPSG:28354 - GDA94 / MGA zone 54 (Australia - 138°E to 144°E)"));
}

TEST(EpsgPickerDialog, Picture)
{
    ui::EpsgPickerDialog picker;
    // Recents and a search are both set so that the picture shows the two lists filled.
    picker.setRecentSelections({describeEpsgCode(28354), describeEpsgCode(7853)});
    picker.setInitialText(QStringLiteral("mga zone 5"));
    picker.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&picker));
    testsupport::saveScreenshot(&picker, QStringLiteral("epsg_picker"));
}

// The settings are one instance for the whole process, so the recents are emptied before and after
// each test to keep tests independent of their order. The selector itself is new for each test, as
// GoogleTest builds a new fixture object every time.
class EpsgSelector : public ::testing::Test {
protected:
    void SetUp() override
    {
        store().setRecentCoordinateReferences({});
        edit = selector.findChild<QLineEdit*>(QStringLiteral("epsgSelectorEdit"));
        button = selector.findChild<QToolButton*>(QStringLiteral("epsgSelectorCatalogButton"));
        // A fatal failure in SetUp keeps the test body from running with null pointers.
        ASSERT_TRUE(edit && button);
    }
    void TearDown() override { store().setRecentCoordinateReferences({}); }
    static settings::AppSettings& store() { return settings::AppSettings::instance(); }

    QStringList menuTexts()
    {
        // The menu reflects the stored recents only after a refresh, so it is rebuilt before it is
        // read. Separators come back as "--" to make their place checkable.
        selector.refreshMenu();
        QStringList result;
        for (QAction* action : button->menu()->actions())
            result << (action->isSeparator() ? QStringLiteral("--") : action->text());
        return result;
    }

    ui::EpsgSelectorWidget selector;
    // Owned by the selector and looked up in SetUp.
    QLineEdit* edit = nullptr;
    QToolButton* button = nullptr;
};

TEST_F(EpsgSelector, TypingThenLeavingEmitsOnceAndRemembers)
{
    EXPECT_EQ(button->text(), QStringLiteral("Catalog\u2026"));
    EXPECT_EQ(button->popupMode(), QToolButton::MenuButtonPopup);
    QSignalSpy spy(&selector, &ui::EpsgSelectorWidget::valueChanged);
    QTest::keyClicks(edit, QStringLiteral("EPSG:4326"));
    // Called directly in place of the focus change that ends an edit for a user.
    selector.handleEditingFinished();
    ASSERT_EQ(spy.size(), 1);
    EXPECT_EQ(spy.at(0).at(0).toString(), QStringLiteral("EPSG:4326"));
    EXPECT_EQ(store().recentCoordinateReferences(), QStringList("EPSG:4326"));

    // A marker value: if the second call stored the unchanged text again, "EPSG:4326" would turn
    // up here.
    store().setRecentCoordinateReferences({"other"});
    selector.handleEditingFinished();
    EXPECT_EQ(spy.size(), 1);
    EXPECT_EQ(store().recentCoordinateReferences(), QStringList("other"));
}

TEST_F(EpsgSelector, SetValueAndValueAreSilent)
{
    QSignalSpy spy(&selector, &ui::EpsgSelectorWidget::valueChanged);
    // Runs of blanks and line breaks become one space and the ends are trimmed, with no signal and
    // no new recent.
    selector.setValue(QStringLiteral("  EPSG:4326\r\n -  WGS 84 "));
    EXPECT_EQ(edit->text(), QStringLiteral("EPSG:4326 - WGS 84"));
    EXPECT_EQ(edit->cursorPosition(), edit->text().size());

    edit->clear();
    QTest::keyClicks(edit, QStringLiteral("  EPSG:28354  "));
    // Reading value() tidies the edit and also counts its text as known. That is why
    // handleEditingFinished() afterwards finds no change and emits nothing, although the text was
    // typed.
    EXPECT_EQ(selector.value(), QStringLiteral("EPSG:28354"));
    EXPECT_EQ(edit->text(), QStringLiteral("EPSG:28354"));
    selector.handleEditingFinished();
    EXPECT_EQ(spy.size(), 0);
    EXPECT_TRUE(store().recentCoordinateReferences().isEmpty());

    selector.setPlaceholderText(QStringLiteral("Coordinate reference (optional)"));
    EXPECT_EQ(edit->placeholderText(), QStringLiteral("Coordinate reference (optional)"));
}

TEST_F(EpsgSelector, ClearingEmitsEmptyAndRemembersNothing)
{
    // Gives the selector a value to lose; clearing an edit that was already empty would be no
    // change.
    selector.setValue(QStringLiteral("EPSG:4326"));
    QSignalSpy spy(&selector, &ui::EpsgSelectorWidget::valueChanged);
    edit->clear();
    selector.handleEditingFinished();
    ASSERT_EQ(spy.size(), 1);
    EXPECT_EQ(spy.at(0).at(0).toString(), QString());
    EXPECT_TRUE(store().recentCoordinateReferences().isEmpty());
}

TEST_F(EpsgSelector, MenuOffersRecentsAboveBrowse)
{
    // Without recents there is no separator either.
    EXPECT_EQ(menuTexts(), QStringList(QStringLiteral("Browse catalog\u2026")));

    store().setRecentCoordinateReferences({"EPSG:4326", "epsg:4326", "EPSG:28354"});
    EXPECT_EQ(menuTexts(), QStringList({"EPSG:4326", "EPSG:28354", "--", "Browse catalog\u2026"}));

    QSignalSpy spy(&selector, &ui::EpsgSelectorWidget::valueChanged);
    // Action 1 is the second recent, EPSG:28354; menuTexts() has just rebuilt the menu, so the
    // index fits.
    selector.handleMenuTriggered(button->menu()->actions().at(1));
    ASSERT_EQ(spy.size(), 1);
    EXPECT_EQ(selector.value(), QStringLiteral("EPSG:28354"));
    // Choosing a recent moves it from second place to the front.
    EXPECT_EQ(store().recentCoordinateReferences().first(), QStringLiteral("EPSG:28354"));
    selector.handleMenuTriggered(nullptr);
    EXPECT_EQ(spy.size(), 1);
}

// Runs `step` on the modal picker once it is open.
void whenPickerOpens(const std::function<void(ui::EpsgPickerDialog*)>& step)
{
    // Start this before the call that opens the picker, since that call blocks and only its event
    // loop lets the timer fire. The timer is on the heap because this function returns long before
    // then. Whatever the step captures by reference must live until the blocking call ends.
    auto* timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, step] {
        if (auto* picker = qobject_cast<ui::EpsgPickerDialog*>(QApplication::activeModalWidget())) {
            // Stopped before the step runs, so a step that spins an event loop can't be entered
            // twice. Deletion is deferred because the running lambda belongs to the timer's
            // connection.
            timer->stop();
            timer->deleteLater();
            step(picker);
        }
    });
    timer->start();
}

TEST_F(EpsgSelector, BrowseOpensThePickerOnTheCurrentText)
{
    selector.setValue(QStringLiteral("EPSG:28352"));
    QSignalSpy spy(&selector, &ui::EpsgSelectorWidget::valueChanged);
    QString searched;
    whenPickerOpens([&](ui::EpsgPickerDialog* picker) {
        searched = picker->findChild<QLineEdit*>(QStringLiteral("epsgSearchEdit"))->text();
        picker->acceptSelection();
    });
    selector.refreshMenu();
    const QList<QAction*> actions = button->menu()->actions();
    // Browse is the last action. The call returns once the step has closed the picker, so the
    // captured text is ready to check.
    selector.handleMenuTriggered(actions.last());
    EXPECT_EQ(searched, QStringLiteral("EPSG:28352"));
    const QString display = describeEpsgCode(28352);
    ASSERT_EQ(spy.size(), 1);
    // The code became its display text, which counts as a change and is stored as a recent in that
    // longer form.
    EXPECT_EQ(spy.at(0).at(0).toString(), display);
    EXPECT_EQ(edit->text(), display);
    EXPECT_EQ(store().recentCoordinateReferences(), QStringList(display));

    // Cancel changes nothing.
    whenPickerOpens([](ui::EpsgPickerDialog* picker) { picker->reject(); });
    selector.openCatalog();
    // Still the one signal from the accepted choice above, as the spy was never cleared.
    EXPECT_EQ(spy.size(), 1);
    EXPECT_EQ(selector.value(), display);
}

TEST(EpsgSelectorPicture, InAForm)
{
    QWidget form;
    auto* layout = new QFormLayout(&form);
    // The form owns the selector as its child, and setValue() leaves the stored recents alone, so
    // this test needs no fixture to clean up.
    auto* selector = new ui::EpsgSelectorWidget(&form);
    selector->setValue(describeEpsgCode(28352));
    layout->addRow(QStringLiteral("Coordinate reference:"), selector);
    form.resize(640, form.sizeHint().height());
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    testsupport::saveScreenshot(&form, QStringLiteral("epsg_selector"));
}

}  // namespace
