// The mirroring pipeline's log: a tagged line to the console and, when a file
// is named, with a time stamp to that file in the "PSSClient" data folder.
// Any thread may log.
#pragma once

#include "platform/Log.h"

#include <QString>

class PSSClientLog {
public:
    // console 1 writes "tag message" to the console; a file name also appends
    // "yyyy-MM-dd HH:mm:ss.zzz tag message\r\n" to that file, or the console
    // has the line when the file cannot take all of it.
    static void logToConsoleLogToFileFunctionFormat(int console, const char* fileName, const char* function,
                                                    const QString& message);

    // $XDG_DATA_HOME/Veloquin (not created here); empty when it cannot be determined.
    static QString applicationSupportFolder();

    // A file is cut at this size: its lines move to "<name>.1".
    static constexpr qint64 MaxFileSize = 1024 * 1024;
};

// The pipeline's console lines, tagged with the calling function.
#define PSS_LOG(message) PSSClientLog::logToConsoleLogToFileFunctionFormat(1, nullptr, __func__, (message))
// Lines of each picture or packet: console only, at the debug level.
#define PSS_DEBUG(message) ::platform::log::write(::platform::log::Level::Debug, __func__, (message).toStdString())
