// ViewUtil: switching a test menu bar and test tool buttons by the working
// flags, and text measuring.
#include "common/LocalExtensions.h"
#include "common/ViewUtil.h"

#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <gtest/gtest.h>

#include <map>
#include <set>

namespace {

// Items are matched by their visible title, so menus and expectations must go through the same
// translation.
QString loc(const char* key) { return localizedString(QString::fromLatin1(key)); }

// A menu host with a real menu bar. It registers itself with ViewUtil and withdraws when
// destroyed, so a test should have only one at a time. Its three menus hold ten items, separators
// left out and the "Tabs" submenu entry counted; the counts in the tests rest on this.
class TestMenuHost : public ViewUtilMenuHost {
public:
    TestMenuHost()
    {
        QMenu* app = bar.addMenu(QStringLiteral("Veloquin"));
        app->addAction(QStringLiteral("About"));
        app->addSeparator();
        app->addAction(loc("NAS_QUIT_VELOQUIN"));
        QMenu* mode = bar.addMenu(QStringLiteral("Mode"));
        mode->addAction(loc("NAS_KEYBOARD_SHARING_MODE"));
        mode->addAction(loc("NAS_SCREEN_SHARING_MODE"));
        mode->addAction(loc("NAS_SIDEMENU_ROTATION"));
        mode->addAction(loc("NAS_SIDEMENU_PIN"));
        QMenu* phone = bar.addMenu(QStringLiteral("Phone"));
        phone->addAction(QStringLiteral("Instance Mobile Hotspot"));
        phone->addAction(QStringLiteral("Disable Mobile Hotspot"));
        QMenu* tabs = phone->addMenu(QStringLiteral("Tabs"));
        tabs->addAction(QStringLiteral("A tab"));
        // Registered last, when the menus are complete, so ViewUtil cannot be given a half-built
        // bar.
        ViewUtil::setMenuHost(this);
    }
    ~TestMenuHost() override { ViewUtil::setMenuHost(nullptr); }

    QMenuBar* mainMenuBar() override { return &bar; }
    void updateMenuBarSpecialTitle(const std::optional<QStringList>& titles, bool enable) override
    {
        // One line per call: the titles joined by "|", then "+" for enable or "-" for disable.
        // Missing titles mean all items and are written as "<all>".
        forwarded << (titles ? titles->join(QLatin1Char('|')) : QStringLiteral("<all>")) + (enable ? "+" : "-");
    }
    void updateMenuBar(const QStringList& titles, bool enable) override
    {
        forwarded << QStringLiteral("without ") + titles.join(QLatin1Char('|')) + (enable ? "+" : "-");
    }

    // Titles of the disabled items, separators left out.
    std::set<QString> disabled() const
    {
        std::set<QString> titles;
        for (QAction* top : bar.actions()) {
            // The entries on the bar itself must stay enabled, or a whole menu would become
            // unreachable. This is checked each time a test asks for the disabled items.
            EXPECT_TRUE(top->isEnabled()) << "top-level item switched: " << qPrintable(top->text());
            // A std::function and not a plain lambda, because the walk calls itself for nested
            // menus. A disabled submenu entry is listed and its own items are still visited, so
            // "Tabs" and "A tab" can both appear.
            const std::function<void(QMenu*)> walk = [&](QMenu* m) {
                for (QAction* a : m->actions()) {
                    if (a->isSeparator())
                        EXPECT_TRUE(a->isEnabled());
                    else if (!a->isEnabled())
                        titles.insert(a->text());
                    if (a->menu())
                        walk(a->menu());
                }
            };
            walk(top->menu());
        }
        return titles;
    }

    QMenuBar bar;
    QStringList forwarded;
};

// Records what ViewUtil does to the tool buttons. A button missing from a map was never touched,
// which is different from one set to false, and the tests rely on that. Entries are not cleared
// between calls; a later call overwrites the earlier value.
class TestButtons : public ViewUtilToolButtons {
public:
    TestButtons() { ViewUtil::setToolButtons(this); }
    ~TestButtons() override { ViewUtil::setToolButtons(nullptr); }
    void setButtonEnabled(Button b, bool e) override { enabled[b] = e; }
    void setButtonHidden(Button b, bool h) override { hidden[b] = h; }
    void showButtonSelected(Button b) override { selected.insert(b); }
    bool isFullScreenActive() const override { return fullScreen; }
    bool isAlwaysOnTop() const override { return onTop; }
    bool isSupportSymmetric() const override { return symmetric; }

    std::map<Button, bool> enabled, hidden;
    std::set<Button> selected;
    bool fullScreen = false, onTop = false, symmetric = false;
};

// Supplies the connection state that ViewUtil asks for. The defaults describe a connected phone
// with a SIM and no popup or call, so a test changes only the field it is about.
class TestConnection : public ViewUtilConnectionState {
public:
    TestConnection() { ViewUtil::setConnectionState(this); }
    ~TestConnection() override { ViewUtil::setConnectionState(nullptr); }
    bool isVeloquinExitPopup() const override { return exitPopup; }
    bool isTranferWorkingPopup() const override { return transferPopup; }
    bool hasConnectionModel() const override { return connected; }
    bool isOffHooked() const override { return offHook; }
    int simState() const override { return sim; }
    int mainState() const override { return state; }
    QString desiredMode() const override { return mode; }

    bool exitPopup = false, transferPopup = false, connected = true, offHook = false;
    int sim = 1, state = 1;
    QString mode = QStringLiteral("PSS");
};

using Set = std::set<QString>;

}  // namespace

TEST(ViewUtil, MenuItemsAreSwitchedByTitleInSubmenusOnly)
{
    TestMenuHost host;
    // "A tab" lies one level deeper than "About", so this also proves that nested menus are
    // searched.
    ViewUtil::switchEnableMainmenuSpecialTitle(QStringList{QStringLiteral("About"), QStringLiteral("A tab")}, false);
    EXPECT_EQ(host.disabled(), (Set{QStringLiteral("About"), QStringLiteral("A tab")}));

    ViewUtil::switchEnableMainmenuSpecialTitle(std::nullopt, false);
    EXPECT_EQ(host.disabled().size(), 10u);  // every item of every submenu
    ViewUtil::switchEnableMainmenuSpecialTitle(std::nullopt, true);
    EXPECT_TRUE(host.disabled().empty());

    ViewUtil::switchEnableMainmenuWithoutSpecialTitle(QStringList{QStringLiteral("About")}, false);
    // Ten items less the spared "About" leave nine.
    EXPECT_EQ(host.disabled().size(), 9u);
    EXPECT_FALSE(host.disabled().count(QStringLiteral("About")));
    // The end of an alert popup enables everything, including items that another call had switched
    // off.
    ViewUtil::OnAlertPopupWorking(false);
    EXPECT_TRUE(host.disabled().empty());
    ViewUtil::OnAlertPopupWorking(true);
    EXPECT_EQ(host.disabled().size(), 10u);
    ViewUtil::OnAlertPopupWorking(false);

    ViewUtil::OnFileTransferworking(true);
    // A transfer holds only the two mode items and leaves the rest of the menus usable.
    EXPECT_EQ(host.disabled(), (Set{loc("NAS_KEYBOARD_SHARING_MODE"), loc("NAS_SCREEN_SHARING_MODE")}));
    ViewUtil::OnFileTransferworking(false);
    EXPECT_TRUE(host.disabled().empty());

    // Calls are forwarded in order: the two titles off, everything off, everything on, then
    // everything but "About" off. The popup and transfer calls come after these four.
    EXPECT_EQ(host.forwarded.first(), QStringLiteral("About|A tab-"));
    EXPECT_EQ(host.forwarded[1], QStringLiteral("<all>-"));
    EXPECT_EQ(host.forwarded[3], QStringLiteral("without About-"));
}

// An item titled by the switch it makes is still found by its role.
TEST(ViewUtil, AnItemAnswersToItsRoleTitle)
{
    TestMenuHost host;
    QMenu* extra = host.bar.addMenu(QStringLiteral("Connect"));
    QAction* sharing = extra->addAction(QStringLiteral("Turn sharing on"));
    // The visible text does not match the mode title, so only the role lets ViewUtil find this
    // item.
    ViewUtil::setRoleTitle(sharing, loc("NAS_KEYBOARD_SHARING_MODE"));

    ViewUtil::OnFileTransferworking(true);
    EXPECT_FALSE(sharing->isEnabled());
    ViewUtil::OnFileTransferworking(false);
    EXPECT_TRUE(sharing->isEnabled());
    ViewUtil::switchEnableMainmenuWithoutSpecialTitle(QStringList{loc("NAS_KEYBOARD_SHARING_MODE")}, false);
    EXPECT_TRUE(sharing->isEnabled()) << "the spared title spares the item of that role";
    // Enables what the line before had disabled, so the next steps start from a clean menu.
    ViewUtil::switchEnableMainmenuWithoutSpecialTitle(QStringList{loc("NAS_KEYBOARD_SHARING_MODE")}, true);

    // An empty role title removes the role. The item then answers to its visible text again, which
    // the transfer does not look for.
    ViewUtil::setRoleTitle(sharing, QString());
    ViewUtil::OnFileTransferworking(true);
    EXPECT_TRUE(sharing->isEnabled()) << "a role taken away";
    ViewUtil::OnFileTransferworking(false);
}

TEST(ViewUtil, ConnectionWorkingFlagSwitchesMenusAndToolButtons)
{
    using B = ViewUtilToolButtons;
    // One row of the table: "given" alters the default state after the doubles are registered and
    // before the call. Listed buttons must have been touched and have the given state; unlisted
    // ones are not checked, except that an empty map demands that no button was touched.
    struct Case {
        const char* what;
        bool working;
        std::function<void(TestConnection&, TestButtons&)> given;
        Set disabledItems;
        std::map<B::Button, bool> buttons;  // expected enabled states; none: no button touched
    };
    // Nine of the ten items: without a connection only quitting stays possible.
    const Set allButQuit{QStringLiteral("About"), loc("NAS_KEYBOARD_SHARING_MODE"), loc("NAS_SCREEN_SHARING_MODE"),
                         loc("NAS_SIDEMENU_ROTATION"), loc("NAS_SIDEMENU_PIN"), QStringLiteral("Instance Mobile Hotspot"),
                         QStringLiteral("Disable Mobile Hotspot"), QStringLiteral("Tabs"), QStringLiteral("A tab")};
    const Case cases[] = {
        {"connected, working", true, [](auto&, auto&) {}, {},
         {{B::Mode, false}, {B::Rotate, false}, {B::Capture, false}, {B::Pin, false}, {B::FullHide, false}}},
        {"connected, done", false, [](auto&, auto&) {}, {},
         {{B::Mode, true}, {B::Capture, true}, {B::FileBrowser, true}, {B::FullHome, true}}},
        {"no connection model, working", true, [](auto& c, auto&) { c.connected = false; }, allButQuit,
         {{B::Mode, false}}},
        {"quit popup showing", true, [](auto& c, auto&) { c.exitPopup = true; }, {}, {}},
        {"transfer popup, full screen", true,
         [](auto& c, auto& b) {
             // The transfer popup does not hold back the buttons, and those of the full screen are
             // switched along with "Capture". The menus stay as they were.
             c.transferPopup = true;
             b.fullScreen = true;
         },
         {}, {{B::Capture, false}, {B::FullRotate, false}, {B::FullHide, false}}},
        {"call off hook, done", false, [](auto& c, auto&) { c.offHook = true; },
         {loc("NAS_KEYBOARD_SHARING_MODE"), loc("NAS_SCREEN_SHARING_MODE"), loc("NAS_SIDEMENU_ROTATION")},
         {{B::Capture, false}, {B::Mode, false}, {B::FullCapture, false}, {B::Rotate, true}}},
        {"no SIM", false, [](auto& c, auto&) { c.sim = 0; },
         {QStringLiteral("Instance Mobile Hotspot"), QStringLiteral("Disable Mobile Hotspot")}, {{B::Mode, true}}},
        {"keyboard and mouse sharing", false,
         [](auto& c, auto&) {
             // In this state the phone's screen is not shared: pin, rotation and both hotspot
             // items go off, while the mode button stays usable for switching back.
             c.state = 2;
             c.mode = QStringLiteral("KMS");
         },
         {QStringLiteral("Instance Mobile Hotspot"), QStringLiteral("Disable Mobile Hotspot"), loc("NAS_SIDEMENU_PIN"),
          loc("NAS_SIDEMENU_ROTATION")},
         {{B::Mode, true}}},
    };
    // Fresh doubles for each row, destroyed and so unregistered at its end, keep one case from
    // leaking into the next.
    for (const Case& c : cases) {
        TestMenuHost host;
        TestButtons buttons;
        TestConnection connection;
        c.given(connection, buttons);
        ViewUtil::OnConnectionWorking(c.working);
        EXPECT_EQ(host.disabled(), c.disabledItems) << c.what;
        for (const auto& [button, enabled] : c.buttons) {
            // Stops here if the button was never touched, because at() below would throw for a
            // missing key.
            ASSERT_TRUE(buttons.enabled.count(button)) << c.what << " button " << button;
            EXPECT_EQ(buttons.enabled.at(button), enabled) << c.what << " button " << button;
        }
        if (c.buttons.empty()) {
            EXPECT_TRUE(buttons.enabled.empty()) << c.what;
        }
    }
}

// A transfer and a call off hook each hold the two mode switches: whichever
// ends first leaves them off, and they come back when the other ends too.
TEST(ViewUtil, ModeSwitchesComeBackOnlyWhenNeitherTransferNorCallHoldsThem)
{
    const Set modes{loc("NAS_KEYBOARD_SHARING_MODE"), loc("NAS_SCREEN_SHARING_MODE")};
    const Set rotation{loc("NAS_SIDEMENU_ROTATION")};
    for (const bool transferEndsFirst : {true, false}) {
        SCOPED_TRACE(transferEndsFirst ? "the transfer ends first" : "the call ends first");
        TestMenuHost host;
        TestConnection connection;
        // Mirrors the order of a real transfer: the popup flag goes up before the switches are
        // taken and comes down only after they are given back. ViewUtil must therefore not mistake
        // the ending transfer's own flag for one that still holds them.
        const auto transfer = [&](bool on) {
            // The popup's flag is still up while it gives the switches back.
            if (on)
                connection.transferPopup = true;
            ViewUtil::OnFileTransferworking(on);
            connection.transferPopup = on;
        };
        // The state changes before the call so that ViewUtil sees the new value. The argument
        // means "enable", hence the negation.
        const auto call = [&](bool on) {
            connection.offHook = on;
            ViewUtil::switchEnableOffHookMenuItems(!on);
        };
        transfer(true);
        call(true);
        // The transfer holds the two mode items; the call holds the same two and rotation as well,
        // so three are off together.
        Set both = modes;
        both.insert(rotation.begin(), rotation.end());
        EXPECT_EQ(host.disabled(), both);
        if (transferEndsFirst)
            transfer(false);
        else
            call(false);
        // If the transfer ends first, the call still holds all three. If the call ends first,
        // rotation comes back and only the two mode items remain off.
        const Set held = transferEndsFirst ? both : modes;
        EXPECT_EQ(host.disabled(), held) << "the switches came back while one still holds them";
        if (transferEndsFirst)
            call(false);
        else
            transfer(false);
        EXPECT_EQ(host.disabled(), Set{}) << "the switches stay off after both ended";
    }
}

TEST(ViewUtil, SideBySideAndPinFollowThePhoneAndTheWindow)
{
    TestMenuHost host;
    TestConnection connection;
    TestButtons buttons;
    // The window is on top from the start, yet Pin must not be shown as selected while the
    // connection is working; that happens only after the call with false.
    buttons.onTop = true;
    ViewUtil::OnConnectionWorking(true);
    // A phone without symmetric support gets the side-by-side button hidden, not merely disabled.
    EXPECT_TRUE(buttons.hidden.at(ViewUtilToolButtons::SideBySide));
    EXPECT_TRUE(buttons.selected.empty());

    buttons.symmetric = true;
    ViewUtil::OnConnectionWorking(true);
    EXPECT_FALSE(buttons.hidden.at(ViewUtilToolButtons::SideBySide));
    EXPECT_TRUE(buttons.enabled.at(ViewUtilToolButtons::SideBySide));  // whatever the flag
    ViewUtil::OnConnectionWorking(false);
    EXPECT_EQ(buttons.selected, (std::set<ViewUtilToolButtons::Button>{ViewUtilToolButtons::Pin}));
}

TEST(ViewUtil, TextIsMeasuredInTheApplicationFont)
{
    const QSizeF regular = ViewUtil::findStringSize(QStringLiteral("Veloquin"), 13, false);
    EXPECT_GT(regular.width(), 0);
    // The last argument selects bold, which must come out wider at the same size.
    EXPECT_GT(ViewUtil::findStringSize(QStringLiteral("Veloquin"), 13, true).width(), regular.width());
    EXPECT_GT(ViewUtil::findStringSize(QStringLiteral("Veloquin"), 26, false).height(), regular.height());

    QLabel label;
    label.setGeometry(10, 20, 400, 30);
    // The width shrinks to fit the text, with 300 as the upper limit; position and height stay as
    // set above.
    ViewUtil::resizeControlWidth(&label, QStringLiteral("Veloquin"), 300, false);
    EXPECT_EQ(label.geometry().topLeft(), QPoint(10, 20));
    EXPECT_EQ(label.height(), 30);
    EXPECT_LT(label.width(), 300);
    // The label may be wider than the bare text but never narrower, or the text would be cut off.
    EXPECT_GE(label.width(), ViewUtil::findStringSize(QStringLiteral("Veloquin"), label.font().pointSizeF(), false).width());
    // Two hundred wide letters need far more than 300, so the limit itself becomes the width.
    ViewUtil::resizeControlWidth(&label, QString(200, QLatin1Char('W')), 300, false);
    EXPECT_EQ(label.width(), 300);

    // Only the origin moves, by 5 to the right and 5 up: (10, 20) becomes (15, 15), and the size
    // stays.
    EXPECT_EQ(ViewUtil::moveWindowWithDeltaPoint({10, 20, 30, 40}, {5, -5}), QRectF(15, 15, 30, 40));
}
