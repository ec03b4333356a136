// The dashboard's notification list: row texts, the expanded-view choice, the
// hover delay and its guards, and what reaches the phone on open, remove and clear.
#include "DashboardTestUtil.h"

#include "QtTestUtil.h"
#include "phone_features/SingleExpandableNotification.h"
#include "phone_features/VQImageView.h"
#include "ui/dashboard/GTTableRowView.h"
#include "ui/dashboard/NotificationRowRules.h"
#include "ui/toolkit/ModalParentWindow.h"
#include "ui/toolkit/ZRTextField.h"

#include <QApplication>

#include <gtest/gtest.h>

using namespace dashtest;
using notificationrows::ExpandedKind;

namespace {

// Must stay too long for one line of a row: the hover tests rely on row 0 needing an expansion.
const QString kLong = QStringLiteral("A description far too long for one line of the row: it goes on and on and on "
                                     "about the meeting tomorrow and who brings what.");

// A window that can be frozen by a modal child.
class MainWindowDouble : public QWidget, public ModalParentWindow {
public:
    // Lets a test freeze the window by setting the field, without opening a real modal child.
    bool isDisable() const override { return disabled; }
    bool disabled = false;
};

class NotificationList : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The dashboard asks this for the pointer, so a test moves it by assigning the member. The
        // function captures the fixture and has to be taken out again in TearDown.
        dashboard::setPointerLocationSourceForTesting([this] { return pointer; });
        // Three kinds of row: a description that needs expanding, one that fits, and a web link.
        // The tests address them by these positions, 0 to 2.
        relay.records = {record("com.example.chat", "Chat", kLong, "c-1", 2),
                         record("com.example.mail", "Mail", "Short", "m-1"),
                         record("android.veloquin.noti.URL", "Link", "https://example.org/page", "u-1")};
        makeDashboard();
    }
    void TearDown() override
    {
        // The dashboard goes first, while the window, the log and the relay it refers to still
        // exist.
        dashboard.reset();
        dashboard::setPointerLocationSourceForTesting({});
    }
    void makeDashboard()
    {
        window.resize(int(DashBoardViewController::kWidth), int(DashBoardViewController::kHeight));
        dashboard = std::make_unique<DashBoardViewController>(hostFor(&window, log), &relay);
        // Reparenting a widget hides it, so the content view has to be shown again explicitly.
        dashboard->contentView()->setParent(&window);
        dashboard->contentView()->show();
        window.show();
        // Lets the layout settle, since the row centres and the check whether a text fits depend
        // on real sizes.
        QApplication::processEvents();
    }
    GTTableRowView* row(int index) { return dashboard->notificationsTableView->rowView(index); }
    QPoint centreOf(QWidget* widget) { return widget->mapToGlobal(widget->rect().center()); }

    // Tests advance this clock instead of waiting. Members are destroyed in reverse order, so
    // standing above the dashboard it outlives the dashboard's timers.
    FakeClock clock;
    RelayDouble relay;
    HostLog log;
    MainWindowDouble window;
    QPoint pointer;
    std::unique_ptr<DashBoardViewController> dashboard;
};

}  // namespace

TEST(NotificationRowRules, QuantityAndDescriptionTexts)
{
    struct Case {
        int count;
        QString title;
        QString description;
        QString quantity;
        QString shown;
    };
    // A count of 0 shows no number, and neither does the shared web page title, even with a count
    // of 4. An empty description is replaced by the count: 5 becomes "5 new notifications".
    const Case cases[] = {
        {3, "Chat", "Hello", "3", "Hello"},
        {1, "Chat", "Hello", "1", "Hello"},
        {0, "Chat", "Hello", "", "Hello"},
        {4, "Web page shared from your phone", "Hello", "", "Hello"},
        {5, "Chat", "", "5", "5 new notifications"},
    };
    for (const Case& c : cases) {
        notificationrows::RecordFacts facts;
        facts.quantity = c.count;
        facts.title = c.title;
        facts.description = c.description;
        EXPECT_EQ(notificationrows::quantityText(facts), c.quantity) << c.title.toStdString() << " " << c.count;
        EXPECT_EQ(notificationrows::descriptionText(facts), c.shown) << c.count;
    }
}

TEST(NotificationRowRules, RowIdentifiers)
{
    EXPECT_EQ(notificationrows::identifierForRow(4), "row_4");
    EXPECT_EQ(notificationrows::rowIndexFromIdentifier("row_12"), 12);
    // A malformed identifier gives no index instead of 0, so it cannot be taken for the first row.
    EXPECT_EQ(notificationrows::rowIndexFromIdentifier("row_x"), std::nullopt);
    EXPECT_EQ(notificationrows::rowIndexFromIdentifier("column_1"), std::nullopt);
    EXPECT_EQ(notificationrows::rowIndexFromIdentifier(""), std::nullopt);
}

TEST(NotificationRowRules, ExpandedViewChoice)
{
    using F = notificationrows::RecordFacts;
    // Title, description and first sub carry three different phone numbers, so the number in the
    // result tells which field it was read from.
    auto facts = [](int type, int quantity, int subs, bool reply) {
        F f;
        f.notiType = type;
        f.quantity = quantity;
        f.subCount = subs;
        f.possibleReply = reply;
        f.packageName = "com.example.chat";
        // A message takes its number from the title, and just the part before the comma.
        f.title = "+15551234,Ann";
        f.description = "+15559999";
        f.firstSubIdentifier = "+15550000";
        return f;
    };
    struct Case {
        const char* what;
        F facts;
        // Whether the row already shows the whole text. It decides the plain case: the same facts
        // give a single view when the text is wrapped and none when it fits.
        bool fits;
        ExpandedKind kind;
        // This and the two fields below are compared for reply views alone; in the other cases
        // their values are fillers.
        int replyKind;
        bool call;
        QString phone;
    };
    // The same facts as the multi case but for the flag, so the last two checks pin showSummary to
    // that flag alone.
    F summary = facts(3, 3, 3, false);
    summary.summaryType = true;
    // Two subs would otherwise make a multi view; the link package turns it into a single one.
    F link = facts(3, 2, 2, false);
    link.packageName = "android.veloquin.noti.chrome.URL";
    // The image view is chosen even though the text fits the row.
    F image = facts(3, 1, 1, false);
    image.hasThumbnail = true;
    // One sub gives a reply its phone number; with several the reply kind becomes 3 and the number
    // stays empty. A reply without subs falls back to the single view. Types 2 and 9 get no
    // expansion even when the text does not fit.
    const Case cases[] = {
        {"message, one", facts(1, 1, 1, true), false, ExpandedKind::Reply, 1, true, "+15551234"},
        {"message, two", facts(1, 2, 2, true), false, ExpandedKind::Reply, 3, true, ""},
        {"missed call, one", facts(0, 1, 1, true), false, ExpandedKind::Reply, 0, true, "+15559999"},
        {"missed calls, three", facts(0, 3, 3, true), false, ExpandedKind::Reply, 3, true, ""},
        {"other reply, one sub", facts(3, 1, 1, true), false, ExpandedKind::Reply, 1, false, "+15550000"},
        {"other reply, two subs", facts(3, 5, 2, true), false, ExpandedKind::Reply, 3, false, ""},
        {"reply without subs", facts(1, 1, 0, true), false, ExpandedKind::Single, 0, false, ""},
        {"multi", facts(3, 3, 3, false), true, ExpandedKind::Multi, 0, false, ""},
        {"link with several", link, true, ExpandedKind::Single, 0, false, ""},
        {"image", image, true, ExpandedKind::Image, 0, false, ""},
        {"single, wrapped", facts(3, 1, 1, false), false, ExpandedKind::Single, 0, false, ""},
        {"single, fits", facts(3, 1, 1, false), true, ExpandedKind::None, 0, false, ""},
        {"alarm", facts(2, 1, 1, false), false, ExpandedKind::None, 0, false, ""},
        {"alarm without snooze", facts(9, 1, 1, false), false, ExpandedKind::None, 0, false, ""},
    };
    for (const Case& c : cases) {
        const auto choice = notificationrows::chooseExpandedView(c.facts, c.fits);
        EXPECT_EQ(choice.kind, c.kind) << c.what;
        if (c.kind == ExpandedKind::Reply) {
            EXPECT_EQ(choice.replyKind, c.replyKind) << c.what;
            EXPECT_EQ(choice.replyIsCall, c.call) << c.what;
            EXPECT_EQ(choice.phoneNumber, c.phone) << c.what;
        }
    }
    EXPECT_TRUE(notificationrows::chooseExpandedView(summary, true).showSummary);
    EXPECT_FALSE(notificationrows::chooseExpandedView(facts(3, 3, 3, false), true).showSummary);
}

TEST_F(NotificationList, RowsShowTheRecordsAndTheEmptyStateSwitches)
{
    ASSERT_EQ(dashboard->notificationsTableView->numberOfRows(), 3);
    EXPECT_EQ(row(0)->notifyTitle()->text(), "Chat");
    // Compared with the record itself, so the label follows whatever quantity the record reports.
    EXPECT_EQ(row(0)->quantityLabel()->text(), QString::number(dashboard->notifies().first()->quantity()));
    EXPECT_EQ(row(1)->notifyDescription()->text(), "Short");
    EXPECT_EQ(row(2)->identifier(), "row_2");
    EXPECT_EQ(row(0)->height(), 55);
    // Phone texts are never markup.
    EXPECT_EQ(row(0)->notifyTitle()->textFormat(), Qt::PlainText);
    EXPECT_EQ(row(0)->notifyDescription()->textFormat(), Qt::PlainText);
    EXPECT_FALSE(dashboard->NotificationText->isHidden());
    EXPECT_FALSE(dashboard->clearButton->isHidden());
    EXPECT_TRUE(dashboard->noNotiLabel->isHidden());

    // An empty list swaps the heading and the clear button for the label, and the three must
    // change together.
    dashboard->setNotifies({});
    EXPECT_EQ(dashboard->notificationsTableView->numberOfRows(), 0);
    EXPECT_TRUE(dashboard->NotificationText->isHidden());
    EXPECT_TRUE(dashboard->clearButton->isHidden());
    EXPECT_FALSE(dashboard->noNotiLabel->isHidden());
    EXPECT_EQ(dashboard->noNotiLabel->text(), "No notifications from your phone");
}

TEST_F(NotificationList, RowColoursForHoverAndSelection)
{
    GTTableRowView* r = row(1);
    // Samples near the top left corner, clear of the row's texts, so the colour is that of the
    // fill.
    auto sample = [r] { return r->grab().toImage().pixelColor(3, 3); };
    r->setMouseInside(true);
    EXPECT_EQ(sample(), QColor(237, 255, 254));
    r->setMouseInside(false);
    r->setSelected(true);
    EXPECT_EQ(sample(), QColor(212, 238, 255));
    // The hover fill leaves the bottom two points of the row.
    r->setSelected(false);
    r->setMouseInside(true);
    const QImage image = r->grab().toImage();
    EXPECT_NE(image.pixelColor(3, image.height() - 1), QColor(237, 255, 254));
}

TEST_F(NotificationList, OneSecondOfHoverOpensTheExpansionNeverOverTheCloseButton)
{
    GTTableRowView* r = row(0);
    // Set before entering, because the pointer's place is looked up again when the delay runs out.
    pointer = centreOf(r);
    r->pointerEntered();
    // The view is chosen as soon as the pointer enters; the delay just holds back its window.
    EXPECT_EQ(dashboard->currentExpandView(), dashboard->singleExpandNotification) << "a long description";
    EXPECT_EQ(dashboard->notificationsTableView->selectedRow(), 0);
    clock.advance(0.9);
    EXPECT_FALSE(dashboard->expandNotification());

    // Onto the close button: the delay stops; back on the row: a full second again.
    r->pointerMoved(centreOf(r->closeButton()));
    // Twice the delay passes over the close button, which shows that the timer was stopped and not
    // merely postponed.
    clock.advance(2.0);
    EXPECT_FALSE(dashboard->expandNotification());
    r->pointerMoved(pointer);
    // Counted from the return to the row: 0.9 seconds are too few, and the further 0.1 completes
    // the second. Time spent before the close button does not count.
    clock.advance(0.9);
    EXPECT_FALSE(dashboard->expandNotification());
    clock.advance(0.1);
    ASSERT_TRUE(dashboard->expandNotification());
    EXPECT_EQ(dashboard->expandNotification()->options().side, platform::AttachedWindow::Centered);
    EXPECT_EQ(dashboard->expandNotification()->options().cornerRadius, 4);
    EXPECT_EQ(dashboard->singleExpandNotification->descriptionNoti()->toPlainText(), kLong);
    EXPECT_EQ(dashboard->singleExpandNotification->notifyTitle()->text(), "Chat");

    // Any change of the list closes it.
    dashboard->setNotifies(relay.records);
    EXPECT_FALSE(dashboard->expandNotification());
    // The expanded views are reused, so closing must hand the view back to a holder that has no
    // parent of its own, instead of destroying it with the window.
    EXPECT_EQ(dashboard->singleExpandNotification->parentWidget()->parentWidget(), nullptr)
        << "the view is back on its shelf";
}

TEST_F(NotificationList, NoExpansionWhenThePointerLeftOrTheRowFits)
{
    GTTableRowView* r = row(0);
    pointer = centreOf(r);
    r->pointerEntered();
    // The pointer moves without a leave event, so the timer still fires and the dashboard has to
    // check the pointer's place itself.
    pointer = QPoint(-5000, -5000);
    clock.advance(1.0);
    EXPECT_FALSE(dashboard->expandNotification()) << "the pointer moved away during the delay";

    // Row 1 has the short text, so entering it clears the choice that row 0 left behind.
    row(1)->pointerEntered();
    EXPECT_EQ(dashboard->currentExpandView(), nullptr) << "a one-line description needs no expansion";
}

TEST_F(NotificationList, HoverIsIgnoredUnderAModalChildOrInTheDropDownArea)
{
    GTTableRowView* r = row(0);
    pointer = centreOf(r);
    // A frozen window ignores the pointer altogether: the row is not even marked as hovered.
    window.disabled = true;
    r->pointerEntered();
    EXPECT_FALSE(r->mouseInside());
    EXPECT_FALSE(r->isHoverTimerActive());

    window.disabled = false;
    // Both conditions are needed to block the hover: further down the menu still counts as open,
    // but the pointer is outside its area and the timer starts.
    log.showMoreDrop = true;
    log.inDropArea = true;
    r->pointerEntered();
    EXPECT_FALSE(r->isHoverTimerActive());

    log.inDropArea = false;
    r->pointerEntered();
    EXPECT_TRUE(r->isHoverTimerActive());
    r->pointerLeft();
    EXPECT_FALSE(r->isHoverTimerActive());
}

TEST_F(NotificationList, ATimerWhoseDashboardIsGoneDoesNothing)
{
    GTTableRowView* r = row(0);
    pointer = centreOf(r);
    r->pointerEntered();
    // The host reports the dashboard as gone while the object still exists, so the timer must ask
    // the host before it calls its delegate.
    log.released = true;
    clock.advance(1.0);
    EXPECT_FALSE(dashboard->expandNotification());
    EXPECT_EQ(r->delegate(), nullptr) << "the row dropped its delegate";

    // A row that outlives its dashboard.
    log.released = false;
    GTTableRowView* survivor = row(1);
    // Taken out of the widget tree so that the dashboard's destruction does not delete it with the
    // other rows; the test then owns it and deletes it at the end.
    survivor->setParent(nullptr);
    survivor->pointerEntered();
    EXPECT_TRUE(survivor->isHoverTimerActive());
    dashboard.reset();
    clock.advance(1.0);
    // The delay runs out after the dashboard is destroyed, and the row must let go of its delegate
    // without calling it.
    EXPECT_EQ(survivor->delegate(), nullptr);
    delete survivor;
}

TEST_F(NotificationList, OpeningSendsTheLaunchRequestAndRemovingTheRemoval)
{
    dashboard->rowClicked(row(1));
    EXPECT_TRUE(relay.calls.contains("launch com.example.mail"));
    ASSERT_EQ(relay.sent.size(), 1);
    // Opening and removing name the same event, followed by package and identifier; the leading
    // REQ or NOTI tells the phone which of the two it was.
    EXPECT_EQ(relay.sent[0], "REQ DEVICE_LAUNCH_APP_EVENT 99/&%com.example.mail/&%m-1");
    EXPECT_EQ(dashboard->notificationsTableView->selectedRow(), -1) << "deselected";
    EXPECT_TRUE(log.calls.contains("checkMoreDrop"));
    EXPECT_TRUE(log.calls.contains("trayNormal"));

    // Emits the button's signal directly, which tests the wiring from the row to the dashboard
    // without a real mouse press.
    emit row(0)->closeButton()->clicked(row(0)->closeButton());
    ASSERT_EQ(relay.sent.size(), 2);
    EXPECT_EQ(relay.sent[1], "NOTI DEVICE_LAUNCH_APP_EVENT 99/&%com.example.chat/&%c-1");
    EXPECT_TRUE(relay.calls.contains("remove com.example.chat"));
    // Three records less the removed one: the mail opened above kept its row, unlike the web links
    // in the next test.
    ASSERT_EQ(dashboard->notifies().size(), 2);
    EXPECT_EQ(dashboard->notifies().first()->packageName(), "com.example.mail");

    emit dashboard->clearButton->clicked(dashboard->clearButton);
    EXPECT_TRUE(relay.calls.contains("clearAll"));
    EXPECT_TRUE(dashboard->notifies().isEmpty());
    EXPECT_EQ(dashboard->notificationsTableView->numberOfRows(), 0);
}

TEST_F(NotificationList, WebLinksOpenOnlyAsHttpAddresses)
{
    // Anything but http and https must not reach the system's opener, since the address comes from
    // the phone; a file path, a script and plain text stand for the rest.
    const std::pair<QString, bool> cases[] = {
        {"https://example.org/page", true},
        {"http://example.org", true},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"not an address", false},
    };
    for (const auto& [address, opens] : cases) {
        relay.records = {record("android.veloquin.noti.URL", "Link", address, "u-1")};
        // Both logs are emptied in each round, so the counts below belong to a single click.
        relay.sent.clear();
        log.opened.clear();
        dashboard->setNotifies(relay.records);
        // The row is looked up after the new list is set, so the click goes to the row of this
        // round.
        dashboard->rowClicked(row(0));
        EXPECT_EQ(log.opened.size(), opens ? 1 : 0) << address.toStdString();
        if (opens) {
            EXPECT_EQ(log.opened.first(), QUrl(address));
        }
        EXPECT_TRUE(dashboard->notifies().isEmpty()) << "the row goes either way";
        ASSERT_EQ(relay.sent.size(), 1) << "the phone still hears of the click";
        EXPECT_TRUE(relay.sent[0].startsWith("REQ "));
    }
}

TEST_F(NotificationList, AStaleRowIndexSelectsOpensAndRemovesNothing)
{
    GTTableRowView* r = row(2);
    // An index past the three records, as a row might carry after the list has shrunk.
    r->setIdentifier("row_7");
    // The hover must check the index against the list before it chooses a view or selects a row.
    r->pointerEntered();
    EXPECT_EQ(dashboard->currentExpandView(), nullptr);
    EXPECT_EQ(dashboard->notificationsTableView->selectedRow(), -1);
    dashboard->removeNotification(r);
    EXPECT_EQ(dashboard->notifies().size(), 3);
    EXPECT_TRUE(relay.sent.isEmpty());
    // Acts on the selected row; with nothing selected there is nothing to launch or to tell the
    // phone.
    dashboard->executeAppIsSelected();
    EXPECT_TRUE(relay.sent.isEmpty());
    EXPECT_FALSE(relay.calls.join(' ').contains("launch"));
}
