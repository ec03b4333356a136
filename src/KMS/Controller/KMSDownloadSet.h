// The phone-to-desktop set as the sharing controller drives it: the
// file-transfer set plus the skip of one entry that a dragged set needs.
#pragma once

#include "file_transfer/KMSFileSetDownloader.h"

class KMSDownloadSet : public KMSFileSetDownloader {
public:
    using KMSFileSetDownloader::KMSFileSetDownloader;
    // The entry at index is passed over; the next file the phone sends is index + 1.
    void skipTo(quint64 index) { setCurrentIndex(index); }
};
