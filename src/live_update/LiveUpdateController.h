// The live update: the launch check and the About window's check on the main
// loop, the offer and new-features popups, and the download that hands a
// verified package to the desktop's installer and quits.
#pragma once

#include "app/AppServices.h"
#include "live_update/LiveUpdateReply.h"
#include "live_update/LiveUpdateRequest.h"
#include "live_update/UpdatePackageDownload.h"
#include "live_update/ZRLiveUpdatePopUpController.h"
#include "live_update/ZRLiveUpdateProgressPopupController.h"

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QUrl>
#include <QVariant>

#include <functional>
#include <memory>
#include <mutex>

class LiveUpdateController : public QObject, public VQLiveUpdateServices, public ZRLiveUpdatePopUpControllerDelegate {
    Q_OBJECT
public:
    // What the controller reaches outside itself, all on the main thread; an
    // empty hook is skipped. Defaults reach the popup registry, the menus'
    // working switch and the desktop's file handler.
    struct Environment {
        std::function<void(bool)> onConnectionWorking;
        std::function<void()> closeCheckingPopup;
        std::function<void()> showNoticeFeature;
        // The update was offered from the About window: it stays, the main window and connection too.
        // Default: the flag setIsUpdateInZRAbout keeps.
        std::function<bool()> isUpdateInZRAbout;
        std::function<void()> closeMainWindow;
        std::function<void()> stopConnection;
        // The application's normal quit path.
        std::function<void()> terminate;
        // Where the download's progress popup puts its top-left corner for a
        // window of that size; unset: centred on its screen.
        std::function<QPoint(QSize)> progressPopupOrigin;
        // Opens the package with the desktop's installer; the answer (false when
        // nothing handles it) may come later, on the main thread.
        std::function<void(const QUrl&, std::function<void(bool opened)> answer)> openPackage;
        // Seconds on a steady clock, for the remaining time.
        std::function<double()> now;
    };
    struct Configuration {
        QString serviceUrl;      // "LiveUpdate_URL"
        QString mode;            // "LiveUpdate_Mode"
        QString bundleVersion;   // the application's own version
        QString locale;          // e.g. "en_US"; empty: the system's
        QString publicKeyPath;   // the installed update key
        QString downloadsFolder; // empty: the user's Downloads folder
        int requestTimeoutMs = 5000;
        int downloadTimeoutMs = 60000;
    };

    static LiveUpdateController& sharedInstance();
    LiveUpdateController();
    ~LiveUpdateController() override;

    // The registered defaults "LiveUpdate_URL" and "LiveUpdate_Mode" from the build.
    static void registerDefaults();
    // The build's and the user defaults' configuration.
    static Configuration defaultConfiguration();

    void setEnvironment(Environment environment);
    // The hooks in force (the defaults until one was set), to change a few of them.
    Environment environment() const { return m_environment; }
    void setConfiguration(Configuration configuration);
    // The one set, else the build's and the user defaults'.
    Configuration configuration() const;

    // VQLiveUpdateServices. The check starts its first request and returns; its
    // up to three requests and its popups follow on the main loop, and it ends
    // by storing the version. A check while one runs does nothing.
    void setDelegate(LiveUpdateControllerDelegate* delegate) override;
    void checkLiveUpdate() override;
    // Ends the checks under way (the launch check and the About window's)
    // without an answer; nothing of theirs runs afterwards.
    void cancelChecks() override;
    bool isChecking() const { return m_isChecking; }

    // What the About window's check found. NoAnswer: the service could not be
    // reached or gave no reply that could be read, which says nothing about
    // whether this version is the latest.
    enum class AboutCheck { Offered, NoOffer, NoAnswer };
    // The About window's check, on the main loop: the completion runs later
    // (downloadURL and latestVersion hold an offer), unless the check is cancelled.
    void checkUpdateForInformationPopUp(std::function<void(AboutCheck answer)> completion);

    QString urlWithLocalVersion(const QString& version, bool isTest, const QString& region) const;
    void requestWithApiURL(const QString& url, LiveUpdateRequest::Done done);
    QString findRegionCode() const;
    QString findLanguagesCode() const;

    // Set by the About window when it offers the update.
    void setIsUpdateInZRAbout(bool inAbout) { m_isUpdateInZRAbout = inAbout; }
    bool isUpdateInZRAbout() const { return m_isUpdateInZRAbout; }

    // Main thread.
    void showUpdatePopup();
    void showFeaturesPopup();

    QString downloadURL() const;
    QString latestVersion() const;
    QVariant isForce() const;
    QString noticeFeature() const;
    bool isForcedUpdate() const;
    void setIsForce(const QVariant& isForce);
    void setOffer(const QString& downloadUrl, const QString& latestVersion);

    // ZRLiveUpdatePopUpControllerDelegate.
    void liveUpdatePopUpControllerDidSelectConfirm(ZRLiveUpdatePopUpController* popup) override;
    void liveUpdatePopUpControllerDidRefuse(ZRLiveUpdatePopUpController* popup) override;

    void startUpdate() { downloadPKGFile(); }
    void downloadPKGFile();
    void cancelFileDownload();
    // Refusing a forced update ends the application.
    void quitIfForced();

    ZRLiveUpdateProgressPopupController* progressPopup() const { return m_progressPopup; }
    bool isDownloading() const { return m_download != nullptr; }

private:
    void didReceiveResponse(qint64 totalBytes);
    void didReceiveDataOfLength(qint64 length);
    void displayReaminTime();
    // The package arrived and passed its signature check.
    void downloadDidFinish(const QString& path);
    void didFail(const QString& message);
    void executePKGFile(const QString& path);
    void packageNotOpened(const QString& path);
    void closeProgressPopup();
    void endDownload();

    // The checks' network, made for the first check and deleted to cancel them.
    QNetworkAccessManager& checkNetwork();
    QObject* m_checks = nullptr;
    bool m_isChecking = false;

    mutable std::mutex m_mutex;
    Configuration m_configuration;
    bool m_hasConfiguration = false;
    QString m_downloadURL;
    QString m_latestVersion;
    QVariant m_isForce;
    QString m_noticeFeature;

    Environment m_environment;
    bool m_isUpdateInZRAbout = false;
    LiveUpdateControllerDelegate* m_delegate = nullptr;
    std::unique_ptr<UpdatePackageDownload> m_download;
    DownloadProgress m_progress;
    QPointer<ZRLiveUpdateProgressPopupController> m_progressPopup;
};
