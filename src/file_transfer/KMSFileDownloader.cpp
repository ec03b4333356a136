// Sharing-channel file child: its first block reports the start.
#include "file_transfer/KMSFileDownloader.h"

// A block that arrives during setup starts the child before the base class takes the data; a grace
// stop ends it with this domain's code 0.
const QString KMSFileDownloadGraceStopErrorDomain = QStringLiteral("KMSFileDownloadDomainGraceStop");

void KMSFileDownloader::didReceiveFileData(const QByteArray& data)
{
    if (state() == ZROperatorStateSettingUp)
        didStart();
    VQFileDownloader::didReceiveFileData(data);
}

void KMSFileDownloader::exeGraceStop()
{
    stopWithError(platform::makeError(KMSFileDownloadGraceStopErrorDomain, 0));
}
