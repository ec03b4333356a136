// Answers a test sets for one operation code (a data phase of its choosing
// followed by OK, whatever the parameters), and the object events a phone posts.
#include "MtpResponder.h"

namespace phonesim::mtp {

void MtpResponder::setCustomAnswer(std::uint16_t code, std::vector<std::uint8_t> payload)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_customAnswers[code] = std::move(payload);
}

void MtpResponder::setObjectEvents(bool on)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_objectEvents = on;
}

void MtpResponder::objectEvent(std::uint16_t code, std::uint32_t handle)
{
    bool on = false;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        on = m_objectEvents;
    }
    if (on)
        postEvent(code, 0, {handle});
}

bool MtpResponder::answerCustom(const MtpContainer& command, std::uint32_t tid)
{
    std::vector<std::uint8_t> payload;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        auto it = m_customAnswers.find(command.code);
        if (it == m_customAnswers.end())
            return false;
        payload = it->second;
    }
    sendData(command.code, tid, payload);
    sendResponse(0x2001, tid);
    return true;
}

} // namespace phonesim::mtp
