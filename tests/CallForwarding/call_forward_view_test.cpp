// The call view over the mirrored screen keeps its whole note centred and its
// logo 30 points above its bottom edge, wherever the skin places and sizes it;
// its reply rows turn the call down with a text.
#include "CallForwarding/CallForwardingSendRejectMessage.h"
#include "CallForwarding/PSSCallForwardView.h"
#include "phone_features/VQImageView.h"
#include "platform/NotificationCenter.h"
#include "ui/toolkit/ZRButton.h"

#include <gtest/gtest.h>

#include <QTextEdit>

TEST(PSSCallForwardView, NoteCentredAndLogoAboveTheBottomAtEverySize)
{
    platform::View skin(QRectF(0, 0, 800, 1000), nullptr);
    auto* view = new PSSCallForwardView(&skin);
    struct Case {
        QRectF frame;
        QRectF text, logo;
    };
    for (const Case& c : {Case{{20, 40, 300, 600}, {49, 264, 201, 72}, {103, 30, 93, 37.2}},
                          Case{{35, 70, 400, 800}, {66, 352, 268, 96}, {138, 30, 124, 49.6}}}) {
        view->setFrame(c.frame);
        // The note's box is an eighth of the view high, grown about its
        // centre when the note needs more lines.
        const QRectF text = platform::View::frameOf(view->textView());
        EXPECT_EQ(text.x(), c.text.x());
        EXPECT_EQ(text.width(), c.text.width());
        EXPECT_DOUBLE_EQ(text.center().y(), c.text.center().y());
        EXPECT_GE(text.height(), c.text.height());
        EXPECT_GE(text.height(), view->textView()->document()->size().height());
        EXPECT_EQ(platform::View::frameOf(view->logoView()), c.logo);
        // Qt's y-down: the logo's bottom edge sits 30 points above the view's.
        EXPECT_EQ(view->height() - view->logoView()->geometry().bottom() - 1, 30);
    }
    EXPECT_TRUE(view->textView()->toPlainText().startsWith("You have an incoming call."));
    view->setContentText("Other");
    EXPECT_TRUE(view->textView()->toPlainText().startsWith("You have an incoming call."));
}

// The reply rows under the note: shown only for a caller who can take a text,
// placed between the logo and the note, and a pressed row posted with the
// number the rows read at that moment.
TEST(PSSCallForwardView, ReplyRowsPostTheRejectWithTheirTextAndTheCallersNumber)
{
    platform::View skin(QRectF(0, 0, 800, 1000), nullptr);
    auto* view = new PSSCallForwardView(&skin);
    view->setFrame({20, 40, 300, 600});
    CallForwardingSendRejectMessage* rows = view->rejectMessageView();
    ASSERT_EQ(rows->messageButtons().size(), 4);
    // From 8 points over the logo (30 + 37.2) to its full height, under the note's box (y 264).
    EXPECT_EQ(platform::View::frameOf(rows), QRectF(30, 75.2, 240, 128));
    EXPECT_EQ(platform::View::frameOf(rows->messageButtons().last()), QRectF(0, 0, 240, 24));

    QString number;
    rows->setPhoneNumberSource([&number] { return number; });
    struct Case {
        const char* number;
        bool shown;
    };
    // A withheld caller comes as no number or as a number of 0 or below; the
    // phone's formatting after the leading integer does not count.
    for (const Case& c : {Case{"", false}, Case{"-2", false}, Case{"0", false}, Case{"+15551234567", true},
                          Case{"555-0134", true}, Case{"010-1234-5678", true}, Case{"-1 555", false},
                          Case{"Private", false}, Case{" 0-0", false}}) {
        number = QString::fromLatin1(c.number);
        rows->refresh();
        EXPECT_EQ(!rows->isHidden(), c.shown) << c.number;
    }

    QList<QVariantMap> posted;
    auto& center = platform::NotificationCenter::defaultCenter();
    center.addObserver(&posted, QStringLiteral("REJECT_CALL"),
                       [&posted](const platform::Notification& n) { posted << n.userInfo; });
    number = QStringLiteral("+15551234567");
    rows->refresh();
    ZRButton* busy = rows->messageButtons().last();
    emit busy->clicked(busy);
    ASSERT_EQ(posted.size(), 1);
    EXPECT_EQ(posted[0].value("MESSAGE_TEXT").toString(), busy->title());
    EXPECT_EQ(posted[0].value("PHONE_NUMBER").toString(), QStringLiteral("+15551234567"));

    // The call ended while the rows showed: nothing goes out and they hide.
    number.clear();
    emit busy->clicked(busy);
    EXPECT_EQ(posted.size(), 1);
    EXPECT_TRUE(rows->isHidden());
    center.removeObserver(&posted);
}
