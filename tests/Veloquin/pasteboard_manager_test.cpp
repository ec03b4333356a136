/*
 * Runs a started PasteboardManager against the application's real clipboard and counts the reports
 * its delegates receive. The fixture copies a text, starts the manager, waits for the started
 * state and takes one check, so a case begins with no reports. Cases then write to the clipboard
 * either directly, as another program would, or through the manager, and trigger a check by hand
 * or let the timer do it while the event loop spins.
 */
#include "Veloquin/PasteboardManager.h"
#include "QtTestUtil.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <gtest/gtest.h>

namespace {
struct CountingDelegate : PasteboardManagerDelegate {
    int reports = 0;
    void pasteboardManagerDidChangeContent(PasteboardManager*) override { ++reports; }
};

void copyElsewhere(const QString& text) { QGuiApplication::clipboard()->setText(text); }
} // namespace

class PasteboardManagerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        copyElsewhere("before the connection"); // not reported once started
        manager = std::make_shared<PasteboardManager>();
        // Short enough that the timer gets checks of its own within the spinFor(60) waits of the
        // cases.
        manager->setCheckInterval(20);
        manager->addDelegate(&delegate);
        manager->start();
        ASSERT_TRUE(vqtest::spinUntil([&] { return manager->state() == ZROperatorStateStarted; }));
        manager->checkForChanges();
    }
    std::shared_ptr<PasteboardManager> manager;
    CountingDelegate delegate;
};

TEST_F(PasteboardManagerTest, ReportsUserCopiesOncePerCheck)
{
    EXPECT_EQ(delegate.reports, 0);
    copyElsewhere("one");
    copyElsewhere("two");
    manager->checkForChanges();
    // Two copies between checks give one report, because a check only sees that the content moved
    // since the last one.
    EXPECT_EQ(delegate.reports, 1);
    copyElsewhere("two"); // same text again still moves the count
    manager->checkForChanges();
    EXPECT_EQ(delegate.reports, 2);
    EXPECT_EQ(manager->text().value_or(""), "two");
}

TEST_F(PasteboardManagerTest, OwnWritesAreNotEchoedButALaterForeignWriteIs)
{
    manager->writeText("from the phone");
    manager->checkForChanges();
    vqtest::spinFor(60); // the timer checks too
    EXPECT_EQ(delegate.reports, 0);
    EXPECT_EQ(manager->text().value_or(""), "from the phone");

    manager->writeText("from the phone"); // same text as already there
    manager->checkForChanges();
    // An own write is recognised as such even when it leaves the text unchanged.
    EXPECT_EQ(delegate.reports, 0);

    copyElsewhere("user typed");
    ASSERT_TRUE(vqtest::spinUntil([&] { return delegate.reports == 1; }, 1000)) << "the timer notices it";
}

TEST_F(PasteboardManagerTest, DelegatesAreListedOnceAndRemovedOnce)
{
    CountingDelegate second;
    PasteboardManagerDelegate silent; // does not implement the report
    manager->addDelegate(&delegate);
    manager->addDelegate(&silent);
    manager->addDelegate(&second);
    copyElsewhere("x");
    manager->checkForChanges();
    // SetUp had already added this delegate; adding it again must not double its reports.
    EXPECT_EQ(delegate.reports, 1);
    EXPECT_EQ(second.reports, 1);
    manager->removeDelegate(&delegate);
    copyElsewhere("y");
    manager->checkForChanges();
    EXPECT_EQ(delegate.reports, 1);
    EXPECT_EQ(second.reports, 2);
}

TEST_F(PasteboardManagerTest, TextIsNothingForAnImageAndStopEndsTheChecks)
{
    QGuiApplication::clipboard()->setImage(QImage(2, 2, QImage::Format_RGB32));
    EXPECT_FALSE(manager->text().has_value());
    manager->stop();
    copyElsewhere("after stop");
    vqtest::spinFor(60);
    // The image goes unreported too: no check ran between setImage and stop().
    EXPECT_EQ(delegate.reports, 0);
}
