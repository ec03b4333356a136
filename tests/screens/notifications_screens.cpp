// Screens of the dashboard's notification views: expanded single, multi and
// picture views, the reply view in its four kinds, the mirroring window's
// banner and the expandable guide list.
#include "ScreenRegistry.h"

#include "phone_features/ExpandableListView.h"
#include "phone_features/ImageExpandableNotification.h"
#include "phone_features/MultiExpandableNotification.h"
#include "ui/toolkit/NotificationView.h"
#include "phone_features/NotificationViewServices.h"
#include "phone_features/SingleExpandableNotification.h"
#include "phone_features/VQReplyMessageView.h"
#include "platform/ImageStore.h"

#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QVBoxLayout>

namespace {

// Fills the title, time and icon that the expanded views share through their base class. The icon
// is given by name and looked up in the image store.
void fillHeader(VQExpandableNotificationDBView& view, const QString& title, const QString& time, const QString& icon)
{
    view.notifyTitle()->setText(title);
    view.notifyTimer()->setText(time);
    view.notifyIcon()->setImage(platform::imageNamed(icon));
}

std::unique_ptr<QWidget> single(const QString& text)
{
    auto view = std::make_unique<SingleExpandableNotification>();
    fillHeader(*view, "Calendar", "09:30 AM", "bubble_icon_received");
    view->descriptionNoti()->setPlainText(text);
    // Comes after the text is set, so the frame is worked out for the description it has to hold.
    view->updateFrame();
    return view;
}

// Makes `count` rows with alternating texts. Row 0 is "Friend 1", "Sent a photo", 10:10 AM; row 1
// is "Friend 2" with the lunch question at 10:11 AM. The minutes are 10 + i, so the times stay
// valid up to 50 rows.
std::unique_ptr<QWidget> multi(int count, bool summary)
{
    auto view = std::make_unique<MultiExpandableNotification>();
    fillHeader(*view, "Chat", "11:05 PM", "notification_icon_message");
    QList<SubNotification> children;
    for (int i = 0; i < count; ++i)
        children.append({{"TITLE", QStringLiteral("Friend %1").arg(i + 1)},
                         {"DESCRIPTION", i % 2 ? "Are we still on for lunch?" : "Sent a photo"},
                         {"TIMER", QStringLiteral("10:%1 AM").arg(10 + i)}});
    view->setChildren(children);
    // Follows setChildren, since the rows are built from the list handed over there.
    view->reloadData();
    if (summary) {
        // A fixed text that is not worked out from `count`: the screen with three rows still says
        // 12 messages.
        view->summaryNoti()->setText("12 new messages from 3 chats");
        view->setHiddenSummaryView(false);
    }
    return view;
}

// Builds a record from a positional list, so the order of the fields is what gives them meaning.
// With `messages` at 3 the result is Ann's record plus sub-notifications from Friend 1 and Friend
// 2; with 1 or less it is Ann's record alone.
VQNotification::Ptr chatRecord(int messages)
{
    QStringList fields{"3", "com.nrv.android.veloquin30", "1", "Ann", "Are we still on for lunch?", "12:40",
                       "", "Chat", "id-0", "false", "0", "true", "none"};
    auto record = VQNotification::initWithArrayDetail(fields);
    for (int i = 1; i < messages; ++i) {
        // The same list is reused, and just the title, the text and the id are replaced, so each
        // sub-notification keeps the parent's package and its time of 12:40.
        fields[3] = QStringLiteral("Friend %1").arg(i);
        // Odd entries carry a link and even ones do not, so a list of three shows both kinds.
        fields[4] = i % 2 ? "See you at noon at https://example.org/cafe" : "Running late";
        // Starts at id-1, because id-0 already belongs to the parent record.
        fields[8] = QStringLiteral("id-%1").arg(i);
        record->createSubNotification(fields);
    }
    return record;
}

// Builds the view in one of four kinds. Both branches keep the same order: header and message
// text, then the record, then the kind, so the view has its content by the time it arranges
// itself.
std::unique_ptr<QWidget> reply(int kind)
{
    // A process-wide hook, set before the view is created so that calling counts as supported for
    // as long as the view is being set up.
    notificationviews::services().isSupportCall = [] { return true; };
    auto view = std::make_unique<VQReplyMessageView>();
    if (kind == VQReplyMessageView::MissedCall) {
        // A call record is shorter than a chat record, with nine fields against thirteen. Its
        // description holds the number and the name, separated by a comma.
        auto record = VQNotification::initWithArrayDetail(
            {"0", "com.android.phone", "1", "Missed call", "+15551234,Ann Lee", "8:05", "", "", "call-1"});
        fillHeader(*view, record->title(), record->timer(), "notification_icon_misscall");
        view->contentMessage()->setPlainText(record->description());
        view->setNotify(record);
        view->setReplyExpandableViewTypeAndIsCall(kind, true);
    } else {
        // Just the list kind needs several messages; the others get a single record with no
        // sub-notifications.
        auto record = chatRecord(kind == VQReplyMessageView::List ? 3 : 1);
        fillHeader(*view, record->title(), record->timer(), "notification_icon_message");
        // Replaces the record's own text with one that has a link, so the picture shows how links
        // look.
        view->contentMessage()->setPlainText("Are we still on for lunch? Menu at https://example.org/menu");
        view->setNotify(record);
        view->setReplyExpandableViewTypeAndIsCall(kind, false);
        // Typed in after the kind is set, when the view is already in its typing form.
        if (kind == VQReplyMessageView::Typing)
            view->typingMessageTextField()->setText("On my way!");
    }
    // Puts default services back, so the hook does not leak into screens built later. A value set
    // by someone else before this call is not restored.
    notificationviews::services() = {};
    return view;
}

} // namespace

VQ_SCREEN(notiSingleShort, "notifications_single", "expanded notification, one short description")
{
    return single("Team meeting in 10 minutes");
}

VQ_SCREEN(notiSingleLong, "notifications_single_long", "expanded notification, a long description with a link")
{
    return single("Your parcel is out for delivery and should arrive between 2 and 4 pm today. "
                  "Track it at https://example.org/track/12345 or change the delivery day in the app.");
}

VQ_SCREEN(notiMulti, "notifications_multi", "expanded notifications, three messages with the summary strip")
{
    return multi(3, true);
}

VQ_SCREEN(notiMultiLong, "notifications_multi_long", "expanded notifications, twelve messages (ten shown)")
{
    // All twelve children are handed over; the limit of ten is applied by the view.
    return multi(12, false);
}

VQ_SCREEN(notiImage, "notifications_image", "expanded notification with a picture, 628 by 400 shown at 314 by 200")
{
    auto view = std::make_unique<ImageExpandableNotification>();
    fillHeader(*view, "Gallery", "07:15 PM", "bubble_icon_received");
    view->descriptionNoti()->setText("New photo from your phone");
    QImage picture(628, 400, QImage::Format_ARGB32);
    QPainter painter(&picture);
    QLinearGradient sky(0, 0, 0, 400);
    sky.setColorAt(0, QColor(90, 170, 230));
    sky.setColorAt(1, QColor(250, 210, 150));
    // Has to cover the whole picture, because a QImage made from a size starts with uninitialised
    // pixels.
    painter.fillRect(picture.rect(), sky);
    painter.setBrush(QColor(60, 120, 70));
    painter.setPen(Qt::NoPen);
    // The centre lies 120 below the lower edge. With a vertical radius of 220 the top is at y =
    // 520 - 220 = 300, so a hill 100 pixels high shows at the bottom.
    painter.drawEllipse(QPointF(200, 520), 360, 220);
    // Finishes painting before the image is passed on.
    painter.end();
    view->setNotifyImage(picture);
    return view;
}

VQ_SCREEN(notiReply0, "notifications_reply_0", "reply view, kind 0: a missed call with call back and reply")
{
    return reply(VQReplyMessageView::MissedCall);
}

VQ_SCREEN(notiReply1, "notifications_reply_1", "reply view, kind 1: one message with a link")
{
    return reply(VQReplyMessageView::Message);
}

VQ_SCREEN(notiReply2, "notifications_reply_2", "reply view, kind 2: typing a reply")
{
    return reply(VQReplyMessageView::Typing);
}

VQ_SCREEN(notiReply3, "notifications_reply_3", "reply view, kind 3: a list of three messages")
{
    return reply(VQReplyMessageView::List);
}

VQ_SCREEN(notiBanner, "notifications_banner", "notification banner, with a message")
{
    auto frame = std::make_unique<QWidget>();
    frame->resize(300, 80);
    frame->setStyleSheet("background: #3a3a3a;");
    auto* banner = new NotificationView(frame.get());
    // Leaves a margin of 10 on each side of the 300 by 80 frame: 300 - 20 = 280 and 80 - 20 = 60.
    banner->setGeometry(10, 10, 280, 60);
    auto* layout = new QVBoxLayout(banner);
    auto* title = new QLabel("<b>Ann Lee</b>", banner);
    auto* text = new QLabel("Are we still on for lunch?", banner);
    // The frame's style has no selector, so Qt applies it to the children as well. Without a
    // transparent background of their own, the labels would be drawn as dark boxes on the banner.
    for (QLabel* label : {title, text})
        label->setStyleSheet("background: transparent; color: #333333;");
    layout->addWidget(title);
    layout->addWidget(text);
    return frame;
}

namespace {
class GuideSource : public ExpandableListDataSource {
public:
    // Has to match the three titles and three texts below: at() requires an index inside the list.
    int numberOfViewsInExpandableList(ExpandableListView*) override { return 3; }
    int numberOfViewsInFixedList(ExpandableListView*) override { return 1; }
    QString expandableListTitleAtIndex(ExpandableListView*, int index) override
    {
        return QStringList{"1. Open the app on your phone", "2. Turn on Wi-Fi", "3. Select this computer"}.at(index);
    }
    QWidget* expandableListViewAtIndex(ExpandableListView*, int index) override
    {
        // A new label without a parent on each call, handed over to the list.
        auto* label = new QLabel(QStringList{"Find the app in the phone's app list and start it.",
                                             "Both devices must be on the same Wi-Fi network.",
                                             "Pick this computer from the list the phone shows."}
                                     .at(index));
        label->setWordWrap(true);
        // The height grows with the index, 60, 80 and 100, so the sections differ in size. The one
        // opened in the picture, index 1, is 80 high.
        label->setGeometry(0, 0, 300, 60 + 20 * index);
        label->setAlignment(Qt::AlignTop | Qt::AlignLeft);
        return label;
    }
    QWidget* fixedListViewAtIndex(ExpandableListView*, int) override
    {
        auto* more = new QLabel("More information");
        more->setGeometry(0, 0, 300, 65);
        more->setAlignment(Qt::AlignCenter);
        return more;
    }
};
} // namespace

VQ_SCREEN(notiExpandableList, "notifications_expandable_list", "expandable list, the second section open")
{
    // Static because the list is given a pointer to it and is returned to the caller, so the
    // source has to outlive this function.
    static GuideSource source;
    auto list = std::make_unique<ExpandableListView>();
    list->resize(300, 300);
    list->setStyleSheet("background: white;");
    list->setDataSource(&source);
    // Asks the source for its sections, so the source is set first; the search below finds nothing
    // until this has run.
    list->reloadData();
    // Direct children only, so nothing nested inside a section can shift the positions. They come
    // in the order they were added, which makes index 1 the second section.
    const auto sections = list->containerView()->findChildren<ExpandableItemView*>(Qt::FindDirectChildrenOnly);
    sections.at(1)->toggle();
    return list;
}
