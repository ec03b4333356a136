// Doubles of the dashboard's surroundings: a hand-driven clock for the hover
// timers, the connection controller's relay, the main window host, and
// records made from the phone's detail texts.
#pragma once

#include "DashboardRelayStub.h"
#include "MainChannel/MCAppMessages.h"
#include "PhoneNotificationDetail.h"
#include "phone_features/VQNotification.h"
#include "platform/NotificationCenter.h"
#include "ui/dashboard/DashBoardViewController.h"
#include "ui/dashboard/OneShotTimer.h"

#include <QStringList>
#include <QUrl>
#include <QWidget>

#include <memory>
#include <vector>

namespace dashtest {

// Timers that fire only when the test advances the clock. Rows deleted later
// than the clock find it gone and leave it alone.
class FakeClock {
    // It is declared ahead because Timer names it in its members and parameters. The method bodies
    // may still use its contents, as they are compiled once the whole of FakeClock is known.
    struct State;

public:
    // Each timer adds itself to the clock's list as a raw pointer and takes itself out when
    // destroyed, so the list holds living timers only.
    class Timer : public OneShotTimer {
    public:
        explicit Timer(const std::shared_ptr<State>& state) : m_state(state) { state->timers.push_back(this); }
        ~Timer() override
        {
            // The lock fails once the clock's state is gone, and there is then no list left to
            // leave.
            if (auto state = m_state.lock())
                std::erase(state->timers, this);
        }
        void start(double seconds, std::function<void()> fire) override
        {
            // The due time is absolute: started with 0.5 when the clock shows 2, the timer is due
            // at 2.5. Starting again replaces both the time and the action.
            if (auto state = m_state.lock())
                m_due = state->now + seconds;
            m_fire = std::move(fire);
            m_active = true;
        }
        void cancel() override { m_active = false; }
        bool isActive() const override { return m_active; }

    private:
        friend class FakeClock;
        std::weak_ptr<State> m_state;
        double m_due = 0;
        bool m_active = false;
        std::function<void()> m_fire;
    };

    FakeClock()
    {
        // The factory holds the state through a shared pointer, so it stays valid for as long as
        // the factory is installed.
        OneShotTimer::setFactoryForTesting([state = m_state] { return std::make_unique<Timer>(state); });
    }
    // Clearing the factory also drops its share of the state. The timers' weak pointers can then
    // expire when the clock goes.
    ~FakeClock() { OneShotTimer::setFactoryForTesting({}); }

    void advance(double seconds)
    {
        // The clock jumps to the end before anything fires. A timer started by a callback during
        // advance(1) counts from the new time, so one with a delay of 0.5 waits for a later
        // advance.
        m_state->now += seconds;
        // A firing timer may destroy or start others: look again after each.
        for (bool fired = true; fired;) {
            fired = false;
            // Timers due in the same advance fire in list order, which is creation order and not
            // order of due time. A test that depends on the sequence should advance in smaller
            // steps.
            for (Timer* timer : m_state->timers) {
                // The small margin absorbs rounding: ten steps of 0.1 add up to slightly less than
                // 1, yet a timer due at 1 has to fire.
                if (timer->m_active && timer->m_due <= m_state->now + 1e-9) {
                    // The timer is marked idle before its action runs, so the action can start it
                    // again without the new start being cancelled here.
                    timer->m_active = false;
                    // The action is copied because it may destroy its timer or give it a new
                    // action, which would destroy the function while it is running.
                    auto fire = timer->m_fire;
                    fire();
                    fired = true;
                    // The callback may have changed the list, so the loop's iterator can no longer
                    // be used and the search begins afresh.
                    break;
                }
            }
        }
    }

private:
    struct State {
        double now = 0;
        std::vector<Timer*> timers;
    };
    std::shared_ptr<State> m_state = std::make_shared<State>();
};

// Queries are answered from the public fields, commands are appended to calls in the order they
// arrive, and posted messages go to sent. ConnectedRelay builds on this double and shares the
// calls list.
class RelayDouble : public DashboardRelayStub {
public:
    void setIsCryptoPPShouldGenerated(bool ready) override { cryptoReady = ready; }
    QString userFriendlyDisplayName() const override { return displayName; }
    bool isTabletMode() const override { return tablet; }
    QList<std::shared_ptr<VQNotificationRecord>> notifies() const override { return records; }
    int mainState() const override { return state; }
    void setMainState(int s) override
    {
        state = s;
        calls << QStringLiteral("setMainState %1").arg(s);
    }
    bool isChangeModePopUp() const override { return changeModePopUp; }
    void setIsHotspotWorking(bool working) override { calls << QStringLiteral("hotspot %1").arg(working); }
    void launchAppWithNotify(const VQNotification::Ptr& record) override { calls << "launch " + record->packageName(); }
    void clearAllNotification() override { calls << QStringLiteral("clearAll"); }
    void removeNotifyRecord(const VQNotification::Ptr& record) override { calls << "remove " + record->packageName(); }
    void setNotifyIsSent(const VQNotification::Ptr& record) override { calls << "notifyIsSent " + record->packageName(); }
    void postMessageViaMCCommunicator(const std::shared_ptr<MCMessage>& message) override
    {
        // A launch request is written out as type, name and notification info. Any other message,
        // or a null one, becomes "?", so an unexpected post still shows up in the list.
        auto launch = std::dynamic_pointer_cast<MCLauchAppRequestMessage>(message);
        sent << (launch ? launch->type() + " " + launch->messageName() + " " + launch->notiInfo() : QStringLiteral("?"));
    }
    bool isFullScreenActive() const override { return fullScreen; }
    void closeFullScreen() override
    {
        // The flag is lowered as well, so isFullScreenActive() answers false after the close.
        fullScreen = false;
        calls << QStringLiteral("closeFullScreen");
    }
    void initRotate() override { calls << QStringLiteral("initRotate"); }

    bool cryptoReady = false;
    QString displayName = QStringLiteral("Ana's phone");
    bool tablet = false;
    QList<std::shared_ptr<VQNotificationRecord>> records;
    int state = 3;
    bool changeModePopUp = false;
    bool fullScreen = false;
    QStringList calls;
    QStringList sent;
};

// A record of the phone's own app package with the given fields.
inline VQNotification::Ptr record(const QString& package, const QString& title, const QString& description,
                                  const QString& identifier = QStringLiteral("id-1"), int count = 1, int type = 3)
{
    // The port is static and so shared between records; setting it each time keeps a value from
    // elsewhere out of this one.
    VQNotification::setPhoneHttpPort(0);
    phonesim::PhoneNotificationDetail d;
    d.type = type;
    d.package = package;
    d.title = title;
    d.description = description;
    d.identifier = identifier;
    d.count = count;
    d.iconUrlOrSnooze = QStringLiteral("none");
    // The fields are joined to the phone's text form and split again, so the record is built from
    // the same kind of list as a real detail text. A field that contains the separator would shift
    // the ones after it.
    return VQNotification::initWithArrayDetail(d.text().split(QStringLiteral("/&%")));
}

// Records main-window requests.
struct HostLog {
    // The calls and opened lists are filled by the host, while inDropArea and released are answers
    // the test sets beforehand. showMoreDrop is used both ways.
    QStringList calls;
    bool showMoreDrop = false;
    bool inDropArea = false;
    bool released = false;
    QList<QUrl> opened;
};

// The callbacks hold the log by reference, so it must outlive the host and its copies.
inline DashboardHost hostFor(QWidget* window, HostLog& log)
{
    DashboardHost host;
    host.mainWindow = window;
    host.addOwnSubView = [&log](QWidget*) { log.calls << QStringLiteral("addOwnSubView"); };
    host.showMoreDrop = [&log] { return log.showMoreDrop; };
    // The value is stored as well as logged, so the matching query returns what was last set.
    host.setShowMoreDrop = [&log](bool shown) {
        log.showMoreDrop = shown;
        log.calls << QStringLiteral("setShowMoreDrop %1").arg(shown);
    };
    // The point is ignored; the test decides whether the pointer counts as inside.
    host.moreDropAreaContains = [&log](const QPoint&) { return log.inDropArea; };
    host.checkMouseLocalToCloseMoreDrop = [&log] { log.calls << QStringLiteral("checkMoreDrop"); };
    host.changeTrayIconNormal = [&log] { log.calls << QStringLiteral("trayNormal"); };
    host.dashboardReleased = [&log] { return log.released; };
    host.openMirroring = [&log] { log.calls << QStringLiteral("openMirroring"); };
    host.changeMode = [&log] { log.calls << QStringLiteral("changeMode"); };
    host.openUrl = [&log](const QUrl& url) { log.opened << url; };
    return host;
}

// Collects the names of posted notifications.
class PostedNames {
public:
    // One observer is registered per name, all under this object, so posted lists the watched
    // names in the order they were posted.
    explicit PostedNames(const QStringList& names)
    {
        for (const QString& name : names)
            platform::NotificationCenter::defaultCenter().addObserver(
                this, name, [this](const platform::Notification& note) { posted << note.name; });
    }
    // A single call with this as the key ends the watching, which has to happen before posted is
    // gone.
    ~PostedNames() { platform::NotificationCenter::defaultCenter().removeObserver(this); }
    QStringList posted;
};

}  // namespace dashtest
