// The QR code of the first-launch view. The addresses are read and the text
// built in well under a millisecond, so a run is main-thread work once the
// network's name has come; the name's look-up goes over the system bus
// without waiting, and the network notifier's thread only hands the run over.
#include "ui/pairing/QRcodeGenerator.h"

#include "platform/GenerateQRImageFromLib.h"
#include "platform/NotificationCenter.h"
#include "platform/RunLoop.h"
#include "ui/pairing/ConnectionPanelView.h"
#include "ui/pairing/QRCodeConnectionString.h"

#include <QPointer>

namespace {
const QString kUpdateQRImage = QStringLiteral("UPDATE_QR_IMAGE");
}

QRcodeGenerator::QRcodeGenerator(Sources sources, ConnectionPanelView* panel, QObject* parent)
    : QObject(parent)
    , m_sources(std::move(sources))
    , m_panel(panel)
{
}

QRcodeGenerator::~QRcodeGenerator() { removeNetworkObserver(); }

void QRcodeGenerator::updateQRImageForEachEvent() { update(false); }

void QRcodeGenerator::getStringAndUpdateQRImage() { update(true); }

void QRcodeGenerator::update(bool repeatCheck)
{
    const QStringList hosts = m_sources.hostAddresses ? m_sources.hostAddresses() : QStringList();
    const quint64 run = ++m_latestRun;
    if (!m_sources.ssid) {
        show(hosts, QString(), repeatCheck);
        return;
    }
    QPointer<QRcodeGenerator> self(this);
    m_sources.ssid(this, [self, run, hosts, repeatCheck](const QString& ssid) {
        // A later run shows what it finds; this one's answer came too late.
        if (self && run == self->m_latestRun)
            self->show(hosts, ssid, repeatCheck);
    });
}

void QRcodeGenerator::show(const QStringList& hosts, const QString& ssid, bool repeatCheck)
{
    m_lastSsid = ssid;
    const QStringList usable = QRCodeConnectionString::usableAddresses(hosts);
    const QString text = QRCodeConnectionString::fittingText(usable, ssid);
    const bool available = !usable.isEmpty();
    if (m_panel) {
        m_panel->showQRAvailable(available);
        if (repeatCheck) {
            if (available)
                m_panel->enableOtherContentOfConnectionTab();
            else
                m_panel->dimOtherContentOfConnectionTab();
        }
    }
    if (repeatCheck && text == m_lastName)
        return;
    m_lastImage = GenerateQRImageFromLib::generateImageFromString(
        QString::fromLatin1(QRCodeConnectionString::encodedContent(text)));
    ++m_renderCount;
    if (m_panel)
        m_panel->setQRImage(m_lastImage);
    m_lastName = text;
}

void QRcodeGenerator::createNetworkObserver()
{
    QPointer<QRcodeGenerator> self(this);
    platform::NotificationCenter::defaultCenter().addObserver(this, kUpdateQRImage, [self](const platform::Notification&) {
        // Posted on the network notifier's thread.
        platform::RunLoop::performOnMain([self] {
            if (self)
                self->getStringAndUpdateQRImage();
        });
    });
}

void QRcodeGenerator::removeNetworkObserver()
{
    platform::NotificationCenter::defaultCenter().removeObserver(this, kUpdateQRImage);
}
