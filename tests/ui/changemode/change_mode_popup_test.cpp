// The change-mode confirmation: its message per direction, OK turning the
// question off for that direction only, Cancel, the closing notification
// and keys going to the phone unless they are a registered shortcut.
#include "common/LocalExtensions.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "ui/changemode/ChangeModeServices.h"
#include "ui/changemode/ZRChangeModePopupControllerWindowController.h"

#include "QtTestUtil.h"

#include <QKeyEvent>

#include <gtest/gtest.h>

namespace {

using Popup = ZRChangeModePopupControllerWindowController;

// One object serves the whole process, so values written by one test remain for the next until a
// new World turns both questions on again.
platform::UserDefaults& defaults() { return platform::UserDefaults::standardUserDefaults(); }

// The connection controller and main window controller as the popup sees them.
struct World {
    // The tests switch between 1 and 2. State 1 asks under kShowChangeModePopup, and changeMode()
    // below uses the other key for any other value.
    int mainState = 1;
    bool flag = false;
    QStringList calls;
    World()
    {
        auto& s = changemode::services();
        // Everything is cleared first, so a service that only one test sets, such as
        // isRegisteredShortCut, does not carry over.
        s = {};
        s.mainState = [this] { return mainState; };
        s.setIsChangeModePopUp = [this](bool on) { flag = on; };
        // The call is logged and the state flips, 1 to 2 and anything else to 1, so the next
        // changeMode() asks about the opposite direction.
        s.switchMode = [this] {
            calls << QStringLiteral("switchMode");
            mainState = mainState == 1 ? 2 : 1;
        };
        s.setCanClickPSS = [this](bool on) { calls << QStringLiteral("setCanClickPSS %1").arg(on); };
        // What the main channel does for every new connection.
        defaults().setBool(Popup::kShowChangeModePopup, true);
        defaults().setBool(Popup::kShowChangeModePopupKMSMode, true);
    }
    // The services hold lambdas that capture this World, so they must not outlast it.
    ~World() { changemode::services() = {}; }

    // The openers' rule: ask while the direction's default is on, else switch at once.
    QPointer<Popup> changeMode()
    {
        const QString key = mainState == 1 ? Popup::kShowChangeModePopup : Popup::kShowChangeModePopupKMSMode;
        // When the question is off the switch happens at once and the caller gets null, which is
        // how the tests tell the two paths apart.
        if (!defaults().boolForKey(key)) {
            changemode::services().switchMode();
            return nullptr;
        }
        // A QPointer turns null by itself when the popup is destroyed; gone() relies on that.
        QPointer<Popup> popup = Popup::create();
        popup->window();
        return popup;
    }
};

// The pointer is taken by reference so that the caller's own QPointer is watched. The wait ends
// after 2000 ms, and false means the popup was still there.
bool gone(const QPointer<Popup>& popup)
{
    return vqtest::spinUntil([&] { return popup.isNull(); }, 2000);
}

} // namespace

TEST(ChangeModePopup, MessagePerDirection)
{
    World world;
    // State 0 belongs to neither direction and is expected to show an empty message.
    for (auto [state, text] : {std::pair{1, localizedString(QStringLiteral("NAS_SWITCH_PSS_TO_KMS"))},
                               {2, localizedString(QStringLiteral("NAS_SWITCH_KMS_TO_PSS"))}, {0, QString()}}) {
        // The state has to be set before the popup is created, since the message depends on it.
        world.mainState = state;
        QPointer<Popup> popup = Popup::create();
        popup->window();
        EXPECT_EQ(popup->messageTextField()->text(), text) << state;
        EXPECT_TRUE(world.flag);
        popup->closePopup();
        // The flag is already down when closePopup() returns, before the popup object itself has
        // gone.
        EXPECT_FALSE(world.flag);
        EXPECT_TRUE(gone(popup));
    }
    EXPECT_TRUE(world.calls.isEmpty()) << "the close icon switches nothing";
}

TEST(ChangeModePopup, OKTurnsTheQuestionOffForItsDirectionOnly)
{
    World world;
    QPointer<Popup> popup = world.changeMode();
    ASSERT_TRUE(popup);
    popup->didClickOKButton();
    EXPECT_EQ(world.calls, QStringList{QStringLiteral("switchMode")});
    // By now switchMode() has moved the state from 1 to 2. The default that is off belongs to the
    // state the popup was opened in, not to the current one, so the key must not be picked from
    // the state after the switch.
    EXPECT_FALSE(defaults().boolForKey(Popup::kShowChangeModePopup));
    EXPECT_TRUE(defaults().boolForKey(Popup::kShowChangeModePopupKMSMode));
    EXPECT_FALSE(world.flag);
    EXPECT_TRUE(gone(popup));

    // Back to mirroring still asks once.
    ASSERT_EQ(world.mainState, 2);
    popup = world.changeMode();
    ASSERT_TRUE(popup);
    popup->didClickOKButton();
    EXPECT_FALSE(defaults().boolForKey(Popup::kShowChangeModePopupKMSMode));
    EXPECT_TRUE(gone(popup));

    // Both directions now switch at once.
    world.calls.clear();
    // The state is back at 1 here. The first call moves it to 2 and the second back to 1, so each
    // direction's default is consulted once.
    EXPECT_FALSE(world.changeMode());
    EXPECT_FALSE(world.changeMode());
    EXPECT_EQ(world.calls, (QStringList{QStringLiteral("switchMode"), QStringLiteral("switchMode")}));

    // A new connection asks again.
    World reconnected;
    // The second World has replaced the services, starts at state 1 and has set both defaults to
    // true, so the question appears again.
    EXPECT_TRUE(reconnected.changeMode());
}

TEST(ChangeModePopup, CancelAndTheClosingNotificationKeepTheMode)
{
    World world;
    QPointer<Popup> popup = world.changeMode();
    popup->didClickCancelButton();
    // Cancel logs no switch, only the call that makes the mode button clickable again; true is
    // written as 1.
    EXPECT_EQ(world.calls, QStringList{QStringLiteral("setCanClickPSS 1")});
    EXPECT_TRUE(defaults().boolForKey(Popup::kShowChangeModePopup));
    EXPECT_TRUE(gone(popup));

    world.calls.clear();
    popup = world.changeMode();
    // Unlike Cancel, closing by notification makes no service call at all, so the log must stay
    // empty.
    platform::NotificationCenter::defaultCenter().post(Popup::kCloseChangeModePopup);
    EXPECT_TRUE(world.calls.isEmpty());
    EXPECT_FALSE(world.flag);
    EXPECT_TRUE(gone(popup));
    // Once gone it no longer listens.
    platform::NotificationCenter::defaultCenter().post(Popup::kCloseChangeModePopup);
}

TEST(ChangeModePopup, KeysGoToThePhoneUnlessAShortcut)
{
    World world;
    // This is set after World is built because its constructor clears the services. Both sides are
    // compared as platform key events, so the expected shortcut goes through the same conversion
    // from a Qt event.
    changemode::services().isRegisteredShortCut = [](const platform::KeyEvent& key) {
        return key == platform::KeyEvent::fromQKeyEvent(
                          QKeyEvent(QEvent::KeyPress, Qt::Key_M, Qt::ControlModifier | Qt::AltModifier));
    };
    QPointer<Popup> popup = world.changeMode();
    QStringList posted;
    // The address of posted serves as the observer's identity. The lambda refers to locals of this
    // test, so the observer is removed before they go.
    platform::NotificationCenter::defaultCenter().addObserver(&posted, QStringLiteral("PSS_SEND_KEY_DOWN"),
                                                              [&](const platform::Notification& n) {
                                                                  posted << n.name;
                                                                  EXPECT_EQ(n.sender, popup.data());
                                                              });
    QKeyEvent shortcut(QEvent::KeyPress, Qt::Key_M, Qt::ControlModifier | Qt::AltModifier);
    QKeyEvent plain(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier);
    // sendEvent() delivers before it returns, so the list can be read straight away. The shortcut
    // goes first, while the list is empty, and the single entry afterwards can only come from the
    // plain key.
    QCoreApplication::sendEvent(popup->window(), &shortcut);
    EXPECT_TRUE(posted.isEmpty());
    QCoreApplication::sendEvent(popup->window(), &plain);
    EXPECT_EQ(posted, QStringList{QStringLiteral("PSS_SEND_KEY_DOWN")});
    platform::NotificationCenter::defaultCenter().removeObserver(&posted);
    popup->closePopup();
}
