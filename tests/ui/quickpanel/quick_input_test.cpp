// The quick input window's keys and sending, and the quick panel zone.
#include "platform/View.h"
#include "ui/quickpanel/QuickInputWindowController.h"
#include "ui/quickpanel/QuickPanel.h"
#include "ui/toolkit/ZRButton.h"
#include "ui/toolkit/ZRImageButtonCells.h"

#include <QApplication>
#include <QEnterEvent>
#include <QKeyEvent>
#include <QPointer>
#include <QTextEdit>
#include <gtest/gtest.h>

namespace {

void key(QWidget* target, int code, const QString& text, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QKeyEvent press(QEvent::KeyPress, code, modifiers, text);
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, code, modifiers, text);
    QApplication::sendEvent(target, &release);
}

TEST(QuickInput, EnterFollowsTheTextAndShiftReturnSendsItWhole)
{
    QStringList sent;
    QuickInputWindowController controller([&](const QString& text) { sent << text; });
    QTextEdit* input = controller.inputTextView();
    EXPECT_FALSE(controller.enterButton()->isEnabled());
    key(input, Qt::Key_A, "a");
    EXPECT_TRUE(controller.enterButton()->isEnabled());
    key(input, Qt::Key_Backspace, {});
    EXPECT_FALSE(controller.enterButton()->isEnabled());

    for (const char* c : {"o", "n", "e"})
        key(input, Qt::Key_unknown, QString::fromLatin1(c));
    key(input, Qt::Key_Return, "\r");
    for (const char* c : {"t", "w", "o"})
        key(input, Qt::Key_unknown, QString::fromLatin1(c));
    key(input, Qt::Key_Return, "\r", Qt::ShiftModifier);
    EXPECT_EQ(sent, QStringList{"one\ntwo"});
    EXPECT_TRUE(input->toPlainText().isEmpty());
    EXPECT_FALSE(controller.enterButton()->isEnabled());
}

TEST(QuickInput, TheWindowsCloseButtonEndsWindowAndController)
{
    QPointer<QWidget> window = quickpanel::makeQuickInputWindow([](const QString&) {}, {});
    auto* controller = window->findChild<QuickInputWindowController*>();
    ASSERT_TRUE(controller);
    EXPECT_TRUE(controller->isOpen());
    window->show();
    emit controller->closeButton()->clicked(controller->closeButton());
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(window.isNull());
}

TEST(QuickPanel, ButtonShowsWithThePointerAndFollowsTheOrientation)
{
    int clicks = 0;
    QuickPanel zone([&] { ++clicks; });
    zone.resize(200, 40);
    ZRButton* button = zone.quickPanelButton();
    auto* cell = button->cellAs<ZRDashBoardButtonCell>();
    EXPECT_TRUE(button->isHidden());
    EXPECT_EQ(cell->dashBoardType(), 5);

    QEnterEvent enter(QPointF(10, 10), QPointF(10, 10), QPointF(10, 10));
    QApplication::sendEvent(&zone, &enter);
    EXPECT_FALSE(button->isHidden());
    emit button->clicked(button);
    EXPECT_EQ(clicks, 1);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&zone, &leave);
    EXPECT_TRUE(button->isHidden());

    zone.setQuickButton(true);
    EXPECT_EQ(cell->dashBoardType(), 6);
    zone.setQuickButton(false);
    EXPECT_EQ(cell->dashBoardType(), 5);
}

}  // namespace
