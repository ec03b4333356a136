// The sharing-channel upload set: entries, pacing and cancel.
#include "file_transfer/KMSFileSetUploader.h"

#include "common/FileSelection.h"
#include "common/LocalExtensions.h"
#include "file_transfer/OperatorOnMain.h"
#include "platform/NotificationCenter.h"
#include "platform/QtLog.h"

#include <QFileInfo>

namespace {

// Sends a list of files one after another, each through its own child uploader, and hands start,
// data and end to the delegate. A child's stop without an error advances m_currentIndex and starts
// the next child; running out of entries stops the set. Chunks leave through doNext, at most one
// per step. m_mutex guards the index, the credit, the current child and the cancel flag.
// m_sendMutex orders the data, end and cancel messages, and where both are held it is taken first.
constexpr const char* kTag = "KMSFileSetUploader";

void logCut(qsizetype offered)
{
    VQ_LOG_WARN(kTag) << offered << " items offered: the first " << KMSFileSetUploader::kMaxEntries
                      << " entries are announced, the rest is left out";
}

} // namespace

const QString KMSFileSetUploaderErrorDomain = QStringLiteral("KMSFileSetUploaderDomain");

KMSFileSetUploader::KMSFileSetUploader(QList<QUrl> urls, QList<std::shared_ptr<KMSFileInfo>> entries, qint64 transferId)
    : VQFileSetUploader(std::move(urls)), m_kmsFileInfos(std::move(entries)), m_transferId(transferId)
{
}

KMSFileSetUploader::~KMSFileSetUploader()
{
    // Stopped here because a stop from the base destructor could no longer reach this class's
    // exeStop.
    stop();
}

std::shared_ptr<KMSFileSetUploader> KMSFileSetUploader::createWithFileURLs(const QList<QUrl>& urls, qint64 transferId,
                                                                           platform::ErrorPtr* error)
{
    // One set announces at most kMaxEntries files; later ones are left out.
    const QList<QUrl> kept = urls.mid(0, kMaxEntries);
    if (kept.size() < urls.size())
        logCut(urls.size());
    QList<std::shared_ptr<KMSFileInfo>> entries;
    for (const QUrl& url : kept) {
        const QFileInfo info(url.toLocalFile());
        // One missing file refuses the whole selection: the caller gets null and, if it passed
        // error, the path that failed.
        if (!info.exists()) {
            if (error)
                *error = platform::makeError(KMSFileSetUploaderErrorDomain, 2,
                                             QStringLiteral("Cannot read %1").arg(url.toLocalFile()));
            return nullptr;
        }
        auto entry = std::make_shared<KMSFileInfo>();
        entry->setFileName(info.fileName());
        entry->setFileSize(info.size());
        entries << entry;
    }
    return std::shared_ptr<KMSFileSetUploader>(new KMSFileSetUploader(kept, entries, transferId));
}

std::shared_ptr<KMSFileSetUploader> KMSFileSetUploader::createWithFileURLs(const QList<QUrl>& urls, const QString& root,
                                                                           qint64 transferId, platform::ErrorPtr*)
{
    // The list goes in uncut, since folderEntries applies the limit only after dropping the
    // markers. A missing path does not fail here, unlike in the overload without a root.
    return createWithEntries(folderEntries(urls, root), transferId);
}

KMSFileSetUploader::Entries KMSFileSetUploader::folderEntries(const QList<QUrl>& urls, const QString& root)
{
    Entries entries;
    for (const QUrl& url : urls) {
        const QString path = url.toLocalFile();
        // Empty-folder markers give no entry and leave the list, so entry i is read from URL i.
        if (QFileInfo(path).fileName() == FileUtil::kEmptyFolderMarker)
            continue;
        // Checked after the marker test, so markers neither use up the limit nor cause a cut to be
        // logged when they alone follow the last entry.
        if (entries.infos.size() == kMaxEntries) {
            logCut(urls.size());
            break;
        }
        const QFileInfo info(path);
        auto entry = std::make_shared<KMSFileInfo>();
        // Only the length of root is used, so root must be a prefix of path. With root "/home/u/"
        // the path "/home/u/pics/a.jpg" gives "pics/a.jpg"; without the final slash in root the
        // name would begin with one.
        entry->setFileName(path.mid(root.size()));
        entry->setFullPath(path);
        const bool readable = info.exists();
        if (readable)
            entry->setFileSize(info.size());
        if (!readable || info.size() == 0)
            entry->setParentFolder(QStringLiteral("previous"));
        else if (!url.toString().startsWith(QLatin1String("file://localhost/")))
            entry->setParentFolder(QStringLiteral("clear"));
        entries.infos << entry;
        entries.urls << url;
    }
    return entries;
}

std::shared_ptr<KMSFileSetUploader> KMSFileSetUploader::createWithEntries(Entries entries, qint64 transferId)
{
    return std::shared_ptr<KMSFileSetUploader>(
        new KMSFileSetUploader(std::move(entries.urls), std::move(entries.infos), transferId));
}

// Also the number of files that ended without an error, since only such an end advances the index;
// exeStop reports it as the count sent.
quint64 KMSFileSetUploader::currentIndex() const
{
    std::lock_guard lock(m_mutex);
    return m_currentIndex;
}

void KMSFileSetUploader::onMain(std::function<void(KMSFileSetUploader&)> fn)
{
    performOnMainWhileAlive(*this, std::move(fn));
}

void KMSFileSetUploader::exeStart()
{
    {
        std::lock_guard lock(m_mutex);
        m_currentIndex = 0;
        m_credit = 0;
        m_canceled = false;
    }
    if (m_popup) {
        // The name of the folder that holds the selection.
        const QStringList pieces = m_fileURLs.isEmpty() ? QStringList() : m_fileURLs.first().path().split(u'/');
        // The last piece is the file and the one before it the folder: "/home/u/pics/a.jpg" gives
        // "pics". Only the first URL is looked at.
        const QString folder = pieces.size() >= 2 ? pieces.at(pieces.size() - 2) : QString();
        VQFileList files;
        for (const auto& entry : m_kmsFileInfos)
            files << entry;
        m_popup->startWithFiles(files, folder);
        m_popup->setDelegate(this);
    }
    // The set has to be started before its first child, because a child's end moves on to the next
    // file only in the started state.
    didStart();
    startNextFileUploader();
    // Tested again because starting the first file can stop the set, for example with an empty
    // list, and exeStop lets the popup go.
    if (m_popup)
        m_popup->didFileTransferFinished(false);
    if (m_transferingFile)
        m_transferingFile(true);
}

void KMSFileSetUploader::startNextFileUploader()
{
    std::shared_ptr<KMSFileUploader> child;
    {
        std::lock_guard lock(m_mutex);
        // Both a step of doNext and the end of a child can come here for the same gap between
        // files; whichever is second finds a current child and leaves.
        if (m_canceled || m_currentFileUploader)
            return;
        if (m_currentIndex < static_cast<quint64>(m_kmsFileInfos.size())) {
            const auto index = static_cast<qsizetype>(m_currentIndex);
            child = std::make_shared<KMSFileUploader>(m_fileURLs.value(index), m_kmsFileInfos.at(index));
            child->setShouldNotFail(true);
            m_currentFileUploader = child;
        }
    }
    // No entry is left, or there was none at all. The stop waits until m_mutex is released because
    // exeStop takes it again through currentIndex.
    if (!child) {
        stop();
        return;
    }
    startChildOperator(child);
}

void KMSFileSetUploader::childOperatorDidStart(ZROperator* child)
{
    std::shared_ptr<KMSFileInfo> entry;
    {
        std::lock_guard lock(m_mutex);
        // A start reported by a child that is no longer current, or after a cancel, must not add
        // credit or announce a file.
        if (m_canceled || m_currentFileUploader.get() != child)
            return;
        ++m_credit;
        entry = m_currentFileUploader->fileInfo();
    }
    if (m_delegate)
        m_delegate->fileSetUploaderWillStartNewFile(this, entry);
    // Popup calls belong on the main thread. The popup is tested inside the function, since
    // exeStop may have dropped it by the time this runs.
    onMain([](KMSFileSetUploader& self) {
        if (self.m_popup)
            self.m_popup->didStartDownloadingNextFile();
    });
}

void KMSFileSetUploader::childOperatorDidStopWithError(ZROperator* child, const platform::ErrorPtr& error)
{
    std::shared_ptr<KMSFileInfo> finished;
    bool goOn = false;
    {
        // With the cancel's messages on one side and this end message on the other, never both.
        std::lock_guard send(m_sendMutex);
        {
            std::lock_guard lock(m_mutex);
            // Clearing the current child is what lets startNextFileUploader create the next one.
            // After a cancel, an error or a stop the index stays, so that file is not counted as
            // sent.
            if (m_currentFileUploader.get() == child) {
                m_currentFileUploader.reset();
                ++m_credit;
                if (!m_canceled && !error && state() == ZROperatorStateStarted) {
                    finished = m_kmsFileInfos.value(static_cast<qsizetype>(m_currentIndex));
                    ++m_currentIndex;
                    goOn = true;
                }
            }
        }
        if (goOn && m_delegate)
            m_delegate->fileSetUploaderDidEndFile(this, finished);
    }
    if (error && state() == ZROperatorStateStarted) {
        onMain([error](KMSFileSetUploader& self) {
            if (self.m_popup)
                self.m_popup->didFailWithError(error);
        });
    }
    ZROperator::childOperatorDidStopWithError(child, error);
    // Comes after the end message and with both locks released, so the next file is announced only
    // once this one has been ended.
    if (goOn)
        startNextFileUploader();
}

// Counts the request and lets a single loop work it off. If the delegate calls doNext from within
// fileSetUploaderSendFileData, that call only raises m_pendingSteps from 0 to 1 and returns, and
// the outer loop then takes the step. Calls therefore neither nest nor read two chunks at once,
// even from several threads.
void KMSFileSetUploader::doNext()
{
    {
        std::lock_guard lock(m_mutex);
        ++m_pendingSteps;
        if (m_looping)
            return;
        m_looping = true;
    }
    for (;;) {
        {
            std::lock_guard lock(m_mutex);
            // The empty count and the cleared flag share one lock, so a request made at this
            // moment is either seen here or starts a loop of its own.
            if (m_pendingSteps == 0) {
                m_looping = false;
                return;
            }
            --m_pendingSteps;
        }
        stepChunkLoop();
    }
}

void KMSFileSetUploader::stepChunkLoop()
{
    std::shared_ptr<KMSFileUploader> child;
    {
        std::lock_guard lock(m_mutex);
        if (m_canceled || state() != ZROperatorStateStarted)
            return;
        child = m_currentFileUploader;
        if (child) {
            // Without credit the step is used up and nothing is read. The first credit comes when
            // the first child reports its start.
            if (m_credit == 0)
                return;
            --m_credit;
        }
    }
    if (!child) {
        startNextFileUploader();
        return;
    }
    const QByteArray chunk = child->nextChunk();
    // The credit taken above is not returned on this path; the child's stop callback adds one.
    if (chunk.isEmpty())
        return;
    std::lock_guard send(m_sendMutex);
    {
        std::lock_guard lock(m_mutex);
        ++m_credit;
        // A cancel may have come while the chunk was being read. Checking under m_sendMutex keeps
        // data from following the cancel message.
        if (m_canceled)
            return;
    }
    if (m_delegate)
        m_delegate->fileSetUploaderSendFileData(this, chunk);
}

void KMSFileSetUploader::fileTransferPopupControllerDidCancelByUser()
{
    {
        // Held across both messages, so no chunk or regular end can slip between or after them. A
        // second cancel finds m_canceled set and sends nothing.
        std::lock_guard send(m_sendMutex);
        std::shared_ptr<KMSFileInfo> current;
        {
            std::lock_guard lock(m_mutex);
            if (m_canceled)
                return;
            m_canceled = true;
            current = m_kmsFileInfos.value(static_cast<qsizetype>(m_currentIndex));
        }
        if (state() == ZROperatorStateStarted && m_delegate) {
            // The open file is ended before the cancel is sent. Once the last file has ended the
            // index lies past the list, current is null and only the cancel goes out.
            if (current)
                m_delegate->fileSetUploaderDidEndFile(this, current);
            m_delegate->fileSetUploaderDidCancel(this);
        }
    }
    stop();
}

bool KMSFileSetUploader::isCanceled() const
{
    std::lock_guard lock(m_mutex);
    return m_canceled;
}

QVariantMap KMSFileSetUploader::transferFileInfo() const
{
    std::lock_guard lock(m_mutex);
    // Between files there is no child, and the poll gets a time of -1 and 0 bytes.
    const double time = m_currentFileUploader ? m_currentFileUploader->estimatedRemainingTime() : -1;
    const quint64 bytes = m_currentFileUploader ? m_currentFileUploader->uploadedBytes() : 0;
    return {{QStringLiteral("TIME_TRANSFER"), time}, {QStringLiteral("BYTES_TRANSFER"), bytes}};
}

void KMSFileSetUploader::exeStop()
{
    if (m_popup) {
        m_popup->didFileTransferFinished(true);
        m_popup->setDelegate(nullptr);
        m_popup.reset();
    }
    if (m_invalidFileNameCount > 0) {
        const quint64 sent = currentIndex();
        QString text = localizedString(QStringLiteral("NAS_FILE_TRANSFER_COMPLETE_WITHOUT_LONGFILENAME"));
        // The total is the files sent plus those counted as invalid: 3 sent and 2 invalid fill in
        // 3 and 5. A text without the placeholder is posted unchanged.
        if (text.contains(QLatin1String("%1")))
            text = text.arg(sent).arg(sent + static_cast<quint64>(m_invalidFileNameCount));
        platform::NotificationCenter::defaultCenter().post(QStringLiteral("ShowFileTransferStopPopup"), this,
                                                           {{QStringLiteral("MESSAGE"), text}});
    }
    if (m_transferingFile)
        m_transferingFile(false);
}
