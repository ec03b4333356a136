// Screens of the dashboard: empty and with notifications (one row hovered,
// one selected), each expanded view attached to its row, the more menu open,
// and the popup bases (a confirmation popup placed by style 0x11, the audio
// exception notice).
#include "DashboardRelayStub.h"
#include "ScreenRegistry.h"

#include "phone_features/ImageExpandableNotification.h"
#include "phone_features/MultiExpandableNotification.h"
#include "phone_features/NotificationViewServices.h"
#include "phone_features/SingleExpandableNotification.h"
#include "phone_features/VQReplyMessageView.h"
#include "platform/AttachedWindow.h"
#include "platform/ImageStore.h"
#include "ui/dashboard/DashBoardViewController.h"
#include "ui/dashboard/MoreMenuController.h"
#include "ui/dashboard/MoreMenuViews.h"
#include "ui/dashboard/popups/SNotificationPopupController.h"
#include "ui/dashboard/popups/ZRPopUpWindowController.h"
#include "ui/toolkit/ZRButton.h"
#include "ui/toolkit/ZRTextField.h"

#include <QApplication>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>

namespace {

// A relay with a fixed phone and records.
class ScreenRelay : public DashboardRelayStub {
public:
    // The relay's setters and actions have empty bodies, so a dashboard driven by a screen changes
    // nothing through them; only the getters have an effect, by giving fixed answers.
    void setIsCryptoPPShouldGenerated(bool) override {}
    QString userFriendlyDisplayName() const override { return QStringLiteral("Ana's phone"); }
    bool isTabletMode() const override { return false; }
    // The list is returned by value but holds shared pointers, so the dashboard works on the very
    // records kept here, not on copies of them.
    QList<std::shared_ptr<VQNotificationRecord>> notifies() const override { return records; }
    int mainState() const override { return 3; }
    void setMainState(int) override {}
    bool isChangeModePopUp() const override { return false; }
    void setIsHotspotWorking(bool) override {}
    void launchAppWithNotify(const VQNotification::Ptr&) override {}
    void clearAllNotification() override {}
    void removeNotifyRecord(const VQNotification::Ptr&) override {}
    void setNotifyIsSent(const VQNotification::Ptr&) override {}
    void postMessageViaMCCommunicator(const std::shared_ptr<MCMessage>&) override {}
    bool isFullScreenActive() const override { return false; }
    void closeFullScreen() override {}
    void initRotate() override {}

    // DashboardCanvas fills this before it builds the controller.
    QList<std::shared_ptr<VQNotificationRecord>> records;
};

// A record from the phone's detail fields; no icon is fetched.
VQNotification::Ptr record(const QString& type, const QString& package, const QString& title,
                           const QString& description, const QString& time, const QString& id,
                           const QString& reply = QStringLiteral("false"))
{
    // The port belongs to the class, not to one record, so it is set before each record is built.
    VQNotification::setPhoneHttpPort(0);
    // The fields go by position: thirteen strings with the type first, the id ninth and the reply
    // flag twelfth. A string left out would shift every field after it. The sub-messages in
    // sampleRecords follow the same order.
    return VQNotification::initWithArrayDetail(
        {type, package, "1", title, description, time, "", "Chat", id, "false", "0", reply, "none"});
}

// The order matters, because the screens below address rows by index: 0 is the chat, 1 the missed
// call, 2 the mail and 3 the link. A new record belongs at the end, or the indexes in the screens
// have to move with it.
QList<std::shared_ptr<VQNotificationRecord>> sampleRecords()
{
    auto chat = record("3", "com.example.chat", "Ann", "Are we still on for lunch tomorrow? I booked the table at "
                                                       "the corner place for half past twelve.",
                       "12:40", "c-1");
    chat->setIconImage(platform::imageNamed("notification_icon_message"));
    // Two messages from Ben join Ann's first one, which makes the three messages that the multi
    // view shows for row 0.
    for (const char* text : {"Sent a photo", "See you there!"}) {
        QStringList more{"3", "com.example.chat", "1", "Ben", text, "12:52", "", "Chat", "c-2", "false", "0",
                         "false", "none"};
        chat->createSubNotification(more);
    }
    // The description of a call holds the number and the name, split by a comma. This is the one
    // record whose reply flag is "true"; the reply screen expands it through row 1.
    auto call = record("0", "com.android.phone", "Missed call", "+15551234,Ann Lee", "8:05", "call-1", "true");
    auto mail = record("3", "com.example.mail", "Mail", "Your parcel is out for delivery", "9:30", "m-1");
    mail->setIconImage(platform::imageNamed("bubble_icon_received"));
    auto link = record("3", "android.veloquin.noti.URL", "Web page shared from your phone",
                       "https://example.org/article", "10:10", "u-1");
    return {chat, call, mail, link};
}

// A canvas with the dashboard at its top-left corner; it keeps the controller.
class DashboardCanvas : public QWidget {
public:
    // The dashboard sits at x inside the canvas.
    explicit DashboardCanvas(const QList<std::shared_ptr<VQNotificationRecord>>& records, QSize size = {}, int x = 0)
    {
        // The records must be in place before the controller is built with the relay, so that
        // whatever it reads while starting already finds them.
        relay.records = records;
        DashboardHost host;
        host.mainWindow = this;
        // The controller gets a bare pointer to the relay, so the relay has to live at least as
        // long as the controller.
        controller = std::make_unique<DashBoardViewController>(host, &relay);
        controller->setDeviceName(QStringLiteral("Ana's phone"));
        controller->setWifiImageName(QStringLiteral("app_bar_icon_wifi_04"));
        // A default QSize is -1 by -1 and thus not valid, which selects the dashboard's own size.
        // A screen that needs room around the dashboard passes its own, such as 400 x 330.
        resize(size.isValid() ? size : QSize(int(DashBoardViewController::kWidth), int(DashBoardViewController::kHeight)));
        // In Qt a widget becomes hidden when its parent changes, hence the show() after the move;
        // without it the canvas would stay empty.
        controller->contentView()->setParent(this);
        controller->contentView()->move(x, 0);
        controller->contentView()->show();
        // Qt wants this attribute set before the window is first shown, so it comes ahead of
        // show().
        setAttribute(Qt::WA_TranslucentBackground);
        // The list lays its rows out once shown.
        show();
        // The pending show and layout events run here, so that row() and mapTo() work on rows that
        // already have their places when the constructor returns.
        QApplication::processEvents();
    }
    ~DashboardCanvas() override
    {
        // The controller goes first, while the relay and the canvas it is attached to still exist.
        controller.reset();
        // The services are shared by the whole program. Clearing them keeps an entry set for one
        // screen, such as isSupportCall in the reply screen, from reaching the next; it waits
        // until the controller is gone.
        notificationviews::services() = {};
    }

    // Rows count from 0. The constructor has shown the canvas by the time a caller can ask for
    // one.
    GTTableRowView* row(int index) { return controller->notificationsTableView->rowView(index); }

    // Pastes a picture of the view, as its attached window draws it, centred on the row.
    void pasteExpanded(QWidget* view, GTTableRowView* anchorRow)
    {
        platform::AttachedWindow::Options options;
        options.side = platform::AttachedWindow::Centered;
        options.backgroundColor = Qt::white;
        options.cornerRadius = 4;
        // The view is only lent to the attached window, so its present parent is remembered here
        // and given back after the grab.
        QWidget* shelf = view->parentWidget();
        // The attached window is a window of its own, which a grab of the canvas would not
        // contain. A label with its picture inside the canvas is drawn along with the rest.
        platform::AttachedWindow window(view, QPointF(), nullptr, options);
        window.resize(view->size());
        window.show();
        const QPixmap picture = window.grab();
        window.hide();
        // This has to happen before the function ends: the window is destroyed then, and a Qt
        // parent deletes its children, while the controller still refers to the view.
        view->setParent(shelf);
        auto* label = new QLabel(this);
        label->setPixmap(picture);
        label->adjustSize();
        // The centre is mapped into canvas coordinates, which needs the row to be a descendant of
        // the canvas. With a centre at (200, 150) and a picture of 300 x 120 the label lands at
        // (50, 90).
        const QPoint centre = anchorRow->mapTo(this, anchorRow->rect().center());
        label->move(centre.x() - picture.width() / 2, centre.y() - picture.height() / 2);
        label->show();
    }

    // Declared before the controller, so it is built earlier and destroyed later than the object
    // that points to it.
    ScreenRelay relay;
    std::unique_ptr<DashBoardViewController> controller;
};

// The extra width leaves room on both sides for a view that is wider than its row. The dashboard
// is centred in it: one 344 wide would start at x = 28.
constexpr int kExpandedCanvasWidth = 400;

// Builds the canvas with the sample records, lets prepare fill or open a view, then pastes that
// view over the given row. prepare runs on a canvas already shown and must return a view that has
// its final size, since the picture is taken at that size.
std::unique_ptr<DashboardCanvas> expanded(int rowIndex, const std::function<QWidget*(DashboardCanvas&)>& prepare)
{
    auto canvas = std::make_unique<DashboardCanvas>(sampleRecords(), QSize(kExpandedCanvasWidth, 330),
                                                    (kExpandedCanvasWidth - int(DashBoardViewController::kWidth)) / 2);
    QWidget* view = prepare(*canvas);
    canvas->pasteExpanded(view, canvas->row(rowIndex));
    return canvas;
}

}  // namespace

VQ_SCREEN(dashEmpty, "dashboard_empty", "dashboard, no notifications")
{
    return std::make_unique<DashboardCanvas>(QList<std::shared_ptr<VQNotificationRecord>>());
}

VQ_SCREEN(dashRows, "dashboard_notifications", "dashboard, four notifications with the second hovered and the third selected")
{
    auto canvas = std::make_unique<DashboardCanvas>(sampleRecords());
    // The hover is set directly, not through pointerEntered(), which the multi and reply screens
    // use to get an expanded view. The row's timer is dropped so that it cannot alter the picture
    // later.
    canvas->row(1)->setMouseInside(true);
    canvas->row(1)->invalidateTimer();
    canvas->controller->notificationsTableView->selectRow(2);
    return canvas;
}

VQ_SCREEN(dashListHidden, "dashboard_notifications_hidden_low",
          "dashboard, four notifications hidden while the window's bottom lies below the screen")
{
    auto canvas = std::make_unique<DashboardCanvas>(sampleRecords());
    // The flag is set by hand in place of moving a window below the screen; the relay still holds
    // the four records.
    canvas->controller->setNotificationListHidden(true);
    return canvas;
}

VQ_SCREEN(dashSingle, "dashboard_expanded_single", "dashboard, a long description expanded over its row")
{
    // The view is filled directly here, not from the record; row 2, the mail, only gives the
    // place. The text is longer than the record's own, so that there is something to expand.
    return expanded(2, [](DashboardCanvas& c) -> QWidget* {
        auto* view = c.controller->singleExpandNotification;
        view->notifyTitle()->setText("Mail");
        view->notifyTimer()->setText("09:30 AM");
        view->notifyIcon()->setImage(platform::imageNamed("bubble_icon_received"));
        view->descriptionNoti()->setPlainText("Your parcel is out for delivery and should arrive between 2 and 4 pm "
                                              "today. Track it at https://example.org/track/12345.");
        // Comes after the texts, because pasteExpanded reads the view's size right away.
        view->updateFrame();
        return view;
    });
}

VQ_SCREEN(dashMulti, "dashboard_expanded_multi", "dashboard, a chat's three messages expanded")
{
    return expanded(0, [](DashboardCanvas& c) -> QWidget* {
        // The view is opened through the row itself, so its content comes from the chat record.
        // currentExpandView() is read at once, with no event loop in between, so the view has to
        // be there when these calls return.
        c.row(0)->pointerEntered();
        c.row(0)->invalidateTimer();
        return c.controller->currentExpandView();
    });
}

VQ_SCREEN(dashImage, "dashboard_expanded_image", "dashboard, a notification's picture expanded")
{
    return expanded(1, [](DashboardCanvas& c) -> QWidget* {
        auto* view = c.controller->imageExpandNotify;
        view->notifyTitle()->setText("Gallery");
        view->notifyTimer()->setText("07:15 PM");
        view->notifyIcon()->setImage(platform::imageNamed("bubble_icon_received"));
        view->descriptionNoti()->setText("New photo from your phone");
        // A new QImage holds undefined pixels; the fill below covers the whole rectangle, so none
        // of them shows.
        QImage picture(628, 220, QImage::Format_ARGB32);
        QPainter painter(&picture);
        // The gradient runs straight down, from blue at y = 0 to sand at y = 220, so a cropped or
        // flipped picture is easy to notice.
        QLinearGradient sky(0, 0, 0, 220);
        sky.setColorAt(0, QColor(90, 170, 230));
        sky.setColorAt(1, QColor(250, 210, 150));
        painter.fillRect(picture.rect(), sky);
        // The painter must let go of the image before it is handed on.
        painter.end();
        view->setNotifyImage(picture);
        return view;
    });
}

VQ_SCREEN(dashReply, "dashboard_expanded_reply", "dashboard, a missed call's reply form expanded")
{
    // Set before the canvas exists, so that the controller and its rows find it from the start.
    // The canvas clears it again in its destructor.
    notificationviews::services().isSupportCall = [] { return true; };
    return expanded(1, [](DashboardCanvas& c) -> QWidget* {
        c.row(1)->pointerEntered();
        c.row(1)->invalidateTimer();
        return c.controller->currentExpandView();
    });
}

VQ_SCREEN(dashMoreMenu, "dashboard_more_menu", "dashboard, more menu open below the more button")
{
    auto canvas = std::make_unique<DashboardCanvas>(sampleRecords(), QSize(344, 330));
    // The menu lives on the stack and is gone when the function returns; only its picture stays in
    // the canvas.
    MoreMenuController menu({[] { return true; }, [](bool) {}});
    // A null title stands for a separator, so the loop tests for it before the text is used.
    const char* const titles[] = {"Keyboard and mouse sharing", "Phone storage", nullptr, "Settings"};
    for (const char* title : titles) {
        if (!title) {
            auto* separator = new SeparatorView;
            separator->setFixedSize(220, 6);
            menu.addRowView(separator);
            continue;
        }
        auto* row = new ItemMoremenuView;
        row->setFixedSize(220, 30);
        auto* label = new QLabel(QString::fromUtf8(title), row);
        // The label starts 14 from the left and fills the rest of the row: 14 + 206 = 220.
        label->setGeometry(14, 0, 206, 30);
        menu.addRowView(row);
    }
    // The position is of no account, as the menu is only grabbed and then hidden.
    menu.popup(QPoint(0, 0));
    const QPixmap picture = menu.grab();
    menu.hide();
    auto* pasted = new QLabel(canvas.get());
    pasted->setPixmap(picture);
    pasted->adjustSize();
    // The bottom left corner of the button, in canvas coordinates.
    const QPoint below = canvas->controller->moreButton->mapTo(canvas.get(), QPoint(0, canvas->controller->moreButton->height()));
    // The menu keeps within the right edge: with the button at x = 200 and a picture 230 wide, 344
    // - 230 = 114 wins and the picture ends at 344. It starts 2 below the button.
    pasted->move(std::min(below.x(), 344 - picture.width()), below.y() + 2);
    pasted->show();
    return canvas;
}

VQ_SCREEN(popupQuit, "popup_quit_confirmation", "quit confirmation popup, the question with its do-not-show box, OK, Cancel and the close icon")
{
    auto* popup = new ZRPopUpWindowController(QStringLiteral("ZRPopUpWindowController"));
    QWidget* window = popup->window();
    // grab() renders a hidden widget too, so the popup need not stay on the screen.
    window->hide();
    auto canvas = std::make_unique<QLabel>();
    canvas->setPixmap(window->grab());
    canvas->adjustSize();
    // Must precede close(), so that the closing is not reported.
    popup->setIgnoreNotify(true);
    popup->close();
    return canvas;
}

VQ_SCREEN(popupNotice, "popup_exception_notice", "audio exception notice, unsupported audio codec")
{
    // The notice ends with this function, so the canvas keeps a picture and not the window.
    SExceptionReportingController notice(SExceptionReportingController::UnsupportedAudioCodec);
    auto canvas = std::make_unique<QLabel>();
    canvas->setPixmap(notice.window()->grab());
    canvas->adjustSize();
    canvas->setAttribute(Qt::WA_TranslucentBackground);
    return canvas;
}
