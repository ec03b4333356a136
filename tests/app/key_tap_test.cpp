// Keys typed on a private X server while mirroring: the application's mode
// controllers make the real session, whose key tap and the shared HID
// listener report through the application's key bridge; what the session
// sends arrives at the simulated phone's IDC side. A plain window stands in
// for the mirroring window, registered where the real one registers.
#include "MirroringSessionProbes.h"
#include "SessionFixture.h"

#include "ControllerDoubles.h"
#include "KMS/ScreenManager/HIDListener.h"
#include "PSSClient/PSSClientOperator.h"
#include "PSSSession/PSSController.h"
#include "app/AppMirroringInput.h"
#include "app/AppModeControllers.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QLineEdit>

#include <cstdlib>

using phonesim::IDCPhoneMirroring;
using vqtest::spinFor;
using vqtest::spinUntil;

namespace {

bool xdotool(const std::string& arguments)
{
    const std::string command = "xdotool " + arguments + " >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

// A stream client that is up at once.
class ScreenClient : public PSSClientOperator {
public:
    explicit ScreenClient(ConnectionInfo::Ptr info) : PSSClientOperator(std::move(info)) {}
    ~ScreenClient() override { stop(); }

protected:
    void exeStart() override
    {
        setScreenSize(QSizeF(1080, 1920));
        didStart();
    }
};

struct QuietParent : ZROperatorParent {
    void childOperatorDidStopWithError(ZROperator*, const platform::ErrorPtr&) override {}
};

struct MirroringOnX : psstest::PhoneSide {
    QStringList log;
    controllertest::RecordingServices services{log};
    std::shared_ptr<VeloquinMainController> controller = std::make_shared<VeloquinMainController>();
    std::shared_ptr<HIDListener> hidListener = std::make_shared<HIDListener>();
    AppMirroringInput input;
    // Line edits show which keys reached the desktop.
    QLineEdit mirroringWindow;
    QLineEdit otherWindow;
    QuietParent parent;
    std::shared_ptr<PSSController> session;

    MirroringOnX()
    {
        authenticate();
        VeloquinMainControllerServices all;
        all.mainWindow = &services;
        all.mirroringWindow = &services;
        controller->setServices(all);
        services.didLoad = true;
        info->setPssType(1);
        mirroringWindow.setWindowTitle(QStringLiteral("mirroring"));
        otherWindow.setWindowTitle(QStringLiteral("other"));
        mirroringWindow.setGeometry(0, 0, 300, 40);
        otherWindow.setGeometry(0, 100, 300, 40);
        mirroringWindow.show();
        otherWindow.show();
        input.addMirroringWindow(&mirroringWindow);
    }
    ~MirroringOnX()
    {
        if (session)
            session->stop();
        hidListener->stop();
        controller->stop();
        spinFor(10);
    }

    void startSession()
    {
        PSSSessionEnvironment environment;
        environment.connectionController = controller.get();
        environment.crypto = PhoneSide::session.crypto;
        environment.idc = settings();
        environment.input = &input;
        environment.isCapsLockTheOnlyModifier = [] { return false; };
        PSSChildMakers makers;
        makers.sinkClient = [](const ConnectionInfo::Ptr& i) -> ZROperator::Ptr { return std::make_shared<ScreenClient>(i); };
        AppModeControllers modes(environment, makers, hidListener);
        session = std::dynamic_pointer_cast<PSSController>(modes.makeMirroringController(info));
        ASSERT_TRUE(session);
        session->setParentOperator(&parent);
        session->start();
        ASSERT_TRUE(spinUntil([&] { return status() == PSSScreenShareStatusEnabling; }));
        mirroring.sendEnableAnswer(IDCPhoneMirroring::Fitting);
        ASSERT_TRUE(spinUntil([&] { return status() == PSSScreenShareStatusEnabled; }));
        ASSERT_TRUE(spinUntil([&] {
            const ZROperator::Ptr tap = session->keyboardEventListener();
            return tap && tap->state() == ZROperatorStateStarted;
        }));
        hidListener->start();
        ASSERT_TRUE(spinUntil([&] { return hidListener->state() == ZROperatorStateStarted; }));
    }
    QString status() const
    {
        return psstest::screenShareStatus(session);
    }
    bool focus(QWidget& window)
    {
        window.activateWindow();
        return spinUntil([&] {
            return QGuiApplication::focusWindow() == window.windowHandle() && input.isApplicationActive()
                && input.isMirroringWindowKey() == (&window == &mirroringWindow);
        });
    }
    // Keys the phone received since the mark, as "SUB PARAMETER" lines in order.
    void markReceived() { mark = phone.received().size(); }
    QStringList keysAtPhone() const
    {
        QStringList keys;
        const auto& all = phone.received();
        for (std::size_t i = mark; i < all.size(); ++i) {
            const QString sub = all[i].message.subCommand;
            if (sub == QStringLiteral("KEY_DOWN") || sub == QStringLiteral("KEY_UP"))
                keys << sub + u' ' + all[i].message.parameter;
        }
        return keys;
    }
    std::size_t mark = 0;
};

// Both lines name the key: first its press, then its release.
void expectPressAndRelease(const QStringList& keys, const QString& code)
{
    ASSERT_EQ(keys.size(), 2);
    EXPECT_TRUE(keys[0].startsWith(QStringLiteral("KEY_DOWN ")) && keys[0].endsWith(code)) << keys[0].toStdString();
    EXPECT_TRUE(keys[1].startsWith(QStringLiteral("KEY_UP ")) && keys[1].endsWith(code)) << keys[1].toStdString();
}

TEST(MirroringKeysOnX, SpaceInTheMirroringWindowGoesToThePhoneAndNowhereElse)
{
    MirroringOnX x;
    ASSERT_NO_FATAL_FAILURE(x.startSession());

    struct Case {
        const char* name;
        QLineEdit* focused;
        const char* keys;
        // The code the phone gets, pressed and released, or none.
        QString phoneCode;
        // What the focused window shows afterwards; empty: the key was claimed.
        QString windowText;
    } cases[] = {
        {"space, mirroring window key", &x.mirroringWindow, "space", QStringLiteral("57"), QString()},
        // Shift leaves the space to the desktop; the Shift key itself goes to
        // the phone through the HID listener, as modifiers do while mirroring.
        {"shift+space", &x.mirroringWindow, "shift+space", QStringLiteral("42"), QStringLiteral(" ")},
        {"another window key", &x.otherWindow, "space", QString(), QStringLiteral(" ")},
        {"a letter", &x.mirroringWindow, "a", QString(), QStringLiteral("a")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        x.mirroringWindow.clear();
        x.otherWindow.clear();
        ASSERT_TRUE(x.focus(*c.focused));
        x.markReceived();
        ASSERT_TRUE(xdotool(std::string("key --clearmodifiers ") + c.keys));
        if (!c.phoneCode.isEmpty()) {
            ASSERT_TRUE(spinUntil([&] { return x.keysAtPhone().size() >= 2; })) << x.keysAtPhone().join(u'|').toStdString();
        }
        if (c.windowText.isEmpty()) {
            // A claimed key never reaches the desktop: a key typed after it does.
            ASSERT_TRUE(xdotool("key b"));
            ASSERT_TRUE(spinUntil([&] { return c.focused->text() == QStringLiteral("b"); })) << c.focused->text().toStdString();
        } else {
            // The key reached the window, so the tap has already let it go.
            ASSERT_TRUE(spinUntil([&] { return c.focused->text() == c.windowText; })) << c.focused->text().toStdString();
        }
        spinFor(100);
        if (c.phoneCode.isEmpty())
            EXPECT_EQ(x.keysAtPhone(), QStringList());
        else
            expectPressAndRelease(x.keysAtPhone(), c.phoneCode);
    }
}

TEST(MirroringKeysOnX, ControlHeldInTheMirroringWindowReachesThePhoneThroughTheHidListener)
{
    MirroringOnX x;
    ASSERT_NO_FATAL_FAILURE(x.startSession());
    ASSERT_TRUE(x.focus(x.mirroringWindow));
    x.markReceived();
    ASSERT_TRUE(xdotool("keydown Control_L"));
    ASSERT_TRUE(spinUntil([&] { return x.session->isCtrlPressing(); }));
    ASSERT_TRUE(xdotool("keyup Control_L"));
    ASSERT_TRUE(spinUntil([&] { return x.keysAtPhone().size() >= 2; })) << x.keysAtPhone().join(u'|').toStdString();
    EXPECT_FALSE(x.session->isCtrlPressing());
    // One release, however often the desktop reports it.
    spinFor(100);
    expectPressAndRelease(x.keysAtPhone(), QStringLiteral("29"));
}

} // namespace
