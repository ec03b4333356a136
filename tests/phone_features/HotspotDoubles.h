// Doubles for the instant-hotspot tests: a Wi-Fi that answers at once (or
// holds its scans' answers until a test lets them go) and records what it
// was asked, and a clock whose scheduled steps run only when
// a test moves it on.
#pragma once

#include "phone_features/InstanceHotspotManager.h"
#include "phone_features/WifiBackend.h"

#include <QStringList>

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

namespace hotspottest {

class FakeWifi : public WifiBackend {
public:
    CurrentNetwork current{true, QStringLiteral("Home"), QStringLiteral("/profiles/home"), false};
    QStringList visible{QStringLiteral("Meadow hotspot"), QStringLiteral("Home")};
    bool joinsSucceed = true;

    int scans = 0;
    QStringList scanned;  // the names scanned for, in order
    // Scans answer only when answerHeldScans() lets them, as a slow radio does.
    bool holdScans = false;
    QStringList joined;  // "ssid/password" of each password join
    QStringList activated;  // profiles
    std::vector<bool> powerSets;

    void currentNetwork(std::function<void(const CurrentNetwork&)> done) override { done(current); }
    void setWirelessEnabled(bool enabled, Done done) override
    {
        powerSets.push_back(enabled);
        current.powered = enabled;
        done(true);
    }
    void scanForNetwork(const QString& ssid, std::function<void(bool)> done) override
    {
        ++scans;
        scanned << ssid;
        if (holdScans)
            m_heldScans.push_back([this, ssid, done] { done(visible.contains(ssid)); });
        else
            done(visible.contains(ssid));
    }
    // Answers the scans held so far, in the order they were asked.
    void answerHeldScans()
    {
        auto held = std::exchange(m_heldScans, {});
        for (auto& answer : held)
            answer();
    }
    std::size_t heldScans() const { return m_heldScans.size(); }
    void joinWithPassword(const QString& ssid, const QString& password, Done done) override
    {
        joined << ssid + u'/' + password;
        if (joinsSucceed)
            current = {true, ssid, std::nullopt, false};
        done(joinsSucceed);
    }
    void activateProfile(const QString& profile, Done done) override
    {
        activated << profile;
        done(joinsSucceed);
    }

private:
    std::vector<std::function<void()>> m_heldScans;
};

class FakeClock {
public:
    InstanceHotspotManager::Cancel schedule(double seconds, std::function<void()> fn)
    {
        auto item = std::make_shared<Item>(Item{m_now + seconds, std::move(fn), false});
        m_items.push_back(item);
        return [item] { item->cancelled = true; };
    }

    // Runs every step due within the next `seconds`, in time order.
    void advance(double seconds)
    {
        const double until = m_now + seconds;
        for (;;) {
            auto next = std::min_element(m_items.begin(), m_items.end(), [](const auto& a, const auto& b) {
                return a->due < b->due;
            });
            if (next == m_items.end() || (*next)->due > until)
                break;
            auto item = *next;
            m_items.erase(next);
            m_now = item->due;
            if (!item->cancelled)
                item->fn();
        }
        m_now = until;
    }

    int pending() const
    {
        return static_cast<int>(std::count_if(m_items.begin(), m_items.end(), [](const auto& i) { return !i->cancelled; }));
    }

private:
    struct Item {
        double due;
        std::function<void()> fn;
        bool cancelled;
    };
    double m_now = 0;
    std::vector<std::shared_ptr<Item>> m_items;
};

}  // namespace hotspottest
