// The call view over the mirrored screen keeps its whole note centred and its
// logo 30 points above its bottom edge, wherever the skin places and sizes it.
#include "CallForwarding/PSSCallForwardView.h"
#include "phone_features/VQImageView.h"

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
