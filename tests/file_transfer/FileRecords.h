// File records built from name and size pairs, for the transfer tests and screens.
#pragma once

#include "common/VQFile.h"
#include "file_transfer/FileTransferPopups.h"

#include <initializer_list>
#include <memory>
#include <utility>

namespace fttest {

inline VQFileList records(std::initializer_list<std::pair<const char*, qint64>> entries)
{
    VQFileList list;
    for (const auto& [name, size] : entries) {
        auto f = std::make_shared<VQFile>();
        f->setFileName(QString::fromUtf8(name));
        f->setFileSize(size);
        list << f;
    }
    return list;
}

} // namespace fttest
