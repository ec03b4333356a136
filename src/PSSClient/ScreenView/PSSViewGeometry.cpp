// The texture-coordinate sets and the band of the video view.
#include "PSSClient/ScreenView/PSSViewGeometry.h"

PSSQuad pssTexcoord(int rotation)
{
    if (rotation == 1)
        return {0, 1, 1, 1, 0, 0, 1, 0};
    return {1, 1, 1, 0, 0, 1, 0, 0};
}

PSSQuad pssTexcoordPowerSave(int rotation)
{
    if (rotation == 1)
        return {0, 0, 0, 1, 1, 0, 1, 1};
    return {0, 1, 1, 1, 0, 0, 1, 0};
}

PSSViewGeometry pssViewGeometry(int pssType, int rotation, bool verticalDisplay, int width, int height,
                                const PSSQuad& currentVertices)
{
    PSSViewGeometry g;
    g.landscape = rotation == 1 ? 1 : 0;
    if (pssType != 2) {
        g.texcoord = pssTexcoord(rotation);
        g.vertices = currentVertices;
        return g;
    }
    if (rotation != 0 && verticalDisplay && width > 0) {
        const float k = float(height) * float(height) / (float(width) * float(width));
        g.texcoord = pssTexcoord(rotation);
        g.vertices = {-1, -k, 1, -k, -1, k, 1, k};
    } else {
        g.texcoord = pssTexcoordPowerSave(rotation);
        g.vertices = PSSFullQuad;
    }
    return g;
}
