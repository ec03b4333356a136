// Stands in for the desktop's URL handlers: every address the desktop would
// open, whatever its scheme, is recorded instead. The desktop launcher calls
// the handler on its own thread; the address is recorded on the recorder's,
// so read `opened` after settle() or while spinning the loop.
#pragma once

#include "platform/DesktopLauncher.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QObject>
#include <QStringList>
#include <QUrl>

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

    QStringList opened;

    // Waits for the addresses handed to the launcher so far and records them.
    static void settle()
    {
        platform::DesktopLauncher::waitUntilIdle();
        QCoreApplication::sendPostedEvents();
    }

public slots:
    void handleUrl(const QUrl& url)
    {
        QMetaObject::invokeMethod(this, [this, text = url.toString()] { opened << text; }, Qt::QueuedConnection);
    }

private:
    static QStringList allSchemes()
    {
        return {QStringLiteral("http"), QStringLiteral("https"), QStringLiteral("rtsp"), QStringLiteral("file"),
                QStringLiteral("javascript"), QStringLiteral("ftp"), QStringLiteral("mailto")};
    }

    const QStringList m_schemes;
};

} // namespace vqtest
