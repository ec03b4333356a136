// The Wi-Fi level images and the signal thread's hand-over to the main thread.
#include "QtTestUtil.h"

#include "app/WifiSignalMonitor.h"

#include <gtest/gtest.h>

#include <QThread>

#include <atomic>

namespace {

TEST(WifiSignalMonitor, LevelsFollowTheStrengthBoundaries)
{
    const std::vector<std::pair<int, const char*>> cases = {
        {-130, "00"}, {-111, "00"}, {-110, "01"}, {-101, "01"}, {-100, "02"}, {-71, "02"},
        {-70, "03"},  {-56, "03"},  {-55, "04"},  {-30, "04"},  {0, "04"},
    };
    for (const auto& [dBm, level] : cases)
        EXPECT_EQ(WifiSignalMonitor::wifiImageNameForSignal(dBm), QStringLiteral("app_bar_icon_wifi_") + level) << dBm;
}

TEST(WifiSignalMonitor, AUsbConnectionShowsTheUsbImageOnTheDashboardAndNoneOnTheFirstLaunchView)
{
    const auto usb = WifiSignalMonitor::imagesFor(-60, true);
    EXPECT_EQ(usb.dashboard, "app_bar_icon_usb");
    EXPECT_TRUE(usb.firstLaunch.isEmpty());
    const auto wifi = WifiSignalMonitor::imagesFor(-60, false);
    EXPECT_EQ(wifi.dashboard, "app_bar_icon_wifi_03");
    EXPECT_EQ(wifi.firstLaunch, "app_bar_icon_wifi_03");
}

class ScriptedSource : public VQWifiSignalSource {
public:
    std::atomic<int> value{-80};
    std::atomic<int> reads{0};
    int signalStrengthDBm() override
    {
        ++reads;
        return value.load();
    }
};

TEST(WifiSignalMonitor, ReadingsReachTheMainThreadUntilStopped)
{
    ScriptedSource source;
    std::vector<int> applied;
    bool onMain = true;
    WifiSignalMonitor monitor(&source, [&](int dBm) {
        onMain = onMain && QThread::currentThread() == qApp->thread();
        applied.push_back(dBm);
    }, 0.01);
    monitor.start();
    ASSERT_TRUE(vqtest::spinUntil([&] { return !applied.empty(); }));
    source.value = -50;
    ASSERT_TRUE(vqtest::spinUntil([&] { return applied.back() == -50; }));
    EXPECT_TRUE(onMain);
    EXPECT_EQ(monitor.dBm(), -50);

    monitor.stop();
    const int readsAtStop = source.reads.load();
    const std::size_t appliedAtStop = applied.size();
    vqtest::spinFor(50);
    EXPECT_EQ(source.reads.load(), readsAtStop);
    EXPECT_EQ(applied.size(), appliedAtStop) << "nothing handed over reaches a stopped monitor";
}

} // namespace
