// Builds the QR connection text, renders it when it changed, and shows it
// with the look its addresses call for. Network changes rebuild it.
#pragma once

#include <QImage>
#include <QObject>
#include <QStringList>

#include <functional>

class ConnectionPanelView;

class QRcodeGenerator : public QObject {
    Q_OBJECT
public:
    struct Sources {
        // The host's addresses in the platform's order, and the Wi-Fi network name.
        std::function<QStringList()> hostAddresses;
        std::function<QString()> ssid;
    };

    QRcodeGenerator(Sources sources, ConnectionPanelView* panel, QObject* parent = nullptr);
    ~QRcodeGenerator() override;

    // The first run at start: the look and the image, without the repeat check.
    void updateQRImageForEachEvent();
    // Every later run: the look including the connection tab; an unchanged text is not rendered again.
    void getStringAndUpdateQRImage();

    void createNetworkObserver();
    void removeNetworkObserver();

    QString lastName() const { return m_lastName; }
    int renderCount() const { return m_renderCount; }
    // The image last rendered (250 x 250).
    QImage lastImage() const { return m_lastImage; }

private:
    void update(bool repeatCheck);

    Sources m_sources;
    ConnectionPanelView* m_panel;
    QString m_lastName;
    QImage m_lastImage;
    int m_renderCount = 0;
};
