// The intervals of mirroring input: the channels' pacing, the repeats of held
// phone buttons and the steps of the synthesized gestures. Tests shorten them.
#pragma once

struct PSSInputTiming {
    // One packet of a queued zoom gesture per tick, on both channels.
    double zoomInterval = 0.04;
    // EventShare lets at most one wheel message through per tick.
    double wheelInterval = 0.03;
    // Repeats of a held Home, and of a held Back or hardware Menu key.
    double homeRepeatInterval = 1.0;
    double buttonRepeatInterval = 1.0 / 6.0;
    // Ticks of a held Menu hot spot on phones without a Menu key.
    double longPressInterval = 0.5;
    // Between the sends of an unlock swipe or a click, and before either starts.
    double gestureStepInterval = 0.05;
    double gestureDelay = 1.0;
};
