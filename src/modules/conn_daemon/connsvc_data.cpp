// Forwarding rules: their ids, their records with the deleters that close what
// they own, the operations on a phone's rule lists, and the factory of
// acceptors and sockets with their options.
#include "modules/conn_daemon/connsvc_data.h"

#include "modules/conn_daemon/connsvc_global.h"
#include "modules/trace/qxtrace.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace asio = boost::asio;
using boost::asio::ip::tcp;
using boost::asio::ip::udp;

namespace {

// Hands out 16-bit ids, builds and tears down a USB device's port-forwarding rules, and decides
// when reading pauses and resumes. ConfigCreate drops an earlier matching rule and builds the new
// one through ConfigNew; ConfigAdd then links it, and ConfigClose or the device cleanup unlinks it
// and closes what it holds. Rules live in shared pointers whose deleter frees the memory and
// returns the id, so an unlinked rule stays valid for whoever still holds it. A device's rule-list
// lock is taken before a rule's connection-list or acceptor lock, and nothing else is locked under
// the id lock.
constexpr unsigned long kArea = CONNSVC_AREA_DATA;
constexpr uint16_t kFirstId = 1000;
// First value past the counter's range: ids run from 1000 to 65529, which leaves 0 free to mean
// that no id was found.
constexpr uint16_t kWrapId = 65530;
// One slot for each uint16_t value, so an id can index the table without a bounds check, including
// a held id that lies outside the counter's range.
constexpr uint32_t kIdCount = 65536;

_CONNSVC_SERVICE& service()
{
    return g_ConnsvcGlobal.Service;
}

const _CONNSVC_SETTINGS& settings()
{
    return g_ConnsvcGlobal.Settings;
}

// The caller holds IdsInUseLock.
void ensureSized(std::vector<uint16_t>& inUse)
{
    // Sizes the table on first use. A table of the right size is left alone, because refilling it
    // would forget the ids that live records still hold.
    if (inUse.size() != kIdCount)
        inUse.assign(kIdCount, 0);
}

// Takes the next free id and marks it used, or returns 0 when a full round finds none. The search
// goes on from the last id handed out, so a released id is not reused until the counter comes
// round to it again. Search and marking share one lock, so two threads can't get the same id.
uint16_t takeId(std::atomic<uint16_t>& counter, std::vector<uint16_t>& inUse)
{
    std::lock_guard<std::mutex> lock(service().IdsInUseLock);
    ensureSized(inUse);
    // 65530 - 1000 = 64530 attempts, one for each id in the range, so the loop ends even when all
    // are taken.
    for (uint32_t attempt = 0; attempt < uint32_t(kWrapId - kFirstId); ++attempt) {
        uint16_t expected = kWrapId;
        // Wraps before taking: with the counter at 65529 this call yields 65529 and leaves 65530,
        // which the next call swaps for 1000.
        counter.compare_exchange_strong(expected, kFirstId);
        const uint16_t id = counter.fetch_add(1);
        // A counter that stands outside the range costs an attempt and moves on by one, so such a
        // value is not handed out.
        if (id < kFirstId || id >= kWrapId)
            continue;
        if (inUse[id] == 0) {
            inUse[id] = 1;
            return id;
        }
        CONN_TRACE(kArea, TRACE_LEVEL_INFO, "id %u still in use, skipped", unsigned(id));
    }
    CONN_TRACE_FAIL(kArea, TRACE_LEVEL_ERROR, "Every id is in use");
    return 0;
}

void releaseId(std::vector<uint16_t>& inUse, uint16_t id)
{
    std::lock_guard<std::mutex> lock(service().IdsInUseLock);
    ensureSized(inUse);
    // The test keeps the count from wrapping below zero. It also makes releasing 0 harmless for a
    // rule that got no id, as long as nobody holds 0.
    if (inUse[id] > 0)
        --inUse[id];
}

struct SPIP_TCP_ACCEPTOR_Deleter {
    void operator()(tcp::acceptor* acceptor) const
    {
        CONN_TRACE(kArea, TRACE_LEVEL_VERBOSE, "acceptor socket deleter %p", static_cast<void*>(acceptor));
        delete acceptor;
    }
};

struct SPIP_TCP_ENDPOINT_Deleter {
    void operator()(tcp::endpoint* endpoint) const
    {
        CONN_TRACE(kArea, TRACE_LEVEL_VERBOSE, "tcp endpoint deleter %p", static_cast<void*>(endpoint));
        delete endpoint;
    }
};

struct SPIP_TCP_SOCKET_Deleter {
    void operator()(tcp::socket* socket) const
    {
        CONN_TRACE(kArea, TRACE_LEVEL_VERBOSE, "tcp socket deleter %p", static_cast<void*>(socket));
        delete socket;
    }
};

struct SPIP_UDP_SOCKET_Deleter {
    void operator()(udp::socket* socket) const
    {
        CONN_TRACE(kArea, TRACE_LEVEL_VERBOSE, "udp socket deleter %p", static_cast<void*>(socket));
        delete socket;
    }
};

struct SPIP_UDP_ENDPOINT_Deleter {
    void operator()(udp::endpoint* endpoint) const
    {
        CONN_TRACE(kArea, TRACE_LEVEL_VERBOSE, "udp endpoint deleter %p", static_cast<void*>(endpoint));
        delete endpoint;
    }
};

// Runs when the last shared pointer to a rule goes. Passing true makes ConfigDelete close the
// acceptor, return the rule's id and free the record, so the id stays taken while anyone still
// uses the rule.
struct ConnSvc_Data_Tcp_Config_Deleter {
    void operator()(_CONNSVC_DATA_TCP_CONFIG* config) const
    {
        CONN_TRACE(kArea, TRACE_LEVEL_VERBOSE, "ConnSvc_Data_Tcp_Config_Deleter %p", static_cast<void*>(config));
        Connsvc_Data_Tcp_ConfigDelete(config, true);
    }
};

// The UDP counterpart: the last shared pointer to go returns the id and frees the record through
// ConfigDelete.
struct ConnSvc_Data_Udp_Config_Deleter {
    void operator()(_CONNSVC_DATA_UDP_CONFIG* config) const
    {
        CONN_TRACE(kArea, TRACE_LEVEL_VERBOSE, "ConnSvc_Data_Udp_Config_Deleter %p", static_cast<void*>(config));
        Connsvc_Data_Udp_ConfigDelete(config, true);
    }
};

// The error_code overload reports a malformed text through the return value instead of throwing. A
// null text is replaced first because a string can't be made from a null pointer. The address is
// written even on failure, so use it only after true.
bool parseAddress(const char* text, asio::ip::address* address)
{
    boost::system::error_code error;
    *address = asio::ip::make_address(text ? text : "", error);
    return !error;
}

// Decides whether a new rule replaces an existing one. ClientPort and DynamicPort are left out, so
// a rule that differs just in those still counts as the same.
bool sameFour(const _CONN_CONNECTION_PARAM& a, const _CONN_CONNECTION_PARAM* b)
{
    return a.Operation == b->Operation && a.IpFamily == b->IpFamily && a.Protocol == b->Protocol && a.Port == b->Port;
}

// Finds a port already taken by the other kind of operation. The same operation is no conflict
// here, since ConfigCreate replaces such a rule.
bool samePortOtherOperation(const _CONN_CONNECTION_PARAM& a, const _CONN_CONNECTION_PARAM* b)
{
    return a.Operation != b->Operation && a.IpFamily == b->IpFamily && a.Protocol == b->Protocol
        && a.Port == b->Port;
}

// The rule id a new rule takes: the phone's own, held, or the counter's next one.
uint16_t ruleId(int cfgId)
{
    // Zero asks for a generated id. Any other value is the phone's choice and is held without a
    // test for earlier use; the count in the table lets two records share it. Both paths take the
    // id lock themselves, so the caller must not hold it.
    if (cfgId != 0) {
        const uint16_t id = static_cast<uint16_t>(cfgId);
        Connsvc_Data_HoldCfgId(id);
        return id;
    }
    return Connsvc_Data_NextCfgId();
}

} // namespace

uint16_t Connsvc_Data_NextCfgId()
{
    return takeId(service().CurrentCfgIdValue, service().CfgIdsInUse);
}

uint16_t Connsvc_Data_NextConnectionId()
{
    return takeId(service().CurrentConnectionIdValue, service().ConnectionIdsInUse);
}

// Counts holders instead of setting a flag. If a rule with id 7 is replaced by another with id 7
// while the old record is still referenced, the count is 2; the old record's release brings it to
// 1 and the id stays reserved.
void Connsvc_Data_HoldCfgId(uint16_t id)
{
    std::lock_guard<std::mutex> lock(service().IdsInUseLock);
    ensureSized(service().CfgIdsInUse);
    // Stops at the largest count, since a wrap to 0 would show a held id as free.
    if (service().CfgIdsInUse[id] < UINT16_MAX)
        ++service().CfgIdsInUse[id];
}

void Connsvc_Data_ReleaseCfgId(uint16_t id)
{
    releaseId(service().CfgIdsInUse, id);
}

void Connsvc_Data_ReleaseConnectionId(uint16_t id)
{
    releaseId(service().ConnectionIdsInUse, id);
}

// Sets both counters back to 1000 but keeps the use counts. Records that outlive the reset still
// own their ids, and takeId skips those until they are released.
void Connsvc_Data_IdsReset()
{
    std::lock_guard<std::mutex> lock(service().IdsInUseLock);
    ensureSized(service().CfgIdsInUse);
    ensureSized(service().ConnectionIdsInUse);
    service().CurrentCfgIdValue = kFirstId;
    service().CurrentConnectionIdValue = kFirstId;
}

void Connsvc_Data_SetAddress(_CONNSVC_DATA_ADDRESS* address, const char* text, int port, int dynamicPort)
{
    if (!address)
        return;
    // Clearing the whole field and copying at most its size less one keeps the text terminated. A
    // longer text is cut, and a null text leaves the field empty.
    std::memset(address->IpAddr, 0, sizeof address->IpAddr);
    if (text)
        std::memcpy(address->IpAddr, text, strnlen(text, sizeof address->IpAddr - 1));
    address->Port = static_cast<uint32_t>(port);
    address->DynamicPort = static_cast<uint32_t>(dynamicPort);
}

namespace {

// What tells a phone's TCP rules from its UDP rules for the operations both share.
struct TcpRules {
    using Config = _CONNSVC_DATA_TCP_CONFIG;
    using Ptr = ConnsvcTcpConfigPtr;
    static constexpr const char* kProtocol = "Tcp";
    static std::vector<Ptr>& list(_CONNSVC_USB_DEVICE& device) { return device.TcpConfigList; }
    static std::mutex& lock(_CONNSVC_USB_DEVICE& device) { return device.TcpConfigListLock; }
    static void remove(const Ptr& config) { Connsvc_Data_Tcp_ConfigRemove(config); }
    static void destroy(Config* config, bool free) { Connsvc_Data_Tcp_ConfigDelete(config, free); }
};

struct UdpRules {
    using Config = _CONNSVC_DATA_UDP_CONFIG;
    using Ptr = ConnsvcUdpConfigPtr;
    static constexpr const char* kProtocol = "Udp";
    static std::vector<Ptr>& list(_CONNSVC_USB_DEVICE& device) { return device.UdpConfigList; }
    static std::mutex& lock(_CONNSVC_USB_DEVICE& device) { return device.UdpConfigListLock; }
    static void remove(const Ptr& config) { Connsvc_Data_Udp_ConfigRemove(config); }
    static void destroy(Config* config, bool free) { Connsvc_Data_Udp_ConfigDelete(config, free); }
};

// Shared entry check of ConfigNew and ConfigCreate. Callers treat a negative status as failure.
long checkRuleArguments(const _CONN_CONNECTION_PARAM* param, const ConnsvcUsbDevicePtr& device)
{
    if (!param) {
        CONN_TRACE_FAIL(kArea, TRACE_LEVEL_ERROR, "ConnParam is NULL");
        return CONN_ERROR_INVALID_PARAMETER;
    }
    if (!device) {
        CONN_TRACE_FAIL(kArea, TRACE_LEVEL_ERROR, "UsbDevice is NULL");
        return CONN_ERROR_INVALID_PARAMETER;
    }
    return CONN_STATUS_SUCCESS;
}

// Fills what every new rule carries; fails when no rule id was left.
template <typename Rules>
long fillRule(typename Rules::Config& config, CONNECTION_TYPE type, const _CONN_CONNECTION_PARAM* param,
              const ConnsvcUsbDevicePtr& device, int cfgId)
{
    config.Type = type;
    // The id is stored in the record at once, so if a later step of ConfigNew fails, the record's
    // deleter finds it there and returns it.
    config.CfgId = ruleId(cfgId);
    config.UsbDevice = device;
    config.ConnParam = *param;
    if (config.CfgId == 0) {
        CONN_TRACE_FAIL(kArea, TRACE_LEVEL_ERROR, "Data%sConfig has no id", Rules::kProtocol);
        return CONN_ERROR_NO_HANDLE;
    }
    return CONN_STATUS_SUCCESS;
}

// A rule for the same four (operation, family, protocol, port) replaces the earlier one.
template <typename Rules>
void dropPreviousRule(const ConnsvcUsbDevicePtr& device, const typename Rules::Ptr& previous)
{
    CONN_TRACE(kArea, TRACE_LEVEL_INFO, "Find Prev Data%sConfig", Rules::kProtocol);
    {
        std::lock_guard<std::mutex> lock(Rules::lock(*device));
        Rules::remove(previous);
    }
    // false closes but does not free: the record belongs to its shared pointers, and freeing it
    // here would make the deleter free it a second time.
    Rules::destroy(previous.get(), false);
}

template <typename Rules>
void addRule(const typename Rules::Ptr& config)
{
    if (!config || !config->UsbDevice)
        return;
    std::lock_guard<std::mutex> lock(Rules::lock(*config->UsbDevice));
    Rules::list(*config->UsbDevice).push_back(config);
}

// The first of the device's rules that matches, looked up under the list's lock.
template <typename Rules, typename Match>
typename Rules::Ptr findRule(const ConnsvcUsbDevicePtr& device, Match match)
{
    std::lock_guard<std::mutex> lock(Rules::lock(*device));
    for (const typename Rules::Ptr& config : Rules::list(*device)) {
        if (match(*config))
            return config;
    }
    return {};
}

// Takes the rule off its device's list (the caller holds the list's lock); false without a device.
template <typename Rules>
bool unlinkRule(const typename Rules::Ptr& config)
{
    const ConnsvcUsbDevicePtr device = config ? config->UsbDevice : nullptr;
    if (!device) {
        CONN_TRACE_FAIL(kArea, TRACE_LEVEL_ERROR, "DataConfig->UsbDevice is NULL");
        return false;
    }
    auto& list = Rules::list(*device);
    auto it = std::find(list.begin(), list.end(), config);
    // A rule that isn't in the list still yields true. It may not have been added yet, or another
    // thread may have unlinked it first, and its connections have to be closed all the same.
    if (it != list.end()) {
        list.erase(it);
        CONN_TRACE(kArea, TRACE_LEVEL_INFO, "Find and remove Data%sConfig in the %sConfigList", Rules::kProtocol,
                   Rules::kProtocol);
    }
    return true;
}

template <typename Rules>
void closeRule(const ConnsvcUsbDevicePtr& device, const typename Rules::Ptr& config)
{
    if (!config) {
        CONN_TRACE(kArea, TRACE_LEVEL_INFO, "Can't find Data%sConfig", Rules::kProtocol);
        return;
    }
    {
        std::lock_guard<std::mutex> lock(Rules::lock(*device));
        Rules::remove(config);
    }
    // Done after the list's lock is released, so closing the acceptor doesn't hold up other users
    // of the list.
    Rules::destroy(config.get(), false);
}

template <typename Socket>
void closeUnderLock(std::mutex& holderLock, const std::shared_ptr<Socket>& socket, const char* failureText)
{
    std::lock_guard<std::mutex> lock(holderLock);
    if (socket && socket->is_open()) {
        boost::system::error_code error;
        // Pending asynchronous operations end with operation_aborted, and their handlers still run
        // later from the io service.
        socket->cancel(error);
        socket->close(error);
        if (error)
            CONN_TRACE(kArea, TRACE_LEVEL_WARNING, "%s%s", failureText, error.message().c_str());
    }
}

} // namespace

void Connsvc_Data_Tcp_AcceptorClose(_CONNSVC_DATA_TCP_ACCEPTOR* holder)
{
    closeUnderLock(holder->Lock, holder->pTcpAcceptor, "TcpAcceptor alreay closed. message : ");
}

void Connsvc_Data_Tcp_SocketClose(_CONNSVC_DATA_TCP_SOCKET* holder)
{
    closeUnderLock(holder->Lock, holder->pTcpSocket, "TcpSocket alreay closed. message : ");
}

void Connsvc_Data_Udp_SocketClose(_CONNSVC_DATA_UDP_SOCKET* holder)
{
    closeUnderLock(holder->Lock, holder->pUdpSocket, "UdpSocket alreay closed. message : ");
}

// Builds a complete rule but does not link it. out is written just before success; on an earlier
// return the local shared pointer goes, and its deleter closes the acceptor, returns the id and
// frees the record.
long Connsvc_Data_Tcp_ConfigNew(CONNECTION_TYPE type, const _CONN_CONNECTION_PARAM* param,
                                const ConnsvcUsbDevicePtr& device, int cfgId, ConnsvcTcpConfigPtr* out)
{
    if (const long status = checkRuleArguments(param, device); status < 0)
        return status;
    if (!out) {
        CONN_TRACE_FAIL(kArea, TRACE_LEVEL_ERROR, "DataConfig is NULL");
        return CONN_ERROR_INVALID_PARAMETER;
    }
    ConnsvcTcpConfigPtr config(new (std::nothrow) _CONNSVC_DATA_TCP_CONFIG, ConnSvc_Data_Tcp_Config_Deleter());
    if (!config) {
        CONN_TRACE_FAIL(kArea, TRACE_LEVEL_ERROR, "DataTcpConfig alloc failed");
        return CONN_ERROR_NO_MEMORY;
    }
    // Room for the usual number of connections up front; the list can still grow beyond it.
    config->ConnTcpList.reserve(CONNSVC_DATA_CONNECTIONS_RESERVED);
    if (const long status = fillRule<TcpRules>(*config, type, param, device, cfgId); status < 0)
        return status;
    if (type == CONNECTION_TYPE_LISTEN) {
        const long status = Connsvc_Data_Tcp_AcceptorNew(settings().DataListenAddr.c_str(),
                                                         static_cast<uint16_t>(param->Port), param->DynamicPort != 0,
                                                         &config->Acceptor);
        if (status < 0) {
            CONN_TRACE_FAIL(kArea, TRACE_LEVEL_ERROR, "Connsvc_Data_Tcp_AcceptorNew fail. status : %ld", status);
            return status;
        }
        // The real port is read back from the bound acceptor, because a dynamic rule binds port 0
        // and the system picks the number. Asked for 5000 with DynamicPort set, it may listen on
        // 51234, and ResponsePort is then 51234; without DynamicPort it is 5000.
        boost::system::error_code error;
        // Taken only now, because AcceptorNew locks the same non-recursive mutex and has released
        // it by the time it returns.
        std::lock_guard<std::mutex> lock(config->Acceptor.Lock);
        config->ResponsePort = config->Acceptor.pTcpAcceptor->local_endpoint(error).port();
    } else {
        config->ResponsePort = 0;
    }
    *out = std::move(config);
    return CONN_STATUS_SUCCESS;
}

// Like the TCP version, but a UDP rule has no listening socket of its own, so nothing is bound
// here whatever the type is.
long Connsvc_Data_Udp_ConfigNew(CONNECTION_TYPE type, const _CONN_CONNECTION_PARAM* param,
                                const ConnsvcUsbDevicePtr& device, int cfgId, ConnsvcUdpConfigPtr* out)
{
    if (const long status = checkRuleArguments(param, device); status < 0)
        return status;
    if (!out) {
        CONN_TRACE_FAIL(kArea, TRACE_LEVEL_ERROR, "DataConfig is NULL");
        return CONN_ERROR_INVALID_PARAMETER;
    }
    ConnsvcUdpConfigPtr config(new (std::nothrow) _CONNSVC_DATA_UDP_CONFIG, ConnSvc_Data_Udp_Config_Deleter());
    if (!config) {
        CONN_TRACE_FAIL(kArea, TRACE_LEVEL_ERROR, "DataUdpConfig alloc failed");
        return CONN_ERROR_NO_MEMORY;
    }
    config->ConnUdpList.reserve(CONNSVC_DATA_CONNECTIONS_RESERVED);
    if (const long status = fillRule<UdpRules>(*config, type, param, device, cfgId); status < 0)
        return status;
    *out = std::move(config);
    return CONN_STATUS_SUCCESS;
}

// Replaces and builds, but leaves the linking to ConfigAdd. The earlier rule goes first, so if
// ConfigNew then fails, neither rule is in the list and out is unchanged. The caller must not hold
// the list's lock, which the lookup and the removal each take.
long Connsvc_Data_Tcp_ConfigCreate(CONNECTION_TYPE type, const _CONN_CONNECTION_PARAM* param,
                                   const ConnsvcUsbDevicePtr& device, int cfgId, ConnsvcTcpConfigPtr* out)
{
    if (const long status = checkRuleArguments(param, device); status < 0)
        return status;
    if (ConnsvcTcpConfigPtr previous = Connsvc_Data_Tcp_ConfigFindPrev(device, param))
        dropPreviousRule<TcpRules>(device, previous);
    const long status = Connsvc_Data_Tcp_ConfigNew(type, param, device, cfgId, out);
    if (status < 0)
        CONN_TRACE_FAIL(kArea, TRACE_LEVEL_ERROR, "Connsvc_Data_Tcp_ConfigNew is fail");
    return status;
}

// Same order as for TCP: the earlier rule and its connections go before the new record is made,
// and the caller still has to add the result.
long Connsvc_Data_Udp_ConfigCreate(CONNECTION_TYPE type, const _CONN_CONNECTION_PARAM* param,
                                   const ConnsvcUsbDevicePtr& device, int cfgId, ConnsvcUdpConfigPtr* out)
{
    if (const long status = checkRuleArguments(param, device); status < 0)
        return status;
    if (ConnsvcUdpConfigPtr previous = Connsvc_Data_Udp_ConfigFindPrev(device, param))
        dropPreviousRule<UdpRules>(device, previous);
    const long status = Connsvc_Data_Udp_ConfigNew(type, param, device, cfgId, out);
    if (status < 0)
        CONN_TRACE_FAIL(kArea, TRACE_LEVEL_ERROR, "Connsvc_Data_Udp_ConfigNew is fail");
    return status;
}

void Connsvc_Data_Tcp_ConfigAdd(const ConnsvcTcpConfigPtr& config)
{
    addRule<TcpRules>(config);
}

void Connsvc_Data_Udp_ConfigAdd(const ConnsvcUdpConfigPtr& config)
{
    addRule<UdpRules>(config);
}

ConnsvcTcpConfigPtr Connsvc_Data_Tcp_ConfigFind(const ConnsvcUsbDevicePtr& device, uint16_t cfgId)
{
    if (!device)
        return {};
    return findRule<TcpRules>(device, [cfgId](const auto& config) { return config.CfgId == cfgId; });
}

ConnsvcUdpConfigPtr Connsvc_Data_Udp_ConfigFind(const ConnsvcUsbDevicePtr& device, uint16_t cfgId)
{
    if (!device)
        return {};
    return findRule<UdpRules>(device, [cfgId](const auto& config) { return config.CfgId == cfgId; });
}

// Looks for the rule that a new one with these parameters would replace; null means there is none,
// or that an argument was null.
ConnsvcTcpConfigPtr Connsvc_Data_Tcp_ConfigFindPrev(const ConnsvcUsbDevicePtr& device,
                                                    const _CONN_CONNECTION_PARAM* param)
{
    if (!device || !param)
        return {};
    return findRule<TcpRules>(device, [param](const auto& config) { return sameFour(config.ConnParam, param); });
}

ConnsvcUdpConfigPtr Connsvc_Data_Udp_ConfigFindPrev(const ConnsvcUsbDevicePtr& device,
                                                    const _CONN_CONNECTION_PARAM* param)
{
    if (!device || !param)
        return {};
    return findRule<UdpRules>(device, [param](const auto& config) { return sameFour(config.ConnParam, param); });
}

// True when a rule of this device with another operation has the same family, protocol and port.
// Without a device it reports false, so false alone doesn't prove that the port is free.
bool Connsvc_Data_Tcp_ConfigCheckPortUsing(const ConnsvcUsbDevicePtr& device, const _CONN_CONNECTION_PARAM* param)
{
    if (!device) {
        CONN_TRACE_FAIL(kArea, TRACE_LEVEL_ERROR, "UsbDevice is NULL");
        return false;
    }
    return findRule<TcpRules>(
               device, [param](const auto& config) { return samePortOtherOperation(config.ConnParam, param); })
        != nullptr;
}

bool Connsvc_Data_Udp_ConfigCheckPortUsing(const ConnsvcUsbDevicePtr& device, const _CONN_CONNECTION_PARAM* param)
{
    if (!device) {
        CONN_TRACE_FAIL(kArea, TRACE_LEVEL_ERROR, "UsbDevice is NULL");
        return false;
    }
    return findRule<UdpRules>(
               device, [param](const auto& config) { return samePortOtherOperation(config.ConnParam, param); })
        != nullptr;
}

// Unlinks the rule and closes its connections; the acceptor is left to ConfigDelete. The caller
// holds the device's TcpConfigListLock and must hold its own shared pointer, since the list's
// reference may be the last other one.
void Connsvc_Data_Tcp_ConfigRemove(const ConnsvcTcpConfigPtr& config)
{
    if (!unlinkRule<TcpRules>(config))
        return;
    std::lock_guard<std::mutex> lock(config->ConnTcpListLock);
    // Set under the same lock that guards the connection list, so code holding that lock sees a
    // rule still in use or one marked removed and emptied, not a state in between.
    config->bRemoved = true;
    while (!config->ConnTcpList.empty()) {
        // The local copy keeps the connection alive through the delete call and the erase, after
        // the list has given up its own reference.
        ConnsvcTcpConnectionPtr connection = config->ConnTcpList.front();
        // The state changes before the connection is torn down, so whoever looks at it meanwhile
        // sees it closing.
        connection->State = CONNSVC_DATA_STATE_CLOSING;
        CONN_TRACE(kArea, TRACE_LEVEL_INFO, "Delete tcp data connection(conn_id %d)", int(connection->ConnectionId));
        Connsvc_Data_Tcp_ConnectionDelete(connection.get(), false);
        config->ConnTcpList.erase(config->ConnTcpList.begin());
    }
}

// Unlinking needs the device's UdpConfigListLock, held by the caller; the connections are then
// handled by ConfigDiscard, which doesn't need it.
void Connsvc_Data_Udp_ConfigRemove(const ConnsvcUdpConfigPtr& config)
{
    if (!unlinkRule<UdpRules>(config))
        return;
    Connsvc_Data_Udp_ConfigDiscard(config);
}

// Closes the connections of a rule without touching the device's list, so it also suits a rule
// that was not added. It takes ConnUdpListLock itself, and nothing called from the loop may take
// that lock again.
void Connsvc_Data_Udp_ConfigDiscard(const ConnsvcUdpConfigPtr& config)
{
    std::lock_guard<std::mutex> lock(config->ConnUdpListLock);
    config->bRemoved = true;
    while (!config->ConnUdpList.empty()) {
        ConnsvcUdpConnectionPtr connection = config->ConnUdpList.front();
        CONN_TRACE(kArea, TRACE_LEVEL_INFO, "Delete udp data connection(conn_id %d)", int(connection->ConnectionId));
        Connsvc_Data_Udp_ConnectionDelete(connection.get(), false);
        config->ConnUdpList.erase(config->ConnUdpList.begin());
    }
}

// Finds, unlinks and closes the rule. An unknown id or a null device leaves just a trace line, so
// closing twice does no harm.
void Connsvc_Data_Tcp_ConfigClose(const ConnsvcUsbDevicePtr& device, uint16_t cfgId)
{
    closeRule<TcpRules>(device, Connsvc_Data_Tcp_ConfigFind(device, cfgId));
}

void Connsvc_Data_Udp_ConfigClose(const ConnsvcUsbDevicePtr& device, uint16_t cfgId)
{
    closeRule<UdpRules>(device, Connsvc_Data_Udp_ConfigFind(device, cfgId));
}

void Connsvc_Data_Tcp_ConfigDelete(_CONNSVC_DATA_TCP_CONFIG* config, bool free)
{
    // A shared pointer made from a failed allocation still runs its deleter with null, so null
    // does arrive here.
    if (!config) {
        CONN_TRACE_FAIL(kArea, TRACE_LEVEL_ERROR, "DataConfig is NULL");
        return;
    }
    // Closing comes first in both modes. With free false this is all that happens, and a later
    // call from the deleter finds the acceptor already closed.
    Connsvc_Data_Tcp_AcceptorClose(&config->Acceptor);
    if (free) {
        // The id is read from the record, so it has to be returned before the record is deleted.
        Connsvc_Data_ReleaseCfgId(static_cast<uint16_t>(config->CfgId));
        delete config;
    }
}

void Connsvc_Data_Udp_ConfigDelete(_CONNSVC_DATA_UDP_CONFIG* config, bool free)
{
    if (!config) {
        CONN_TRACE_FAIL(kArea, TRACE_LEVEL_ERROR, "DataConfig is NULL");
        return;
    }
    // With free false there is nothing to do: a UDP rule owns no acceptor, and its connections
    // were closed by the removal.
    if (free) {
        Connsvc_Data_ReleaseCfgId(static_cast<uint16_t>(config->CfgId));
        delete config;
    }
}

// Removes all rules of a device, TCP first. The inner block drops the TCP list's lock before the
// UDP list's is taken, so the two are not held together.
void Connsvc_Data_DeviceRulesCleanup(const ConnsvcUsbDevicePtr& device)
{
    if (!device)
        return;
    CONN_TRACE(CONNSVC_AREA_USB, TRACE_LEVEL_INFO, "Tcp Config Cleanup");
    {
        std::lock_guard<std::mutex> lock(device->TcpConfigListLock);
        // The loop ends because each ConfigRemove erases the front rule. That relies on the rule
        // naming this device as its own, which addRule ensures by choosing the list through the
        // rule's UsbDevice.
        while (!device->TcpConfigList.empty()) {
            // A copy, not a reference into the list: the removal erases that element, and the rule
            // is still needed for ConfigDelete.
            ConnsvcTcpConfigPtr config = device->TcpConfigList.front();
            CONN_TRACE(CONNSVC_AREA_USB, TRACE_LEVEL_INFO, "Remove remained tcp data connection(port %u cport %u %p)",
                       config->ConnParam.Port, config->ConnParam.ClientPort, static_cast<void*>(config.get()));
            Connsvc_Data_Tcp_ConfigRemove(config);
            Connsvc_Data_Tcp_ConfigDelete(config.get(), false);
        }
    }
    CONN_TRACE(CONNSVC_AREA_USB, TRACE_LEVEL_INFO, "Udp Config Cleanup");
    std::lock_guard<std::mutex> lock(device->UdpConfigListLock);
    while (!device->UdpConfigList.empty()) {
        ConnsvcUdpConfigPtr config = device->UdpConfigList.front();
        CONN_TRACE(CONNSVC_AREA_USB, TRACE_LEVEL_INFO, "Remove remained udp data connection(port %u cport %u) %p",
                   config->ConnParam.Port, config->ConnParam.ClientPort, static_cast<void*>(config.get()));
        Connsvc_Data_Udp_ConfigRemove(config);
        Connsvc_Data_Udp_ConfigDelete(config.get(), false);
    }
}

// TCP and UDP rules draw their ids from one table, so both lists are searched. Each lookup takes
// its own lock, so the answer can be outdated as soon as it is returned.
bool Connsvc_Data_ConfigIdUsed(const ConnsvcUsbDevicePtr& device, uint16_t cfgId)
{
    return Connsvc_Data_Tcp_ConfigFind(device, cfgId) || Connsvc_Data_Udp_ConfigFind(device, cfgId);
}

// Runs the listening steps in the order sockets need: open, options, bind, listen. Each failure
// has its own status and leaves the objects made so far in the holder; for a rule, its deleter
// closes and frees them.
long Connsvc_Data_Tcp_AcceptorNew(const char* text, uint16_t port, bool dynamic, _CONNSVC_DATA_TCP_ACCEPTOR* holder)
{
    asio::ip::address address;
    if (!parseAddress(text, &address)) {
        CONN_TRACE_FAIL(kArea, TRACE_LEVEL_ERROR, "DataListenAddr is not an address : %s", text ? text : "");
        return CONN_ERROR_INVALID_PARAMETER;
    }
    std::lock_guard<std::mutex> lock(holder->Lock);
    // Port 0 asks the system for a free port. The stored endpoint keeps the 0, so the real number
    // has to come from the acceptor's local_endpoint after the bind.
    holder->pTcpAcceptorEndpoint.reset(new (std::nothrow) tcp::endpoint(address, dynamic ? 0 : port),
                                       SPIP_TCP_ENDPOINT_Deleter());
    if (!holder->pTcpAcceptorEndpoint) {
        CONN_TRACE_FAIL(kArea, TRACE_LEVEL_ERROR, "Alloc TcpAcceptorEndpoint failed");
        return CONN_ERROR_NO_MEMORY;
    }
    holder->pTcpAcceptor.reset(new (std::nothrow) tcp::acceptor(g_ConnsvcGlobal.Service.ServiceIoService),
                               SPIP_TCP_ACCEPTOR_Deleter());
    if (!holder->pTcpAcceptor) {
        CONN_TRACE_FAIL(kArea, TRACE_LEVEL_ERROR, "Alloc pTcpAcceptor failed");
        return CONN_ERROR_NO_MEMORY;
    }
    tcp::acceptor& acceptor = *holder->pTcpAcceptor;
    boost::system::error_code error;
    acceptor.open(holder->pTcpAcceptorEndpoint->protocol(), error);
    if (error) {
        CONN_TRACE_FAIL(kArea, TRACE_LEVEL_ERROR, "Acceptor open failed. ErrorCode : %d", error.value());
        return CONN_ERROR_SOCKET_OPEN;
    }
    // Reuse-address has to be set before the bind, since the system applies it when the address is
    // claimed.
    const long status = Connsvc_Data_Tcp_AcceptorSetOptions(holder, true, int(settings().TcpSocketSendBufSize),
                                                            int(settings().TcpSocketRecvBufSize));
    if (status != CONN_STATUS_SUCCESS) {
        CONN_TRACE_FAIL(kArea, TRACE_LEVEL_ERROR, "Connsvc_Data_Tcp_AcceptorSetOptions failed. connError : %ld",
                        status);
        return status;
    }
    acceptor.bind(*holder->pTcpAcceptorEndpoint, error);
    if (error) {
        CONN_TRACE_FAIL(kArea, TRACE_LEVEL_ERROR, "Acceptor bind failed. ErrorCode : %d", error.value());
        // A fixed port is the phone's own number: any local listener, or socket
        // bound there from the system's free ports, keeps this forward from opening.
        CONN_TRACE_FAIL(kArea, TRACE_LEVEL_ERROR, "Acceptor bind of %s:%u failed: %s", text,
                        unsigned(holder->pTcpAcceptorEndpoint->port()), error.message().c_str());
        return CONN_ERROR_SOCKET_BIND;
    }
    // 128 is the backlog: the connections the system may queue until they are accepted.
    acceptor.listen(128, error);
    if (error) {
        CONN_TRACE_FAIL(kArea, TRACE_LEVEL_ERROR, "Acceptor listen failed. ErrorCode : %d", error.value());
        return CONN_ERROR_SOCKET_LISTEN;
    }
    return CONN_STATUS_SUCCESS;
}

// The caller holds the holder's lock (the factory does).
long Connsvc_Data_Tcp_AcceptorSetOptions(_CONNSVC_DATA_TCP_ACCEPTOR* holder, bool reuseAddress, int send, int receive)
{
    tcp::acceptor& acceptor = *holder->pTcpAcceptor;
    boost::system::error_code error;
    acceptor.set_option(tcp::acceptor::reuse_address(reuseAddress), error);
    if (error) {
        CONN_TRACE_FAIL(kArea, TRACE_LEVEL_ERROR, "ReUseAddress set option failed : %d", error.value());
        return CONN_ERROR_SOCKET_OPTION;
    }
    tcp::acceptor::reuse_address reuse;
    acceptor.get_option(reuse, error);
    CONN_TRACE(kArea, TRACE_LEVEL_VERBOSE, "ReUseAddress : %s", reuse.value() ? "true" : "false");
    // 0 leaves the system's own buffer size in place.
    if (send != 0) {
        acceptor.set_option(asio::socket_base::send_buffer_size(send), error);
        if (error) {
            CONN_TRACE_FAIL(kArea, TRACE_LEVEL_ERROR, "Acceptor sendBufferSize set option failed : %d", error.value());
            return CONN_ERROR_SOCKET_OPTION;
        }
        // Read back because the system may grant a size other than the one asked for; Linux, for
        // example, reports double the value set.
        asio::socket_base::send_buffer_size value;
        acceptor.get_option(value, error);
        CONN_TRACE(kArea, TRACE_LEVEL_VERBOSE, "Acceptor sendBufferSize : %d", value.value());
    }
    if (receive != 0) {
        acceptor.set_option(asio::socket_base::receive_buffer_size(receive), error);
        if (error) {
            CONN_TRACE_FAIL(kArea, TRACE_LEVEL_ERROR, "Acceptor readBufferSize set option failed : %d", error.value());
            return CONN_ERROR_SOCKET_OPTION;
        }
        asio::socket_base::receive_buffer_size value;
        acceptor.get_option(value, error);
        CONN_TRACE(kArea, TRACE_LEVEL_VERBOSE, "Acceptor readBufferSize : %d", value.value());
    }
    return CONN_STATUS_SUCCESS;
}

// Only prepares the remote endpoint and an unopened socket; opening and connecting are left to the
// caller. The buffer and linger options need an open socket, so they can't be applied straight
// after this call.
long Connsvc_Data_Tcp_SocketNew(const char* text, uint16_t port, _CONNSVC_DATA_TCP_SOCKET* holder)
{
    asio::ip::address address;
    if (!parseAddress(text, &address)) {
        CONN_TRACE_FAIL(kArea, TRACE_LEVEL_ERROR, "DataListenAddr is not an address : %s", text ? text : "");
        return CONN_ERROR_INVALID_PARAMETER;
    }
    std::lock_guard<std::mutex> lock(holder->Lock);
    holder->pTcpSocketEndpoint.reset(new (std::nothrow) tcp::endpoint(address, port), SPIP_TCP_ENDPOINT_Deleter());
    if (!holder->pTcpSocketEndpoint) {
        CONN_TRACE_FAIL(kArea, TRACE_LEVEL_ERROR, "Alloc pTcpSocketEndpoint failed");
        return CONN_ERROR_NO_MEMORY;
    }
    holder->pTcpSocket.reset(new (std::nothrow) tcp::socket(g_ConnsvcGlobal.Service.ServiceIoService),
                             SPIP_TCP_SOCKET_Deleter());
    if (!holder->pTcpSocket) {
        CONN_TRACE_FAIL(kArea, TRACE_LEVEL_ERROR, "Alloc TcpSocket failed");
        return CONN_ERROR_NO_MEMORY;
    }
    return CONN_STATUS_SUCCESS;
}

// The caller holds the socket's lock.
long Connsvc_Data_Tcp_SocketSetOptions(_CONNSVC_DATA_TCP_CONNECTION* connection, int send, int receive)
{
    tcp::socket& socket = *connection->TcpSocket.pTcpSocket;
    boost::system::error_code error;
    if (send != 0) {
        socket.set_option(asio::socket_base::send_buffer_size(send), error);
        if (error) {
            CONN_TRACE_FAIL(kArea, TRACE_LEVEL_ERROR, "Socket sendBufferSize set option failed : %d", error.value());
            return CONN_ERROR_SOCKET_BUFFER;
        }
        asio::socket_base::send_buffer_size value;
        socket.get_option(value, error);
        CONN_TRACE(kArea, TRACE_LEVEL_VERBOSE, "Socket sendBufferSize : %d", value.value());
    }
    if (receive != 0) {
        socket.set_option(asio::socket_base::receive_buffer_size(receive), error);
        if (error) {
            CONN_TRACE_FAIL(kArea, TRACE_LEVEL_ERROR, "Socket readBufferSize set option failed : %d", error.value());
            return CONN_ERROR_SOCKET_BUFFER;
        }
        asio::socket_base::receive_buffer_size value;
        socket.get_option(value, error);
        CONN_TRACE(kArea, TRACE_LEVEL_VERBOSE, "Socket readBufferSize : %d", value.value());
    }
    return CONN_STATUS_SUCCESS;
}

// The caller holds the socket's lock.
void Connsvc_Data_Tcp_SocketSetLingerOption(_CONNSVC_DATA_TCP_CONNECTION* connection, bool on, int seconds)
{
    // Off means the option is left as the system set it, not that linger is switched off.
    if (!on)
        return;
    tcp::socket& socket = *connection->TcpSocket.pTcpSocket;
    boost::system::error_code error;
    // With linger on, seconds bounds how long unsent data may hold up the close; 0 drops that data
    // and resets the connection. A refusal is only traced, since the socket works without it.
    socket.set_option(asio::socket_base::linger(on, seconds), error);
    if (error)
        CONN_TRACE(kArea, TRACE_LEVEL_WARNING, "linger set option failed : %d", error.value());
    asio::socket_base::linger value;
    socket.get_option(value, error);
    CONN_TRACE(kArea, TRACE_LEVEL_VERBOSE, "linger : %s %d", value.enabled() ? "true" : "false", value.timeout());
}

// Creates a UDP socket that is open and bound on success, ready to receive. A failed open, reuse
// option or bind ends the call and leaves the socket in the holder for Udp_SocketClose.
long Connsvc_Data_Udp_SocketNew(const char* text, uint16_t port, bool dynamic, bool reuseAddress, int send,
                                int receive, _CONNSVC_DATA_UDP_SOCKET* holder)
{
    asio::ip::address address;
    if (!parseAddress(text, &address)) {
        CONN_TRACE_FAIL(kArea, TRACE_LEVEL_ERROR, "DataListenAddr is not an address : %s", text ? text : "");
        return CONN_ERROR_INVALID_PARAMETER;
    }
    std::lock_guard<std::mutex> lock(holder->Lock);
    // As with the acceptor, a dynamic port binds 0 and the system chooses; the endpoint kept here
    // does not show the chosen number.
    holder->pUdpEndpoint.reset(new (std::nothrow) udp::endpoint(address, dynamic ? 0 : port),
                               SPIP_UDP_ENDPOINT_Deleter());
    if (!holder->pUdpEndpoint) {
        CONN_TRACE_FAIL(kArea, TRACE_LEVEL_ERROR, "Alloc UdpEndpoint failed");
        return CONN_ERROR_NO_MEMORY;
    }
    holder->pUdpSocket.reset(new (std::nothrow) udp::socket(g_ConnsvcGlobal.Service.ServiceIoService),
                             SPIP_UDP_SOCKET_Deleter());
    if (!holder->pUdpSocket) {
        CONN_TRACE_FAIL(kArea, TRACE_LEVEL_ERROR, "Alloc UdpSocket failed");
        return CONN_ERROR_NO_MEMORY;
    }
    udp::socket& socket = *holder->pUdpSocket;
    boost::system::error_code error;
    // Opening and reuse-address are judged like the listening side's steps.
    socket.open(holder->pUdpEndpoint->protocol(), error);
    if (error) {
        CONN_TRACE_FAIL(kArea, TRACE_LEVEL_ERROR, "Udp Socket open failed. ErrorCode : %d", error.value());
        return CONN_ERROR_SOCKET_OPEN;
    }
    // Set before the bind to have an effect, and just on request, unlike the TCP rule's acceptor,
    // which has it set each time.
    if (reuseAddress) {
        socket.set_option(udp::socket::reuse_address(true), error);
        if (error) {
            CONN_TRACE_FAIL(kArea, TRACE_LEVEL_ERROR, "Udp ReUseAddress set option failed : %d", error.value());
            return CONN_ERROR_SOCKET_OPTION;
        }
    }
    if (send != 0) {
        socket.set_option(asio::socket_base::send_buffer_size(send), error);
        // A refused buffer size is a warning here and the setup goes on, while the TCP functions
        // give up at the same point.
        if (error)
            CONN_TRACE(kArea, TRACE_LEVEL_WARNING, "Udp Socket sendBufferSize set option failed : %d", error.value());
        asio::socket_base::send_buffer_size value;
        socket.get_option(value, error);
        CONN_TRACE(kArea, TRACE_LEVEL_VERBOSE, "Udp Socket sendBufferSize : %d", value.value());
    }
    if (receive != 0) {
        socket.set_option(asio::socket_base::receive_buffer_size(receive), error);
        if (error)
            CONN_TRACE(kArea, TRACE_LEVEL_WARNING, "Udp Socket readBufferSize set option failed : %d", error.value());
        asio::socket_base::receive_buffer_size value;
        socket.get_option(value, error);
        CONN_TRACE(kArea, TRACE_LEVEL_VERBOSE, "Udp Socket readBufferSize : %d", value.value());
    }
    socket.bind(*holder->pUdpEndpoint, error);
    if (error) {
        CONN_TRACE_FAIL(kArea, TRACE_LEVEL_ERROR, "Socket bind failed.(error:%d) (IpAddr %s, Port %d)", error.value(),
                        text, int(port));
        return CONN_ERROR_NETWORK;
    }
    return CONN_STATUS_SUCCESS;
}

// Tells the reading side whether to start another read. True means go on; false means readPause is
// set and DataAcknowledged will supply the buffer to resume with, or that it has already claimed
// the restart.
bool Connsvc_Data_ReadGoesOn(std::atomic<int32_t>& sendingBytes, std::atomic<bool>& readPause, uint32_t high,
                             uint32_t low, uint32_t bufferLength)
{
    // Leaves room for one more full buffer below the high mark: with high 1000 and a buffer of
    // 200, reading goes on up to 800 bytes in flight and pauses at 801. The signed arithmetic
    // matters when the buffer exceeds high: 100 - 200 gives -100 instead of a huge unsigned
    // number.
    const int32_t stopAbove = int32_t(high) - int32_t(bufferLength);
    if (sendingBytes.load() <= stopAbove)
        return true;
    CONN_TRACE(kArea, TRACE_LEVEL_INFO, "Read Stop (%d/%u)", sendingBytes.load(), high);
    // The flag must be set before the count is read again. In the other order, the last answer
    // could arrive between the two, see no pause and restart nothing, and reading would stop for
    // good. The exchange lets just one side clear the flag, so two reads are not started.
    readPause = true;
    // An answer that came in between finds the flag set, or the count low here.
    return sendingBytes.load() <= int32_t(low) && readPause.exchange(false);
}

// Books an answered request and, once the bytes in flight are down to the low mark, hands the
// caller a buffer to restart a paused read. Success with resume untouched means there is nothing
// to restart.
long Connsvc_Data_DataAcknowledged(std::atomic<int32_t>& sendingBytes, std::atomic<bool>& readPause, uint32_t low,
                                   uint32_t high, uint32_t bufferSize, uint32_t requestLength,
                                   const uint8_t* response, uint32_t length, ConnsvcDataBuffer* resume)
{
    _CONN_STACK_DATA_RESP answer;
    // A shorter answer leaves the remaining fields zero, and a longer one is cut to the
    // structure's size.
    std::memset(&answer, 0, sizeof answer);
    std::memcpy(&answer, response, std::min<uint32_t>(length, sizeof answer));
    if (answer.Head.Status != CONN_MSG_STATUS_SUCCESS)
        CONN_TRACE(kArea, TRACE_LEVEL_WARNING, "conn status(%u) network code(%d)", answer.Head.Status, answer.NwError);
    if (answer.MessageLength != requestLength)
        CONN_TRACE(kArea, TRACE_LEVEL_WARNING, "DATA response acknowledges %u of %u bytes", answer.MessageLength,
                   requestLength);
    // Subtracts the length that was sent, not the one the answer names, so a differing answer
    // can't upset the count. The status doesn't matter either: a refused request is no longer in
    // flight.
    const int32_t sending = (sendingBytes -= int32_t(requestLength));
    CONN_TRACE(kArea, TRACE_LEVEL_VERBOSE, "UsbSendingBytes %d (%u~%u)", sending, low, high);
    // The gap between the marks avoids constant switching: with low 300 and high 1000, a paused
    // read stays paused at 301 and may restart at 300.
    if (!readPause.load() || sending > int32_t(low))
        return CONN_STATUS_SUCCESS;
    // Allocated before the flag is cleared, so a failure leaves the pause set and a later answer
    // can try again. A size that doesn't exceed the message head has no room for payload and takes
    // the same failure path.
    ConnsvcDataBuffer buffer(bufferSize > CONNSVC_DATA_HEAD ? new (std::nothrow) uint8_t[bufferSize] : nullptr);
    if (!buffer) {
        CONN_TRACE_FAIL(kArea, TRACE_LEVEL_ERROR, "read resume fail");
        return CONN_ERROR_NO_MEMORY;
    }
    if (!readPause.exchange(false))
        return CONN_STATUS_SUCCESS; // the reading side saw the low count itself
    CONN_TRACE(kArea, TRACE_LEVEL_INFO, "Read Start (%d/%u)", sending, low);
    *resume = std::move(buffer);
    return CONN_STATUS_SUCCESS;
}

// Checks that the payload named by the message lies wholly inside it and behind the head. The two
// outputs are written only on success, and an empty payload passes.
bool Connsvc_Data_CheckDataRequest(const uint8_t* message, uint32_t length, uint32_t* dataOffset,
                                   uint32_t* dataLength)
{
    // The length test comes before the two reads below, which take their fields from the message's
    // head.
    if (!message || length < CONNSVC_DATA_HEAD) {
        CONN_TRACE_FAIL(kArea, TRACE_LEVEL_ERROR, "DATA too short. MessageLength : %u", length);
        return false;
    }
    const uint32_t offset = ConnProtReadU32(message, offsetof(_CONN_STACK_DATA_REQ, DataOffset));
    const uint32_t size = ConnProtReadU32(message, offsetof(_CONN_STACK_DATA_REQ, DataLength));
    // Compared without a sum, which a hostile offset could wrap.
    if (offset < CONNSVC_DATA_HEAD || offset > length || size > length - offset) {
        CONN_TRACE_FAIL(kArea, TRACE_LEVEL_ERROR, "DATA payload outside the message. offset %u length %u of %u",
                        offset, size, length);
        return false;
    }
    *dataOffset = offset;
    *dataLength = size;
    return true;
}
