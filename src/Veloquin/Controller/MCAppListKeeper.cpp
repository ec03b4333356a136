// The app list's fetches run asynchronously on the main thread; a notice that
// needs a fetch holds the notices after it until the fetch has ended.
#include "Veloquin/Controller/MCAppListKeeper.h"

#include "CRM/CRMLogController.h"
#include "MainChannel/MCAppMessages.h"
#include "Veloquin/Controller/VeloquinMainControllerServices.h"
#include "common/PhoneHttp.h"
#include "platform/NotificationCenter.h"
#include "platform/PhoneUrlOpener.h"
#include "platform/QtLog.h"
#include "platform/RunLoop.h"

#include <QImage>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>

// Keeps one connection's list of the phone's apps and opens the videos the phone shares. App
// notices join a queue and are handled one at a time. A list notice fetches the information file,
// rebuilds the list from it and starts the icon blob, which is later cut into the entries' icons
// and announced by a notification. Handlers that fetch end their notice in the fetch's completion,
// and the others end it at once. Apps added or removed also change the main window's lists, but
// only once that window reports its icons as loaded.
const QString DownloadedIconNotification = QStringLiteral("DOWNLOADED_ICON");

namespace {

constexpr const char* kTag = "MCAppListKeeper";
constexpr int kIconAttempts = 3;
constexpr int kMaxIconSide = 512;
constexpr const char* kVideoShareSelector = "excuteDashboardVideoShare";
constexpr const char* kRefusedFetchSelector = "refusedFetch";

// A text that is empty or an icon that did not load ends an added app's entry.
bool isMissing(const QVariant& value)
{
    if (value.typeId() == QMetaType::QString)
        return value.toString().isEmpty();
    if (value.typeId() == QMetaType::QImage)
        return value.value<QImage>().isNull();
    return false;
}

bool samePackage(const QVariant& entry, const QString& packageName)
{
    return entry.toMap().value(MCAppInfoKey::kPackageName).toString() == packageName;
}

} // namespace

MCAppListKeeper::MCAppListKeeper(QString phoneHost, MCCommunicatorDelegate* delegate, VQMainWindowServices* mainWindow,
                                 Settings settings)
    : m_phoneHost(std::move(phoneHost))
    , m_delegate(delegate)
    , m_mainWindow(mainWindow)
    , m_settings(settings)
{
    // Requests go straight to the phone whatever proxy the application is set to use; over USB the
    // host is a loopback address, which would mean another machine to a proxy.
    m_network.setProxy(QNetworkProxy::NoProxy);
}

MCAppListKeeper::~MCAppListKeeper()
{
    // Delayed calls capture this, so a waiting video share or refused fetch has to be dropped
    // before the members go.
    platform::RunLoop::cancelPerforms(this);
    // No completion may reach a keeper that is going away.
    for (QNetworkReply* reply : m_network.findChildren<QNetworkReply*>()) {
        // abort makes the reply emit finished at once, which would run a done callback on a keeper
        // half destroyed, so the disconnect comes first. The replies are children of m_network and
        // are deleted with it.
        reply->disconnect(this);
        reply->abort();
    }
}

// ---- Fetching

QNetworkReply* MCAppListKeeper::fetch(const QString& address, qint64 maxBytes, std::function<void(const Body&)> done)
{
    const QUrl url(address);
    if (!PhoneHttp::isPhoneAddress(url, {m_phoneHost, m_settings.phoneHttpPort})) {
        VQ_LOG_WARN(kTag) << "Not fetched, not the phone's server: " << url.toDisplayString(QUrl::RemoveUserInfo);
        // Answered on a later pass, as a fetch would be, unless the keeper goes first.
        platform::RunLoop::performAfter(this, kRefusedFetchSelector, 0, [done = std::move(done)] { done(std::nullopt); });
        // Null only means that no request was made; done still gets its empty answer later, so a
        // notice waiting on it does not hold up the queue.
        return nullptr;
    }
    QNetworkRequest request(url);
    // A phone that stops sending for this long ends the request with an error, so finished still
    // arrives and the waiting notice can end.
    request.setTransferTimeout(m_settings.requestTimeoutMs);
    // A redirect could lead anywhere; the phone's server has no reason to send one.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    QNetworkReply* reply = m_network.get(request);
    auto body = std::make_shared<QByteArray>();
    auto tooLong = std::make_shared<bool>(false);
    // A length equal to the limit passes: with a limit of 1000, 1000 bytes are kept and 1001 end
    // the fetch. The flag is set before abort because abort emits finished synchronously, and that
    // handler must already see why the fetch ended.
    auto refuseLength = [reply, tooLong](qint64 length, qint64 limit) {
        if (length <= limit)
            return;
        *tooLong = true;
        VQ_LOG_WARN(kTag) << "Fetch ended, the body is longer than " << limit << " bytes";
        reply->abort();
    };
    connect(reply, &QNetworkReply::metaDataChanged, this, [reply, refuseLength, maxBytes] {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid())
            refuseLength(length.toLongLong(), maxBytes);
    });
    connect(reply, &QNetworkReply::readyRead, this, [reply, body, tooLong, refuseLength, maxBytes] {
        if (*tooLong)
            return;
        body->append(reply->readAll());
        refuseLength(body->size(), maxBytes);
    });
    connect(reply, &QNetworkReply::finished, this, [reply, body, tooLong, done = std::move(done)] {
        // The reply is still emitting this signal and is read below, so its deletion is left to
        // the event loop.
        reply->deleteLater();
        if (!*tooLong)
            body->append(reply->readAll());
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        // The status is tested besides the error because Qt reports no error for answers such as
        // 204 or an unfollowed 302, and neither brings the file asked for.
        if (*tooLong || reply->error() != QNetworkReply::NoError || status != 200) {
            if (!*tooLong)
                VQ_LOG_INFO(kTag) << "Fetch failed: " << reply->errorString() << " (status " << status << ")";
            done(std::nullopt);
            return;
        }
        done(*body);
    });
    return reply;
}

// ---- Notices

void MCAppListKeeper::handleListAppNotification(const std::shared_ptr<MCListAppNotificationMessage>& message)
{
    if (!message)
        return;
    m_notices.push_back(message);
    if (!m_handlingNotice)
        handleNextNotice();
}

void MCAppListKeeper::handleNextNotice()
{
    // The loop runs through notices that end at once and stops when a handler leaves
    // m_handlingNotice set for its fetch. With a removal, a list and an opening queued, it
    // finishes the removal, starts the list's fetch and leaves; the fetch's completion calls back
    // in here for the opening.
    while (!m_handlingNotice && !m_notices.empty()) {
        // A copy of the pointer, since finishNotice may pop the queue's own while a handler still
        // holds a reference to the message.
        const std::shared_ptr<MCListAppNotificationMessage> message = m_notices.front();
        m_handlingNotice = true;
        switch (message->typeMsg()) {
        case MCListAppNotificationMessage::TypeList:
            handleListReady(*message);
            break;
        case MCListAppNotificationMessage::TypeAdded:
            handleAppAdded(*message);
            break;
        case MCListAppNotificationMessage::TypeRemoved:
            handleAppRemoved(*message);
            finishNotice();
            break;
        case MCListAppNotificationMessage::TypeOpeningApp:
            handleOpeningApp(*message);
            finishNotice();
            break;
        // A type not handled above is dropped; left at the front, it would block the notices
        // behind it.
        default:
            finishNotice();
            break;
        }
    }
}

void MCAppListKeeper::finishNotice()
{
    if (!m_notices.empty())
        m_notices.pop_front();
    m_handlingNotice = false;
}

void MCAppListKeeper::handleListReady(const MCListAppNotificationMessage& message)
{
    m_iconURL = MCAppListFormat::replacePhoneHost(message.iconApp(), m_phoneHost);
    // The blob's expected size and the entries come from the information file, so the icons are
    // asked for only after it. The notice ends without waiting for them, and their download runs
    // on beside later notices.
    downloadInfoAppData(MCAppListFormat::replacePhoneHost(message.infoApp(), m_phoneHost), [this] {
        downloadAppIcons();
        finishNotice();
        handleNextNotice();
    });
}

void MCAppListKeeper::downloadInfoAppData(const QString& address, std::function<void()> done)
{
    fetch(address, MCAppListFormat::kMaxInformationFileBytes, [this, done = std::move(done)](const Body& body) {
        processInfoData(body);
        done();
    });
}

void MCAppListKeeper::processInfoData(const Body& body)
{
    MCAppListFormat::AppInformation information;
    if (body)
        information = MCAppListFormat::parseInformationFile(*body);
    m_listAppInfo = information.apps;
    m_iconsSize = information.iconsSize;
    VQ_LOG_INFO(kTag) << "App list of " << m_listAppInfo.size() << " apps, icons of " << m_iconsSize << " bytes";
}

void MCAppListKeeper::handleAppAdded(const MCListAppNotificationMessage& message)
{
    if (!isLoadedIcon()) {
        VQ_LOG_INFO(kTag) << "handleAppAdded Icon not downloaded yet, dont do anything";
        finishNotice();
        return;
    }
    const QString iconAddress = MCAppListFormat::replacePhoneHost(message.iconApp(), m_phoneHost);
    fetch(iconAddress, MCAppListFormat::kMaxInformationFileBytes,
          [this, name = message.appName(), package = message.packageName(),
           activity = message.activityName()](const Body& body) {
              const QImage icon = body ? PhoneHttp::decodeImage(*body, kMaxIconSide) : QImage();
              // Filled in this order up to the first value that is missing.
              const QList<std::pair<QString, QVariant>> values{
                  {MCAppInfoKey::kType, QStringLiteral("14")}, {MCAppInfoKey::kName, name},
                  {MCAppInfoKey::kPackageName, package},        {MCAppInfoKey::kIdentifier, activity},
                  {MCAppInfoKey::kIconSize, 0},                 {MCAppInfoKey::kIcon, QVariant::fromValue(icon)},
                  {MCAppInfoKey::kTag, 2}};
              QVariantMap entry;
              // With no icon the entry stops after the icon size of 0, which does not count as
              // missing, and lacks both icon and tag; with an empty name it holds only the type.
              // It joins the lists in either case.
              for (const auto& [key, value] : values) {
                  if (isMissing(value))
                      break;
                  entry.insert(key, value);
              }
              m_listAppInfo.append(entry);
              if (m_mainWindow)
                  m_mainWindow->setFavoritesAppList(m_mainWindow->favoritesAppList() << entry);
              finishNotice();
              handleNextNotice();
          });
}

void MCAppListKeeper::handleAppRemoved(const MCListAppNotificationMessage& message)
{
    if (!isLoadedIcon())
        return;
    const QString package = message.packageName();
    const auto found = std::find_if(m_listAppInfo.begin(), m_listAppInfo.end(),
                                    [&](const QVariant& entry) { return samePackage(entry, package); });
    if (found == m_listAppInfo.end())
        return;
    m_listAppInfo.erase(found);
    if (!m_mainWindow)
        return;
    QVariantList icons = m_mainWindow->dashboardIcons();
    // The window's lists lose every entry of the package, where m_listAppInfo above loses the
    // first one found.
    icons.removeIf([&](const QVariant& entry) { return samePackage(entry, package); });
    m_mainWindow->setDashboardIcons(icons);
    QVariantList favourites = m_mainWindow->favoritesAppList();
    favourites.removeIf([&](const QVariant& entry) { return samePackage(entry, package); });
    m_mainWindow->setFavoritesAppList(favourites);
    m_mainWindow->storeUserCustomize();
}

void MCAppListKeeper::handleOpeningApp(const MCListAppNotificationMessage& message)
{
    const QStringList fields = message.notiInfo().split(MCNotiInfoSeparator);
    if (fields.size() < 3 || !m_mainWindow)
        return;
    const QVariantMap app{{QStringLiteral("TYPE"), fields[0]},
                          {QStringLiteral("PACKAGENAME"), fields[1]},
                          {QStringLiteral("ACTIVITYNAME"), fields[2]}};
    m_mainWindow->checkAppIsOnListAll(app);
    m_mainWindow->checkThisOpeningAppIsOnDashBoard(app);
    m_mainWindow->checkNumberAppOnDashBoard();
}

// No main window reads as icons not loaded, so added and removed apps are then ignored.
bool MCAppListKeeper::isLoadedIcon() const { return m_mainWindow && m_mainWindow->isLoadedIcon(); }

// ---- Icons

void MCAppListKeeper::downloadAppIcons()
{
    // The count stays above 0 while an attempt runs and after a success, and a failure sets it
    // back to 0.
    if (m_downloadIconCount != 0)
        return;
    loadFileAtURL(m_iconURL);
}

void MCAppListKeeper::loadFileAtURL(const QString& address)
{
    ++m_downloadIconCount;
    m_responseData.clear();
    fetch(address, MCAppListFormat::kMaxIconBlobBytes, [this](const Body& body) { iconDownloadDidFinish(body); });
}

void MCAppListKeeper::iconDownloadDidFinish(const Body& body)
{
    if (!body) {
        // No retry now; a later downloadAppIcons may try again.
        m_downloadIconCount = 0;
        m_responseData.clear();
        return;
    }
    m_responseData = *body;
    // Each attempt brings the whole blob afresh, and pieces are not joined. With 1000 bytes
    // expected and 600 received, attempts 1 and 2 ask again, and attempt 3 gives up and sets the
    // count back to 0. A blob longer than expected counts as complete.
    const bool complete = std::uint64_t(m_responseData.size()) >= m_iconsSize;
    if (!complete && m_downloadIconCount < kIconAttempts) {
        VQ_LOG_INFO(kTag) << "Icon blob short (" << m_responseData.size() << " of " << m_iconsSize
                          << " bytes), attempt " << m_downloadIconCount + 1;
        loadFileAtURL(m_iconURL);
    } else if (m_listAppInfo.isEmpty()) {
        return;
    } else if (complete) {
        splitIcons();
    } else {
        VQ_LOG_WARN(kTag) << "download failure";
        m_downloadIconCount = 0;
    }
}

void MCAppListKeeper::splitIcons()
{
    const QList<QByteArray> slices = MCAppListFormat::iconSlices(m_listAppInfo, m_responseData);
    // Slices belong to entries by position, so with fewer slices than entries nothing is changed
    // and no notification is posted.
    if (slices.size() < m_listAppInfo.size())
        return;
    for (qsizetype i = 0; i < m_listAppInfo.size(); ++i) {
        QVariantMap entry = m_listAppInfo[i].toMap();
        const QImage icon = PhoneHttp::decodeImage(slices[i], kMaxIconSide);
        // An icon that does not decode leaves its entry as it was, and the others still get
        // theirs.
        if (!icon.isNull())
            entry.insert(MCAppInfoKey::kIcon, QVariant::fromValue(icon));
        m_listAppInfo[i] = entry;
    }
    m_responseData.clear();
    if (m_delegate)
        m_delegate->setIsDownloadedFavApps(true);
    platform::NotificationCenter::defaultCenter().post(DownloadedIconNotification);
}

// ---- Shared videos

void MCAppListKeeper::playDashboardVideoShare(const std::shared_ptr<MCVideoDashboardShareMessage>& message)
{
    if (!message)
        return;
    const std::optional<MCAppListFormat::VideoShare> share =
        MCAppListFormat::parseVideoShare(message->notificationText(), m_phoneHost);
    if (!share) {
        VQ_LOG_INFO(kTag) << "Video share without an address and position ignored";
        return;
    }
    if (!PhoneHttp::isPhoneAddress(QUrl(share->mediaURL), {m_phoneHost, m_settings.phoneHttpPort})) {
        VQ_LOG_WARN(kTag) << "Video share refused, not the phone's server";
        return;
    }
    // The share is copied into the call, as the local one is gone when the delay ends; the
    // destructor cancels a share still waiting.
    platform::RunLoop::performAfter(this, kVideoShareSelector, m_settings.videoShareDelay,
                                    [this, share = *share] { excuteDashboardVideoShare(share); });
}

void MCAppListKeeper::excuteDashboardVideoShare(const MCAppListFormat::VideoShare& share)
{
    CRMLogController::sharedInstance().didUseFunctionWithType(CRMFunctionTypeMediaShare);
    // The position travels as a media fragment, which players start from.
    QUrl url(share.mediaURL);
    // A position of 90 gives an address ending in #t=90; a fragment already in the address is
    // replaced.
    url.setFragment(QStringLiteral("t=") + share.mediaPos);
    platform::PhoneUrlOpener::open(url.toString(), platform::PhoneUrlOpener::mediaSchemes);
}
