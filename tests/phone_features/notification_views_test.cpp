// The dashboard's notification views: sizes that follow their content, the
// picture's rounded clip, the banner's gradient, clicks and keys.
#include "phone_features/ExpandableListView.h"
#include "phone_features/ImageExpandableNotification.h"
#include "phone_features/MultiExpandableNotification.h"
#include "ui/toolkit/NotificationView.h"
#include "phone_features/NotificationViewServices.h"
#include "phone_features/SingleExpandableNotification.h"
#include "phone_features/VQFlexibleControls.h"
#include "phone_features/VQReplyMessageView.h"

#include "PhoneNotificationDetail.h"
#include "platform/ImageStore.h"
#include "platform/KeyEvent.h"
#include "platform/NotificationCenter.h"

#include <QApplication>
#include <QKeyEvent>
#include <QTest>

#include <gtest/gtest.h>

using phonesim::PhoneNotificationDetail;

namespace {

QList<SubNotification> childrenOf(int n)
{
    QList<SubNotification> list;
    for (int i = 0; i < n; ++i)
        list.append({{"TITLE", QStringLiteral("Sender %1").arg(i)},
                     {"DESCRIPTION", QStringLiteral("Message %1").arg(i)},
                     {"TIMER", "09:3" + QString::number(i % 10) + " AM"},
                     {"IDENTIFIER", QStringLiteral("id-%1").arg(i)}});
    return list;
}

struct DelegateSpy : VQExpandableViewDelegate {
    int closes = 0;
    int opens = 0;
    void closeExpandableView() override { ++closes; }
    void executeAppIsSelected() override { ++opens; }
};

// Records the keys posted for the phone.
struct KeySpy {
    QStringList posted;
    KeySpy()
    {
        for (const char* name : {platform::kSendKeyDownNotification, platform::kSendKeyUpNotification})
            platform::NotificationCenter::defaultCenter().addObserver(
                this, name, [this](const platform::Notification& n) {
                    const auto key = platform::KeyEvent::fromVariant(n.userInfo.value(
                        n.name == platform::kSendKeyDownNotification ? platform::kKeyDownScanCodeKey
                                                                     : platform::kKeyUpScanCodeKey));
                    posted << n.name + ":" + (key ? key->text : QStringLiteral("?"));
                });
    }
    ~KeySpy() { platform::NotificationCenter::defaultCenter().removeObserver(this); }
};

QImage render(QWidget& widget)
{
    QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

class NotificationViewsTest : public ::testing::Test {
protected:
    void TearDown() override { notificationviews::services() = {}; }
};

} // namespace

TEST_F(NotificationViewsTest, MultiViewListFollowsTheChildren)
{
    for (const auto& [n, listHeight] : {std::pair{3, 48.0}, std::pair{12, 160.0}}) {
        MultiExpandableNotification view;
        const double before = view.bounds().height();
        view.setChildren(childrenOf(n));
        view.reloadData();
        EXPECT_EQ(platform::View::frameOf(view.multiNotiTableView()).height(), listHeight) << n;
        EXPECT_EQ(view.bounds().height(), before + listHeight) << n;
        EXPECT_EQ(view.multiNotiTableView()->numberOfRows(), n);
    }
    MultiExpandableNotification empty;
    const double before = empty.bounds().height();
    empty.reloadData();
    EXPECT_EQ(empty.bounds().height(), before);
}

TEST_F(NotificationViewsTest, SummaryStripChangesTheHeightOnce)
{
    MultiExpandableNotification view;
    view.setChildren(childrenOf(3));
    view.reloadData();
    const double before = view.bounds().height();
    view.setHiddenSummaryView(false);
    view.setHiddenSummaryView(false);
    EXPECT_EQ(view.bounds().height(), before + 22);
    view.setHiddenSummaryView(true);
    EXPECT_EQ(view.bounds().height(), before);
}

TEST_F(NotificationViewsTest, ImageIsShownAtMost314Wide)
{
    const std::tuple<QSize, QSizeF> cases[] = {
        {QSize(628, 400), QSizeF(314, 200)}, {QSize(200, 100), QSizeF(200, 100)}, {QSize(314, 10), QSizeF(314, 10)}};
    for (const auto& [picture, shown] : cases) {
        ImageExpandableNotification view;
        const double before = view.bounds().height();
        QImage image(picture, QImage::Format_ARGB32);
        image.fill(Qt::red);
        view.setNotifyImage(image);
        EXPECT_EQ(view.imageFrame(), QRectF(QPointF(54, 9), shown));
        EXPECT_EQ(view.bounds().height(), before + shown.height());
    }
}

TEST_F(NotificationViewsTest, ImageIsClippedToRoundedCorners)
{
    ImageExpandableNotification view;
    QImage image(628, 400, QImage::Format_ARGB32);
    image.fill(Qt::red);
    view.setNotifyImage(image);
    const QImage shot = render(view);
    const QRect frame = view.toQt(view.imageFrame()).toRect();
    EXPECT_EQ(shot.pixelColor(frame.center()), QColor(Qt::red));
    EXPECT_NE(shot.pixelColor(frame.topLeft() + QPoint(1, 1)), QColor(Qt::red)) << "the corner is cut";
    EXPECT_EQ(shot.pixelColor(frame.left() + 20, frame.top() + 20), QColor(Qt::red));
}

TEST_F(NotificationViewsTest, LaterThumbnailReplacesThePicture)
{
    ImageExpandableNotification view;
    QImage image(100, 50, QImage::Format_ARGB32);
    image.fill(Qt::green);
    view.imageNoti()->setImage(image);
    EXPECT_EQ(view.imageFrame().size(), QSizeF(100, 50));
}

TEST_F(NotificationViewsTest, BannerIsAVerticalGradientWithRoundCorners)
{
    NotificationView banner;
    banner.resize(200, 60);
    const QImage shot = render(banner);
    const QColor top = shot.pixelColor(100, 1);
    const QColor bottom = shot.pixelColor(100, 58);
    EXPECT_NEAR(top.redF(), 0.975, 0.02);
    EXPECT_NEAR(bottom.redF(), 0.82, 0.03);
    EXPECT_NEAR(top.alphaF(), 0.95, 0.02);
    EXPECT_LT(shot.pixelColor(0, 0).alphaF(), 0.5) << "corner outside the rounding";
    struct Spy : NotificationViewDelegate {
        int dismissed = 0;
        void dismissTheNotification() override { ++dismissed; }
    } spy;
    banner.setDelegate(&spy);
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(50, 30), QPointF(50, 30), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(&banner, &press);
    EXPECT_EQ(spy.dismissed, 1);
}

TEST(NotificationControls, FlexibleHeights)
{
    const std::tuple<int, int, int, int> fieldCases[] = {
        {37, 16, 40, 48}, {32, 16, 40, 32}, {17, 16, 299, 32}, {10, 16, 300, 98}, {0, 16, 0, 0}};
    for (const auto& [laidOut, line, length, expected] : fieldCases)
        EXPECT_EQ(VQFlexibleTextField::roundedHeight(laidOut, line, length), expected) << laidOut << " " << length;

    VQFlexibleTextField field(QRect(0, 0, 120, 16), nullptr);
    field.setWordWrap(true);
    field.setText(QString(320, 'w'));
    EXPECT_EQ(field.naturalContentSize(), QSize(120, 98));

    for (const auto& [rows, height] : {std::pair{4, 80.0}, std::pair{15, 200.0}, std::pair{0, 0.0}}) {
        VQFlexibleTableView table(20);
        table.setRowFactory([](int) { return new QWidget; });
        table.reloadData(rows);
        EXPECT_EQ(table.naturalContentSize().height(), height) << rows;
    }
}

TEST_F(NotificationViewsTest, SingleViewGrowsWithItsText)
{
    SingleExpandableNotification view;
    const double before = view.bounds().height();
    view.descriptionNoti()->setPlainText("Short");
    view.updateFrame();
    EXPECT_EQ(view.bounds().height(), before);

    view.descriptionNoti()->setPlainText("One line\nTwo lines\nThree lines\nand https://example.org");
    const double textHeight = view.descriptionNoti()->boundOfString().height();
    view.updateFrame();
    EXPECT_GT(textHeight, 32);
    EXPECT_EQ(view.bounds().height(), before + textHeight - 32);
    EXPECT_FALSE(view.descriptionNoti()->links().isEmpty());
}

TEST_F(NotificationViewsTest, ClicksAndExitsDoNothingWhileTheDashboardIsReleased)
{
    DelegateSpy spy;
    SingleExpandableNotification view;
    view.setDelegate(&spy);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(10, 10), QPointF(10, 10), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&view, &release);
    QApplication::sendEvent(&view, &leave);
    EXPECT_EQ(spy.opens, 1);
    EXPECT_EQ(spy.closes, 1);

    view.setType(1);
    QApplication::sendEvent(&view, &release);
    EXPECT_EQ(spy.opens, 1) << "type 1 ignores clicks";

    notificationviews::services().dashboardReleased = [] { return true; };
    view.setType(0);
    QApplication::sendEvent(&view, &release);
    QApplication::sendEvent(&view, &leave);
    EXPECT_EQ(spy.opens, 1);
    EXPECT_EQ(spy.closes, 1);
}

TEST_F(NotificationViewsTest, KeysGoToThePhoneUnlessTheyAreShortcuts)
{
    KeySpy keys;
    SingleExpandableNotification view;
    QKeyEvent a(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, "a");
    QKeyEvent aUp(QEvent::KeyRelease, Qt::Key_A, Qt::NoModifier, "a");
    QKeyEvent quit(QEvent::KeyPress, Qt::Key_Q, Qt::ControlModifier, "q");
    QApplication::sendEvent(&view, &a);
    QApplication::sendEvent(&view, &aUp);
    QApplication::sendEvent(&view, &quit);
    EXPECT_EQ(keys.posted, (QStringList{"PSS_SEND_KEY_DOWN:a", "PSS_SEND_KEY_UP:a"}));

    keys.posted.clear();
    VQTypingMessageOnExpandNotiTextField field;
    QApplication::sendEvent(&field, &a);
    QApplication::sendEvent(&field, &aUp);
    QApplication::sendEvent(&field, &quit);
    EXPECT_EQ(keys.posted, (QStringList{"PSS_SEND_KEY_DOWN:a", "PSS_SEND_KEY_UP:a"}));
    EXPECT_EQ(field.text(), "a") << "the key is still typed";
    EXPECT_EQ(field.textFieldState(), 1);
}

TEST_F(NotificationViewsTest, ReplyListPicksAMessageAndSendsIt)
{
    std::vector<std::pair<std::optional<QString>, int>> sent;
    notificationviews::services().sendReplyMessage = [&](const std::optional<QString>& text, int index) {
        sent.emplace_back(text, index);
    };
    PhoneNotificationDetail d;
    d.package = "com.nrv.android.veloquin30";
    auto record = VQNotification::initWithArrayDetail(d.text().split("/&%"));
    for (const char* id : {"b", "c"}) {
        d.identifier = id;
        d.title = QStringLiteral("Title ") + id;
        record->createSubNotification(d.text().split("/&%"));
    }
    DelegateSpy spy;
    VQReplyMessageView view;
    view.setDelegate(&spy);
    view.setNotify(record);
    view.setReplyExpandableViewTypeAndIsCall(VQReplyMessageView::List, false);
    EXPECT_EQ(view.summaryText()->text(), "3");
    const double listHeight = platform::View::frameOf(view.tableMessages()).height();
    EXPECT_EQ(listHeight, 3 * VQReplyMessageView::kRowHeight);

    auto* row = static_cast<ReplyTableRowView*>(view.tableMessages()->rowView(1));
    view.sendReplyMessage(row->replyButton());
    EXPECT_EQ(view.kind(), VQReplyMessageView::Typing);
    EXPECT_EQ(view.notifyTitle()->text(), "Title b");
    EXPECT_FALSE(view.replyButton()->isEnabled()) << "nothing typed yet";
    view.typingMessageTextField()->setText("On my way");
    EXPECT_TRUE(view.replyButton()->isEnabled());

    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&view, &leave);
    EXPECT_EQ(spy.closes, 0) << "leaving while typing keeps the popup";
    view.sendReplyMessage(view.replyButton());
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].first, "On my way");
    EXPECT_EQ(sent[0].second, 1);
    EXPECT_EQ(spy.closes, 1);

    view.setReplyExpandableViewType(VQReplyMessageView::Typing);
    view.backExpandableView();
    EXPECT_EQ(view.kind(), VQReplyMessageView::List);
    QApplication::sendEvent(&view, &leave);
    EXPECT_EQ(spy.closes, 2) << "leaving the list closes it";
}

TEST_F(NotificationViewsTest, MissedCallMovesItsContentIntoTheTitleWhenTyping)
{
    notificationviews::services().isSupportCall = [] { return true; };
    PhoneNotificationDetail d;
    d.type = 0;
    d.package = "com.android.phone";
    d.description = "+15551234,Ann";
    auto record = VQNotification::initWithArrayDetail(d.text().split("/&%"));
    DelegateSpy spy;
    VQReplyMessageView view;
    view.setDelegate(&spy);
    view.notifyTitle()->setText(record->title());
    view.contentMessage()->setPlainText(record->description());
    view.setNotify(record);
    view.setReplyExpandableViewTypeAndIsCall(VQReplyMessageView::MissedCall, true);
    EXPECT_FALSE(view.voiceCallButton()->isHidden());

    view.sendReplyMessage(view.replyButton());
    EXPECT_EQ(view.kind(), VQReplyMessageView::Typing);
    EXPECT_EQ(view.notifyTitle()->text(), "Ann");
    EXPECT_TRUE(view.contentMessage()->isHidden());
    view.backExpandableView();
    EXPECT_EQ(spy.closes, 1) << "one notification: back closes";

    notificationviews::services().isSupportCall = [] { return false; };
    view.setReplyExpandableViewTypeAndIsCall(VQReplyMessageView::MissedCall, true);
    EXPECT_TRUE(view.voiceCallButton()->isHidden());
}

namespace {
struct GuideDataSource : ExpandableListDataSource, ExpandableListGuide {
    std::vector<QWidget*> contents;
    QWidget more;
    GuideDataSource()
    {
        for (int h : {100, 60, 80}) {
            auto* view = new QWidget;
            view->setGeometry(30, 0, 300, h);
            contents.push_back(view);
        }
        more.resize(300, 10);
    }
    int numberOfViewsInExpandableList(ExpandableListView*) override { return 3; }
    int numberOfViewsInFixedList(ExpandableListView*) override { return 0; }
    QString expandableListTitleAtIndex(ExpandableListView*, int i) override { return QString::number(i); }
    QWidget* expandableListViewAtIndex(ExpandableListView*, int i) override { return contents[i]; }
    QWidget* fixedListViewAtIndex(ExpandableListView*, int) override { return nullptr; }
    std::array<QWidget*, 3> guideViews() override { return {contents[0], contents[1], contents[2]}; }
    QWidget* moreInforView() override { return &more; }
};
} // namespace

TEST_F(NotificationViewsTest, SectionsStackAndOpenInPlace)
{
    GuideDataSource source;
    ExpandableItemView::setGuide(&source);
    ExpandableListView list;
    list.resize(300, 400);
    list.setDataSource(&source);
    list.reloadData();
    list.reloadData();
    ListContainerView* container = list.containerView();
    QList<ExpandableItemView*> sections = container->findChildren<ExpandableItemView*>(Qt::FindDirectChildrenOnly);
    ASSERT_EQ(sections.size(), 3);
    EXPECT_EQ(container->height(), 129);
    EXPECT_EQ(sections[0]->contentView()->x(), 0);
    EXPECT_EQ(sections[0]->width() - sections[0]->disclosureButton()->geometry().right() - 1, 0);
    EXPECT_EQ(sections[0]->disclosureImageName(), "btn_contents_open");

    const int thirdTop = sections[2]->y();
    sections[1]->toggle();
    EXPECT_EQ(container->height(), 189);
    EXPECT_EQ(sections[2]->y(), thirdTop + 60);
    EXPECT_EQ(source.more.height(), 65);
    EXPECT_EQ(sections[1]->disclosureImageName(), "btn_contents_close");
    EXPECT_TRUE(sections[1]->horizontalLine()->isHidden());
    sections[1]->toggle();
    EXPECT_EQ(source.more.height(), 114);

    // The whole header line opens and closes its section, the title included;
    // a click in the opened content does not close it.
    QWidget* title = sections[0]->childAt(QPoint(50, 20));
    ASSERT_NE(title, nullptr);
    ASSERT_NE(title, sections[0]->disclosureButton());
    QTest::mouseClick(title, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_TRUE(sections[0]->isExpanded());
    QTest::mouseClick(sections[0], Qt::LeftButton, {}, QPoint(sections[0]->width() - 60, 5));
    EXPECT_FALSE(sections[0]->isExpanded());
    sections[0]->toggle();
    QTest::mouseClick(sections[0], Qt::LeftButton, {}, QPoint(50, ExpandableItemView::kHeaderHeight + 10));
    EXPECT_TRUE(sections[0]->isExpanded());
    sections[0]->toggle();
    ExpandableItemView::setGuide(nullptr);

    struct Empty : GuideDataSource {
        int numberOfViewsInExpandableList(ExpandableListView*) override { return 0; }
    } empty;
    list.setDataSource(&empty);
    list.reloadData();
    EXPECT_EQ(container->height(), 0);
    for (QWidget* content : source.contents)
        delete content;
}

TEST(NotificationAssets, EveryImageTheNotificationsDrawExists)
{
    for (const char* name : {"notification_icon_misscall", "notification_icon_message", "noti_icon_alarm",
                             "bubble_icon_received", "message_bg", "message_bg_dim", "btn_contents_open",
                             "btn_contents_close"})
        EXPECT_TRUE(platform::ImageStore::sharedInstance().contains(QString::fromLatin1(name))) << name;
}

TEST_F(NotificationViewsTest, PhoneTextsAreNeverMarkup)
{
    MultiExpandableNotification view;
    view.setChildren({{{"TITLE", "<b>bold</b>"}, {"DESCRIPTION", "<img src=x>"}, {"TIMER", "1"}}});
    view.reloadData();
    view.notifyTitle()->setText("<i>title</i>");
    auto* row = static_cast<ExpandableTableRowView*>(view.multiNotiTableView()->rowView(0));
    for (QLabel* label : {static_cast<QLabel*>(view.notifyTitle()), static_cast<QLabel*>(row->titleSubNoti()),
                          static_cast<QLabel*>(row->desSubNoti())})
        EXPECT_EQ(label->textFormat(), Qt::PlainText);
}
