// How a copy run settles same-name conflicts, in both directions: a
// cancelled question skips every later conflict without asking, "apply to
// all" settles later ones without asking, otherwise the user is asked.
#pragma once

#include <functional>

struct MTPConflictAnswer {
    bool confirmed = false;
    bool overwrite = false;
    bool toAll = false;
};

class MTPConflictRules {
public:
    // Starts a run: last answer confirmed, no overwrite, not for all.
    void reset() { *this = MTPConflictRules(); }
    // Whether this conflicting file is written over; `ask` runs the question.
    bool shouldOverwrite(const std::function<MTPConflictAnswer()>& ask);
    // Set after a delete-and-send-again: the run goes on as confirmed.
    void setLastConfirmed() { m_lastConfirmed = true; }

private:
    bool m_lastConfirmed = true;
    bool m_overwrite = false;
    bool m_applyToAll = false;
};
