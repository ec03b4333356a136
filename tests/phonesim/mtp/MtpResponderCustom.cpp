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

void MtpResponder::setVendorExtensionDesc(std::string description)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_vendorExtensionDesc = std::move(description);
}

void MtpResponder::setFriendlyName(std::string name)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_friendlyName = std::move(name);
}

bool MtpResponder::removeObject(std::uint32_t handle)
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_objects.erase(handle) != 0;
}

void MtpResponder::setModelName(std::string model)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_modelName = std::move(model);
}

void MtpResponder::setVendorResponse(std::uint16_t code, std::vector<std::uint32_t> params)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_vendorResponses[code] = std::move(params);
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
