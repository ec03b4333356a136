// A whole connection up to mirroring: the real connection controller and main
// channel against the simulated phone, the real session and IDC channel
// against the phone's IDC side, all on 127.0.0.1, with a stand-in stream client.
#include "SessionFixture.h"

#include "ControllerDoubles.h"
#include "FakeConnLib.h"
#include "MainChannelPhoneServer.h"

#include "IDC/IDCSessionCrypto.h"
#include "MainChannel/CryptoppUtil.h"
#include "PSSSession/PSSController.h"
#include "platform/UserDefaults.h"

#include <gtest/gtest.h>

using phonesim::IDCPhoneMirroring;
using phonesim::MainChannelPhoneOptions;
using phonesim::MainChannelPhoneServer;

namespace {

class StreamClientDouble : public ZROperator {
public:
    ~StreamClientDouble() override { stop(); }
};

// Makes the real session; sharing is a stand-in that starts at once.
class SessionModeControllers : public VQModeControllerFactory {
public:
    SessionModeControllers(QStringList& log, PSSSessionEnvironment environment)
        : m_log(log)
        , m_environment(std::move(environment))
    {
    }
    std::vector<std::shared_ptr<PSSController>> sessions;
    std::vector<std::shared_ptr<StreamClientDouble>> clients;

    std::shared_ptr<VQMirroringController> makeMirroringController(const ConnectionInfo::Ptr& info) override
    {
        PSSChildMakers makers;
        makers.sinkClient = makers.framedStreamClient = [this](const ConnectionInfo::Ptr&) -> ZROperator::Ptr {
            clients.push_back(std::make_shared<StreamClientDouble>());
            return clients.back();
        };
        PSSSessionEnvironment environment = m_environment;
        environment.children = std::make_shared<PSSChildFactory>(makers);
        sessions.push_back(std::make_shared<PSSController>(info, environment));
        return sessions.back();
    }
    std::shared_ptr<VQSharingController> makeSharingController(const ConnectionInfo::Ptr&) override
    {
        return std::make_shared<controllertest::SharingControllerDouble>(m_log, QStringLiteral("kms"), true);
    }

private:
    QStringList& m_log;
    PSSSessionEnvironment m_environment;
};

TEST(PSSSessionEndToEnd, TheControllerReachesMirroringWithAStartedSessionOnceThePhoneEnablesIt)
{
    auto& defaults = platform::UserDefaults::standardUserDefaults();
    for (const char* key : {"VQSettingStartModeList", "SHOW_CHANGE_MODE_POPUP_KMS_MODE"})
        defaults.removeObject(QString::fromLatin1(key));
    fakeconnlib::reset();

    psstest::PhoneSide idcPhone;
    controllertest::Harness harness;
    CryptoppUtil crypto;
    MainChannelPhoneOptions options;
    options.ivText = CryptoppUtil::DefaultIVText;
    MainChannelPhoneServer phone(options);
    ASSERT_TRUE(phone.listen());

    // The session's channel enciphers with the main channel's key once it has authenticated.
    VeloquinMainController* controller = harness.controller.get();
    PSSSessionEnvironment environment;
    environment.connectionController = controller;
    environment.crypto = std::make_shared<IDCCryptoppSessionCrypto>(crypto, [controller] { return controller->isAuthComplete(); });
    environment.idc = idcPhone.settings();
    environment.isCapsLockTheOnlyModifier = [] { return false; };
    SessionModeControllers modes(harness.log, environment);
    VeloquinMainControllerServices services = controller->services();
    services.modeControllers = &modes;
    controller->setServices(services);
    controller->setTiming(controllertest::fastControllerTiming(10.0));
    VeloquinMainController::MainChannelSettings channel;
    channel.phonePort = phone.port();
    channel.timing = mctest::fastChannelTiming();
    channel.crypto = &crypto;
    controller->setMainChannelSettings(channel);

    controller->startWithConnectionInfo(idcPhone.info);
    ASSERT_TRUE(vqtest::spinUntil([&] { return controller->state() == ZROperatorStateStarted; }, 10000));
    ASSERT_TRUE(phone.session() && phone.session()->isAuthenticated());
    idcPhone.phone.codec().setSessionKey(phone.session()->sessionKey());

    // Mirroring asked for on the main channel; the phone agrees there, then confirms over IDC.
    controller->setMainState(VeloquinMainStateMirroring);
    ASSERT_TRUE(vqtest::spinUntil([&] { return modes.sessions.size() == 1; }, 10000));
    const std::shared_ptr<PSSController> session = modes.sessions[0];
    EXPECT_EQ(controller->pssController(), session);
    ASSERT_TRUE(vqtest::spinUntil([&] {
        const auto machine = session->pssStateController();
        return machine && machine->screenShareStatus() == PSSScreenShareStatusEnabling;
    }, 10000));
    EXPECT_EQ(session->state(), ZROperatorStateSettingUp);
    idcPhone.mirroring.sendEnableAnswer(IDCPhoneMirroring::Fitting);

    ASSERT_TRUE(vqtest::spinUntil([&] { return session->state() == ZROperatorStateStarted; }, 10000));
    EXPECT_EQ(controller->mainState(), VeloquinMainStateMirroring);
    EXPECT_EQ(controller->state(), ZROperatorStateStarted);
    ASSERT_TRUE(vqtest::spinUntil([&] { return modes.clients.size() == 1; }));
    ASSERT_TRUE(vqtest::spinUntil([&] { return idcPhone.receivedSub("LOCK_KEY_STATE").size() == 1; }));
    for (const auto& record : idcPhone.phone.received())
        EXPECT_TRUE(record.wasEnciphered) << record.message.subCommand.toStdString();

    // The connection's end takes the session down with it.
    controller->stop();
    ASSERT_TRUE(vqtest::spinUntil([&] { return session->state() == ZROperatorStateStopped; }));
    EXPECT_EQ(controller->mainState(), VeloquinMainStateIdle);
}

} // namespace
