// Gathers the phone's file lists: a list of up to 100 files comes in one
// message, a longer one announced by a count message comes in several and is
// handed on once, when the counts meet.
#pragma once

#include "IDC/IDCFileInfo.h"

#include <QList>
#include <QStringList>

#include <memory>
#include <optional>

class IDCFileListShareMessage;

class IDCFileListAssembly {
public:
    using FileInfos = QList<std::shared_ptr<IDCFileInfo>>;
    static constexpr int SingleMessageLimit = 100;

    // A count message: a new list begins and whatever an earlier one left is dropped.
    void announce(int numberFiles, bool isDragAndDrop);
    int numberFiles() const { return m_numberFiles; }
    bool isDowloadWithdDragDrop() const { return m_isDragAndDrop; }

    // One list message; answers the complete list once it is complete.
    // fileServerPrefix names the phone's file server in the descriptions.
    std::optional<FileInfos> addMessage(const IDCFileListShareMessage& message, const QString& fileServerPrefix);

private:
    static void applyFolderNames(FileInfos& infos, const QString& parameter, const QString& fileServerPrefix,
                                 qsizetype count);

    int m_numberFiles = 0;
    bool m_isDragAndDrop = false;
    int m_tempCount = 0;
    bool m_isReadFirst = false;
    bool m_isDirectoryTransfer = false;
    QStringList m_listFullPath;
    FileInfos m_allFileInfo;
};
