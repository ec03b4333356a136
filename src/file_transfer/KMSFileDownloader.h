// The per-file child of a sharing-channel download: started by its first block.
#pragma once

#include "file_transfer/VQFileDownloader.h"

extern const QString KMSFileDownloadGraceStopErrorDomain; // "KMSFileDownloadDomainGraceStop"

class KMSFileDownloader : public VQFileDownloader {
    Q_OBJECT
public:
    using VQFileDownloader::VQFileDownloader;
    void didReceiveFileData(const QByteArray& data) override;

protected:
    void exeGraceStop() override;
};
