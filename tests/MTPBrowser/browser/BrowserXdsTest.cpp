// Rows dragged out of the browser and dropped on a direct-save folder window,
// on a private Xvfb: the files arrive byte for byte in the folder the target
// names; a target without direct save takes nothing.
#include "BrowserFixture.h"

#include "XdsDropTarget.h"
#include "platform/XTestInput.h"

namespace browsertest {
namespace {

using platform::XTestInput;
using vqtest::XdsDropTarget;

class XdsTest : public BrowserTest {
protected:
    // Presses, starts the list's drag of the rows, carries the pointer to the
    // target and releases there.
    void dragRowsTo(const QList<int>& rows, const XdsDropTarget& target)
    {
        XTestInput::pressLeftButton({50, 50});
        browser->tableBeginDragOfRows(rows, QImage());
        for (int step = 1; step <= 4; ++step) {
            XTestInput::movePointer({50 + (target.centerX() - 50) * step / 4, 50 + (target.centerY() - 50) * step / 4});
            vqtest::spinUntil([] { return false; }, 30);
        }
        XTestInput::releaseLeftButton({target.centerX(), target.centerY()});
        vqtest::spinUntil([&] { return target.drops() > 0; }, 8000);
        vqtest::spinUntil([] { return false; }, 100);
        ASSERT_TRUE(settle());
    }
};

TEST_F(XdsTest, DropOnAFolderWindowCopiesTheRows)
{
    ASSERT_TRUE(XTestInput::isAvailable());
    const std::uint32_t music = addFolder("Music");
    addFile("a.mp3", pattern(120000, 4), music);
    addFolder("Empty", music);
    addFile("note.txt", pattern(999, 6));
    open();
    enter("Phone");
    const QString out = local + "/desk";
    QDir().mkpath(out);
    XdsDropTarget target(out.toStdString(), 700, 500, 200, 150);
    ASSERT_TRUE(target.start());
    dragRowsTo({rowOf("note.txt"), rowOf("Music")}, target);
    EXPECT_TRUE(target.sawDirectSaveType());
    EXPECT_EQ(target.proposedName(), "note.txt");
    EXPECT_EQ(fileBytes(out + "/note.txt"), bytes(pattern(999, 6)));
    EXPECT_EQ(fileBytes(out + "/Music/a.mp3"), bytes(pattern(120000, 4)));
    // No empty phone folder is made and no hidden partial file stays behind.
    const auto entries = QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot;
    EXPECT_EQ(QDir(out).entryList(entries), (QStringList{"Music", "note.txt"}));
    EXPECT_EQ(QDir(out + "/Music").entryList(entries), QStringList{"a.mp3"});
}

TEST_F(XdsTest, TargetWithoutDirectSaveTakesNothing)
{
    ASSERT_TRUE(XTestInput::isAvailable());
    addFile("note.txt", pattern(10));
    open();
    enter("Phone");
    const QString out = local + "/plain";
    QDir().mkpath(out);
    XdsDropTarget target(out.toStdString(), 700, 500, 200, 150, XdsDropTarget::Mode::PlainOnly);
    ASSERT_TRUE(target.start());
    dragRowsTo({rowOf("note.txt")}, target);
    EXPECT_TRUE(QDir(out).isEmpty());
    EXPECT_FALSE(browser->isTransferProcess());
}

} // namespace
} // namespace browsertest
