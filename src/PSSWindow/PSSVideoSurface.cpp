// The real video view of the mirroring window.
#include "PSSWindow/PSSVideoSurface.h"

#include "PSSClient/PSSViewController.h"
#include "PSSClient/ScreenView/PSSGLView.h"

PSSGLVideoSurface::PSSGLVideoSurface(QWidget* parent)
{
    auto* view = new PSSGLView(parent);
    m_view = view;
    m_controller = std::make_unique<PSSViewController>();
    m_controller->setM_gv_screen(view);
}

// Defined here because deleting the controller through unique_ptr needs its full type, which the
// header only declares forward.
PSSGLVideoSurface::~PSSGLVideoSurface() = default;

QWidget* PSSGLVideoSurface::view() const { return m_view; }

void PSSGLVideoSurface::setConnectionInfo(const ConnectionInfo::Ptr& info)
{
    // A null info is ignored, so the controller keeps the connection and type it was last given.
    if (!info)
        return;
    m_controller->setConnectionInfo(info);
    m_controller->setPssType(info->pssType());
}

void PSSGLVideoSurface::setVerticalDisplay(bool vertical) { m_controller->setVerticalDisplay(vertical); }

std::optional<int> PSSGLVideoSurface::pictureQuarterTurns() const { return m_controller->pictureQuarterTurns(); }
