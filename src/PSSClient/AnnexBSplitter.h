// Cuts the raw H.264 byte stream, which arrives cut anywhere, into whole
// access units for the decoder. A unit is complete when the next one begins,
// or, when nothing more is waiting, taken at once: so a picture is decoded as
// soon as its last slice is in rather than when the next picture begins. The
// decoder takes pictures in pieces of whole NAL units (chunk flag).
#pragma once

#include <QByteArray>

class AnnexBSplitter {
public:
    // No picture of a phone's screen comes near this; a unit in progress
    // that grows past it is dropped as after a break in the stream.
    static constexpr qsizetype MaxUnitBytes = 16 * 1024 * 1024;

    void append(const char* data, qsizetype size);

    // The next access unit that the following unit's first NAL unit has closed; empty when none.
    QByteArray takeAccessUnit();

    // The access unit in progress, when nothing more is waiting to be read:
    // taken as whole if it holds a slice and its last NAL unit does not end
    // in a zero byte (no NAL unit does). A unit already closed comes first.
    // Empty otherwise.
    QByteArray takeTail();

    // The decoder finished the picture of the tail just taken: whatever
    // follows must open a new access unit. Otherwise what follows a tail is
    // its picture's rest and comes out as a unit of its own: its further NAL
    // units, and, when the tail was cut inside its last NAL unit, that unit
    // whole again (the decoder decodes the slice anew and finishes the picture).
    void tailFinishedPicture();
    // Whether the unit taken last is that cut NAL unit whole again (the
    // decoder has seen its slice break off once).
    bool tookRepairedUnit() const { return m_tookRepair; }

    // Whether the stream broke since the last call: bytes that belong to no
    // open picture came, or a discontinuity was marked. Bytes are dropped up
    // to the next access unit.
    bool takeDamaged();
    // The bytes that follow do not continue what came before.
    void markDiscontinuity();

    // Whether a unit's first NAL unit opens an access unit (a new picture)
    // rather than continuing one.
    static bool opensAccessUnit(const QByteArray& unit);
    // Whether a unit's first slice is an IDR picture's, which needs no
    // picture before it.
    static bool holdsIdrPicture(const QByteArray& unit);

private:
    qsizetype findStartCode(qsizetype from) const;
    bool dropLeadingBytes();

    QByteArray m_buffer;
    qsizetype m_scanFrom = 0; // the next start code to classify is at or after this
    bool m_unitHasSlice = false;
    bool m_discardUnit = false; // the unit in progress is dropped when it ends
    bool m_afterTail = false;
    bool m_tailOpen = false; // the tail's picture awaits more slices
    QByteArray m_tailLastNal; // the tail's last NAL unit, perhaps cut short
    QByteArray m_repair; // that unit whole again, once its rest is in
    bool m_tookRepair = false;
    bool m_damaged = false;
};
