// The video view inside the skin and the pipeline owner that feeds it. The
// skin only places the view at its on-screen rectangle; the picture's quarter
// turn is the pipeline's drawing parameter, never the view's.
#pragma once

#include "Veloquin/ConnectionInfo.h"

#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>

class PSSViewController;

class PSSVideoSurface {
public:
    virtual ~PSSVideoSurface() = default;
    virtual QWidget* view() const = 0;
    virtual void setConnectionInfo(const ConnectionInfo::Ptr& info) {}
    virtual void setVerticalDisplay(bool vertical) {}
    // Quarter turns clockwise of the picture as last drawn, when the surface
    // knows; the input view maps the pointer through it.
    virtual std::optional<int> pictureQuarterTurns() const { return std::nullopt; }
};

// The OpenGL view and its pipeline owner, which lives as long as the window.
class PSSGLVideoSurface : public PSSVideoSurface {
public:
    explicit PSSGLVideoSurface(QWidget* parent);
    ~PSSGLVideoSurface() override;
    QWidget* view() const override;
    void setConnectionInfo(const ConnectionInfo::Ptr& info) override;
    void setVerticalDisplay(bool vertical) override;
    std::optional<int> pictureQuarterTurns() const override;
    PSSViewController* pipelineOwner() const { return m_controller.get(); }

private:
    QPointer<QWidget> m_view;
    std::unique_ptr<PSSViewController> m_controller;
};
