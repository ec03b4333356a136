// The session's child factory.
#include "PSSSession/PSSChildFactory.h"

#include "platform/Log.h"

namespace {

constexpr const char* kTag = "PSSController";

template <typename Maker, typename... Args> ZROperator::Ptr make(const Maker& maker, const char* what, Args&&... args)
{
    if (!maker) {
        VQ_LOG_WARN(kTag) << "No maker for the " << what;
        return nullptr;
    }
    return maker(std::forward<Args>(args)...);
}

} // namespace

ZROperator::Ptr PSSChildFactory::makeStreamClient(const ConnectionInfo::Ptr& info) const
{
    switch (info ? info->pssType() : 0) {
    case PSSTypeFramedStream:
        return make(m_makers.framedStreamClient, "framed stream client", info);
    case PSSTypeSink:
        return make(m_makers.sinkClient, "sink client", info);
    default:
        VQ_LOG_WARN(kTag) << "No stream client for the phone's transport " << (info ? info->pssType() : 0);
        return nullptr;
    }
}

ZROperator::Ptr PSSChildFactory::makeUIBCCommunicator(const ConnectionInfo::Ptr& info, int uibcPort) const
{
    return make(m_makers.uibcCommunicator, "UIBC channel", info, uibcPort);
}

ZROperator::Ptr PSSChildFactory::makeEventShareCommunicator(const ConnectionInfo::Ptr& info) const
{
    return make(m_makers.eventShareCommunicator, "EventShare channel", info);
}

ZROperator::Ptr PSSChildFactory::makeKeyboardEventListener() const
{
    return make(m_makers.keyboardEventListener, "key tap");
}

std::shared_ptr<VQFileSetDownloader> PSSChildFactory::makeFileSetDownloader(const IDCFileInfoList& files) const
{
    return m_makers.fileSetDownloader ? m_makers.fileSetDownloader(files) : nullptr;
}
