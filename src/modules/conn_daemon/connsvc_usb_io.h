// A phone's link I/O: write and read queues of whole "CONN" messages, the
// write thread that batches them into bulk-out transfers, the bulk-in reads
// kept in flight, and the read thread that hands whole messages to dispatch.
#pragma once

#include "modules/conn_daemon/connsvc_usb_device.h"

#include <cstdint>
#include <mutex>

// Appends all bytes or none: 0; -1 while the device closes; -19 when the free space is short.
long Connsvc_USB_QueuePush(_CONNSVC_USB_DEVICE& device, ConnsvcByteRing& queue, std::mutex& lock,
                           const uint8_t* data, uint32_t length);
// Queues one whole message for the phone, waiting while the queue is full. A
// message that cannot be queued (device closing, longer than the queue) is
// traced and dropped.
void Connsvc_USB_WriteQueuePushWait(_CONNSVC_USB_DEVICE& device, const uint8_t* data, uint32_t length);
// A request's place among those awaiting the phone's answer; none while the
// device closes (traced), as the close has emptied that list or is about to.
std::shared_ptr<_REQUEST_ITEM> Connsvc_USB_RequestItemAlloc(_CONNSVC_USB_DEVICE& device, uint32_t requestId);
long Connsvc_USB_QueuePullMsg(_CONNSVC_USB_DEVICE& device, ConnsvcByteRing& queue, std::mutex& lock,
                              uint8_t* destination, int capacity, uint32_t* length);
void Connsvc_USB_QueueClear(_CONNSVC_USB_DEVICE& device, ConnsvcByteRing& queue, std::mutex& lock);
// Empties the read queue and drops the bytes of parked reads, whose reads are issued again.
void Connsvc_USB_ReadQueueClear(const ConnsvcUsbDevicePtr& device);
// New capacities for both queues (the link configuration changed).
void Connsvc_USB_QueuesResize(_CONNSVC_USB_DEVICE& device, uint32_t writeSize, uint32_t readSize);

long Connsvc_USB_ReadSomeAsyncOnce(const ConnsvcUsbDevicePtr& device, uint32_t count);
void Connsvc_USB_ReadPacket(const ConnsvcUsbDevicePtr& device);
long Connsvc_USB_ReadSomeAsync(const ConnsvcUsbDevicePtr& device, const std::shared_ptr<ConnsvcUsbInterface>& interface,
                               const ConnsvcUsbBuffer& buffer, uint32_t size, uint32_t offset, uint32_t length);
void Connsvc_USB_OnRead(const ConnsvcUsbDevicePtr& device, const std::shared_ptr<ConnsvcUsbInterface>& interface,
                        const ConnsvcUsbBuffer& buffer, uint32_t size, uint32_t offset, uint32_t length,
                        uint32_t transferred, ConnsvcUsbTransferStatus status);
// Moves parked bytes into the read queue while they fit; true when any moved.
bool Connsvc_USB_ResumeParkedReads(const ConnsvcUsbDevicePtr& device);

// Takes the buffer; length includes a pad byte when there is one.
void Connsvc_USB_SendAsync(const ConnsvcUsbDevicePtr& device, const ConnsvcUsbBuffer& buffer, uint32_t length);
void Connsvc_USB_OnSend(const ConnsvcUsbDevicePtr& device, uint32_t length, uint32_t transferred,
                        ConnsvcUsbTransferStatus status);

// The pad that keeps a transfer off a packet boundary: the new length.
uint32_t Connsvc_USB_PadTransfer(uint8_t* buffer, uint32_t length, uint32_t maxPacketSize);

void Connsvc_USB_WriteThread(ConnsvcUsbDevicePtr device);
void Connsvc_USB_ReadThread(ConnsvcUsbDevicePtr device);
// Starts both threads; false when a thread cannot be made.
bool Connsvc_USB_StartThreads(const ConnsvcUsbDevicePtr& device);
// Interrupts and wakes both threads and joins them.
void Connsvc_USB_StopThreads(_CONNSVC_USB_DEVICE& device);
