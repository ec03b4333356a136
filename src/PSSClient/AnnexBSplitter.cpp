// Start-code scanning and the first-NAL-unit-of-an-access-unit rule.
#include "PSSClient/AnnexBSplitter.h"

#include <algorithm>
#include <utility>

namespace {

// Whether a NAL unit (its header byte and the byte after) opens an access
// unit: delimiter, parameter sets, SEI, types 14..18, or the first slice of
// a picture (first_mb_in_slice 0 is the single bit 1).
bool beginsAccessUnit(unsigned char header, unsigned char next, bool* isSlice)
{
    const int type = header & 0x1f;
    *isSlice = type == 1 || type == 5;
    if (*isSlice)
        return (next & 0x80) != 0;
    return type == 6 || type == 7 || type == 8 || type == 9 || (type >= 14 && type <= 18);
}

} // namespace

void AnnexBSplitter::append(const char* data, qsizetype size)
{
    m_buffer.append(data, size);
    // The caller takes every closed unit before appending: what is held is
    // the unit in progress, and one this large is no picture but a phone
    // sending what never ends one.
    if (m_buffer.size() > MaxUnitBytes)
        markDiscontinuity();
}

qsizetype AnnexBSplitter::findStartCode(qsizetype from) const
{
    const auto* p = reinterpret_cast<const unsigned char*>(m_buffer.constData());
    for (qsizetype i = std::max<qsizetype>(from, 0); i + 2 < m_buffer.size(); ++i) {
        if (p[i + 2] > 1) {
            i += 2; // no start code can end before i + 3
            continue;
        }
        if (p[i] == 0 && p[i + 1] == 0 && p[i + 2] == 1)
            return i > from && p[i - 1] == 0 ? i - 1 : i; // the four-byte form starts one earlier
    }
    return -1;
}

void AnnexBSplitter::markDiscontinuity()
{
    m_buffer.clear();
    m_repair.clear();
    m_scanFrom = 0;
    m_unitHasSlice = false;
    m_discardUnit = true;
    m_damaged = true;
    m_afterTail = false;
}

bool AnnexBSplitter::dropLeadingBytes()
{
    const qsizetype first = findStartCode(0);
    if (first == 0)
        return true;
    const qsizetype end = first < 0 ? std::max<qsizetype>(0, m_buffer.size() - 3) : first;
    const bool zeros = std::count(m_buffer.cbegin(), m_buffer.cbegin() + end, '\0') == end;
    if (m_afterTail && m_tailOpen && (!zeros || !m_repair.isEmpty())) {
        // The tail was cut inside its last NAL unit: this is the unit's rest.
        if (m_repair.isEmpty())
            m_repair = m_tailLastNal;
        m_repair.append(m_buffer.left(end));
        if (m_repair.size() > MaxUnitBytes) {
            // A rest longer than any picture is no slice's end: the stream broke.
            markDiscontinuity();
            return false;
        }
    } else if (!zeros) {
        // Zero bytes may come between units; anything else before a start
        // code belongs to no picture that can still be decoded.
        if (m_afterTail) {
            m_damaged = true;
            m_discardUnit = true;
        }
    }
    m_buffer.remove(0, end);
    return first >= 0;
}

QByteArray AnnexBSplitter::takeAccessUnit()
{
    m_tookRepair = false;
    if (m_scanFrom == 0 && !dropLeadingBytes())
        return {};
    if (!m_repair.isEmpty()) {
        m_tookRepair = true;
        return std::exchange(m_repair, QByteArray());
    }
    const auto* p = reinterpret_cast<const unsigned char*>(m_buffer.constData());
    for (;;) {
        const qsizetype at = findStartCode(m_scanFrom);
        if (at < 0) {
            m_scanFrom = std::max(m_scanFrom, m_buffer.size() - 3);
            return {};
        }
        const qsizetype header = at + (p[at + 2] == 1 ? 3 : 4);
        if (header + 1 >= m_buffer.size()) {
            m_scanFrom = at;
            return {};
        }
        bool isSlice = false;
        const bool begins = beginsAccessUnit(p[header], p[header + 1], &isSlice);
        if (std::exchange(m_afterTail, false) && !begins && !m_tailOpen) {
            // A slice of a picture the decoder has finished.
            m_damaged = true;
            m_discardUnit = true;
        }
        if (begins && at == 0)
            m_discardUnit = false; // what was dropped ended before this unit
        if (begins && at > 0 && (m_unitHasSlice || m_discardUnit)) {
            QByteArray unit = m_buffer.left(at);
            m_buffer.remove(0, at);
            p = reinterpret_cast<const unsigned char*>(m_buffer.constData());
            m_scanFrom = header - at + 1;
            const bool dropped = std::exchange(m_discardUnit, false);
            m_unitHasSlice = isSlice;
            if (!dropped)
                return unit;
            continue;
        }
        m_unitHasSlice = m_unitHasSlice || isSlice;
        m_scanFrom = header + 1;
    }
}

QByteArray AnnexBSplitter::takeTail()
{
    if (QByteArray unit = takeAccessUnit(); !unit.isEmpty())
        return unit;
    const bool allClassified = findStartCode(m_scanFrom) < 0;
    if (!m_unitHasSlice || m_discardUnit || !allClassified || m_buffer.size() <= 4 || m_buffer.back() == 0
        || findStartCode(0) != 0)
        return {};
    qsizetype lastNal = 0;
    for (qsizetype at = findStartCode(3); at >= 0; at = findStartCode(at + 3))
        lastNal = at;
    m_tailLastNal = m_buffer.mid(lastNal);
    m_unitHasSlice = false;
    m_scanFrom = 0;
    m_afterTail = true;
    m_tailOpen = true;
    return std::exchange(m_buffer, QByteArray());
}

void AnnexBSplitter::tailFinishedPicture()
{
    if (m_afterTail)
        m_tailOpen = false;
}

bool AnnexBSplitter::opensAccessUnit(const QByteArray& unit)
{
    // A unit starts at its first start code, of three bytes or four.
    const QByteArrayView head = QByteArrayView(unit).first(std::min<qsizetype>(unit.size(), 4));
    const qsizetype at = head.indexOf(QByteArrayView("\0\0\1", 3));
    if (at < 0 || at + 4 >= unit.size())
        return false;
    bool isSlice = false;
    const auto* p = reinterpret_cast<const unsigned char*>(unit.constData());
    return beginsAccessUnit(p[at + 3], p[at + 4], &isSlice);
}

bool AnnexBSplitter::holdsIdrPicture(const QByteArray& unit)
{
    const QByteArrayView startCode("\0\0\1", 3);
    for (qsizetype at = unit.indexOf(startCode); at >= 0 && at + 3 < unit.size(); at = unit.indexOf(startCode, at + 3)) {
        const int type = unit[at + 3] & 0x1f;
        if (type == 1 || type == 5)
            return type == 5;
    }
    return false;
}

bool AnnexBSplitter::takeDamaged()
{
    return std::exchange(m_damaged, false);
}
