// Tunnel open and close for local clients: a client's CONNECTIONOPEN makes a
// forwarding rule of the phone and asks the phone to open it too; the client
// is answered when the phone has answered, or when the daemon gave up waiting
// (the rule then goes). CONNECTIONCLOSE removes the rule at once and tells the
// phone.
#pragma once

#include "modules/conn_daemon/connsvc_data.h"
#include "modules/conn_daemon/connsvc_service.h"

#include <cstdint>
#include <memory>

using ConnsvcOpenRequestCopy = std::shared_ptr<const _CONN_STACK_CONNECTIONOPEN_REQ>;
using ConnsvcCloseRequestCopy = std::shared_ptr<const _CONN_STACK_CONNECTIONCLOSE_REQ>;

// The whole record, as the reader hands it over; a shorter request was answered with Status 1 already.
long Connsvc_Service_ConnectionOpenReqHandler(const SPIP_STREAM_SOCKET& socket,
                                              const _CONN_STACK_CONNECTIONOPEN_REQ* request);
long Connsvc_Service_ConnectionOpenTcpReqHandler(const ConnsvcServiceConnectionPtr& client,
                                                 _CONN_STACK_CONNECTIONOPEN_REQ* request);
long Connsvc_Service_ConnectionOpenUdpReqHandler(const ConnsvcServiceConnectionPtr& client,
                                                 _CONN_STACK_CONNECTIONOPEN_REQ* request);
long Connsvc_Service_ConnectionOpenReqSend(const ConnsvcUsbDevicePtr& device,
                                           const ConnsvcServiceConnectionPtr& client, int cfgId,
                                           const _CONN_STACK_CONNECTIONOPEN_REQ* request);
long Connsvc_Service_ConnectionOpenRespPost(const ConnsvcServiceConnectionPtr& client,
                                            const ConnsvcOpenRequestCopy& clientRequest,
                                            const ConnsvcOpenRequestCopy& phoneRequest, const uint8_t* response,
                                            uint32_t length);
long Connsvc_Service_ConnectionOpenTcpRespPost(const ConnsvcServiceConnectionPtr& client,
                                               const ConnsvcOpenRequestCopy& phoneRequest, const uint8_t* response,
                                               uint32_t length, uint32_t* responsePort,
                                               uint32_t* responseClientPort);
long Connsvc_Service_ConnectionOpenUdpRespPost(const ConnsvcServiceConnectionPtr& client,
                                               const ConnsvcOpenRequestCopy& phoneRequest, const uint8_t* response,
                                               uint32_t length, uint32_t* responsePort,
                                               uint32_t* responseClientPort);

long Connsvc_Service_ConnectionCloseReqHandler(const SPIP_STREAM_SOCKET& socket,
                                               const _CONN_STACK_CONNECTIONCLOSE_REQ* request);
long Connsvc_Service_ConnectionCloseTcpReqHandler(const ConnsvcServiceConnectionPtr& client,
                                                  const ConnsvcTcpConfigPtr& config,
                                                  const _CONN_STACK_CONNECTIONCLOSE_REQ* request);
long Connsvc_Service_ConnectionCloseUdpReqHandler(const ConnsvcServiceConnectionPtr& client,
                                                  const ConnsvcUdpConfigPtr& config,
                                                  const _CONN_STACK_CONNECTIONCLOSE_REQ* request);
long Connsvc_Service_ConnectionCloseReqSend(const ConnsvcUsbDevicePtr& device,
                                            const ConnsvcServiceConnectionPtr& client,
                                            const _CONN_STACK_CONNECTIONCLOSE_REQ* request);
long Connsvc_Service_ConnectionCloseRespPost(const ConnsvcServiceConnectionPtr& client,
                                             const ConnsvcCloseRequestCopy& clientRequest,
                                             const ConnsvcCloseRequestCopy& phoneRequest, const uint8_t* response,
                                             uint32_t length);

// The answers to the client, sent on its socket's ordered send queue.
long Connsvc_Service_ConnectionOpenResponse(const SPIP_STREAM_SOCKET& socket, uint32_t requestId, uint32_t status,
                                            uint32_t cfgId, uint32_t responsePort, uint32_t responseClientPort);
long Connsvc_Service_ConnectionCloseResponse(const SPIP_STREAM_SOCKET& socket, uint32_t requestId, uint32_t status);
