// A popup registry with the transfer popups registered and recording
// services: what the popups send to the phone, raise in the bubble and set on
// the connection controller and the mirroring window.
#pragma once

#include "file_transfer/ui/FileTransferPopupRegistration.h"
#include "file_transfer/ui/FileTransferUIServices.h"
#include "ui/dashboard/popups/MLPopupManager.h"
#include "ui/dashboard/popups/PopupServices.h"

#include <QCoreApplication>
#include <QEvent>
#include <QStringList>

namespace fttest {

struct TransferUi {
    MLPopupManager manager;
    QStringList sent;                 // "FILE_SHR_FINISH" results
    QList<filetransferui::ReceivedFileNotice> notices;
    QList<bool> workingPopup;         // setIsTranferWorkingPopup calls
    QList<bool> modeButton;           // the mirroring window's mode button
    int mainState = 1;
    bool exitPopup = false;
    QVariantList blocked;

    TransferUi()
    {
        filetransferui::registerFileTransferPopups(manager);
        auto& s = filetransferui::services();
        s.mainState = [this] { return mainState; };
        s.setIsTranferWorkingPopup = [this](bool v) { workingPopup << v; };
        s.isVeloquinExitPopup = [this] { return exitPopup; };
        s.deviceName = [] { return QStringLiteral("Meadow"); };
        s.listBlockNotificationApps = [this] { return blocked; };
        s.idcFileShareFinishMessageWithInfo = [this](const QString& r) { sent << r; };
        s.showReceivedFileNotice = [this](const filetransferui::ReceivedFileNotice& n) { notices << n; };
        popups::services().setMirroringModeButtonEnabled = [this](bool v) { modeButton << v; };
    }
    ~TransferUi()
    {
        manager.closeAllPopups();
        flush();
        filetransferui::services() = {};
        popups::services() = {};
    }
    static void flush() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }
};

} // namespace fttest
