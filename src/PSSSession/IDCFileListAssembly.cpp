// File-list assembly and folder naming.
#include "PSSSession/IDCFileListAssembly.h"

#include "IDC/IDCFileShareMessages.h"
#include "PSSSession/IDCPhoneAddresses.h"
#include "platform/Log.h"

namespace {
constexpr const char* kTag = "IDCCommunicator";
const QString kPieceSeparator = QStringLiteral("&%/&%");
} // namespace

void IDCFileListAssembly::announce(int numberFiles, bool isDragAndDrop)
{
    m_numberFiles = numberFiles;
    m_isDragAndDrop = isDragAndDrop;
    m_listFullPath.clear();
    // A list that overshot its count is never delivered; it must not leak into this one.
    m_allFileInfo.clear();
    m_isReadFirst = false;
    m_isDirectoryTransfer = false;
    m_tempCount = 0;
}

std::optional<IDCFileListAssembly::FileInfos> IDCFileListAssembly::addMessage(const IDCFileListShareMessage& message,
                                                                             const QString& fileServerPrefix)
{
    const QString parameter = message.parameter();
    FileInfos infos = message.fileInfoList();
    if (m_numberFiles <= SingleMessageLimit) {
        if (parameter.startsWith(IDCPhoneAddresses::folderMarker))
            applyFolderNames(infos, parameter, fileServerPrefix, infos.size());
        return infos;
    }

    if (!m_isReadFirst) {
        m_isDirectoryTransfer = parameter.startsWith(IDCPhoneAddresses::folderMarker);
        m_isReadFirst = true;
    }
    if (m_tempCount >= m_numberFiles) {
        VQ_LOG_WARN(kTag) << "A file list longer than announced is dropped";
        return std::nullopt;
    }
    m_tempCount += int(infos.size());
    m_listFullPath << parameter;
    m_allFileInfo << infos;
    if (m_tempCount > m_numberFiles)
        VQ_LOG_WARN(kTag) << "The file list overshot its announced " << m_numberFiles << " files; it is dropped";
    if (m_tempCount != m_numberFiles)
        return std::nullopt;

    FileInfos all = std::exchange(m_allFileInfo, {});
    if (m_isDirectoryTransfer)
        applyFolderNames(all, m_listFullPath.join(kPieceSeparator), fileServerPrefix, m_numberFiles);
    m_listFullPath.clear();
    return all;
}

void IDCFileListAssembly::applyFolderNames(FileInfos& infos, const QString& parameter, const QString& fileServerPrefix,
                                           qsizetype count)
{
    const QStringList names = IDCPhoneAddresses::getListOfFullPathFiles(parameter, fileServerPrefix);
    const qsizetype named = std::min({count, infos.size(), names.size()});
    for (qsizetype i = 0; i < named; ++i) {
        if (!names[i].isNull())
            infos[i]->setFileName(names[i]);
    }
}
