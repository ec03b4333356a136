// Stands in for the desktop's URL handlers: every address the desktop would
// open, whatever its scheme, is recorded instead. The desktop launcher calls
// the handler on its own thread, where the address is recorded under a lock:
// read `opened()` after settle(), or poll it.
#pragma once

#include "platform/DesktopLauncher.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QObject>
#include <QStringList>
#include <QUrl>

#include <mutex>

namespace vqtest {

class UrlRecorder : public QObject {
    Q_OBJECT
public:
    explicit UrlRecorder(QStringList schemes = allSchemes()) : m_schemes(std::move(schemes))
    {
        for (const QString& scheme : m_schemes)
            QDesktopServices::setUrlHandler(scheme, this, "handleUrl");
    }
    // An address still on its way would reach the real desktop without us.
    ~UrlRecorder() override
    {
        platform::DesktopLauncher::waitUntilIdle();
        for (const QString& scheme : m_schemes)
            QDesktopServices::unsetUrlHandler(scheme);
    }

    QStringList opened() const
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_opened;
    }

    // Waits for the addresses handed to the launcher so far, and lets the
    // answers it posted to the main thread arrive.
    static void settle()
    {
        platform::DesktopLauncher::waitUntilIdle();
        QCoreApplication::sendPostedEvents();
    }

public slots:
    void handleUrl(const QUrl& url)
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_opened << url.toString();
    }

private:
    static QStringList allSchemes()
    {
        return {QStringLiteral("http"), QStringLiteral("https"), QStringLiteral("rtsp"), QStringLiteral("file"),
                QStringLiteral("javascript"), QStringLiteral("ftp"), QStringLiteral("mailto")};
    }

    const QStringList m_schemes;
    mutable std::mutex m_lock;
    QStringList m_opened;
};

} // namespace vqtest
