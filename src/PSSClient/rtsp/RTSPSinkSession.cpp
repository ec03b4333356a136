// The negotiation runs on the RTSP thread; TEARDOWN (main thread) and the IDR
// request (report thread) take the same lock, so every message leaves whole
// and reads the values as one negotiation left them.
#include "PSSClient/rtsp/RTSPSinkSession.h"

#include "PSSClient/PSSClientLog.h"
#include "PSSClient/rtsp/RTSPMessages.h"

#include <cctype>
#include <charconv>
#include <chrono>
#include <limits>
#include <optional>
#include <thread>

using rtsptext::Lookup;

namespace {

// A message holding more than the sink keeps is left unanswered.
struct Refused {
    QString reason;
};

QString q(std::string_view s)
{
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

bool equalsAnyCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

std::size_t findAnyCase(std::string_view text, std::string_view key)
{
    for (std::size_t at = 0; at + key.size() <= text.size(); ++at) {
        if (equalsAnyCase(text.substr(at, key.size()), key))
            return at;
    }
    return std::string_view::npos;
}

// The line holding key; refused when it is longer than the sink keeps.
bool findLine(std::string_view message, std::string_view key, std::string& line)
{
    switch (rtsptext::get_value_sword(message, key, line)) {
    case Lookup::Found:
        return true;
    case Lookup::NotFound:
        return false;
    case Lookup::TooLong:
        throw Refused{QStringLiteral("line of %1 longer than %2 characters").arg(q(key)).arg(rtsptext::MaxLineLength)};
    }
    return false;
}

bool findWord(std::string_view message, std::string_view key, int index, std::string& word)
{
    std::string line;
    if (!findLine(message, key, line))
        return false;
    return rtsptext::get_value_sword_wordpos(message, key, index, word) == Lookup::Found;
}

void checkLength(std::string_view what, const std::string& value, std::size_t limit)
{
    if (value.size() > limit)
        throw Refused{QStringLiteral("%1 longer than %2 characters").arg(q(what)).arg(limit)};
}

// The value after key up to the next ";" (empty without the key).
std::string listValue(const std::string& line, std::string_view key)
{
    const std::size_t at = line.find(key);
    if (at == std::string::npos)
        return {};
    const std::size_t start = at + key.size();
    const std::size_t end = line.find(';', start);
    return line.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// The decimal number at the start of text, read as atoi reads a word; none
// without a digit or when the value is beyond an int.
std::optional<int> leadingInt(std::string_view text)
{
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc())
        return std::nullopt;
    return value;
}

// The answers to a request carry its CSeq and the next request CSeq + 1.
int cseqOf(std::string_view message)
{
    std::string word;
    if (!findWord(message, "CSeq:", 1, word) || word.empty())
        throw Refused{QStringLiteral("no CSeq")};
    const std::optional<int> cseq = leadingInt(word);
    if (!cseq || *cseq == std::numeric_limits<int>::max())
        throw Refused{QStringLiteral("CSeq %1 out of range").arg(q(word))};
    return *cseq;
}

} // namespace

RTSPSinkSession::RTSPSinkSession(Send send, Listener* listener)
    : m_send(std::move(send)), m_listener(listener)
{
    PSS_LOG(QStringLiteral("m_stage: %1").arg(m_stage));
}

void RTSPSinkSession::setIdrRepeatTime(int milliseconds)
{
    if (milliseconds <= 0) {
        PSS_LOG(QStringLiteral("WfdIdrRepeatTime %1 refused, %2 used").arg(milliseconds).arg(DefaultIdrRepeatTime));
        milliseconds = DefaultIdrRepeatTime;
    }
    m_rtsp_wfd_idr_repeat_time = milliseconds;
}

void RTSPSinkSession::setPeer(std::string ipaddr, int port)
{
    std::lock_guard lock(m_mutex);
    m_ipaddr = std::move(ipaddr);
    m_rtsp_port = port;
}

void RTSPSinkSession::process_rtsp_recv(const char* bytes, int length)
{
    std::lock_guard lock(m_mutex);
    if (length > 0)
        m_read_buff.append(bytes, std::size_t(length));
    const std::size_t lastLineEnd = m_read_buff.rfind("\r\n");
    if (lastLineEnd == std::string::npos) {
        if (m_read_buff.size() > MaxUnparsed) {
            PSS_LOG(QStringLiteral("%1 bytes without a line end dropped").arg(m_read_buff.size()));
            m_read_buff.clear();
        }
        return;
    }
    const std::string complete = m_read_buff.substr(0, lastLineEnd + 2);
    m_read_buff.erase(0, lastLineEnd + 2);
    std::string_view rest = complete;
    while (!rest.empty()) {
        std::string_view after = rest;
        const auto message = rtsptext::get_rtsp_packet(after);
        if (!message)
            break;
        // A read may end anywhere: the last message waits, in front of the
        // partial line, until its header block and body have come.
        if (after.empty() && !rtsptext::is_whole_message(*message)) {
            m_read_buff.insert(0, *message);
            break;
        }
        rest = after;
        handleMessage(*message);
    }
    if (m_read_buff.size() > MaxUnparsed) {
        PSS_LOG(QStringLiteral("%1 bytes without a line end dropped").arg(m_read_buff.size()));
        m_read_buff.clear();
    }
}

void RTSPSinkSession::handleMessage(std::string_view message)
{
    PSS_DEBUG(QStringLiteral("\nrtsp_recv:\n%1\n").arg(q(message)));
    if (message.size() > MaxUnparsed) {
        PSS_LOG(QStringLiteral("message of %1 bytes dropped").arg(message.size()));
        return;
    }
    try {
        if (message.substr(0, 4) == "RTSP")
            process_rtsp_response(message);
        else
            process_rtsp_request(message);
    } catch (const Refused& refused) {
        PSS_LOG(QStringLiteral("message refused: %1").arg(refused.reason));
    }
}

void RTSPSinkSession::process_rtsp_request(std::string_view message)
{
    const std::string method = rtsptext::get_value_linepos_wordpos(message, 0, 0).value_or(std::string());
    PSS_DEBUG(QStringLiteral("command: %1").arg(q(method)));
    if (method == "OPTIONS") {
        const int cseq = cseqOf(message);
        if (!sendText(rtspmsg::m1_snk_resp(cseq)))
            return;
        setStage(2);
        sendText(rtspmsg::m2_snk_req(m_ipaddr, m_rtsp_port, cseq + 1));
    } else if (method == "GET_PARAMETER") {
        const int cseq = cseqOf(message);
        std::string session;
        if (findLine(message, "Session:", session)) {
            sendText(rtspmsg::mx_snk_resp_success(cseq));
            return;
        }
        const std::string body = rtspmsg::m3_snk_resp2(m_rtsp_video_frame_skipping, m_rtp_client_port, m_uibc_port);
        if (sendText(rtspmsg::m3_snk_resp1(cseq, body)))
            setStage(4);
    } else if (method == "SET_PARAMETER") {
        process_rtsp_request_set_parameter(message, cseqOf(message));
    }
}

bool RTSPSinkSession::readUibcSetting(std::string_view message, bool& present)
{
    std::string word;
    present = findWord(message, "wfd_uibc_setting:", 1, word);
    if (present)
        m_uibc_enable = equalsAnyCase(word, "enable") ? 1 : 0;
    return present;
}

void RTSPSinkSession::process_rtsp_request_set_parameter(std::string_view message, int cseq)
{
    std::string word;
    if (findWord(message, "wfd_vnd_nrv_control_playback:", 1, word)) {
        checkLength("playback value", word, MaxTextValue);
        PSS_LOG(QStringLiteral("wfd_vnd_nrv_control_playback: %1").arg(q(word)));
        sendText(rtspmsg::mx_snk_resp_success(cseq));
        return;
    }
    if (findWord(message, "wfd_vnd_nrv_sink_display_rotation:", 1, word)) {
        PSS_LOG(QStringLiteral("m_rotation: %1").arg(leadingInt(word).value_or(0)));
        sendText(rtspmsg::mx_snk_resp_success(cseq));
        return;
    }
    std::string line;
    if (findLine(message, "wfd_audio_codecs:", line)) {
        handleM4(message, cseq);
        return;
    }
    bool uibcSetting = false;
    if (readUibcSetting(message, uibcSetting)) {
        if (m_listener)
            m_listener->uibcStatus(uibcValues());
        if (!sendText(rtspmsg::mx_snk_resp_success(cseq)))
            return;
    }
    std::string trigger;
    if (findWord(message, "wfd_trigger_method:", 1, trigger)) {
        if (sendText(rtspmsg::mx_snk_resp_success(cseq)) && trigger == "SETUP") {
            setStage(6);
            sendText(rtspmsg::m6_snk_req(m_presentation_url, cseq + 1, m_rtp_client_port, m_rtcp_client_port));
        }
    }
}

bool RTSPSinkSession::handleM4(std::string_view message, int cseq)
{
    bool uibcSetting = false;
    readUibcSetting(message, uibcSetting);
    std::string word;
    if (findWord(message, "wfd_presentation_url:", 1, word)) {
        checkLength("presentation URL", word, MaxTextValue);
        m_presentation_url = word;
    }
    word.clear();
    if (findWord(message, "wfd_client_rtp_ports:", 2, word) && !word.empty()) {
        const int port = leadingInt(word).value_or(0);
        if (port <= 0 || port >= 65535)
            throw Refused{QStringLiteral("RTP port %1 out of range").arg(q(word))};
        m_rtp_client_port = port;
        m_rtcp_client_port = port + 1;
    }
    std::string uibcLine;
    const bool hasUibcCapability = findLine(message, "wfd_uibc_capability:", uibcLine);
    const std::size_t portAt = uibcLine.find("port=");
    if (portAt == std::string::npos) {
        PSS_LOG(QStringLiteral("port= not found"));
        return false;
    }
    m_uibc_port = leadingInt(std::string_view(uibcLine).substr(portAt + 5)).value_or(0);
    std::string formats;
    if (findLine(message, "wfd_video_formats:", formats)) {
        constexpr std::string_view key = "wfd_video_formats: ";
        const std::size_t at = findAnyCase(formats, key);
        std::array<std::string, 13> fields;
        if (at != std::string::npos) {
            std::size_t start = at + key.size();
            for (std::size_t i = 0; i < fields.size() && start <= formats.size(); ++i) {
                std::size_t end = formats.find(' ', start);
                if (end == std::string::npos)
                    end = formats.size();
                fields[i] = formats.substr(start, end - start);
                checkLength("video format field", fields[i], MaxVideoFormatField);
                start = end + 1;
            }
        }
        m_video_formats = fields;
    }
    if (hasUibcCapability) {
        m_uibc_input_category_list = listValue(uibcLine, "input_category_list=");
        m_uibc_generic_cap_list = listValue(uibcLine, "generic_cap_list=");
        m_uibc_hidc_cap_list = listValue(uibcLine, "hidc_cap_list=");
    }
    if (!sendText(rtspmsg::mx_snk_resp_success(cseq)))
        return false;
    setStage(5);
    return true;
}

void RTSPSinkSession::process_rtsp_response(std::string_view message)
{
    if (rtsptext::get_value_linepos_wordpos(message, 0, 1).value_or(std::string()) != "200")
        return;
    const int cseq = cseqOf(message);
    switch (m_stage) {
    case 2:
        setStage(3);
        break;
    case 6:
        handleSetupAnswer(message, cseq);
        break;
    case 7: {
        std::string line;
        if (cseq == rtspmsg::TeardownCSeq && findLine(message, "Connection: close", line)) {
            PSS_LOG(QStringLiteral("TEARDOWN response received"));
            m_fRtspTeardownReceived = true;
        }
        break;
    }
    default:
        break;
    }
}

void RTSPSinkSession::handleSetupAnswer(std::string_view message, int cseq)
{
    std::string session;
    if (!findWord(message, "Session:", 1, session))
        return;
    session = session.substr(0, session.find(';'));
    checkLength("session identifier", session, MaxSessionId);
    m_session_id = session;
    std::string transport;
    if (!findWord(message, "Transport:", 1, transport) || transport.find("client_port=") == std::string::npos)
        return;
    if (m_fRtspStarted) {
        PSS_LOG(QStringLiteral("rtsp is already started"));
        return;
    }
    const UIBCValues uibc = uibcValues();
    if (m_listener)
        m_listener->uibcStatus(uibc);
    rtsptext::Resolution resolution;
    const rtsptext::ResolutionTable tables[] = {rtsptext::ResolutionTable::CEA, rtsptext::ResolutionTable::VESA,
                                                rtsptext::ResolutionTable::HH};
    for (int i = 0; i < 3; ++i) {
        if (auto found = rtsptext::get_resolution(m_video_formats[4 + i], tables[i]))
            resolution = *found;
    }
    m_fRtspStarted = true;
    if (m_listener)
        m_listener->rtspStarted(uibc, resolution);
    PSS_LOG(QStringLiteral("post notifyStartRtpRtcpThread"));
    if (m_listener)
        m_listener->startRtpRtcp();
    setStage(7);
    sendText(rtspmsg::m7_snk_req(m_presentation_url, cseq + 1, m_session_id));
}

int RTSPSinkSession::send_rtsp_teardown()
{
    std::lock_guard lock(m_mutex);
    m_fRtspTeardownReceived = false;
    const std::string text = rtspmsg::mx_snk_req_teardown(m_presentation_url, m_session_id);
    const int ret = m_send(text.data(), int(text.size()));
    if (ret < 0)
        PSS_LOG(QStringLiteral("error: send, ret: %1").arg(ret));
    return ret;
}

int RTSPSinkSession::send_rtsp_wfd_idr_request()
{
    std::lock_guard lock(m_mutex);
    const std::string text = rtspmsg::mx_snk_req_wfd_idr(m_presentation_url, m_rtsp_wfd_idr_seq_num, m_session_id);
    ++m_rtsp_wfd_idr_seq_num;
    const int ret = m_send(text.data(), int(text.size()));
    if (ret < 0)
        PSS_LOG(QStringLiteral("error: send, ret: %1").arg(ret));
    return ret;
}

int RTSPSinkSession::wait_rtsp_resp(int cseq, int seconds) const
{
    if (cseq != rtspmsg::TeardownCSeq)
        return -1;
    for (int i = 0; i < seconds * 100; ++i) {
        if (m_fRtspTeardownReceived.load())
            return 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return m_fRtspTeardownReceived.load() && seconds > 0 ? 0 : -1;
}

bool RTSPSinkSession::sendText(const std::string& text)
{
    return m_send(text.data(), int(text.size())) > 0;
}

RTSPSinkSession::UIBCValues RTSPSinkSession::uibcValues() const
{
    return {m_uibc_input_category_list, m_uibc_generic_cap_list, m_uibc_hidc_cap_list, m_uibc_port, m_uibc_enable};
}

void RTSPSinkSession::setStage(int stage)
{
    m_stage = stage;
    PSS_LOG(QStringLiteral("m_stage: %1").arg(m_stage));
}

int RTSPSinkSession::stage() const
{
    std::lock_guard lock(m_mutex);
    return m_stage;
}

int RTSPSinkSession::rtpClientPort() const
{
    std::lock_guard lock(m_mutex);
    return m_rtp_client_port;
}

int RTSPSinkSession::rtcpClientPort() const
{
    std::lock_guard lock(m_mutex);
    return m_rtcp_client_port;
}

int RTSPSinkSession::uibcPort() const
{
    std::lock_guard lock(m_mutex);
    return m_uibc_port;
}

int RTSPSinkSession::uibcEnable() const
{
    std::lock_guard lock(m_mutex);
    return m_uibc_enable;
}

std::string RTSPSinkSession::ipaddr() const
{
    std::lock_guard lock(m_mutex);
    return m_ipaddr;
}

std::string RTSPSinkSession::sessionId() const
{
    std::lock_guard lock(m_mutex);
    return m_session_id;
}

std::string RTSPSinkSession::presentationUrl() const
{
    std::lock_guard lock(m_mutex);
    return m_presentation_url;
}
