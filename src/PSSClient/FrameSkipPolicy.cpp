// The start phase and the three skip policies.
#include "PSSClient/FrameSkipPolicy.h"

namespace {

// What starts every line: the decoder's result and whether a picture came
// out. Made only for a line written, not for every unit decoded.
struct DecodePrefix {
    int decodeResult;
    bool gotPicture;
    QString operator()() const
    {
        return QStringLiteral("ret: %1, got_frame: %2, ").arg(decodeResult).arg(gotPicture ? 1 : 0);
    }
};

void untilIFrame(FrameSkipState& s, int type, const DecodePrefix& prefix, QString* line)
{
    if (type == FrameSkipPictureI) {
        if (s.skip && line)
            *line = prefix() + QStringLiteral("pict_type: %1, I-frame received").arg(type);
        s.skip = false;
    } else if (type == FrameSkipPictureNone) {
        if (!s.skip && line)
            *line = prefix() + QStringLiteral("pict_type: %1, ignore until next I-frame").arg(type);
        s.skip = true;
    }
}

void codedPictureGap(FrameSkipState& s, int type, int cpn, const DecodePrefix& prefix, QString* line)
{
    if (type == FrameSkipPictureNone) {
        s.skip = true;
    } else if (type == FrameSkipPictureI) {
        s.skip = false;
    } else if (type == FrameSkipPictureP) {
        // Each P picture is judged afresh: after 10, number 14 is shown and 15 is hidden. A number
        // that falls back gives a negative difference and is shown.
        s.skip = cpn - s.previousCodedPictureNumber > 4;
        if (s.skip && line)
            *line = prefix() + QStringLiteral("cpn: %1, %2, skip use").arg(cpn).arg(s.previousCodedPictureNumber);
    }
}

} // namespace

bool applyFrameSkipRule(FrameSkipState& s, int policy, bool gotPicture, int pictureType, int codedPictureNumber,
                        QString* logLine, int decodeResult)
{
    // Without a picture, the caller's type is ignored and the unit counts as damaged.
    const int type = gotPicture ? pictureType : FrameSkipPictureNone;
    if (s.countedAtStart < FrameSkipStartPhasePictures) {
        if (type == FrameSkipPictureNone) {
            s.skip = true;
        } else {
            // Only units with a picture advance the count, so the policy takes over with the unit
            // after the fifth.
            ++s.countedAtStart;
            if (logLine)
                *logLine = QStringLiteral("frame_rendered_count: %1, render first 5 frame to change screen to PSS")
                               .arg(s.countedAtStart);
        }
    } else {
        switch (policy) {
        case FrameSkipPolicyShowAll:
            s.skip = false;
            break;
        case FrameSkipPolicyUntilIFrame:
            untilIFrame(s, type, {decodeResult, gotPicture}, logLine);
            break;
        case FrameSkipPolicyCodedPictureGap:
            codedPictureGap(s, type, codedPictureNumber, {decodeResult, gotPicture}, logLine);
            break;
        // An unknown policy leaves the flag as it was.
        default:
            break;
        }
    }
    // Stored after the policy has compared against the old number, for hidden and start-phase
    // pictures too.
    if (gotPicture)
        s.previousCodedPictureNumber = codedPictureNumber;
    return s.skip;
}
