// Staging by copy and packing by libarchive.
#include "SupportTool/Zip.h"

#include "platform/Log.h"
#include "platform/WholeFile.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <archive.h>
#include <archive_entry.h>

#include <cerrno>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

namespace {

bool copyTree(const QString& from, const QString& to)
{
    struct stat st{};
    if (::lstat(QFile::encodeName(from).constData(), &st) != 0)
        return false;
    if (S_ISREG(st.st_mode))
        return QFile::copy(from, to);
    if (!S_ISDIR(st.st_mode))
        return false; // links and special files stay out
    if (!QDir().mkpath(to))
        return false;
    const QStringList entries = QDir(from).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    for (const QString& entry : entries)
        copyTree(from + u'/' + entry, to + u'/' + entry);
    return true;
}

bool removeEntry(const QString& path)
{
    const QFileInfo info(path);
    if (info.isDir() && !info.isSymLink())
        return QDir(path).removeRecursively();
    return !info.exists() && !info.isSymLink() ? true : QFile::remove(path);
}

bool writeEntry(archive* a, const QString& root, const QFileInfo& info)
{
    const QByteArray name = QFile::encodeName(QDir(root).relativeFilePath(info.filePath()) + (info.isDir() ? "/" : ""));
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, name.constData());
    archive_entry_set_filetype(entry, info.isDir() ? AE_IFDIR : AE_IFREG);
    archive_entry_set_perm(entry, info.isDir() ? 0755 : 0644);
    archive_entry_set_mtime(entry, info.lastModified().toSecsSinceEpoch(), 0);
    archive_entry_set_size(entry, info.isDir() ? 0 : info.size());
    bool ok = archive_write_header(a, entry) == ARCHIVE_OK;
    archive_entry_free(entry);
    if (!ok || info.isDir())
        return ok;
    QFile file(info.filePath());
    if (!file.open(QIODevice::ReadOnly))
        return false;
    char buffer[64 * 1024];
    for (qint64 n; (n = file.read(buffer, sizeof(buffer))) > 0;) {
        if (archive_write_data(a, buffer, size_t(n)) != n)
            return false;
    }
    return true;
}

// The archive's output. A write the disk refuses is remembered and the rest
// of the archive goes nowhere, so that the packer still ends its entries: an
// error handed back to it mid-entry leaves its compressor's buffers unfreed.
struct Output {
    int fd = -1;
    int error = 0;
};

la_ssize_t writeOutput(archive*, void* client, const void* buffer, size_t length)
{
    auto* out = static_cast<Output*>(client);
    const char* bytes = static_cast<const char*>(buffer);
    for (size_t done = 0; out->error == 0 && done < length;) {
        const ssize_t n = ::write(out->fd, bytes + done, length - done);
        if (n > 0)
            done += size_t(n);
        else if (n < 0 && errno != EINTR)
            out->error = errno;
        else if (n == 0)
            out->error = EIO;
    }
    return la_ssize_t(length);
}

} // namespace

Zip::Zip(QString archivePath)
    : m_zipFileName(std::move(archivePath)),
      m_tmpFolder(std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/VeloquinSupport-XXXXXX")))
{
}

Zip::~Zip() = default;

QString Zip::stagingPath() const { return m_tmpFolder ? m_tmpFolder->path() : QString(); }

void Zip::addFilePath(const QString& path)
{
    if (path.isEmpty() || !m_tmpFolder || !m_tmpFolder->isValid())
        return;
    QString source = path;
    while (source.size() > 1 && source.endsWith(u'/'))
        source.chop(1);
    const QFileInfo info(source);
    if (!info.exists() || info.isSymLink())
        return;
    const QString target = m_tmpFolder->filePath(info.fileName());
    removeEntry(target);
    if (!copyTree(source, target))
        VQ_LOG_WARN("SupportTool") << "could not copy " << source.toStdString();
}

bool Zip::close()
{
    if (!m_tmpFolder || !m_tmpFolder->isValid()) {
        m_errorString = m_tmpFolder ? m_tmpFolder->errorString() : QStringLiteral("no staging folder");
        VQ_LOG_ERROR("SupportTool") << "zip error!";
        return false;
    }
    m_errorString.clear();
    const QString root = m_tmpFolder->path();
    // Written beside its place and renamed into it once complete.
    QSaveFile out(m_zipFileName);
    archive* a = archive_write_new();
    archive_write_set_format_zip(a);
    bool ok = out.open(QIODevice::WriteOnly);
    if (!ok)
        m_errorString = out.errorString();
    Output output{out.handle()};
    // A file, not a tape: the last block is not padded.
    archive_write_set_bytes_in_last_block(a, 1);
    ok = ok && archive_write_open(a, &output, nullptr, writeOutput, nullptr) == ARCHIVE_OK;
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    QList<QFileInfo> entries;
    while (ok && it.hasNext()) {
        it.next();
        if (!it.fileInfo().isSymLink())
            entries.append(it.fileInfo());
    }
    std::sort(entries.begin(), entries.end(),
              [](const QFileInfo& l, const QFileInfo& r) { return l.filePath() < r.filePath(); });
    for (const QFileInfo& entry : std::as_const(entries)) {
        if (output.error != 0 || !(ok = writeEntry(a, root, entry)))
            break;
    }
    ok = archive_write_close(a) == ARCHIVE_OK && ok;
    if (output.error != 0) {
        ok = false;
        if (m_errorString.isEmpty())
            m_errorString = QString::fromLocal8Bit(std::strerror(output.error));
    }
    if (!ok && m_errorString.isEmpty())
        m_errorString = archive_errno(a) ? QString::fromLocal8Bit(std::strerror(archive_errno(a)))
                                         : QString::fromLocal8Bit(archive_error_string(a));
    if (!ok && m_errorString.isEmpty())
        m_errorString = QStringLiteral("a staged file could not be read");
    archive_write_free(a);
    errno = 0;
    if (ok && !platform::whole_file::commit(out)) {
        ok = false;
        m_errorString = errno ? QString::fromLocal8Bit(std::strerror(errno)) : out.errorString();
    }
    m_tmpFolder.reset();
    if (!ok)
        VQ_LOG_ERROR("SupportTool") << "zip error! " << m_errorString.toStdString();
    return ok;
}
