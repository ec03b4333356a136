/*
 * Checks that the change count rises by one for the program's own write and rises again when the
 * clipboard is set through Qt directly.
 */
#include "platform/Pasteboard.h"
#include "QtTestUtil.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <gtest/gtest.h>

using platform::Pasteboard;

TEST(Pasteboard, OwnWritesCountOnceAndForeignWritesMoveTheCount)
{
    auto& board = Pasteboard::general();
    const long long before = board.changeCount();
    const long long afterWrite = board.writeText("from phone");
    EXPECT_EQ(afterWrite, before + 1);
    // Clipboard signals may arrive through the event loop; a second count for our own write would
    // show up after this spin.
    vqtest::spinFor(10);
    EXPECT_EQ(board.changeCount(), afterWrite);
    EXPECT_EQ(board.text().value_or(""), "from phone");

    QGuiApplication::clipboard()->setText("typed on the desktop");
    vqtest::spinFor(10);
    EXPECT_GT(board.changeCount(), afterWrite);
    EXPECT_EQ(board.text().value_or(""), "typed on the desktop");

    QGuiApplication::clipboard()->setImage(QImage(2, 2, QImage::Format_RGB32));
    EXPECT_FALSE(board.text().has_value());
}
