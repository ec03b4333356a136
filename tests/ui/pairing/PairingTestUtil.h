// Shared pieces of the pairing tests: a first-launch view on a host that
// answers a recent phone, discovery records, and zbarimg over an image.
#pragma once

#include "ui/mainwindow/FirstLaunchViewController.h"
#include "ui/toolkit/VeloquinViewBase.h"

#include <QApplication>
#include <QEnterEvent>
#include <QImage>
#include <QTest>
#include <QProcess>
#include <QTemporaryDir>
#include <QVariantMap>

#include <memory>

namespace pairingtest {

class StillTicker : public RepeatingTicker {
public:
    void start(int, std::function<void()>) override {}
    void stop() override {}
};

class Host : public FirstLaunchViewControllerHost {
public:
    QVariantMap recent;
    int faqOpened = 0;
    void willConnectDevice() override {}
    void openFAQsandTips() override { ++faqOpened; }
    void openIncomingFile() override {}
    void openSettingsClick() override {}
    void openInformationClick() override {}
    void openHelpClick() override {}
    int recentlyState() const override { return FirstLaunchScanning; }
    QVariantMap recentlyDeviceInfo() const override { return recent; }
    VeloquinMainWindow* mainWindow() const override { return nullptr; }
};

inline QVariantMap node(const QString& name, const QString& mac, const QString& ip, const QString& type = "MOBILE")
{
    return {{QStringLiteral("NodeFriendlyName"), name},
            {QStringLiteral("NodeMacAddress"), mac},
            {QStringLiteral("NodeIpAddress"), ip},
            {QStringLiteral("NodeDeviceType"), type}};
}

// A click as a pointer makes it: the skinned buttons take clicks only while entered.
inline void click(QWidget* widget)
{
    const QPointF inside(widget->width() / 2.0, widget->height() / 2.0);
    QEnterEvent enter(inside, widget->mapTo(widget->window(), inside), widget->mapToGlobal(inside));
    QApplication::sendEvent(widget, &enter);
    QTest::mouseClick(widget, Qt::LeftButton, {}, inside.toPoint());
}

// The pointer entering a widget.
inline void pointerEnters(QWidget* widget)
{
    const QPointF inside(widget->width() / 2.0, widget->height() / 2.0);
    QEnterEvent enter(inside, widget->mapTo(widget->window(), inside), widget->mapToGlobal(inside));
    QApplication::sendEvent(widget, &enter);
}

// The text zbarimg reads from the image; empty when it finds no symbol.
inline QByteArray zbarDecode(const QImage& image)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("qr.png"));
    if (!image.save(path))
        return {};
    QProcess zbar;
    zbar.start(QStringLiteral("zbarimg"), {QStringLiteral("--raw"), QStringLiteral("-q"), QStringLiteral("-Sbinary"), path});
    if (!zbar.waitForFinished(30000))
        return {};
    QByteArray out = zbar.readAllStandardOutput();
    // zbarimg ends its output with one line feed of its own.
    if (out.endsWith('\n'))
        out.chop(1);
    return out;
}

} // namespace pairingtest
