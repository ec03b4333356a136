// Tablets by orientation and screen ratio, phones by their keys and edge panel.
#include "PSSWindow/SkinChoice.h"

#include "platform/QtLog.h"

namespace SkinProfile {

namespace {

constexpr const char* kTag = "Skin";

} // namespace

QString chooseSkinName(const ConnectionInfo* info)
{
    if (!info) {
        VQ_LOG_DEBUG(kTag) << "connection Info is nil";
        return {};
    }
    if (info->isTabletMode()) {
        if (info->orientationType() == u"H")
            return kTabLandscape;
        if (info->orientationType() == u"V") {
            // Exact single-precision equality, as the phone reports its ratio.
            if (info->screenRatio() == 0.625f)
                return kTabPortrait;
            if (info->screenRatio() == 0.75f)
                return kTabNewModel;
        }
        return {};
    }
    if (info->hasHardwareKeys().toBool())
        return info->isSupportBrimrail().toBool() ? kMobileTB : kMobileNew;
    return kMobileQuill;
}

} // namespace SkinProfile
