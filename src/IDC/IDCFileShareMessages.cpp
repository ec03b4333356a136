// Parameters of the file-share messages.
#include "IDC/IDCFileShareMessages.h"

#include "platform/QtLog.h"

namespace {
constexpr const char* kTag = "IDC";
} // namespace

const QString IDCFileListShareMessage::listSeparator = QStringLiteral("/&%/&%");

DictionaryPrototypes IDCMediaShareStartMessage::dictionaryPrototypes()
{
    DictionaryPrototypes list = IDCMessage::dictionaryPrototypes();
    list << DictionaryCompanionPrototype::prototypeWithKeyName(QStringLiteral("fileInfo"), QStringLiteral("fileInfo"),
                                                               IDCFileInfo::staticClassInfo())
                .makeOptional();
    return list;
}

void IDCMediaShareStartMessage::readParameter() { setFileInfo(IDCFileInfo::fileInfoWithParameter(parameter())); }

DictionaryPrototypes IDCFileListShareMessage::dictionaryPrototypes()
{
    DictionaryPrototypes list = IDCMessage::dictionaryPrototypes();
    list << DictionaryCompanionPrototype::prototypeWithKeyName(QStringLiteral("fileInfoList"),
                                                               QStringLiteral("fileInfoList"),
                                                               IDCFileInfo::staticClassInfo())
                .makeOptional()
                .makeArray();
    return list;
}

QList<std::shared_ptr<IDCFileInfo>> IDCFileListShareMessage::fileInfoList() const
{
    QList<std::shared_ptr<IDCFileInfo>> infos;
    for (const QVariant& value : valueForKey(QStringLiteral("fileInfoList")).toList()) {
        if (auto info = recordFromVariant<IDCFileInfo>(value))
            infos << info;
    }
    return infos;
}

void IDCFileListShareMessage::readParameter()
{
    QVariantList infos;
    for (const QString& piece : parameter().split(listSeparator)) {
        VQ_LOG_DEBUG(kTag) << "{ML} readParameter : " << piece;
        auto info = IDCFileInfo::fileInfoWithParameter(piece);
        if (!info->fileName().isEmpty())
            infos << recordVariant(info);
    }
    setValueForKey(QStringLiteral("fileInfoList"), infos);
}

DictionaryPrototypes IDCFileShareFinishMessage::dictionaryPrototypes()
{
    return idcWithTextRules(IDCMessage::dictionaryPrototypes(), {"info"});
}

DictionaryPrototypes IDCDefaultFileTransferCountMessage::dictionaryPrototypes()
{
    return idcWithTextRules(IDCMessage::dictionaryPrototypes(), {"fileCount"});
}

DictionaryPrototypes IDCShareUrlMessage::dictionaryPrototypes()
{
    return idcWithTextRules(IDCMessage::dictionaryPrototypes(), {"info"});
}

DictionaryPrototypes IDCDeviceAutoDragDropMessage::dictionaryPrototypes()
{
    return idcWithTextRules(IDCMessage::dictionaryPrototypes(), {"lock"});
}
