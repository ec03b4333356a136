// The browser opened through a registry of its own for the simulated phone,
// with helpers to move through it, answer its modal dialogs and read the
// phone's objects.
#pragma once

#include "MTPBrowser/Classes/MTPBrowserWindowController.h"
#include "MTPBrowser/Classes/MTPBrowserRows.h"
#include "MTPBrowser/Classes/MTPPromisedFileDrag.h"
#include "MTPBrowser/Classes/XdsPromisedFileDrag.h"
#include "MtpPhoneFixture.h"
#include "QtTestUtil.h"
#include "platform/UserDefaults.h"
#include "ui/dashboard/popups/PopupServices.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMimeData>
#include <QTimer>
#include <QUrl>

namespace browsertest {

using namespace mtptest;

// Answers the next modal dialog of type T by running `act` on it.
template <class T>
void answerNext(std::function<void(T*)> act)
{
    auto* timer = new QTimer;
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, [timer, act] {
        if (auto* dialog = qobject_cast<T*>(QApplication::activeModalWidget())) {
            timer->stop();
            timer->deleteLater();
            act(dialog);
        }
    });
    timer->start();
    // Nothing waits forever for a dialog that never comes.
    QTimer::singleShot(8000, timer, [timer] { timer->deleteLater(); });
}

// A drop target that names its folder at once.
class FolderDrop final : public MTPPromisedFileDrag {
public:
    explicit FolderDrop(QUrl folder) : destination(std::move(folder)) {}
    void beginDrag(QWidget*, const QString& name, const QImage& image,
                   std::function<void(const QUrl&)> dropped) override
    {
        offered = name;
        badge = image;
        dropped(destination);
    }
    QUrl destination;
    QString offered;
    QImage badge;
};

class BrowserTest : public MtpPhoneTest {
protected:
    // The rows names() last read, sharing the window's list until it changes.
    mutable QVariantList m_namedRows;
    mutable QStringList m_names;
    void SetUp() override
    {
        MtpPhoneTest::SetUp();
        responder->setFriendlyName("Meadow");
        registerMTPBrowser(registry);
        popups::services().browsedPhone = [this] {
            return std::optional<popups::BrowsedPhone>(popups::BrowsedPhone{QString::number(location), "NT-H700"});
        };
        platform::UserDefaults::standardUserDefaults().removeObject("RQUI_Delet_Window_Close");
        local = QString::fromStdString(folder.string());
    }

    void TearDown() override
    {
        if (browser) {
            const auto session = browser->session();
            vqtest::spinUntil([&] { return session->runningThreads == 0; }, 10000);
            registry.closeAllPopups();
            vqtest::spinUntil([&] { return browser.isNull(); }, 3000);
            // The close's withdrawal of the phone's events runs on a worker.
            vqtest::spinUntil([&] { return session->runningThreads == 0; }, 10000);
        }
        setMTPPromisedFileDrag(std::make_shared<XdsPromisedFileDrag>());
        popups::services().browsedPhone = {};
        MtpPhoneTest::TearDown();
    }

    MTPBrowserWindowController* open()
    {
        registry.showMTPBrowser();
        browser = dynamic_cast<MTPBrowserWindowController*>(
            registry.popupForClass(QStringLiteral("MTPBrowserWindowController")));
        // The phone is opened and its root listed on a worker.
        if (browser) {
            EXPECT_TRUE(settle()) << "the browser's opening did not end";
        }
        return browser;
    }

    // The listed names, read again only when the window's rows changed: a
    // test waiting on a folder of thousands asks every turn of its wait, and
    // that reading, on the main thread, would be timed as the window's own.
    QStringList names() const
    {
        const QVariantList& rows = browser->rows();
        if (rows.constData() == m_namedRows.constData() && rows.size() == m_namedRows.size())
            return m_names;
        QStringList out;
        for (const QVariant& row : rows)
            out.append(MTPBrowserRows::nameOf(row));
        m_namedRows = rows;
        m_names = out;
        return out;
    }

    bool settle(int ms = 10000)
    {
        const auto session = browser->session();
        return vqtest::spinUntil([&] { return session->runningThreads == 0; }, ms);
    }

    // Double-clicks the row of that name and waits for the listing.
    void enter(const QString& name)
    {
        const int row = int(names().indexOf(name));
        ASSERT_GE(row, 0) << name.toStdString() << " in " << names().join(',').toStdString();
        browser->listViewRowDoubleClicked(row);
        ASSERT_TRUE(settle());
    }

    // The phone's objects by name (handles are handed out from 1).
    std::optional<MtpObject> phoneObject(const std::string& name, std::uint32_t parent) const
    {
        for (std::uint32_t handle = 1; handle < 400; ++handle)
            if (auto object = responder->object(handle); object && object->name == name && object->parent == parent)
                return object;
        return std::nullopt;
    }

    static QByteArray bytes(const std::vector<std::uint8_t>& data)
    {
        return QByteArray(reinterpret_cast<const char*>(data.data()), qsizetype(data.size()));
    }

    static QByteArray fileBytes(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }

    void writeFile(const QString& path, const QByteArray& data)
    {
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(data);
    }

    static std::unique_ptr<QMimeData> dropOf(const QStringList& paths)
    {
        auto data = std::make_unique<QMimeData>();
        QList<QUrl> urls;
        for (const QString& path : paths)
            urls.append(QUrl::fromLocalFile(path));
        data->setUrls(urls);
        return data;
    }

    int rowOf(const QString& name) const { return int(names().indexOf(name)); }

    // Holds the next copy inside its first block, keeping the phone busy
    // (the SDK serialises a phone's calls) until released.
    struct BlockedCopy {
        std::atomic<bool> inside{false};
        std::atomic<bool> release{false};
    };
    void blockNextCopy(BlockedCopy& gate)
    {
        browser->session()->progressProbe = [&gate](quint64, quint64) {
            gate.inside = true;
            for (int i = 0; i < 10000 && !gate.release; ++i)
                QThread::msleep(1);
        };
    }

    MLPopupManager registry;
    QPointer<MTPBrowserWindowController> browser;
    QString local;
};

} // namespace browsertest
