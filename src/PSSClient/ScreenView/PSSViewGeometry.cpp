// The texture-coordinate sets and the picture's turn in the video view.
#include "PSSClient/ScreenView/PSSViewGeometry.h"

PSSQuad pssTexcoord(int rotation)
{
    if (rotation == 1)
        return {0, 1, 1, 1, 0, 0, 1, 0};
    // The top-left corner samples (0, 1), the picture's bottom-left, and the top-right samples (0,
    // 0), its top-left, which makes the clockwise quarter turn.
    return {1, 1, 1, 0, 0, 1, 0, 0};
}

PSSQuad pssTexcoordPowerSave(int rotation)
{
    if (rotation == 1)
        return {0, 0, 0, 1, 1, 0, 1, 1};
    return {0, 1, 1, 1, 0, 0, 1, 0};
}

PSSViewGeometry pssViewGeometry(int pssType, int rotation, int width, int height, const PSSQuad& currentVertices,
                                QSizeF viewSize, bool naturalLandscape)
{
    PSSViewGeometry g;
    g.landscape = rotation == 1 ? 1 : 0;
    if (pssType != 2) {
        g.texcoord = pssTexcoord(rotation);
        g.quarterTurns = rotation == 1 ? 0 : 1;
        g.vertices = currentVertices;
        return g;
    }
    // Both comparisons are strict, so a square view or picture counts as tall.
    const bool wideView = viewSize.isEmpty() ? rotation == 1 : viewSize.width() > viewSize.height();
    const bool widePicture = width > height;
    g.vertices = PSSFullQuad;
    if (wideView == widePicture) {
        g.texcoord = pssTexcoordPowerSave(0);
        g.quarterTurns = 0;
    } else if (wideView != naturalLandscape) {
        // A 1080x2400 picture in a wide view of a naturally tall device comes here: wideView is
        // true, widePicture and naturalLandscape are false.
        g.texcoord = pssTexcoord(0);
        g.quarterTurns = 1;
    } else {
        g.texcoord = pssTexcoordPowerSave(1);
        g.quarterTurns = -1;
    }
    return g;
}
