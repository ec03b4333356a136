// Sizing of the mirroring window: its base size, the first frame from the
// stored scale and saved origin, the square frame used while the skin turns
// or grows, and the frame fitted back to the skin. Frames are y-up global.
#pragma once

#include "ui/mainwindow/MainWindowPlacement.h"

#include <QList>
#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <optional>

namespace PSSWindowGeometry {

inline constexpr float kBaseWidth = 342.0f;
inline constexpr float kBaseHeight = 649.8f; // held in single precision
inline constexpr float kQuillBaseHeight = 734.0f;

inline const QString kFrameName = QStringLiteral("VeloquinPSSWindow");
inline const QString kTabletFrameName = QStringLiteral("VeloquinPSSWindowTablet");
inline const QString kStoredRatioKey = QStringLiteral("StoredRatioOfPSS");
inline const QString kStoredTabletRatioKey = QStringLiteral("StoredRatioOfPSSTabletMode");

struct InitialFrameInput {
    bool quill = false;
    float storedRatio = 0; // 0 or less: none stored
    double viewRatio = 0;  // the skin picture's width / height
    QSizeF currentWindowSize;
    std::optional<QPointF> savedOrigin; // the restored frame's origin, when a frame was saved
    QList<placement::ScreenRecord> screens;
    std::optional<placement::ScreenRecord> mainScreen;
};

struct InitialFrame {
    QRectF frame; // before it is kept on the target screen
    std::optional<placement::ScreenRecord> targetScreen;
};

// The size from the stored scale, limited by the height of the screen the
// origin lies on (the main screen when it lies on none).
QSizeF windowSize(float baseHeight, float storedRatio, double limit, double viewRatio);
InitialFrame initialFrame(const InitialFrameInput& input);

// A square about the window's centre, on the skin's width (a landscape tablet)
// or its height (every other connection).
QRectF squareFrame(const QRectF& windowFrame, const QSizeF& skinFrameSize, bool onWidth);
// The skin's size (exchanged at degree 1) about the window's centre.
QRectF fitToContentFrame(const QRectF& windowFrame, const QSizeF& skinBoundsSize, int rotateDegree);

} // namespace PSSWindowGeometry
