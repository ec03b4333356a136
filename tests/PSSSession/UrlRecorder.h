// Stands in for the desktop's URL handlers: every address the desktop would
// open, whatever its scheme, is recorded instead.
#pragma once

#include <QDesktopServices>
#include <QObject>
#include <QStringList>
#include <QUrl>

namespace psstest {

class UrlRecorder : public QObject {
    Q_OBJECT
public:
    UrlRecorder()
    {
        for (const QString& scheme : schemes())
            QDesktopServices::setUrlHandler(scheme, this, "handleUrl");
    }
    ~UrlRecorder() override
    {
        for (const QString& scheme : schemes())
            QDesktopServices::unsetUrlHandler(scheme);
    }

    QStringList opened;

public slots:
    void handleUrl(const QUrl& url) { opened << url.toString(); }

private:
    static QStringList schemes()
    {
        return {QStringLiteral("http"), QStringLiteral("https"), QStringLiteral("rtsp"), QStringLiteral("file"),
                QStringLiteral("javascript"), QStringLiteral("ftp"), QStringLiteral("mailto")};
    }
};

} // namespace psstest
