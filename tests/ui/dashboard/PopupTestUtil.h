// A popup class for the registry's tests: it records what the registry asks
// of it and counts its instances.
#pragma once

#include "ui/dashboard/popups/MLPopupManager.h"

#include <QCoreApplication>
#include <QEvent>
#include <QStringList>

namespace popuptest {

// One class implements all the popup interfaces, so the registry can address the same object in
// each role, and a single log shows the order across roles.
class TestPopup : public MLPopupWindowController,
                  public MLFileDownloadPopup,
                  public MLFileUploadPopup,
                  public MLFileTransferStopPopup,
                  public MLPhoneBrowserPopup {
public:
    // The log belongs to the test and must outlive the popup, including a deletion that is still
    // queued, because the destructor writes to it.
    explicit TestPopup(const QString& name, QStringList* log)
        : MLPopupWindowController(name)
        , m_log(log)
    {
        ++created();
        *m_log << "create " + name;
    }
    ~TestPopup() override { *m_log << "delete " + nibName(); }

    static int& created()
    {
        // The counter only goes up and lasts for the whole process. It is returned by reference,
        // so a test can reset it or compare with an earlier value.
        static int count = 0;
        return count;
    }

    void setTransferDelegate(MLFileTransferDelegate*) override { *m_log << "delegate"; }
    void startConnectingPopup() override
    {
        *m_log << "connecting";
        // Preparing lasts from here until the files arrive in
        // startWithFilesDestinationDirectory(), and isPreparing() reports it in between.
        m_preparing = true;
    }
    bool isPreparing() const override { return m_preparing; }
    void startWithFilesDestinationDirectory(const QVariantList& files, const QString& folder) override
    {
        *m_log << QStringLiteral("files %1 %2").arg(files.size()).arg(folder);
        // Receiving the files ends the preparing phase, even when the list is empty.
        m_preparing = false;
    }
    // This is only logged and does not touch the preparing flag.
    void setIsConnecting(bool connecting) override { *m_log << QStringLiteral("isConnecting %1").arg(connecting); }
    void setMessage(const QString& message) override { *m_log << "message " + message; }
    void initWithLocationIDRootPath(const QString& locationId, const QString& rootPath) override
    {
        *m_log << "browse " + locationId + " " + rootPath;
    }

private:
    QStringList* m_log;
    bool m_preparing = false;
};

// Runs the deletions popups asked for.
inline void flushDeletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

}  // namespace popuptest
