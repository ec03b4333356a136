// A sharing communicator against the simulated phone over 127.0.0.1, over
// Wi-Fi (the key exchange on a fixed MAC text) or USB (forwards from the
// connection library double), with a recording parent and delegate.
#pragma once

#include "FakeConnLib.h"
#include "KMSPhone.h"
#include "QtTestUtil.h"

#include "KMS/KMSCommunicator.h"
#include "KMS/KMSDataCommonMessages.h"
#include "Veloquin/USBDevice.h"

#include <gtest/gtest.h>

#include <QThread>

#include <atomic>

namespace kmstest {

using phonesim::kms::Channel;
using phonesim::kms::KMSPhone;
using phonesim::kms::KMSPhoneOptions;

// The computer's MAC text in the tests, and the password the default positions pick from it.
inline const QString kMacAddress = QStringLiteral("02:00:00:AB:CD:EF");
inline const QString kPassword = QStringLiteral("ABCDEF");

struct RecordingParent : ZROperatorParent {
    std::vector<platform::ErrorPtr> stops;
    int starts = 0;
    void childOperatorDidStopWithError(ZROperator*, const platform::ErrorPtr& error) override { stops.push_back(error); }
    void childOperatorDidStart(ZROperator*) override { ++starts; }
};

struct RecordingDelegate : KMSCommunicatorDelegate {
    std::vector<std::pair<int, int>> resolutions;
    QStringList clipboardTexts;
    QStringList fileEvents;
    std::vector<QThread*> fileEventThreads;
    std::atomic<int> canSendMoreFileData{0}; // counted on the file thread
    std::vector<QVariant> mouseSpeeds;
    int fileTransferRequests = 0;

    void kmsCommunicatorDidGetDisplayResolutionWithWidthHeight(KMSCommunicator*, int w, int h) override
    {
        resolutions.emplace_back(w, h);
    }
    void kmsCommunicatorDidReceiveClipboardText(KMSCommunicator*, const QString& text) override { clipboardTexts << text; }
    void kmsCommunicatorDidReceiveFileTransferRequest(KMSCommunicator*,
                                                     const std::shared_ptr<KMSInitFileTransferRequestMessage>&) override
    {
        ++fileTransferRequests;
    }
    void kmsCommunicatorWillStartFileTransfer(KMSCommunicator*) override { fileEvent("start"); }
    void kmsCommunicatorDidReceiveFileData(KMSCommunicator*, const QByteArray& data) override
    {
        fileEvent("data:" + QString::fromUtf8(data));
    }
    void kmsCommunicatorDidEndFileTransfer(KMSCommunicator*) override { fileEvent("end"); }
    void kmsCommunicatorDidCancelFileTransfer(KMSCommunicator*) override { fileEvent("send-canceled"); }
    void kmsCommunicatorDidCancelFileTransferByDevice(KMSCommunicator*) override { fileEvent("receive-canceled"); }
    void kmsCommunicatorDidFailFileTransfer(KMSCommunicator*) override { fileEvent("failed"); }
    void kmsCommunicatorCanSendMoreFileData(KMSCommunicator*) override { ++canSendMoreFileData; }
    void kmsCommunicatorDidReceiveMouseSpeedChangedNotification(KMSCommunicator*, const QVariant& n) override
    {
        mouseSpeeds.push_back(n);
    }

    std::mutex mutex; // file events arrive on the file thread
    void fileEvent(const QString& event)
    {
        std::lock_guard<std::mutex> lock(mutex);
        fileEvents << event;
        fileEventThreads.push_back(QThread::currentThread());
    }
    // A list of its own: the file thread appends to ours while the copy ends on the caller's thread.
    QStringList fileEventsCopy()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return QStringList(fileEvents.cbegin(), fileEvents.cend());
    }
};

struct Loopback {
    bool wifi;
    KMSPhoneOptions phoneOptions;
    RecordingParent parent;
    RecordingDelegate delegate;
    std::unique_ptr<KMSPhone> phone;
    ConnectionInfo::Ptr info = std::make_shared<ConnectionInfo>();
    USBDevice::Ptr device;
    std::shared_ptr<KMSCommunicator> communicator;

    explicit Loopback(bool overWifi, bool phoneAnswersHandshake = true)
        : wifi(overWifi)
    {
        phoneOptions.wifi = wifi;
        phoneOptions.password = kPassword;
        phoneOptions.answerHandshake = phoneAnswersHandshake;
        phone = std::make_unique<KMSPhone>(phoneOptions);
        KMSCommunicator::Environment environment;
        environment.heartBeatInterval = 0.05;
        environment.macAddressForLocalHost = [](const QString&) { return kMacAddress; };
        if (wifi) {
            EXPECT_TRUE(phone->listen());
            info->setConnectionType(VeloquinConnectionTypeWifi);
            info->setPeerIpAddress(QStringLiteral("127.0.0.1"));
            environment.mainPort = phone->mainPort();
            environment.filePort = phone->filePort();
        } else {
            listenWhereTheForwardsPoint();
            const CONN_DEVICE_INFO record = fakeconnlib::makeDeviceInfo("SUID-1", "PHONESIM-P1", "PHONESIM0001", "14100000");
            device = USBDevice::initWithDeviceInfo(&record);
            device->setDeviceHandle(20);
            info->setConnectionType(VeloquinConnectionTypeUSB);
            info->setUsbDevice(device);
        }
        environment.udpPort = phone->udpPort();
        communicator = std::make_shared<KMSCommunicator>(info);
        communicator->setEnvironment(environment);
        communicator->setDelegate(&delegate);
        communicator->setParentOperator(&parent);
    }

    ~Loopback()
    {
        communicator.reset();
        if (device)
            device->closeAllConnections();
        fakeconnlib::reset();
    }

    // The library double answers port 40000 + handle for each forward, in
    // order: main first, then file.
    void listenWhereTheForwardsPoint()
    {
        fakeconnlib::reset();
        for (quint16 port = 41000; port < 60000; port += 7) {
            phone = std::make_unique<KMSPhone>(phoneOptions);
            if (phone->listen(port, quint16(port + 1))) {
                fakeconnlib::state().nextConnectionHandle = port - 40000;
                return;
            }
        }
        ADD_FAILURE() << "no free pair of loopback ports";
    }

    void start() { communicator->start(); }
    bool started(int timeoutMs = 10000)
    {
        return vqtest::spinUntil([&] { return communicator->state() == ZROperatorStateStarted; }, timeoutMs);
    }
    bool stopped(int timeoutMs = 10000)
    {
        return vqtest::spinUntil([&] { return communicator->state() == ZROperatorStateStopped; }, timeoutMs);
    }
    bool phoneReceived(quint8 type, size_t count = 1, int timeoutMs = 10000)
    {
        return vqtest::spinUntil([&] { return phone->received(type).size() >= count; }, timeoutMs);
    }
};

} // namespace kmstest
