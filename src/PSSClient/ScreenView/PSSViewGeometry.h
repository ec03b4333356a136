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

struct PSSViewGeometry {
    PSSQuad vertices = PSSFullQuad;
    PSSQuad texcoord{};
    int landscape = 0; // the rotation the coordinates were made for
};

// The geometry of a width x height picture. The framed stream (transport 2)
// turned on a vertical display shows the picture upright in a horizontal
// band; other transports keep the vertices they had.
PSSViewGeometry pssViewGeometry(int pssType, int rotation, bool verticalDisplay, int width, int height,
                                const PSSQuad& currentVertices);
