// The checks against the update service and the download's flow from the
// offer to the desktop's installer.
#include "live_update/LiveUpdateController.h"
#include "platform/Wiring.h"

#include "common/ViewUtil.h"
#include "live_update/LiveUpdateRegion.h"
#include "live_update/LiveUpdateRequest.h"
#include "live_update/ZRLiveUpdateProgressPopupController.h"
#include "platform/DesktopLauncher.h"
#include "platform/InstalledPaths.h"
#include "platform/NotificationCenter.h"
#include "platform/QtLog.h"
#include "platform/RunLoop.h"
#include "platform/UserDefaults.h"
#include "ui/dashboard/popups/MLPopupManager.h"

#include <QCoreApplication>
#include <QDir>
#include <QLocale>
#include <QNetworkAccessManager>
#include <QStandardPaths>

#include <chrono>
#include <utility>

namespace {

// Asks an update service whether a newer package is on offer, shows the offer or a notice, then
// downloads the package and hands it to the desktop's installer. A check is a chain of
// asynchronous requests that fill the offer fields. The offer must be stored before a download
// begins, because downloadPKGFile reads its address from there. The download's signals then drive
// the progress popup until success, failure or cancelling ends both. The configuration and the
// offer fields are guarded by one mutex, while outside effects go through the replaceable
// functions in m_environment.
const char* const kTag = "LiveUpdate";
const QString kCurrentVersion = QStringLiteral("currentVersion");
const QString kServiceUrlKey = QStringLiteral("LiveUpdate_URL");
const QString kModeKey = QStringLiteral("LiveUpdate_Mode");

platform::UserDefaults& defaults() { return platform::UserDefaults::standardUserDefaults(); }

// Only differences between two readings mean anything. A steady clock keeps the remaining-time
// estimate right when the system time is changed during a download.
double steadySeconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The request of one check, from the configuration when the check started.
struct CheckRequest {
    QString serviceUrl;
    // The running version; it is also what gets stored under kCurrentVersion once the check is
    // over.
    QString dotted;
    bool isTest = false;
    QString locale;
    int timeoutMs = 5000;

    // The version is a parameter because the notice requests ask about the version used before,
    // while dotted stays the running one.
    void send(QNetworkAccessManager& manager, const QString& version, const QString& region,
              LiveUpdateRequest::Done done) const
    {
        // With no service address, requestUrl is skipped and an empty url is passed on.
        const QString url =
            serviceUrl.isEmpty() ? QString() : LiveUpdateVersion::requestUrl(serviceUrl, version, isTest, region);
        LiveUpdateRequest::send(manager, url, timeoutMs, std::move(done));
    }
};

// Only an exact capital "T" selects test mode; "t", an empty mode or other text does not.
CheckRequest checkRequest(const LiveUpdateController::Configuration& c)
{
    return {c.serviceUrl, LiveUpdateVersion::dottedVersion(c.bundleVersion), c.mode == QLatin1String("T"), c.locale,
            c.requestTimeoutMs};
}

} // namespace

// The first call builds the object; C++ runs this initialisation once even when several threads
// arrive together.
LiveUpdateController& LiveUpdateController::sharedInstance()
{
    // Left alive at exit: popups and the launch thread may still refer to it.
    static LiveUpdateController* const instance = new LiveUpdateController;
    return *instance;
}

// Fills the slots that have an application-wide default. closeMainWindow, stopConnection and
// progressPopupOrigin are not filled here, and the two functions are tested before they are
// called. setEnvironment replaces the whole set, these defaults included.
LiveUpdateController::LiveUpdateController()
{
    m_environment.onConnectionWorking = [](bool working) { ViewUtil::OnConnectionWorking(working); };
    m_environment.closeCheckingPopup = [] { MLPopupManager::sharedInstance().closePopup(); };
    m_environment.showNoticeFeature = [] { MLPopupManager::sharedInstance().showNoticeFeature(); };
    // Reads the flag when asked, so a change made after construction counts.
    m_environment.isUpdateInZRAbout = [this] { return m_isUpdateInZRAbout; };
    m_environment.terminate = [] { QCoreApplication::quit(); };
    m_environment.openPackage = [this](const QUrl& url, std::function<void(bool)> answer) {
        platform::DesktopLauncher::openUrl(url, this, std::move(answer));
    };
    m_environment.now = steadySeconds;
}

LiveUpdateController::~LiveUpdateController()
{
    // Comes first, so that no late answer reaches an object that is being taken down.
    cancelChecks();
    if (ZRLiveUpdatePopUpController::hasSharedInstance())
        ZRLiveUpdatePopUpController::sharedInstance()->setDelegate(nullptr);
    // The handler set in didReceiveResponse captures this, so it has to come off before the object
    // is gone.
    if (m_progressPopup)
        m_progressPopup->setCancelHandler(nullptr);
}

void LiveUpdateController::registerDefaults()
{
    // These are the two keys defaultConfiguration reads, so this has to run before a check that
    // relies on the built-in address and mode.
    defaults().registerDefaults({{kServiceUrlKey, QStringLiteral(VQ_LIVE_UPDATE_URL)},
                                 {kModeKey, QStringLiteral(VQ_LIVE_UPDATE_MODE)}});
}

// Built anew on each call, so changed user defaults count from the next check on, until
// setConfiguration puts a fixed configuration in their place.
LiveUpdateController::Configuration LiveUpdateController::defaultConfiguration()
{
    Configuration c;
    c.serviceUrl = defaults().stringForKey(kServiceUrlKey);
    c.mode = defaults().stringForKey(kModeKey);
    c.bundleVersion = QStringLiteral(VQ_LIVE_UPDATE_VERSION);
    c.locale = QLocale::system().name();
    c.publicKeyPath = platform::installedPath(platform::InstalledFile::LiveUpdateKey);
    c.downloadsFolder = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    // Qt returns an empty string when it cannot determine the location.
    if (c.downloadsFolder.isEmpty())
        c.downloadsFolder = QDir::home().filePath(QStringLiteral("Downloads"));
    return c;
}

void LiveUpdateController::setEnvironment(Environment environment) { m_environment = std::move(environment); }

void LiveUpdateController::setConfiguration(Configuration configuration)
{
    std::lock_guard lock(m_mutex);
    m_configuration = std::move(configuration);
    // A separate flag, so that a configuration with empty fields still counts as set.
    m_hasConfiguration = true;
}

LiveUpdateController::Configuration LiveUpdateController::configuration() const
{
    {
        // The lock covers only the flag and the copy; it is released before the defaults are read
        // below. The caller gets its own copy, which later changes do not touch.
        std::lock_guard lock(m_mutex);
        if (m_hasConfiguration)
            return m_configuration;
    }
    return defaultConfiguration();
}

void LiveUpdateController::setDelegate(LiveUpdateControllerDelegate* delegate) { m_delegate = delegate; }

// The manager is a child of m_checks, so deleting that one object ends its requests too. After
// cancelChecks the next call builds a fresh pair.
QNetworkAccessManager& LiveUpdateController::checkNetwork()
{
    if (!m_checks) {
        m_checks = new QObject;
        new QNetworkAccessManager(m_checks);
    }
    return *m_checks->findChild<QNetworkAccessManager*>();
}

void LiveUpdateController::cancelChecks()
{
    // The requests go with their manager; no answer of theirs is handled after this.
    delete std::exchange(m_checks, nullptr);
    // A cancelled check never gets through finish, so the flag is cleared here; otherwise
    // checkLiveUpdate would return early from then on.
    m_isChecking = false;
}

// Asks for an offer first, and for a notice only if there is none and the stored version is older.
// With 1.2.0 stored and 1.3.0 running, it asks with 1.3.0, then with 1.2.0 for the language's
// region, then with 1.2.0 for the country's. Finishing stores 1.3.0, so the next check stops after
// the first request.
void LiveUpdateController::checkLiveUpdate()
{
    if (m_isChecking)
        return;
    m_isChecking = true;
    // One snapshot serves the whole chain; a configuration set halfway does not mix into it.
    const CheckRequest check = checkRequest(configuration());
    const QVariant stored = defaults().objectForKey(kCurrentVersion);
    // A missing and an empty entry are treated alike, as a first launch.
    const QString storedVersion = stored.toString().isEmpty() ? QString::fromLatin1(LiveUpdateVersion::kFirstLaunchVersion)
                                                              : stored.toString();
    const QString region = LiveUpdateRegion::findRegionCode(check.locale);
    QNetworkAccessManager& network = checkNetwork();
    // Turns null when cancelChecks deletes the object. The callbacks test it before they use the
    // network reference, whose manager is deleted along with it.
    const QPointer<QObject> checks(m_checks);
    // Every step runs on the main loop; a cancelled check runs none.
    const auto finish = [this, checks, check] {
        if (!checks)
            return;
        m_isChecking = false;
        // Stored at the end, even when the service gave no answer. A cancelled check leaves the
        // old version in place, so its notice can still be asked for next time.
        defaults().setObject(kCurrentVersion, check.dotted);
    };
    // True means the notice was shown and the check is finished, so the caller must stop. False
    // means either nothing to show or a cancelled check; calling finish after it is harmless, as
    // finish tests for cancelling itself.
    const auto notice = [this, checks, finish](const std::optional<LiveUpdateReply>& reply) {
        if (!checks)
            return false;
        if (!reply || reply->notice().isEmpty())
            return false;
        {
            // The lock ends with its block, before the popup opens, so that code run from there
            // can call noticeFeature(), which takes the same mutex.
            std::lock_guard lock(m_mutex);
            m_noticeFeature = reply->notice();
        }
        showFeaturesPopup();
        finish();
        return true;
    };
    check.send(network, check.dotted, region,
               [this, checks, check, storedVersion, region, &network, finish, notice](std::optional<LiveUpdateReply> reply) {
        if (!checks)
            return;
        // Without an answer this stores an invalid value, so the force setting of an earlier check
        // does not linger.
        setIsForce(reply ? reply->isForce() : QVariant());
        if (reply && reply->isOffer()) {
            setOffer(reply->downloadUrl(), reply->latestVersion());
            showUpdatePopup();
            finish();
            return;
        }
        // An equal version ends here too: notices are for the first check after moving to a newer
        // version.
        if (!LiveUpdateVersion::sortsBefore(storedVersion, check.dotted)) {
            finish();
            return;
        }
        // A notice for the version used before, by the language's region, then by the country's.
        check.send(network, storedVersion, LiveUpdateRegion::findLanguagesCode(check.locale),
                   [checks, check, storedVersion, region, &network, finish, notice](std::optional<LiveUpdateReply> first) {
            // The cancel test must come before the next send, which uses the network reference.
            if (!checks || notice(first))
                return;
            check.send(network, storedVersion, region, [finish, notice](std::optional<LiveUpdateReply> second) {
                if (!notice(second))
                    finish();
            });
        });
    });
}

// The completion receives NoAnswer when the request brought no reply, but it is not called at all
// when the checks are cancelled. This check neither reads nor sets m_isChecking, so it can overlap
// with checkLiveUpdate.
void LiveUpdateController::checkUpdateForInformationPopUp(std::function<void(AboutCheck answer)> completion)
{
    const CheckRequest check = checkRequest(configuration());
    // Stored before the answer comes, so a later checkLiveUpdate finds the running version here
    // and asks for no notice.
    defaults().setObject(kCurrentVersion, check.dotted);
    QNetworkAccessManager& network = checkNetwork();
    const QPointer<QObject> checks(m_checks);
    check.send(network, check.dotted, LiveUpdateRegion::findRegionCode(check.locale),
               [this, checks, completion = std::move(completion)](std::optional<LiveUpdateReply> reply) {
        if (!checks)
            return;
        AboutCheck answer = AboutCheck::NoAnswer;
        if (reply)
            answer = reply->isOffer() ? AboutCheck::Offered : AboutCheck::NoOffer;
        // Offered is set only when there is a reply, so the dereference holds. The offer is stored
        // first so that the completion can already act on it.
        if (answer == AboutCheck::Offered)
            setOffer(reply->downloadUrl(), reply->latestVersion());
        if (completion)
            completion(answer);
    });
}

QString LiveUpdateController::urlWithLocalVersion(const QString& version, bool isTest, const QString& region) const
{
    return LiveUpdateVersion::requestUrl(configuration().serviceUrl, version, isTest, region);
}

// Uses the same manager as the checks, so cancelChecks ends this request as well.
void LiveUpdateController::requestWithApiURL(const QString& url, LiveUpdateRequest::Done done)
{
    LiveUpdateRequest::send(checkNetwork(), url, configuration().requestTimeoutMs, std::move(done));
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
    // Set before the window shows, so that the user's choice finds its receiver.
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
    // A refused forced update quits and leaves the menus off.
    if (isForcedUpdate()) {
        quitIfForced();
        return;
    }
    // The offer switched the menus off; a refusal gives them back.
    if (m_environment.onConnectionWorking)
        m_environment.onConnectionWorking(false);
}

// Does nothing for an ordinary update, so the progress popup's cancel handler can call it without
// asking first.
void LiveUpdateController::quitIfForced()
{
    if (isForcedUpdate() && m_environment.terminate) {
        VQ_LOG_INFO(kTag) << "a forced update was refused: quitting";
        m_environment.terminate();
    }
}

void LiveUpdateController::downloadPKGFile()
{
    // One download at a time; endDownload empties m_download and so allows the next.
    if (m_download)
        return;
    const Configuration c = configuration();
    auto download = std::make_unique<UpdatePackageDownload>(
        UpdatePackageDownload::Settings{c.downloadsFolder, c.publicKeyPath, c.downloadTimeoutMs});
    connect(download.get(), &UpdatePackageDownload::responseReceived, this, &LiveUpdateController::didReceiveResponse);
    connect(download.get(), &UpdatePackageDownload::dataReceived, this, &LiveUpdateController::didReceiveDataOfLength);
    connect(download.get(), &UpdatePackageDownload::failed, this, [this](const QString& message) {
        // Comes before didFail, so m_download is already empty when the delegate hears of the
        // failure.
        endDownload();
        didFail(message);
    });
    connect(download.get(), &UpdatePackageDownload::finished, this, &LiveUpdateController::downloadDidFinish);
    QString failure;
    // On failure the local pointer deletes the download on return, and m_download stays empty. The
    // main window and the connection are closed only after a successful start.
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

// The delegate is told even when no download was running.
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
    // Nothing received yet, the announced size, and the start time for the estimate.
    m_progress = DownloadProgress{0, totalBytes, m_environment.now ? m_environment.now() : steadySeconds()};
    closeProgressPopup();
    m_progressPopup = new ZRLiveUpdateProgressPopupController(this);
    m_progressPopup->setLatestVersion(latestVersion());
    m_progressPopup->setTotalBytes(totalBytes);
    // The download is dropped first; if the update was forced, the application then quits as well.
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
    // Counted before the early return, so the sum stays right without a popup: pieces of 400 and
    // 600 bytes give 1000.
    m_progress.received += quint64(length);
    // A total of -1 means the size is unknown, so neither a percentage nor a remaining time is
    // shown.
    if (m_progress.total == -1 || !m_progressPopup)
        return;
    m_progressPopup->didProgressDownloadingFileWithBytes(m_progress.percent());
    displayReaminTime();
}

void LiveUpdateController::displayReaminTime()
{
    // Takes its clock by the same rule as the start time in didReceiveResponse; the two readings
    // must come from one clock to be subtracted.
    if (m_progressPopup)
        m_progressPopup->setEstimatedRemainingTime(
            m_progress.remainingSeconds(m_environment.now ? m_environment.now() : steadySeconds()));
}

void LiveUpdateController::downloadDidFinish(const QString& path)
{
    // The download is only deleted on a later pass, so the path it handed over is still valid on
    // the next line.
    endDownload();
    executePKGFile(path);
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
    if (!m_environment.openPackage) {
        packageNotOpened(path);
        return;
    }
    // The path is captured by value because the answer may come after this method has returned.
    // The application quits only once the package was opened; otherwise it keeps running and gives
    // the user a command instead.
    m_environment.openPackage(QUrl::fromLocalFile(path), [this, path](bool opened) {
        if (!opened) {
            packageNotOpened(path);
            return;
        }
        VQ_LOG_INFO(kTag) << "the installer has the package: quitting";
        if (m_environment.terminate)
            m_environment.terminate();
    });
}

void LiveUpdateController::packageNotOpened(const QString& path)
{
    // The package is verified; only the desktop lacks an installer for it.
    const QString quoted = QStringLiteral("'%1'").arg(QString(path).replace(u'\'', QStringLiteral("'\\''")));
    // The plain path is for reading, the quoted one for pasting into a shell: it's.deb becomes
    // 'it'\''s.deb'. Passing both to one arg call fills the places in a single pass, so a "%2"
    // inside the path is left as it is.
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
    // Taken off before closing, so that a close made by the program does not count as the user
    // cancelling.
    m_progressPopup->setCancelHandler(nullptr);
    m_progressPopup->close();
    m_progressPopup = nullptr;
}

// Releasing empties m_download at once, so a new download can start before the old object is
// deleted.
void LiveUpdateController::endDownload()
{
    // Called from the download's own signals: it goes on a later pass.
    if (m_download)
        m_download.release()->deleteLater();
}

// Each entry pairs a slot with its name as text; renaming a slot means changing both.
VQ_WIRED_SLOT("LiveUpdateController::environment().onConnectionWorking", LiveUpdateController::sharedInstance().environment().onConnectionWorking);
VQ_WIRED_SLOT("LiveUpdateController::environment().closeCheckingPopup", LiveUpdateController::sharedInstance().environment().closeCheckingPopup);
VQ_WIRED_SLOT("LiveUpdateController::environment().showNoticeFeature", LiveUpdateController::sharedInstance().environment().showNoticeFeature);
VQ_WIRED_SLOT("LiveUpdateController::environment().isUpdateInZRAbout", LiveUpdateController::sharedInstance().environment().isUpdateInZRAbout);
// The constructor does not fill this slot, the next one or progressPopupOrigin, so their values
// have to be supplied from outside.
VQ_WIRED_SLOT("LiveUpdateController::environment().closeMainWindow", LiveUpdateController::sharedInstance().environment().closeMainWindow);
VQ_WIRED_SLOT("LiveUpdateController::environment().stopConnection", LiveUpdateController::sharedInstance().environment().stopConnection);
VQ_WIRED_SLOT("LiveUpdateController::environment().terminate", LiveUpdateController::sharedInstance().environment().terminate);
VQ_WIRED_SLOT("LiveUpdateController::environment().progressPopupOrigin", LiveUpdateController::sharedInstance().environment().progressPopupOrigin);
VQ_WIRED_SLOT("LiveUpdateController::environment().openPackage", LiveUpdateController::sharedInstance().environment().openPackage);
VQ_WIRED_SLOT("LiveUpdateController::environment().now", LiveUpdateController::sharedInstance().environment().now);
