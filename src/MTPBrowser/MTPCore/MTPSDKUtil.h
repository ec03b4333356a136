// Readable texts for the MTP SDK's statuses, node blocks for the log, and the
// file-extension test the browser chooses icons and media kinds with.
#pragma once

#include "MTPBrowser/vqudmtpsdk/vqudmtpsdk.h"

#include <QString>
#include <QStringList>

class MTPSDKUtil {
public:
    // "NAME - 0x%08x", or "NAME  0x%08x" for the internal driver and response statuses; UNKNOWN outside the table.
    static QString statusString(std::int32_t status);
    static void logMTPDeviceNode(const MTP_DEVICE_NODE* node);
    static void logMTPStorageNode(const MTP_STORAGE_NODE* node);
    static void logMTPFileNode(const MTP_FILE_NODE*) {}
    static void logMTPFolderNode(const MTP_FOLDER_NODE*) {}
    static bool isIncludeFileExtension(const QString& name, const QStringList& extensions);
    // The text of an SDK text record: up to its first NUL, never beyond its length.
    static QString textOf(const MTP_TEXT& text);
};
