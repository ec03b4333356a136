// The sharing controller against the simulated phone on 127.0.0.1, with
// doubles for the windows around it (services) and its owner (delegate).
#pragma once

#include "ControllerServiceDefaults.h"
#include "KMSLoopback.h"
#include "KMSPhoneFiles.h"

#include "KMS/Controller/KMSController.h"
#include "KMS/Controller/KMSControllerQuietAnswers.h"
#include "file_transfer/DestinationFolderChooser.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>

namespace kmstest {

// Answers from the event loop, after chooseFolder has returned, so a test must spin the loop to
// get the result. The answer is copied when the question is asked; changing it later affects only
// the next one. Left unset, it reports that no folder was chosen.
struct ChooserDouble : DestinationFolderChooser {
    std::optional<QString> answer;
    int asked = 0;
    void chooseFolder(std::function<void(std::optional<QString>)> done) override
    {
        ++asked;
        QTimer::singleShot(0, [done, a = answer] { done(a); });
    }
};

// The quiet answers of the sharing controller's services: no windows, no
// desktop drag, every colliding file kept under a new name.
using KMSControllerServicesStub = KMSControllerQuietAnswers;

struct ServicesDouble : KMSControllerServicesStub {
    std::shared_ptr<ChooserDouble> sharedChooser = std::make_shared<ChooserDouble>();
    // Bound to the object made by the line above, which therefore has to come first. Giving
    // sharedChooser another object would leave this reference on the old one.
    ChooserDouble& chooser = *sharedChooser;
    QStringList calls;
    QStringList alerts;
    // Scripted answers of the duplicate question, one per question.
    std::vector<std::function<void(ZRDoublicateFileTrasferDownloadPopupControllerDelegate*)>> duplicateAnswers;
    // One entry per question as "number:newName", recorded when it is asked, even if it is
    // withdrawn before the answer.
    QStringList duplicateQuestions;

    // The files of a desktop drag; clearing empties it.
    QList<QUrl> dragItems;
    // Counts every clear, including one that finds the list already empty.
    int dragClears = 0;

    std::shared_ptr<DestinationFolderChooser> folderChooser() override { return sharedChooser; }
    QList<QUrl> dragItemsURL() const override { return dragItems; }
    void clearDragPasteboard() override
    {
        dragItems.clear();
        ++dragClears;
    }
    void showIndicator() override { calls << "showIndicator"; }
    void closeIndicator() override { calls << "closeIndicator"; }
    void indicatorDidChangePhoneDirection(const QString& d) override { calls << "direction:" + d; }
    void indicatorAfterEnteringPhone() override { calls << "afterEntering"; }
    void indicatorAfterLeavingPhone() override { calls << "afterLeaving"; }
    void didUseDocumentShare() override { calls << "use"; }
    // Joined as "message|info", so a test compares both texts in one string.
    void showAlert(const QString& message, const QString& info) override { alerts << message + "|" + info; }
    // A question open until the event loop answers it; dropping it withdraws the answer.
    struct OpenQuestion : DuplicateQuestion {
        // Shared with the pending timer, so the flag can still be read after the question itself
        // is gone.
        std::shared_ptr<bool> open = std::make_shared<bool>(true);
        ~OpenQuestion() override { *open = false; }
    };
    std::unique_ptr<DuplicateQuestion> askDuplicate(qint64 number, const QString& newName,
                                                    ZRDoublicateFileTrasferDownloadPopupControllerDelegate* d,
                                                    std::function<void()> answered) override
    {
        duplicateQuestions << QStringLiteral("%1:%2").arg(number).arg(newName);
        // A copy, so it survives the erase below. With no script left it is empty, and the
        // question is answered by keeping both files.
        auto answer = duplicateAnswers.empty() ? nullptr : duplicateAnswers.front();
        if (!duplicateAnswers.empty())
            duplicateAnswers.erase(duplicateAnswers.begin());
        auto question = std::make_unique<OpenQuestion>();
        // A window-modal popup answers later, from the event loop.
        QTimer::singleShot(0, [d, answer, answered, open = question->open] {
            // The caller dropped the question: neither the delegate nor the callback may be called
            // any more, as they may be gone too.
            if (!*open)
                return;
            if (answer)
                answer(d);
            else
                d->keepBothFile();
            // Comes after the delegate has its answer, so the callback finds the choice already
            // made.
            answered();
        });
        // The caller has to hold on to this until the answer arrives; letting it go earlier
        // cancels the answer.
        return question;
    }
};

struct DelegateDouble : vqtest::QuietKMSControllerDelegate<> {
    int safeTerminates = 0;
    int capsLockOffs = 0;
    void controllerSafeTerminate() override { ++safeTerminates; }
    void changeCapsLockStateToOff() override { ++capsLockOffs; }
    // What the connection controller was told of uploads, in order.
    std::vector<bool> transfering;
    void setTransferingFile(bool on) override { transfering.push_back(on); }
};

// Owns both ends of the link. The controller is given pointers to the services, delegate and
// parent, so it is declared last and goes first. The factory captures this, so a session must stay
// where it was built.
struct ControllerSession {
    Loopback loop;
    ServicesDouble services;
    DelegateDouble delegate;
    RecordingParent parent;
    std::shared_ptr<KMSController> controller;

    explicit ControllerSession(bool wifi = false)
        : loop(wifi)
    {
        controller = std::make_shared<KMSController>(loop.info);
        // Ignores the connection info it is handed and returns the loopback's communicator, which
        // leads to the simulated phone.
        controller->setCommunicatorFactory([this](const ConnectionInfo::Ptr&) { return loop.communicator; });
        controller->setServices(&services);
        controller->setDelegate(&delegate);
        controller->setParentOperator(&parent);
        // Last, so that the factory, services, delegate and parent are in place when the
        // controller begins.
        controller->start();
    }
    ~ControllerSession()
    {
        // A test may have reset the controller itself.
        if (controller)
            controller->stop();
        controller.reset();
    }
    // The controller's own state is not enough: the phone must also see a client on its file
    // channel. Gives false if both do not hold within 10 seconds.
    bool started()
    {
        return vqtest::spinUntil([&] {
            return controller->state() == ZROperatorStateStarted && loop.phone->hasClient(Channel::File);
        }, 10000);
    }
    // The data-common bodies of the requests or notifications sent, by "MSG".
    QList<QJsonObject> sent(const QString& msg) const
    {
        QList<QJsonObject> out;
        for (const QJsonObject& body : loop.phone->dataCommonBodies(true))
            if (body.value("MSG").toString() == msg)
                out << body;
        return out;
    }
    QStringList sentNames() const
    {
        QStringList out;
        for (const QJsonObject& body : loop.phone->dataCommonBodies(true))
            out << body.value("MSG").toString();
        return out;
    }
    QList<QJsonObject> responses(const QString& msg) const
    {
        QList<QJsonObject> out;
        for (const QJsonObject& body : loop.phone->dataCommonBodies(false))
            if (body.value("MSG").toString() == msg)
                out << body;
        return out;
    }
    // The phone sends a data-common request or notification.
    void phoneSends(bool request, const QJsonObject& body)
    {
        // Shared by every session in the process, so ids never start over between tests; the first
        // one sent is 1001.
        static quint32 requestId = 1000;
        loop.phone->sendDataCommon(request, ++requestId, QJsonDocument(body).toJson(QJsonDocument::Compact), loop.wifi);
    }
};

// The phone answers each "SendMeNextFile" by sending that file.
struct PhoneFileSource {
    // Only a reference, so the session has to outlive this source.
    ControllerSession& s;
    QMap<QString, QByteArray> files;
    // Index of the next request to serve in the session's full list. With 3 requests listed and 1
    // served, the loop sends the files for the second and third, so none is answered twice.
    // Requests made before this object existed are served too.
    int served = 0;
    QMetaObject::Connection connection;
    PhoneFileSource(ControllerSession& session, QMap<QString, QByteArray> f)
        : s(session)
        , files(std::move(f))
    {
        connection = QObject::connect(s.loop.phone.get(), &phonesim::kms::KMSPhone::messageReceived,
                                      [this](const phonesim::kms::ReceivedMessage& m) {
                                          if (m.type != 102)
                                              return;
                                          const auto asked = s.sent("SendMeNextFile");
                                          while (served < asked.size()) {
                                              const QString name =
                                                  asked[served++].value("PARAM").toObject().value("Name").toString();
                                              phonesim::kms::sendFile(*s.loop.phone, name, bytesFor(name), s.loop.wifi);
                                          }
                                      });
    }
    // The lambda uses this and has no context object to end it, so the connection must be cut
    // before the members go.
    ~PhoneFileSource() { QObject::disconnect(connection); }
    // The request names the entry by its last path component.
    QByteArray bytesFor(const QString& name) const
    {
        // Tries keys in sorted order and takes the first match on the full path or last component:
        // with "a/x.txt" and "b/x.txt", asking for "x.txt" gives the bytes of "a/x.txt".
        for (auto it = files.begin(); it != files.end(); ++it)
            if (it.key() == name || it.key().section(u'/', -1) == name)
                return it.value();
        // An unknown name yields no bytes, and the phone still sends a file of that name with
        // empty content.
        return {};
    }
};

// Keeps the order of the entries: {"a.txt", 5} becomes {"Name": "a.txt", "Size": 5}. The sizes are
// taken as given and not checked against any content.
inline QJsonArray fileInfos(const QList<QPair<QString, qint64>>& entries)
{
    QJsonArray list;
    for (const auto& e : entries)
        list.append(QJsonObject{{"Name", e.first}, {"Size", e.second}});
    return list;
}

} // namespace kmstest
