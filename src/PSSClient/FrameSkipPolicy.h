// Which decoded pictures are shown: damaged pictures are hidden until the
// next good reference. Pure functions over a small state, one call per
// decoded access unit.
#pragma once

#include <QString>

enum FrameSkipPolicy : int {
    FrameSkipPolicyUntilIFrame = 0, // hide from a damaged unit to the next I picture
    FrameSkipPolicyShowAll = 1,
    FrameSkipPolicyCodedPictureGap = 2, // also hide P pictures after a gap in numbering
};

// Picture types as the decoder reports them.
enum FrameSkipPictureType : int { FrameSkipPictureNone = 0, FrameSkipPictureI = 1, FrameSkipPictureP = 2 };

struct FrameSkipState {
    bool skip = false;
    int countedAtStart = 0; // pictures counted in the start phase, up to 5
    int previousCodedPictureNumber = 0;
};

constexpr int FrameSkipStartPhasePictures = 5;

// Applies the rule to one access unit: whether a picture came out, its type
// and coded picture number. Answers whether that picture is hidden; a log
// line for the change, if any, is put in logLine, led by the decoder's result
// for the unit (decodeResult).
bool applyFrameSkipRule(FrameSkipState& state, int policy, bool gotPicture, int pictureType, int codedPictureNumber,
                        QString* logLine = nullptr, int decodeResult = 0);
