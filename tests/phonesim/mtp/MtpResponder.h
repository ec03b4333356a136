// The simulated phone's MTP side: it decodes the commands the host writes on
// bulk-out, answers from an object tree in memory with data and response
// containers on bulk-in, answers the class requests, posts events, and
// misbehaves on request (short packets, stalls, wrong transaction ids,
// oversized lengths, null bytes for zero-length packets, busy status).
#pragma once

#include "MtpSimContainer.h"
#include "SimUsbBus.h"

#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace phonesim::mtp {

constexpr std::uint8_t kSimBulkIn = 0x81;
constexpr std::uint8_t kSimBulkOut = 0x02;
constexpr std::uint8_t kSimInterruptIn = 0x83;

struct SimMtpPhoneOptions {
    std::uint16_t vendorId = 0x3F7C;
    std::uint16_t productId = 0x4100;
    std::uint16_t maxPacketSize = 512;
    bool stillImageClass = false; // class 6/1/1 instead of the vendor class named "MTP"
    bool interruptEndpoint = true;
};

// A phone with one MTP interface (bulk-in 0x81, bulk-out 0x02, interrupt-in 0x83).
std::shared_ptr<SimUsbDevice> makeMtpDevice(const SimMtpPhoneOptions& options = {});

// Byte `offset` of an object whose data is generated.
inline std::uint8_t generatedByte(std::uint64_t offset) { return std::uint8_t((offset * 7 + 3) & 0xFF); }

struct MtpObject {
    std::uint32_t storage = 0x00010001;
    std::uint32_t parent = 0;
    std::string name;
    std::vector<std::uint8_t> data;
    std::uint64_t generatedSize = 0; // data made on the fly when not empty-handed
    std::uint16_t format = 0x3000;   // 0x3001 for a folder
};

class MtpResponder {
public:
    struct Misbehaviour {
        std::size_t shortPacketChunk = 0; // data phases sent in writes of this many bytes
        bool wrongTransactionId = false;
        std::uint32_t oversizeBy = 0;     // data header states more bytes than follow
        std::uint32_t shortBy = 0;        // the data phase stops this many bytes before its stated end
        bool nullByteForZlp = false;
        bool noZlp = false;
        bool responseInsteadOfData = false;
        bool stallInAfterCommand = false;
        // A response of the previous transaction arrives before each answer.
        bool staleResponseFirst = false;
        // Commands are taken and never answered: a test plays the phone's answers itself.
        bool silent = false;
        // SendObject is answered at once with this code, before its data.
        std::uint16_t earlyResponseToSendObject = 0;
        std::uint32_t objectInfoTrailingBytes = 0;
        // GetObjectPropDesc answers with this form flag (and four bytes of form) when set.
        std::uint8_t objectPropDescFormFlag = 0;
        // Parameters of the SendObjectInfo and SendObjectPropList responses.
        int sendObjectInfoParams = 3;
        int sendObjectPropListParams = 3;
        // A storage-id array whose count promises this many elements.
        std::uint32_t storageIdCountOverride = 0;
        // SendObjectInfo is refused with Store_Full.
        bool storeFull = false;
        // Every command is answered this long after it arrives, as over a real cable.
        std::chrono::milliseconds answerDelay{0};
        // The command with this number (counted from the phone's first, 1 on)
        // is answered only after `hangFor`: a phone that stops answering in the
        // middle of an operation for as long as a host's time-out.
        std::size_t hangAtCommand = 0;
        std::chrono::milliseconds hangFor{0};
        // The StorageInfo of this storage stops inside its description.
        std::uint32_t storageInfoCutFor = 0;
        // Called with each command's operation code on the responder's thread
        // before it is answered: a phone late with a chosen operation.
        std::function<void(std::uint16_t code)> beforeAnswer;
    };

    MtpResponder(SimUsbBus& bus, std::uint32_t locationId, std::shared_ptr<SimUsbDevice> device);

    std::uint32_t addObject(MtpObject object);
    // The phone loses an object without telling the host.
    bool removeObject(std::uint32_t handle);
    void setMisbehaviour(const Misbehaviour& misbehaviour);
    // Codes the next Get Device Status replies carry (then OK), and the length field they state.
    void queueDeviceStatus(std::uint16_t code, int times = 1);
    void setStatusReplyLength(std::uint16_t length);
    void postEvent(std::uint16_t code, std::uint32_t transactionId, const std::vector<std::uint32_t>& params);
    // Answers operation `code` with this data phase and OK: datasets the object
    // tree does not make, and the phone's vendor operations.
    void setCustomAnswer(std::uint16_t code, std::vector<std::uint8_t> payload);
    // Posts ObjectAdded after each SendObjectInfo and ObjectRemoved after each
    // DeleteObject, as a phone does; off unless a test turns it on.
    void setObjectEvents(bool on);
    // The DeviceInfo's vendor extension description and the friendly name (property 0xD402).
    void setVendorExtensionDesc(std::string description);
    void setFriendlyName(std::string name);
    void setModelName(std::string model);
    // The response parameters of the vendor operations that take data from the host (0x9501, 0x9503).
    void setVendorResponse(std::uint16_t code, std::vector<std::uint32_t> params);

    std::vector<MtpContainer> commands() const;
    std::vector<std::vector<std::uint8_t>> cancelRequests() const;
    // Data phases the host sent, whole (header included) as far as they arrived.
    std::vector<std::vector<std::uint8_t>> dataPhases() const;
    // Lets go of the data phases kept so far (a long run's objects are large).
    void forgetDataPhases();
    std::optional<MtpObject> object(std::uint32_t handle) const;

private:
    void onBulkOut(const std::vector<std::uint8_t>& bytes);
    SimControlAnswer onControl(const qxmtp::QXUsbSetup& setup, const std::vector<std::uint8_t>& dataOut);
    void answer(const MtpContainer& command);
    void sendData(std::uint16_t code, std::uint32_t transactionId, const std::vector<std::uint8_t>& payload);
    void sendGenerated(std::uint16_t code, std::uint32_t transactionId, std::uint64_t size);
    void sendResponse(std::uint16_t code, std::uint32_t transactionId, const std::vector<std::uint32_t>& params = {});
    void endDataPhase(std::uint64_t totalLength);
    std::vector<std::uint8_t> deviceInfo() const;
    // A data phase from the host: gathered until its header's length is in.
    void takeDataOut(const std::vector<std::uint8_t>& bytes);
    void answerData(const MtpContainer& command, const std::vector<std::uint8_t>& data);
    bool answerProperty(const MtpContainer& command, std::uint32_t tid);
    std::uint32_t tidOf(const MtpContainer& command);
    bool answerCustom(const MtpContainer& command, std::uint32_t tid);

    SimUsbBus& m_bus;
    std::uint32_t m_location;
    std::uint16_t m_packet;
    mutable std::mutex m_lock;
    std::map<std::uint32_t, MtpObject> m_objects;
    std::uint32_t m_nextHandle = 1;
    std::uint32_t m_session = 0;
    Misbehaviour m_misbehaviour;
    std::deque<std::uint16_t> m_statusCodes;
    std::uint16_t m_statusLength = 4;
    std::vector<MtpContainer> m_commands;
    std::vector<std::vector<std::uint8_t>> m_cancels;
    std::optional<MtpContainer> m_dataCommand; // the command whose data phase is arriving
    std::vector<std::uint8_t> m_dataIn;
    std::vector<std::shared_ptr<const std::vector<std::uint8_t>>> m_dataPhases;
    std::map<std::uint32_t, std::vector<std::uint32_t>> m_references;
    std::uint32_t m_reservedHandle = 0; // announced by SendObjectInfo, filled by SendObject
    std::map<std::uint16_t, std::vector<std::uint8_t>> m_customAnswers;
    bool m_objectEvents = false;
    std::string m_vendorExtensionDesc = "microsoft.com: 1.0; nortavo.com/veloquin:3.1";
    std::string m_friendlyName = "Sim Phone";
    std::string m_modelName = "NT-H700";
    std::map<std::uint16_t, std::vector<std::uint32_t>> m_vendorResponses;
    void objectEvent(std::uint16_t code, std::uint32_t handle);
};

} // namespace phonesim::mtp
