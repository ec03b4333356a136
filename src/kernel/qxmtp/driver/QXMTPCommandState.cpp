// The command being prepared (operation code, up to five parameters), the
// numbering of transaction ids, and the headers built from that state.
#include "kernel/qxmtp/driver/QXMTPDriver.h"

#include <cstring>

namespace qxmtp {

void com_nortavo_driver_QXMTP::MTP_Clear()
{
    responseCode = kMTPResponseUndefined;
    commandTransactionId = 0;
    paramCount = 0;
    std::memset(params, 0, sizeof params);
}

void com_nortavo_driver_QXMTP::MTP_SetOpCode(std::uint16_t code, std::uint32_t resetParams)
{
    pendingOpCode = code;
    if (resetParams) {
        paramCount = 0;
        std::memset(params, 0, sizeof params);
    }
}

IOReturn com_nortavo_driver_QXMTP::MTP_AddParam(std::uint32_t value)
{
    if (paramCount >= kMTPMaxParams) {
        QXLOG_ERRO("Adding too many params");
        return kIOReturnOverrun;
    }
    params[paramCount++] = value;
    return kIOReturnSuccess;
}

std::uint32_t com_nortavo_driver_QXMTP::MTP_GetNextTransactionId()
{
    if (sessionId == 0)
        return 0;
    std::uint32_t id = nextTransactionId;
    if (id == 0 || id == 0xFFFFFFFFu)
        id = 1;
    nextTransactionId = id >= 0xFFFFFFFEu ? 1 : id + 1;
    return id;
}

void com_nortavo_driver_QXMTP::MTP_PrepareCommand(USB_MTP_COMMAND* command)
{
    std::memset(command, 0, sizeof *command);
    command->header.length = kMTPHeaderSize + 4 * paramCount;
    command->header.type = kMTPContainerCommand;
    command->header.code = pendingOpCode;
    command->header.transactionId = commandTransactionId;
    for (std::uint32_t i = 0; i < paramCount; ++i)
        command->params[i] = params[i];
}

void com_nortavo_driver_QXMTP::MTP_SetDataHeader(std::uint8_t* header, std::uint32_t totalLength)
{
    MTP_EncodeHeader(USB_MTP_HEADER{totalLength, kMTPContainerData, sentOpCode, sentTransactionId}, header);
}

} // namespace qxmtp
