// Builds the QR connection text, renders it when it changed, and shows it
// with the look its addresses call for. Network changes rebuild it. The
// network's name is asked for without waiting: a run ends when its answer
// comes, and a run asked for later takes the place of one still waiting.
#pragma once

#include <QImage>
#include <QObject>
#include <QStringList>

#include <functional>

class ConnectionPanelView;

class QRcodeGenerator : public QObject {
    Q_OBJECT
public:
    using SsidAnswer = std::function<void(const QString& ssid)>;
    struct Sources {
        // The host's addresses in the platform's order.
        std::function<QStringList()> hostAddresses;
        // Asks for the Wi-Fi network's name (empty for none); answer runs on
        // the main thread, at once or later, unless context has gone.
        std::function<void(QObject* context, SsidAnswer answer)> ssid;
    };
    // An ssid source for a name known at once.
    static std::function<void(QObject*, SsidAnswer)> knownSsid(std::function<QString()> name)
    {
        return [name = std::move(name)](QObject*, const SsidAnswer& answer) { answer(name()); };
    }

    QRcodeGenerator(Sources sources, ConnectionPanelView* panel, QObject* parent = nullptr);
    ~QRcodeGenerator() override;

    // The first run at start: the look and the image, without the repeat check.
    void updateQRImageForEachEvent();
    // Every later run: the look including the connection tab; an unchanged text is not rendered again.
    void getStringAndUpdateQRImage();

    void createNetworkObserver();
    void removeNetworkObserver();

    QString lastName() const { return m_lastName; }
    // The Wi-Fi network's name as the last run shown found it.
    QString lastSsid() const { return m_lastSsid; }
    int renderCount() const { return m_renderCount; }
    // The image last rendered (250 x 250).
    QImage lastImage() const { return m_lastImage; }

private:
    void update(bool repeatCheck);
    void show(const QStringList& hosts, const QString& ssid, bool repeatCheck);

    Sources m_sources;
    ConnectionPanelView* m_panel;
    QString m_lastName;
    QString m_lastSsid;
    QImage m_lastImage;
    int m_renderCount = 0;
    quint64 m_latestRun = 0; // only the latest run's answer is shown
};
