// Reading and writing the autostart entry.
#include "app/StartAtLoginController.h"

#include "app/DesktopEntryExec.h"
#include "platform/QtLog.h"
#include "platform/WholeFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QStandardPaths>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <optional>
#include <utility>

namespace {

const char* const kTag = "StartAtLoginController";

// The shared controller while it lives.
std::atomic<StartAtLoginController*> g_shared{nullptr};

// The Exec value of the main group, or nothing when the entry is hidden.
std::optional<QString> execValue(const QByteArray& content)
{
    bool inMainGroup = false;
    std::optional<QString> exec;
    for (const QByteArray& rawLine : content.split('\n')) {
        const QString line = QString::fromUtf8(rawLine).trimmed();
        if (line.startsWith(u'[')) {
            inMainGroup = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        if (!inMainGroup)
            continue;
        const qsizetype equals = line.indexOf(u'=');
        if (equals < 0)
            continue;
        const QString key = line.left(equals).trimmed();
        const QString value = line.mid(equals + 1).trimmed();
        if (key == QLatin1String("Exec"))
            exec = value;
        else if (key == QLatin1String("Hidden") && value == QLatin1String("true"))
            return std::nullopt;
    }
    return exec;
}

} // namespace

StartAtLoginController& StartAtLoginController::sharedInstance()
{
    static StartAtLoginController controller;
    [[maybe_unused]] static const bool published = [] {
        g_shared = &controller;
        return true;
    }();
    return controller;
}

void StartAtLoginController::waitUntilSharedWritten()
{
    if (StartAtLoginController* shared = g_shared.load())
        shared->waitUntilWritten();
}

StartAtLoginController::StartAtLoginController(QString autostartFolder)
    : m_folder(std::move(autostartFolder))
{
    if (m_folder.isEmpty())
        m_folder = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/autostart");
}

QString StartAtLoginController::appURL() { return QCoreApplication::applicationFilePath(); }

QString StartAtLoginController::entryPath() const { return m_folder + QStringLiteral("/veloquin.desktop"); }

StartAtLoginController::~StartAtLoginController()
{
    StartAtLoginController* self = this;
    g_shared.compare_exchange_strong(self, nullptr);
    m_writer.finish();
}

bool StartAtLoginController::willStartAtLogin(const QString& executablePath) const
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_asked) {
            // YES makes the entry name its executable; NO removes only an
            // entry naming its own.
            if (m_asked->executablePath == executablePath)
                return m_asked->enabled;
            if (m_asked->enabled)
                return false;
        }
    }
    return entryNames(executablePath);
}

std::optional<QByteArray> StartAtLoginController::readEntry() const
{
    // Opened without waiting and read only when it is a plain file: a pipe
    // or a device put in the entry's place would hold a blocking open or read.
    const int fd = ::open(QFile::encodeName(entryPath()).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    struct stat status {};
    std::optional<QByteArray> content;
    QFile file;
    if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode)
        && file.open(fd, QIODevice::ReadOnly, QFileDevice::DontCloseHandle))
        content = file.read(64 * 1024);
    file.close();
    ::close(fd);
    return content;
}

bool StartAtLoginController::entryNames(const QString& executablePath) const
{
    const std::optional<QByteArray> content = readEntry();
    if (!content)
        return false;
    const std::optional<QString> exec = execValue(*content);
    if (!exec)
        return false;
    const QStringList arguments = DesktopEntryExec::splitArguments(*exec);
    return !arguments.isEmpty() && arguments.first() == executablePath;
}

void StartAtLoginController::setStartAtLoginEnabled(const QString& executablePath, bool enabled)
{
    if (m_writer.isStopped())
        return;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const Change change{executablePath, enabled, ++m_changes};
        m_asked = change;
        m_pending = change;
    }
    m_writer.post([this] { writePending(); });
}

void StartAtLoginController::waitUntilWritten()
{
    m_writer.wait([this] {
        std::lock_guard<std::mutex> lock(m_mutex);
        return !m_asked;
    });
}

void StartAtLoginController::writePending()
{
    std::optional<Change> change;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        change = std::exchange(m_pending, std::nullopt);
    }
    if (!change)
        return; // a later job's change, written by an earlier job
    apply(change->executablePath, change->enabled);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The entry now answers for itself, unless another change came meanwhile.
        if (m_asked && m_asked->number == change->number)
            m_asked.reset();
    }
    m_writer.wake();
}

void StartAtLoginController::apply(const QString& executablePath, bool enabled) const
{
    const bool listed = entryNames(executablePath);
    const bool exists = QFile::exists(entryPath());
    if (exists && !readEntry()) {
        VQ_LOG_WARN(kTag) << "the autostart entry cannot be read; left unchanged";
        return;
    }
    if (enabled && !listed) {
        QDir().mkpath(m_folder);
        QSaveFile file(entryPath());
        if (!file.open(QIODevice::WriteOnly)) {
            VQ_LOG_WARN(kTag) << "the autostart entry cannot be written";
            return;
        }
        const QString content = QStringLiteral("[Desktop Entry]\n"
                                               "Type=Application\n"
                                               "Name=Veloquin\n"
                                               "Exec=%1\n"
                                               "Icon=veloquin\n"
                                               "Terminal=false\n"
                                               "X-GNOME-Autostart-enabled=true\n")
                                    .arg(DesktopEntryExec::quoteArgument(executablePath));
        file.write(content.toUtf8());
        if (!platform::whole_file::commit(file))
            VQ_LOG_WARN(kTag) << "the autostart entry cannot be written";
    } else if (!enabled && listed) {
        if (!QFile::remove(entryPath()))
            VQ_LOG_WARN(kTag) << "the autostart entry cannot be removed";
    }
}
