// The sizes of a dragged file set, measured with HEAD requests to the phone's
// HTTP server one after another, asynchronously on the main thread.
#pragma once

#include "PSSSession/VQFileSetDownloader.h"
#include "common/PhoneHttp.h"

#include <QNetworkAccessManager>
#include <QObject>

#include <functional>

class PSSFileSizeProbe : public QObject {
    Q_OBJECT
public:
    static constexpr int DefaultTimeoutMs = 10'000;

    explicit PSSFileSizeProbe(PhoneHttp::Phone phone, int timeoutMs = DefaultTimeoutMs);
    // Requests still running are dropped without calling back.
    ~PSSFileSizeProbe() override;

    // Sets each record's size in place: the announced length, -1 when the
    // answer names none, 0 when no answer came (or the address is not the
    // phone's); then runs done. One measurement at a time.
    void measure(const IDCFileInfoList& files, std::function<void()> done);
    bool isRunning() const { return static_cast<bool>(m_done); }

private:
    void measureNext();

    PhoneHttp::Phone m_phone;
    int m_timeoutMs;
    QNetworkAccessManager m_network;
    IDCFileInfoList m_files;
    qsizetype m_next = 0;
    std::function<void()> m_done;
};
