// The phone's file descriptions and the file-share messages that carry them.
#include "IDC/IDCFileShareMessages.h"
#include "IDC/IDCPacket.h"
#include "IDCTestSession.h"

#include <gtest/gtest.h>

namespace {

struct DescriptionCase {
    const char* text;
    QString mimeType, httpUrl, title, fileName;
    qint64 fileSize;
};

TEST(IDCFileInfo, DescriptionsTheyGive)
{
    const std::vector<DescriptionCase> cases = {
        // No "?": the name comes from the address, escapes undone.
        {"image/jpeghttp://127.0.0.1:6006/DCIM/My%20Photo.jpg", "image/jpeg",
         "http://127.0.0.1:6006/DCIM/My%20Photo.jpg", {}, "My Photo.jpg", 0},
        // No MIME type: the text begins with the address.
        {"http://10.0.0.2:6006/a/b.txt", "", "http://10.0.0.2:6006/a/b.txt", {}, "b.txt", 0},
        {"video/mp4http://127.0.0.1:6006/v/1?ttl=Holiday&fn=clip.mp4&size=1048576", "video/mp4",
         "http://127.0.0.1:6006/v/1", "Holiday", "clip.mp4", 1048576},
        // A name holding "&" is read whole; the size ends at the next "&".
        {"http://127.0.0.1:6006/f?ttl=T&fn=Tom & Jerry.mp4&size=12&x=1", "", "http://127.0.0.1:6006/f", "T",
         "Tom & Jerry.mp4", 12},
        // Further "?" are dropped before the details are read.
        {"http://h:6006/x?ttl=A?&fn=B&size=4", "", "http://h:6006/x", "A", "B", 4},
        // Without "ttl=" nothing is read; a missing "&size=" leaves the size.
        {"http://h:6006/x?fn=B&size=4", "", "http://h:6006/x", {}, {}, 0},
        {"http://h:6006/x?ttl=A&fn=B", "", "http://h:6006/x", "A", "B", 0},
        // A stream address is taken from its "rtsp://" on.
        {"video/mp4rtsp://10.0.0.2:554/live", {}, "rtsp://10.0.0.2:554/live", {}, {}, 0},
        {"no address at all", {}, {}, {}, {}, 0},
    };
    for (const DescriptionCase& c : cases) {
        SCOPED_TRACE(c.text);
        const auto info = IDCFileInfo::fileInfoWithParameter(QString::fromUtf8(c.text));
        EXPECT_EQ(info->mimeType(), c.mimeType);
        EXPECT_EQ(info->httpUrl(), c.httpUrl);
        EXPECT_EQ(info->title(), c.title);
        EXPECT_EQ(info->fileName(), c.fileName);
        EXPECT_EQ(info->fileSize(), c.fileSize);
    }
}

std::shared_ptr<IDCMessage> readPlain(const QString& text)
{
    idctest::TestSession session;
    // Bodies that are not alive checks are deciphered: the phone's codec makes them.
    session.agreeSessionKey();
    return IDCPacket::idcMessageWithData(session.phoneCodec.encipher(text.toUtf8()), *session.crypto);
}

TEST(IDCFileShareMessages, FolderListYieldsItsFilesOnly)
{
    const QString root = QStringLiteral("!@#$%/storage/emulated/0/Pictures/Trip");
    const QString first = QStringLiteral(
        "image/pnghttp://127.0.0.1:6006/storage/emulated/0/Pictures/Trip/a.png?ttl=a&fn=a.png&size=10");
    const QString second = QStringLiteral(
        "image/pnghttp://127.0.0.1:6006/storage/emulated/0/Pictures/Trip/sub/b.png?ttl=b&fn=b.png&size=20");
    const QString parameter = root + QStringLiteral("/&%/&%") + first + QStringLiteral("/&%/&%") + second;
    const auto message = readPlain(QStringLiteral("%1 0 FILE_SHR FILELIST_SHR EVENT ").arg(parameter.size()) + parameter);
    const auto list = std::dynamic_pointer_cast<IDCFileListShareMessage>(message);
    ASSERT_TRUE(list);
    const auto files = list->fileInfoList();
    ASSERT_EQ(files.size(), 2);
    EXPECT_EQ(files[0]->fileName(), QStringLiteral("a.png"));
    EXPECT_EQ(files[1]->fileSize(), 20);
    // The log form maps the list.
    EXPECT_TRUE(list->description().contains(QStringLiteral("fileInfoList")));
}

TEST(IDCFileShareMessages, StartMessagesCarryOneDescription)
{
    const QString description = QStringLiteral("video/mp4http://127.0.0.1:6006/v.mp4?ttl=V&fn=v.mp4&size=5");
    for (const char* commands : {"FILE_SHR FILE_SHR_START", "MEDIA_SHR MEDIA_SHR_START", "MEDIA_SHR WEBCONTENT_SHR"}) {
        const auto message = std::dynamic_pointer_cast<IDCMediaShareStartMessage>(
            readPlain(QStringLiteral("10 0 %1 EVENT ").arg(QString::fromLatin1(commands)) + description));
        ASSERT_TRUE(message) << commands;
        ASSERT_TRUE(message->fileInfo()) << commands;
        EXPECT_EQ(message->fileInfo()->title(), QStringLiteral("V"));
    }
}

TEST(IDCFileShareMessages, SentSignalsAndFinish)
{
    IDCOpenVeloquinFileBrowser browser;
    EXPECT_EQ(browser.data(), QByteArray("00 0 SKIN_ACT SHOW_VELOQUIN_FILEBROWSER EVENT "));
    IDCOpenFieTransferHistoryMessage history;
    EXPECT_EQ(history.data(), QByteArray("00 0 SKIN_ACT SHOW_VELOQUIN_FILEHISTORY EVENT "));
    IDCFileShareFinishMessage finish;
    finish.setInfo(QStringLiteral("done"));
    EXPECT_EQ(finish.data(), QByteArray("04 0 FILE_SHR FILE_SHR_FINISH EVENT done"));
}

} // namespace
