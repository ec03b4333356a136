// The image cells of the skinned buttons: dashboard, full-screen tool bar,
// mirroring tool box, mirroring frame, function buttons and the block icon.
#pragma once

#include "ui/toolkit/ZRButtonCell.h"

#include <array>

// Dashboard, popups, bubbles and the music area; kinds 0..23.
using ZRDashBoardButtonType = std::int32_t;

class ZRDashBoardButtonCell : public ZRImageButtonCell {
public:
    ZRDashBoardButtonType dashBoardType() const { return m_type; }
    void setDashBoardType(ZRDashBoardButtonType type) { m_type = type; }
    // The phone and tablet icons (kinds 7, 8) look different once mirroring has loaded.
    bool isLoaded() const { return m_isLoaded; }
    void setIsLoaded(bool loaded) { m_isLoaded = loaded; }

    QString imageFormatWithType() const;
    QString imageFileNameWithState() const override;
    // The title's size in points: 11, or 9 when the title is wider than the cell at 11.
    static double titlePointSize(const QString& title, double cellWidth);
    void drawWithFrame(QPainter& painter, const QRectF& frame, QWidget* controlView) override;

private:
    ZRDashBoardButtonType m_type = -1;
    bool m_isLoaded = false;
};

// The full-screen mirroring tool bar, kinds 0..11; its five images load once
// per kind.
class ZRFullScreenButtonCell : public ZRImageButtonCell {
public:
    std::int32_t fullScreenButtonType() const { return m_type; }
    void setFullScreenButtonType(std::int32_t type);
    static QString imageFormatWithType(std::int32_t type);
    QString imageFileNameWithState() const override;
    void drawWithFrame(QPainter& painter, const QRectF& frame, QWidget* controlView) override;

protected:
    QPainter::CompositionMode compositionMode() const override { return QPainter::CompositionMode_SourceAtop; }

private:
    std::int32_t m_type = -1;
    QString m_loadedBase;
    std::array<QImage, 5> m_images;
};

// The mirroring window's tool box, kinds 0..7.
class ZRToolbarButtonCell : public ZRImageButtonCell {
public:
    std::int32_t toolBarType() const { return m_type; }
    void setToolBarType(std::int32_t type) { m_type = type; }
    QString imageFormatWithType() const;
    QString imageFileNameWithState() const override;

protected:
    QPainter::CompositionMode compositionMode() const override { return QPainter::CompositionMode_SourceAtop; }

private:
    std::int32_t m_type = -1;
};

// The mirroring window's frame buttons, kinds 0..6.
class ZRControlButtonCell : public ZRImageButtonCell {
public:
    std::int32_t controlType() const { return m_type; }
    void setControlType(std::int32_t type) { m_type = type; }
    QString imageFormatWithType() const;
    QString imageFileNameWithState() const override;

protected:
    QPainter::CompositionMode compositionMode() const override { return QPainter::CompositionMode_SourceAtop; }

private:
    std::int32_t m_type = -1;
};

// The hotspot button (0) and the list close icon (1).
class ZRFunctionButtonCell : public ZRImageButtonCell {
public:
    std::int32_t functionType() const { return m_type; }
    void setFunctionType(std::int32_t type) { m_type = type; }
    QString imageFormatWithType() const;
    QString imageFileNameWithState() const override;

private:
    std::int32_t m_type = -1;
};

class VQBlockIconButtonCell;

// The owner of the notification bubble's block-app icon; the cell only keeps it.
class VQBlockIconButtonDelegate {
public:
    virtual ~VQBlockIconButtonDelegate() = default;
};

class VQBlockIconButtonCell : public ZRImageButtonCell {
public:
    VQBlockIconButtonDelegate* blockIconButtonDelegate() const { return m_delegate; }
    void setBlockIconButtonDelegate(VQBlockIconButtonDelegate* delegate) { m_delegate = delegate; }
    QString imageFileNameWithState() const override;

private:
    VQBlockIconButtonDelegate* m_delegate = nullptr;
};
