// File-share messages: the phone's file descriptions and counts, and the
// drag-and-drop, media-share and file-browser signals.
#pragma once

#include "IDC/IDCFileInfo.h"
#include "IDC/IDCMessage.h"

#include <QList>

// The phone shares one media item; the parameter is its description.
class IDCMediaShareStartMessage : public IDCMessage {
    VQ_IDC_MESSAGE(IDCMediaShareStartMessage, IDCMessage)
public:
    static QString classMainCommand() { return QStringLiteral("MEDIA_SHR"); }
    static QString classSubCommand() { return QStringLiteral("MEDIA_SHR_START"); }
    static DictionaryPrototypes dictionaryPrototypes();

    std::shared_ptr<IDCFileInfo> fileInfo() const { return recordValue<IDCFileInfo>(QStringLiteral("fileInfo")); }
    void setFileInfo(const std::shared_ptr<IDCFileInfo>& info)
    {
        setValueForKey(QStringLiteral("fileInfo"), recordVariant(info));
    }

protected:
    void readParameter() override;
};

class IDCMediaShareStopMessage : public IDCMediaShareStartMessage {
    VQ_IDC_MESSAGE(IDCMediaShareStopMessage, IDCMediaShareStartMessage)
public:
    static QString classSubCommand() { return QStringLiteral("MEDIA_SHR_STOP"); }
};

class IDCWebContentShareMessage : public IDCMediaShareStartMessage {
    VQ_IDC_MESSAGE(IDCWebContentShareMessage, IDCMediaShareStartMessage)
public:
    static QString classSubCommand() { return QStringLiteral("WEBCONTENT_SHR"); }
};

class IDCFileShareStartMessage : public IDCMediaShareStartMessage {
    VQ_IDC_MESSAGE(IDCFileShareStartMessage, IDCMediaShareStartMessage)
public:
    static QString classMainCommand() { return QStringLiteral("FILE_SHR"); }
    static QString classSubCommand() { return QStringLiteral("FILE_SHR_START"); }
};

// Descriptions separated by "/&%/&%"; those that name no file (the folder
// transfer's root piece among them) are left out.
class IDCFileListShareMessage : public IDCMessage {
    VQ_IDC_MESSAGE(IDCFileListShareMessage, IDCMessage)
public:
    static const QString listSeparator; // "/&%/&%"

    static QString classMainCommand() { return QStringLiteral("FILE_SHR"); }
    static QString classSubCommand() { return QStringLiteral("FILELIST_SHR"); }
    static DictionaryPrototypes dictionaryPrototypes();

    QList<std::shared_ptr<IDCFileInfo>> fileInfoList() const;

protected:
    void readParameter() override;
};

class IDCFileShareStopMessage : public IDCMessage {
    VQ_IDC_MESSAGE(IDCFileShareStopMessage, IDCMessage)
public:
    static QString classMainCommand() { return QStringLiteral("FILE_SHR"); }
    static QString classSubCommand() { return QStringLiteral("FILE_SHR_STOP"); }
};

class IDCFileShareFinishMessage : public IDCMessage {
    VQ_IDC_MESSAGE(IDCFileShareFinishMessage, IDCMessage)
public:
    static QString classMainCommand() { return QStringLiteral("FILE_SHR"); }
    static QString classSubCommand() { return QStringLiteral("FILE_SHR_FINISH"); }
    static DictionaryPrototypes dictionaryPrototypes();

    VQ_IDC_TEXT_PROPERTY(info, setInfo, "info")

protected:
    QString parameterFromFields() const override { return joinedTextFields({"info"}); }
};

class IDCDefaultFileTransferCountMessage : public IDCMessage {
    VQ_IDC_MESSAGE(IDCDefaultFileTransferCountMessage, IDCMessage)
public:
    static QString classMainCommand() { return QStringLiteral("SKIN_ACT"); }
    static QString classSubCommand() { return QStringLiteral("DEFAULT_FILETRANSFER_COUNT"); }
    static DictionaryPrototypes dictionaryPrototypes();

    VQ_IDC_TEXT_PROPERTY(fileCount, setFileCount, "fileCount")

protected:
    void readParameter() override { setFileCount(parameter()); }
};

// The parameter is the count of files dragged out of the mirrored screen.
class IDCDragCountMessage : public IDCMessage {
    VQ_IDC_MESSAGE(IDCDragCountMessage, IDCMessage)
public:
    static QString classMainCommand() { return QStringLiteral("SKIN_ACT"); }
    static QString classSubCommand() { return QStringLiteral("DRAG_COUNT"); }
};

class IDCDragStartMessage : public IDCMessage {
    VQ_IDC_MESSAGE(IDCDragStartMessage, IDCMessage)
public:
    static QString classMainCommand() { return QStringLiteral("SKIN_ACT"); }
    static QString classSubCommand() { return QStringLiteral("DRAG_START"); }
};

// Signals sent with the empty parameter.
class IDCDragDropMessage : public IDCMessage {
    VQ_IDC_MESSAGE(IDCDragDropMessage, IDCMessage)
public:
    static QString classMainCommand() { return QStringLiteral("SKIN_ACT"); }
    static QString classSubCommand() { return QStringLiteral("DRAG_DROP"); }

protected:
    QString parameterFromFields() const override { return QStringLiteral(""); }
};

class IDCOpenVeloquinFileBrowser : public IDCMessage {
    VQ_IDC_MESSAGE(IDCOpenVeloquinFileBrowser, IDCMessage)
public:
    static QString classMainCommand() { return QStringLiteral("SKIN_ACT"); }
    static QString classSubCommand() { return QStringLiteral("SHOW_VELOQUIN_FILEBROWSER"); }

protected:
    QString parameterFromFields() const override { return QStringLiteral(""); }
};

class IDCOpenFieTransferHistoryMessage : public IDCMessage {
    VQ_IDC_MESSAGE(IDCOpenFieTransferHistoryMessage, IDCMessage)
public:
    static QString classMainCommand() { return QStringLiteral("SKIN_ACT"); }
    static QString classSubCommand() { return QStringLiteral("SHOW_VELOQUIN_FILEHISTORY"); }

protected:
    QString parameterFromFields() const override { return QStringLiteral(""); }
};

class IDCShareUrlMessage : public IDCMessage {
    VQ_IDC_MESSAGE(IDCShareUrlMessage, IDCMessage)
public:
    static QString classMainCommand() { return QStringLiteral("SKIN_ACT"); }
    static QString classSubCommand() { return QStringLiteral("URL_REQUEST"); }
    static DictionaryPrototypes dictionaryPrototypes();

    VQ_IDC_TEXT_PROPERTY(info, setInfo, "info")

protected:
    QString parameterFromFields() const override { return joinedTextFields({"info"}); }
};

class IDCDeviceAutoDragDropMessage : public IDCMessage {
    VQ_IDC_MESSAGE(IDCDeviceAutoDragDropMessage, IDCMessage)
public:
    static QString classMainCommand() { return QStringLiteral("EVENT_SHR"); }
    static QString classSubCommand() { return QStringLiteral("DEVICE_AUTODRAGDROP_EVENT"); }
    static DictionaryPrototypes dictionaryPrototypes();

    VQ_IDC_TEXT_PROPERTY(lock, setLock, "lock")

protected:
    void readParameter() override { setLock(parameter()); }
};

class IDCDeviceShowTipForderTransferMessage : public IDCMessage {
    VQ_IDC_MESSAGE(IDCDeviceShowTipForderTransferMessage, IDCMessage)
public:
    static QString classMainCommand() { return QStringLiteral("EVENT_SHR"); }
    static QString classSubCommand() { return QStringLiteral("FILE_SHARE_NOTICE"); }
};
