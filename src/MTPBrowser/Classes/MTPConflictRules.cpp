// The conflict rules of one copy run.
#include "MTPBrowser/Classes/MTPConflictRules.h"

// Settles a conflict from the remembered answers: after a cancelled question m_lastConfirmed is
// false, so later calls return false before ask, until setLastConfirmed or reset.
bool MTPConflictRules::shouldOverwrite(const std::function<MTPConflictAnswer()>& ask)
{
    if (!m_lastConfirmed)
        return false;
    if (!m_applyToAll) {
        const MTPConflictAnswer answer = ask();
        m_lastConfirmed = answer.confirmed;
        m_overwrite = answer.overwrite;
        m_applyToAll = answer.toAll;
    }
    return m_lastConfirmed && m_overwrite;
}
