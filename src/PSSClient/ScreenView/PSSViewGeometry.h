// Where the picture lands in the video view: the vertex quad and the texture
// coordinates of its four corners (bottom-left, bottom-right, top-left,
// top-right; t = 0 is the picture's top row) for a rotation and transport.
#pragma once

#include <array>

using PSSQuad = std::array<float, 8>;

inline constexpr PSSQuad PSSFullQuad{-1, -1, 1, -1, -1, 1, 1, 1};

// Rotation 0: the picture turned 90 degrees clockwise; 1: upright.
PSSQuad pssTexcoord(int rotation);
// Rotation 0: upright; 1: turned 90 degrees counter-clockwise.
PSSQuad pssTexcoordPowerSave(int rotation);

#include <QSizeF>

struct PSSViewGeometry {
    PSSQuad vertices = PSSFullQuad;
    PSSQuad texcoord{};
    int landscape = 0; // the rotation the coordinates were made for
    // Quarter turns clockwise the picture is drawn with: 1, -1 or 0.
    int quarterTurns = 0;
};

// The geometry of a width x height picture in a view of viewSize (empty: a
// wide view at rotation 1, else a tall one). The framed stream (transport 2)
// sends the phone's screen as it stands, and the skin gives the view the
// screen's shape: a picture whose long side lies along the view's is drawn
// upright, any other turned a quarter with the window (clockwise when the
// window stands turned from the device's natural shape, counter-clockwise
// when the device itself is turned in a window that is not). A device is
// naturally wide when it is a tablet of orientation "H". Other transports
// follow the rotation and keep the vertices they had.
PSSViewGeometry pssViewGeometry(int pssType, int rotation, int width, int height, const PSSQuad& currentVertices,
                                QSizeF viewSize = {}, bool naturalLandscape = false);
