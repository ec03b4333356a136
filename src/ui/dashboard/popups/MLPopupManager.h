// The registry through which the application opens most popups: at most one
// open popup per class (a repeat brings it to the front), classes kept in
// showing order, every popup closed when a connection stops, and the
// transfer-stopped popup opened on "ShowFileTransferStopPopup". The owning
// subsystems register a maker per popup class name; a class without one
// cannot be created and nothing is shown.
#pragma once

#include "ui/dashboard/popups/MLPopupWindowController.h"

#include <QHash>
#include <QPointer>
#include <QStringList>
#include <QVariantList>

#include <functional>

// What the transfer popups are handed: the owner of the transfer.
class MLFileTransferDelegate {
public:
    virtual ~MLFileTransferDelegate() = default;
};

// The calls the registry makes on the popups of the special paths.
class MLFileDownloadPopup {
public:
    virtual ~MLFileDownloadPopup() = default;
    virtual void setTransferDelegate(MLFileTransferDelegate* delegate) = 0;
    virtual void startConnectingPopup() = 0;
    // Still connecting: no set's files shown yet.
    virtual bool isPreparing() const = 0;
    virtual void startWithFilesDestinationDirectory(const QVariantList& files, const QString& folder) = 0;
};

class MLFileUploadPopup {
public:
    virtual ~MLFileUploadPopup() = default;
    virtual void setTransferDelegate(MLFileTransferDelegate* delegate) = 0;
    virtual void setIsConnecting(bool connecting) = 0;
};

class MLFileTransferStopPopup {
public:
    virtual ~MLFileTransferStopPopup() = default;
    virtual void setMessage(const QString& message) = 0;
};

class MLPhoneBrowserPopup {
public:
    virtual ~MLPhoneBrowserPopup() = default;
    virtual void initWithLocationIDRootPath(const QString& locationId, const QString& rootPath) = 0;
};

class MLPopupManager : public QObject, public MLPopupWindowControllerDelegate {
    Q_OBJECT
public:
    using Maker = std::function<MLPopupWindowController*()>;

    static MLPopupManager& sharedInstance();
    // A registry of its own (tests); sharedInstance() is the application's.
    MLPopupManager();
    ~MLPopupManager() override;

    // Creation from the default interface file of a class.
    void registerPopupClass(const QString& className, Maker maker);
    void unregisterPopupClass(const QString& className);

    void showHelpPopup();
    void showAboutPopup();
    void showLicenseInfoPopup();
    void showCheckingUpdatePopup();
    void closePopup();
    void showLatestUpdatePopup();
    // The About window's check could not reach the update service.
    void showUpdateCheckFailedPopup();
    void showNoticeFeature();
    void showPreferencePopup();
    void showMTPBrowser();
    MLPopupWindowController* showFileDownloadConnectingPopupDelegate(MLFileTransferDelegate* delegate);
    MLPopupWindowController* showFileDownloadPopupWithFilesTargetFolderDelegate(const QVariantList& files,
                                                                                const QString& folder,
                                                                                MLFileTransferDelegate* delegate);
    MLPopupWindowController* showFileUploadConnectingPopupDelegate(MLFileTransferDelegate* delegate);
    void showSidebysideTransferFilePopup();
    void showCloseWhenChangeResolutionPopUp();
    void showFileTransferStopPopup(const QVariantMap& userInfo);
    void closeAllPopups();

    // MLPopupWindowControllerDelegate.
    void popupWillClose(MLPopupWindowController* popup) override;
    void popupBecomeKeyWindow(MLPopupWindowController*) override {}

    // The registered popup of a class, the classes in showing order, and the
    // shared connecting flag of the transfer popups.
    MLPopupWindowController* popupForClass(const QString& className) const;
    QStringList shownPopupArray() const { return m_shownPopupArray; }
    int shownPopupCount() const;
    bool isShowDownloadConnecting() const { return m_isShowDownloadConnecting; }
    bool ignoreRearrange() const { return m_ignoreRearrange; }

    // Tests break the bookkeeping to check the repair.
    void setShownPopupArrayForTesting(const QStringList& classes) { m_shownPopupArray = classes; }
    void registerInstanceForTesting(const QString& className, MLPopupWindowController* popup);

private:
    enum class ShowVariant { Popup, PopupMore, PopupMoreNoLevel };

    void initManager();
    // Steps of every show path: a repeat answers the registered popup (brought
    // to the front); otherwise the half-registered class is repaired.
    MLPopupWindowController* lookupAndRepair(const QString& className);
    MLPopupWindowController* create(const QString& className);
    void registerPopup(const QString& className, MLPopupWindowController* popup);
    void appendClass(const QString& className);
    void showGeneric(const QString& className, ShowVariant variant);
    // A file transfer popup made, registered and shown in the transfer style;
    // `setUp` prepares it before it is listed and shown.
    MLPopupWindowController* showTransferPopup(const QString& className,
                                               const std::function<void(MLPopupWindowController*)>& setUp);
    void releasePopupObject(const QString& className);

    QHash<QString, Maker> m_makers;
    QHash<QString, QPointer<MLPopupWindowController>> m_shownPopupDic;
    QStringList m_shownPopupArray;
    bool m_ignoreRearrange = false;
    bool m_isShowDownloadConnecting = false;
};
