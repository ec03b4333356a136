// The drag of promised files on a private Xvfb: XTest holds the button and
// moves the pointer, a direct-save drop target of our own takes the drop.
#include "XdsDropTarget.h"

#include "platform/PromisedFileDrag.h"
#include "platform/XTestInput.h"

#include <QDir>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include "QtTestUtil.h"

#include <gtest/gtest.h>

namespace {

using platform::PromisedFileDrag;
using platform::XTestInput;
using vqtest::XdsDropTarget;

// Plays a whole drag on a live X server with synthetic button and pointer events, then checks what
// the drag source reported through its signals. dragTo performs one gesture and gathers the
// signals into a DragOutcome, so a test can read plain values once the button is up. A test that
// needs a drop target must start it before the gesture and releases at its centre. The fixture's
// temporary folder is the place the target names as the destination.
struct DragOutcome {
    bool started = false;
    bool finished = false;
    bool dropped = false;
    QStringList destinations;
};

// Presses at (50, 50), starts the drag, carries the pointer to (x, y) in a
// few steps and releases there.
DragOutcome dragTo(PromisedFileDrag& drag, int x, int y)
{
    DragOutcome outcome;
    QObject::connect(&drag, &PromisedFileDrag::destinationChosen, [&](const QString& folder) {
        outcome.destinations << folder;
    });
    QObject::connect(&drag, &PromisedFileDrag::finished, [&](bool dropped) {
        outcome.finished = true;
        outcome.dropped = dropped;
    });
    XTestInput::pressLeftButton({50, 50});
    outcome.started = drag.start();
    // The button is already down at this point, so a failed start has to let it go, or the next
    // gesture on the same server would begin with it held.
    if (!outcome.started) {
        XTestInput::releaseLeftButton({50, 50});
        return outcome;
    }
    for (int step = 1; step <= 4; ++step) {
        // Multiplying before dividing makes the last step land exactly on the goal. For x = 1000
        // the steps give 287, 525, 762 and 1000.
        XTestInput::movePointer({50 + (x - 50) * step / 4, 50 + (y - 50) * step / 4});
        // The condition is never true, so this simply waits out its limit and lets each move be
        // handled before the next.
        vqtest::spinUntil([] { return false; }, 30);
    }
    XTestInput::releaseLeftButton({x, y});
    // On a timeout finished stays false, which is why the tests look at it before the other
    // fields.
    vqtest::spinUntil([&] { return outcome.finished; }, 8000);
    // Both lambdas write into this call's local outcome, and the same drag object is used for a
    // second gesture, so they must not outlive this return.
    QObject::disconnect(&drag, nullptr, nullptr, nullptr);
    return outcome;
}

class PromisedFileDragTest : public ::testing::Test {
protected:
    // A fatal failure in SetUp keeps the test body from running, so no gesture is tried without
    // XTest.
    void SetUp() override { ASSERT_TRUE(XTestInput::isAvailable()); }
    QTemporaryDir folder;
};

TEST_F(PromisedFileDragTest, DropOnDirectSaveTargetReportsItsFolderOnce)
{
    XdsDropTarget target(folder.path().toStdString(), 400, 300, 200, 150);
    ASSERT_TRUE(target.start());
    PromisedFileDrag drag;
    drag.setProposedName(QStringLiteral("Phone files"));

    const DragOutcome first = dragTo(drag, target.centerX(), target.centerY());
    ASSERT_TRUE(first.started);
    ASSERT_TRUE(first.finished);
    EXPECT_TRUE(first.dropped);
    // Comparing the whole list checks the folder and also that it was reported once.
    EXPECT_EQ(first.destinations, QStringList{QDir(folder.path()).absolutePath()});
    EXPECT_TRUE(target.sawDirectSaveType());
    EXPECT_EQ(target.proposedName(), "Phone files");
    // In the direct-save protocol the source answers S when it succeeded and E on an error.
    EXPECT_EQ(target.sourceAnswer(), "S");
    EXPECT_FALSE(drag.isActive());

    // A second drag starts clean and reports its own drop.
    const DragOutcome second = dragTo(drag, target.centerX(), target.centerY());
    EXPECT_TRUE(second.dropped);
    EXPECT_EQ(second.destinations.size(), 1);
    EXPECT_EQ(target.drops(), 2);
}

TEST_F(PromisedFileDragTest, TargetWithoutDirectSaveOrNoTargetReportsNoFolder)
{
    XdsDropTarget plain(folder.path().toStdString(), 400, 300, 200, 150, XdsDropTarget::Mode::PlainOnly);
    ASSERT_TRUE(plain.start());
    PromisedFileDrag drag;

    const DragOutcome onPlain = dragTo(drag, plain.centerX(), plain.centerY());
    ASSERT_TRUE(onPlain.finished);
    // A target can take a drop without naming a folder: the drop is counted, yet destinationChosen
    // stays silent.
    EXPECT_TRUE(onPlain.destinations.isEmpty());
    EXPECT_EQ(plain.drops(), 1);

    // Released over the bare root window: nobody takes it.
    const DragOutcome onNothing = dragTo(drag, 1000, 800);
    ASSERT_TRUE(onNothing.finished);
    EXPECT_FALSE(onNothing.dropped);
    EXPECT_TRUE(onNothing.destinations.isEmpty());
}

TEST_F(PromisedFileDragTest, AnswersNamingNoLocalFolderAreRefused)
{
    // The folder exists, so the first two cases are wrong in their scheme or host alone.
    const std::string inside = QDir(folder.path()).absolutePath().toStdString();
    const struct {
        const char* label;
        std::string uri;
    } cases[] = {
        {"other scheme", "http://localhost" + inside + "/x"},
        {"other host", "file://far-away-host" + inside + "/x"},
        {"missing folder", "file://" + inside + "/no/such/folder/x"},
        {"relative", "file:relative/x"},
        {"empty", " "},
    };
    for (const auto& c : cases) {
        XdsDropTarget target(inside, 400, 300, 200, 150);
        target.setAnswerOverride(c.uri);
        ASSERT_TRUE(target.start());
        PromisedFileDrag drag;
        const DragOutcome outcome = dragTo(drag, target.centerX(), target.centerY());
        // A refused answer must still end the drag; without this check, an empty list could just
        // mean that nothing had happened.
        ASSERT_TRUE(outcome.finished) << c.label;
        EXPECT_TRUE(outcome.destinations.isEmpty()) << c.label;
        EXPECT_EQ(target.sourceAnswer(), "E") << c.label;
    }
}

TEST_F(PromisedFileDragTest, CancelEndsTheDragAndFreesThePointer)
{
    PromisedFileDrag drag;
    QSignalSpy finished(&drag, &PromisedFileDrag::finished);
    XTestInput::pressLeftButton({60, 60});
    ASSERT_TRUE(drag.start());
    EXPECT_FALSE(drag.start()) << "one drag at a time";
    drag.cancel();
    XTestInput::releaseLeftButton({60, 60});
    // The test runs no event loop after cancel, so the signal has to be out by now, and the
    // refused second start must not have added one.
    ASSERT_EQ(finished.size(), 1);
    EXPECT_FALSE(finished.at(0).at(0).toBool());
    // The pointer is free again: a new drag can grab it.
    XTestInput::pressLeftButton({60, 60});
    EXPECT_TRUE(drag.start());
    drag.cancel();
    XTestInput::releaseLeftButton({60, 60});
}

} // namespace
