// The checks against the update service and the download's flow from the
// offer to the desktop's installer.
#include "live_update/LiveUpdateController.h"
#include "platform/Wiring.h"

#include "common/ViewUtil.h"
#include "live_update/LiveUpdateRegion.h"
#include "live_update/LiveUpdateRequest.h"
#include "live_update/ZRLiveUpdateProgressPopupController.h"
#include "platform/InstalledPaths.h"
#include "platform/NotificationCenter.h"
#include "platform/QtLog.h"
#include "platform/RunLoop.h"
#include "platform/UserDefaults.h"
#include "ui/dashboard/popups/MLPopupManager.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QLocale>
#include <QStandardPaths>

#include <chrono>
#include <thread>

namespace {

const char* const kTag = "LiveUpdate";
const QString kCurrentVersion = QStringLiteral("currentVersion");
const QString kServiceUrlKey = QStringLiteral("LiveUpdate_URL");
const QString kModeKey = QStringLiteral("LiveUpdate_Mode");

platform::UserDefaults& defaults() { return platform::UserDefaults::standardUserDefaults(); }

double steadySeconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The request of one check, from a configuration copied for the checking thread.
struct CheckRequest {
    QString serviceUrl;
    QString dotted;
    bool isTest = false;
    QString locale;
    int timeoutMs = 5000;

    std::optional<LiveUpdateReply> send(const QString& version, const QString& region) const
    {
        if (serviceUrl.isEmpty())
            return std::nullopt;
        return LiveUpdateRequest::requestWithApiURL(LiveUpdateVersion::requestUrl(serviceUrl, version, isTest, region),
                                                    timeoutMs);
    }
};

CheckRequest checkRequest(const LiveUpdateController::Configuration& c)
{
    return {c.serviceUrl, LiveUpdateVersion::dottedVersion(c.bundleVersion), c.mode == QLatin1String("T"), c.locale,
            c.requestTimeoutMs};
}

} // namespace

LiveUpdateController& LiveUpdateController::sharedInstance()
{
    // Left alive at exit: popups and the launch thread may still refer to it.
    static LiveUpdateController* const instance = new LiveUpdateController;
    return *instance;
}

LiveUpdateController::LiveUpdateController()
{
    m_environment.onConnectionWorking = [](bool working) { ViewUtil::OnConnectionWorking(working); };
    m_environment.closeCheckingPopup = [] { MLPopupManager::sharedInstance().closePopup(); };
    m_environment.showNoticeFeature = [] { MLPopupManager::sharedInstance().showNoticeFeature(); };
    m_environment.isUpdateInZRAbout = [this] { return m_isUpdateInZRAbout; };
    m_environment.terminate = [] { QCoreApplication::quit(); };
    m_environment.openPackage = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
    m_environment.now = steadySeconds;
}

LiveUpdateController::~LiveUpdateController()
{
    if (ZRLiveUpdatePopUpController::hasSharedInstance())
        ZRLiveUpdatePopUpController::sharedInstance()->setDelegate(nullptr);
    if (m_progressPopup)
        m_progressPopup->setCancelHandler(nullptr);
}

void LiveUpdateController::registerDefaults()
{
    defaults().registerDefaults({{kServiceUrlKey, QStringLiteral(VQ_LIVE_UPDATE_URL)},
                                 {kModeKey, QStringLiteral(VQ_LIVE_UPDATE_MODE)}});
}

LiveUpdateController::Configuration LiveUpdateController::defaultConfiguration()
{
    Configuration c;
    c.serviceUrl = defaults().stringForKey(kServiceUrlKey);
    c.mode = defaults().stringForKey(kModeKey);
    c.bundleVersion = QStringLiteral(VQ_LIVE_UPDATE_VERSION);
    c.locale = QLocale::system().name();
    c.publicKeyPath = platform::installedPath(platform::InstalledFile::LiveUpdateKey);
    c.downloadsFolder = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    if (c.downloadsFolder.isEmpty())
        c.downloadsFolder = QDir::home().filePath(QStringLiteral("Downloads"));
    return c;
}

void LiveUpdateController::setEnvironment(Environment environment) { m_environment = std::move(environment); }

void LiveUpdateController::setConfiguration(Configuration configuration)
{
    std::lock_guard lock(m_mutex);
    m_configuration = std::move(configuration);
    m_hasConfiguration = true;
}

LiveUpdateController::Configuration LiveUpdateController::configuration() const
{
    {
        std::lock_guard lock(m_mutex);
        if (m_hasConfiguration)
            return m_configuration;
    }
    return defaultConfiguration();
}

void LiveUpdateController::setDelegate(VQLiveUpdateDelegate* delegate) { m_delegate = delegate; }

void LiveUpdateController::checkLiveUpdate()
{
    const CheckRequest check = checkRequest(configuration());
    const QVariant stored = defaults().objectForKey(kCurrentVersion);
    const QString storedVersion = stored.toString().isEmpty() ? QString::fromLatin1(LiveUpdateVersion::kFirstLaunchVersion)
                                                              : stored.toString();
    const QString region = LiveUpdateRegion::findRegionCode(check.locale);
    const auto reply = check.send(check.dotted, region);
    setIsForce(reply ? reply->isForce() : QVariant());
    // Made here, used on the main thread: the popups run only while the controller lives.
    const QPointer<LiveUpdateController> self(this);
    if (reply && reply->isOffer()) {
        setOffer(reply->downloadUrl(), reply->latestVersion());
        platform::RunLoop::performOnMain([self] {
            if (self)
                self->showUpdatePopup();
        });
    } else if (LiveUpdateVersion::sortsBefore(storedVersion, check.dotted)) {
        auto notice = check.send(storedVersion, LiveUpdateRegion::findLanguagesCode(check.locale));
        if (!notice || notice->notice().isEmpty())
            notice = check.send(storedVersion, region);
        if (notice && !notice->notice().isEmpty()) {
            {
                std::lock_guard lock(m_mutex);
                m_noticeFeature = notice->notice();
            }
            platform::RunLoop::performOnMain([self] {
                if (self)
                    self->showFeaturesPopup();
            });
        }
    }
    defaults().setObject(kCurrentVersion, check.dotted);
}

void LiveUpdateController::checkUpdateForInformationPopUp(std::function<void(AboutCheck answer)> completion)
{
    const CheckRequest check = checkRequest(configuration());
    defaults().setObject(kCurrentVersion, check.dotted);
    const QPointer<LiveUpdateController> self(this);
    std::thread([check, self, completion = std::move(completion)] {
        const auto reply = check.send(check.dotted, LiveUpdateRegion::findRegionCode(check.locale));
        platform::RunLoop::performOnMain([reply, self, completion] {
            AboutCheck answer = AboutCheck::NoAnswer;
            if (reply)
                answer = reply->isOffer() ? AboutCheck::Offered : AboutCheck::NoOffer;
            if (answer == AboutCheck::Offered && self)
                self->setOffer(reply->downloadUrl(), reply->latestVersion());
            else if (answer == AboutCheck::Offered)
                answer = AboutCheck::NoAnswer;
            if (completion)
                completion(answer);
        });
    }).detach();
}

QString LiveUpdateController::urlWithLocalVersion(const QString& version, bool isTest, const QString& region) const
{
    return LiveUpdateVersion::requestUrl(configuration().serviceUrl, version, isTest, region);
}

std::optional<LiveUpdateReply> LiveUpdateController::requestWithApiURL(const QString& url) const
{
    return LiveUpdateRequest::requestWithApiURL(url, configuration().requestTimeoutMs);
}

QString LiveUpdateController::findRegionCode() const { return LiveUpdateRegion::findRegionCode(configuration().locale); }

QString LiveUpdateController::findLanguagesCode() const
{
    return LiveUpdateRegion::findLanguagesCode(configuration().locale);
}

void LiveUpdateController::showUpdatePopup()
{
    if (m_environment.onConnectionWorking)
        m_environment.onConnectionWorking(true);
    if (m_environment.closeCheckingPopup)
        m_environment.closeCheckingPopup();
    ZRLiveUpdatePopUpController* popup = ZRLiveUpdatePopUpController::sharedInstance();
    popup->setDelegate(this);
    popup->showWindow();
}

void LiveUpdateController::showFeaturesPopup()
{
    if (m_environment.showNoticeFeature)
        m_environment.showNoticeFeature();
}

QString LiveUpdateController::downloadURL() const
{
    std::lock_guard lock(m_mutex);
    return m_downloadURL;
}

QString LiveUpdateController::latestVersion() const
{
    std::lock_guard lock(m_mutex);
    return m_latestVersion;
}

QVariant LiveUpdateController::isForce() const
{
    std::lock_guard lock(m_mutex);
    return m_isForce;
}

QString LiveUpdateController::noticeFeature() const
{
    std::lock_guard lock(m_mutex);
    return m_noticeFeature;
}

bool LiveUpdateController::isForcedUpdate() const { return LiveUpdateVersion::isForcedUpdate(isForce()); }

void LiveUpdateController::setIsForce(const QVariant& isForce)
{
    std::lock_guard lock(m_mutex);
    m_isForce = isForce;
}

void LiveUpdateController::setOffer(const QString& downloadUrl, const QString& latestVersion)
{
    std::lock_guard lock(m_mutex);
    m_downloadURL = downloadUrl;
    m_latestVersion = latestVersion;
}

void LiveUpdateController::liveUpdatePopUpControllerDidSelectConfirm(ZRLiveUpdatePopUpController*) { startUpdate(); }

void LiveUpdateController::liveUpdatePopUpControllerDidRefuse(ZRLiveUpdatePopUpController*)
{
    if (isForcedUpdate()) {
        quitIfForced();
        return;
    }
    // The offer switched the menus off; a refusal gives them back.
    if (m_environment.onConnectionWorking)
        m_environment.onConnectionWorking(false);
}

void LiveUpdateController::quitIfForced()
{
    if (isForcedUpdate() && m_environment.terminate) {
        VQ_LOG_INFO(kTag) << "a forced update was refused: quitting";
        m_environment.terminate();
    }
}

void LiveUpdateController::downloadPKGFile()
{
    if (m_download)
        return;
    const Configuration c = configuration();
    auto download = std::make_unique<UpdatePackageDownload>(
        UpdatePackageDownload::Settings{c.downloadsFolder, c.publicKeyPath, c.downloadTimeoutMs});
    connect(download.get(), &UpdatePackageDownload::responseReceived, this, &LiveUpdateController::didReceiveResponse);
    connect(download.get(), &UpdatePackageDownload::dataReceived, this, &LiveUpdateController::didReceiveDataOfLength);
    connect(download.get(), &UpdatePackageDownload::failed, this, [this](const QString& message) {
        endDownload();
        didFail(message);
    });
    connect(download.get(), &UpdatePackageDownload::finished, this, [this](const QString& path) {
        endDownload();
        executePKGFile(path);
    });
    QString failure;
    if (!download->start(QUrl(downloadURL()), &failure)) {
        didFail(failure);
        return;
    }
    m_download = std::move(download);
    if (m_environment.isUpdateInZRAbout && m_environment.isUpdateInZRAbout()) {
        platform::NotificationCenter::defaultCenter().post(QStringLiteral("CLOSE_ZRABOUTPOPUP"));
        return;
    }
    if (m_environment.closeMainWindow)
        m_environment.closeMainWindow();
    if (m_environment.stopConnection)
        m_environment.stopConnection();
}

void LiveUpdateController::cancelFileDownload()
{
    if (m_download) {
        m_download->cancel();
        endDownload();
    }
    closeProgressPopup();
    if (m_delegate)
        m_delegate->liveUpdateControllerDidCancelDownloadFile();
}

void LiveUpdateController::didReceiveResponse(qint64 totalBytes)
{
    m_progress = DownloadProgress{0, totalBytes, m_environment.now ? m_environment.now() : steadySeconds()};
    closeProgressPopup();
    m_progressPopup = new ZRLiveUpdateProgressPopupController(this);
    m_progressPopup->setLatestVersion(latestVersion());
    m_progressPopup->setTotalBytes(totalBytes);
    m_progressPopup->setCancelHandler([this] {
        cancelFileDownload();
        quitIfForced();
    });
    m_progressPopup->setCenterOrigin(m_environment.progressPopupOrigin);
    m_progressPopup->window();
    m_progressPopup->didStartUpdate();
    m_progressPopup->showWindow();
}

void LiveUpdateController::didReceiveDataOfLength(qint64 length)
{
    m_progress.received += quint64(length);
    if (m_progress.total == -1 || !m_progressPopup)
        return;
    m_progressPopup->didProgressDownloadingFileWithBytes(m_progress.percent());
    displayReaminTime();
}

void LiveUpdateController::displayReaminTime()
{
    if (m_progressPopup)
        m_progressPopup->setEstimatedRemainingTime(
            m_progress.remainingSeconds(m_environment.now ? m_environment.now() : steadySeconds()));
}

void LiveUpdateController::didFail(const QString& message)
{
    closeProgressPopup();
    VQ_LOG_WARN(kTag) << "update failed: " << message;
    if (m_delegate)
        m_delegate->liveUpdateControllerDidFail(message);
}

void LiveUpdateController::executePKGFile(const QString& path)
{
    closeProgressPopup();
    const bool opened = m_environment.openPackage && m_environment.openPackage(QUrl::fromLocalFile(path));
    if (opened) {
        VQ_LOG_INFO(kTag) << "the installer has the package: quitting";
        if (m_environment.terminate)
            m_environment.terminate();
        return;
    }
    // The package is verified; only the desktop lacks an installer for it.
    const QString quoted = QStringLiteral("'%1'").arg(QString(path).replace(u'\'', QStringLiteral("'\\''")));
    if (m_delegate)
        m_delegate->liveUpdateControllerDidFail(
            QStringLiteral("The update was downloaded and verified:\n%1\nNo installer could open it. "
                           "Install it from a terminal with:\nsudo apt install %2")
                .arg(path, quoted));
}

void LiveUpdateController::closeProgressPopup()
{
    if (!m_progressPopup)
        return;
    m_progressPopup->setCancelHandler(nullptr);
    m_progressPopup->close();
    m_progressPopup = nullptr;
}

void LiveUpdateController::endDownload()
{
    // Called from the download's own signals: it goes on a later pass.
    if (m_download)
        m_download.release()->deleteLater();
}

VQ_WIRED_SLOT("LiveUpdateController::environment().onConnectionWorking", LiveUpdateController::sharedInstance().environment().onConnectionWorking);
VQ_WIRED_SLOT("LiveUpdateController::environment().closeCheckingPopup", LiveUpdateController::sharedInstance().environment().closeCheckingPopup);
VQ_WIRED_SLOT("LiveUpdateController::environment().showNoticeFeature", LiveUpdateController::sharedInstance().environment().showNoticeFeature);
VQ_WIRED_SLOT("LiveUpdateController::environment().isUpdateInZRAbout", LiveUpdateController::sharedInstance().environment().isUpdateInZRAbout);
VQ_WIRED_SLOT("LiveUpdateController::environment().closeMainWindow", LiveUpdateController::sharedInstance().environment().closeMainWindow);
VQ_WIRED_SLOT("LiveUpdateController::environment().stopConnection", LiveUpdateController::sharedInstance().environment().stopConnection);
VQ_WIRED_SLOT("LiveUpdateController::environment().terminate", LiveUpdateController::sharedInstance().environment().terminate);
VQ_WIRED_SLOT("LiveUpdateController::environment().progressPopupOrigin", LiveUpdateController::sharedInstance().environment().progressPopupOrigin);
VQ_WIRED_SLOT("LiveUpdateController::environment().openPackage", LiveUpdateController::sharedInstance().environment().openPackage);
VQ_WIRED_SLOT("LiveUpdateController::environment().now", LiveUpdateController::sharedInstance().environment().now);
