// Makes the parts of a mirroring session that live in other areas: the stream
// client of the phone's transport, the UIBC and EventShare input channels and
// the key tap. The application hands in the real makers; a missing maker
// makes nothing.
#pragma once

#include "PSSSession/VQFileSetDownloader.h"
#include "Veloquin/ConnectionInfo.h"
#include "common/ZROperator.h"

#include <functional>
#include <memory>

struct PSSChildMakers {
    using StreamClientMaker = std::function<ZROperator::Ptr(const ConnectionInfo::Ptr&)>;
    // The Wi-Fi Display sink (transport 1) and the framed TCP stream (transport 2).
    StreamClientMaker sinkClient;
    StreamClientMaker framedStreamClient;
    // UIBC on the port the phone announced.
    std::function<ZROperator::Ptr(const ConnectionInfo::Ptr&, int uibcPort)> uibcCommunicator;
    std::function<ZROperator::Ptr(const ConnectionInfo::Ptr&)> eventShareCommunicator;
    std::function<ZROperator::Ptr()> keyboardEventListener;
    // The download of a file set dragged out of the mirrored screen.
    std::function<std::shared_ptr<VQFileSetDownloader>(const IDCFileInfoList&)> fileSetDownloader;
};

class PSSChildFactory {
public:
    enum PSSType : int { PSSTypeSink = 1, PSSTypeFramedStream = 2 };

    explicit PSSChildFactory(PSSChildMakers makers = {}) : m_makers(std::move(makers)) {}

    // By the connection's pssType: 1 the sink, 2 the framed stream, anything else none.
    ZROperator::Ptr makeStreamClient(const ConnectionInfo::Ptr& info) const;
    ZROperator::Ptr makeUIBCCommunicator(const ConnectionInfo::Ptr& info, int uibcPort) const;
    ZROperator::Ptr makeEventShareCommunicator(const ConnectionInfo::Ptr& info) const;
    ZROperator::Ptr makeKeyboardEventListener() const;
    std::shared_ptr<VQFileSetDownloader> makeFileSetDownloader(const IDCFileInfoList& files) const;

private:
    PSSChildMakers m_makers;
};
