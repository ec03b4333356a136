// A scripted MTP side for the launcher and the connectivity operator: a list of
// connected devices, their descriptors (with scripted failures), the answers to
// the start-app control message (held back on request, as a slow phone does),
// and the names a wrapper reads.
#pragma once

#include "Veloquin/DeviceMTPAccess.h"

#include <QString>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <list>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <vector>

// One mutex guards all the mutable state, because the tests script and read it on their own thread
// while other threads run the overrides. A single condition variable serves both the held device
// list and the held exchanges; each waiter checks its own predicate, so every wake-up uses
// notify_all.
class FakeMTPAccess : public DeviceMTPAccess {
public:
    // One scripted read of a descriptor. A non-zero error is returned as it is, and the text is
    // then ignored.
    struct DescriptorAnswer {
        std::uint32_t error = 0;
        QString text; // empty with error 0: a descriptor of length 0
    };
    struct Names {
        QString friendlyName, serialNumber, modelName;
    };

    // Ids count up from 1 in the order of adding, and no call takes a device away, so they stay
    // distinct. The location is the key for descriptors, control answers and names.
    void addDevice(std::uint32_t locationId, const QString& descriptor)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        DeviceNode node;
        node.id = static_cast<std::uint32_t>(m_nodes.size() + 1);
        node.signature = 1;
        node.locationId = locationId;
        m_nodes.push_back(node);
        m_descriptors[locationId] = descriptor;
    }
    // Answers given before the standing descriptor, one per read.
    void scriptDescriptor(std::uint32_t locationId, std::vector<DescriptorAnswer> answers)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Replaces whatever was left of an earlier script for this location instead of adding to
        // it.
        m_scripted[locationId].assign(answers.begin(), answers.end());
    }
    // A location without an answer set here replies with error 0 and the single parameter 1.
    void setControlAnswer(std::uint32_t locationId, std::vector<std::uint32_t> params, std::int32_t errorCode = 0)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_controlAnswers[locationId] = {errorCode, std::move(params)};
    }
    // Start-app exchanges (with every phone, or the one at a location) wait
    // for their answer until released or cancelled.
    void holdControlAnswers(std::optional<std::uint32_t> locationId = std::nullopt)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The empty optional is an entry of its own that holds every phone, so a general hold and
        // holds for single locations can stand side by side.
        m_held.insert(locationId);
    }
    void releaseControlAnswers()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Lifts the general hold and the holds on single locations together; there is no release
        // for one phone alone.
        m_held.clear();
        m_answerWake.notify_all();
    }
    // The device list's look-up waits, as behind another thread opening a
    // phone, until released (at most 3 s: a test that waits reports it).
    void holdDeviceList()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_listHeld = true;
    }
    void releaseDeviceList()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_listHeld = false;
        m_answerWake.notify_all();
    }
    // Exchanges waiting for their answer now.
    int exchangesWaiting() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // An exchange that is not held enters and leaves the list under one lock, so it is not
        // seen here; the count covers those blocked in the wait of sendControlToDevice.
        return int(m_waiting.size());
    }
    // Locations whose exchange was cancelled while it waited.
    std::vector<std::uint32_t> cancelledAt() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_cancelledAt;
    }
    void setNames(std::uint32_t locationId, Names names)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_names[locationId] = std::move(names);
    }

    std::vector<std::uint32_t> sentTo() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_sentTo;
    }
    std::vector<ExtRequest> sentRequests() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_sentRequests;
    }
    int descriptorReads() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_descriptorReads;
    }
    int refreshCalls() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_refreshCalls;
    }
    std::thread::id lastRefreshThread() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_lastRefreshThread;
    }
    int releaseCalls() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_releaseCalls;
    }
    std::vector<QString> wrapperRequests() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_wrapperRequests;
    }

    std::uint32_t mtpGetConnectedDeviceListHead(const DeviceNode** first) override
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        // The result of the wait is ignored: after three seconds the list is answered even though
        // it is still held, so a caller that blocks here is slow but does not hang.
        m_answerWake.wait_for(lock, std::chrono::seconds(3), [this] { return !m_listHeld; });
        *first = m_nodes.empty() ? nullptr : &m_nodes.front();
        return 0;
    }
    std::uint32_t mtpGetNextDevice(const DeviceNode* node, const DeviceNode** next) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        *next = nullptr;
        // With nodes A and B, asking after A gives B, and asking after B gives B again. A node
        // that is not in the list leaves the output null.
        for (auto it = m_nodes.begin(); it != m_nodes.end(); ++it) {
            if (&*it == node) {
                auto following = std::next(it);
                // The SDK ends its list by answering the last node itself.
                *next = following == m_nodes.end() ? node : &*following;
            }
        }
        return 0;
    }
    std::uint32_t mtpGetDeviceInfoVendorExt(const DeviceNode* node, VendorExtInfo* info) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_descriptorReads;
        // The standing descriptor is the fallback. A location that was given none reads as an
        // empty text, which is a descriptor of length 0.
        DescriptorAnswer answer{0, m_descriptors[node->locationId]};
        auto& scripted = m_scripted[node->locationId];
        if (!scripted.empty()) {
            // A scripted answer is used up by one read. With one error scripted, the first read
            // fails and the second gives the standing descriptor.
            answer = scripted.front();
            scripted.pop_front();
        }
        // On an error the caller's record is left untouched, so its length and text must not be
        // read.
        if (answer.error != 0)
            return answer.error;
        const std::u16string units = answer.text.toStdU16String();
        // The length has to fit one byte. A text of 300 units is cut to 255; without the limit the
        // cast would wrap it to 44. Just that many units are copied, with no terminator added.
        info->length = static_cast<std::uint8_t>(std::min<std::size_t>(units.size(), 255));
        std::copy(units.begin(), units.begin() + info->length, info->description);
        return 0;
    }
    std::uint32_t mtpReleaseDeviceList() override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_releaseCalls;
        return 0;
    }
    std::uint32_t mtpRefreshDeviceList() override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_refreshCalls;
        m_lastRefreshThread = std::this_thread::get_id();
        return 0;
    }
    // The request is recorded before the wait, so sentTo() also lists exchanges that are still
    // held or were cancelled later.
    ExtResponse sendControlToDevice(const ExtRequest& request, const DeviceNode* node) override
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_sentTo.push_back(node->locationId);
        m_sentRequests.push_back(request);
        m_waiting.push_back(node);
        // The wait gives up the mutex, which lets the test read, release or cancel meanwhile. It
        // has no time limit: a held exchange ends by releaseControlAnswers() or cancelControl().
        m_answerWake.wait(lock, [&] {
            return (!m_held.count(std::nullopt) && !m_held.count(node->locationId)) || m_cancelled.count(node);
        });
        m_waiting.erase(std::find(m_waiting.begin(), m_waiting.end(), node));
        // A cancel wins over a release that came at the same time. Erasing the mark uses it up, so
        // a later exchange with the same phone starts uncancelled.
        if (m_cancelled.erase(node))
            return {kCancelled, {}};
        const auto it = m_controlAnswers.find(node->locationId);
        return it == m_controlAnswers.end() ? ExtResponse{0, {1}} : it->second;
    }
    void cancelControl(const DeviceNode* node) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // A cancel for a phone with no waiting exchange is dropped. If its mark were kept, it
        // would end the next exchange with that phone before an answer was given.
        if (std::find(m_waiting.begin(), m_waiting.end(), node) == m_waiting.end())
            return;
        m_cancelledAt.push_back(node->locationId);
        m_cancelled.insert(node);
        m_answerWake.notify_all();
    }
    std::unique_ptr<SDKWrapper> initWithLocationIDRootPath(const QString& locationID, const QString& rootPath) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The location arrives as decimal text, so a request for 0x200000 with the root path
        // NT-A20 is kept as "2097152|NT-A20".
        m_wrapperRequests.push_back(locationID + QLatin1Char('|') + rootPath);
        const DeviceNode* found = nullptr;
        for (const auto& node : m_nodes) {
            if (QString::number(node.locationId) == locationID)
                found = &node;
        }
        // A known phone without names set gets empty names, and reading them succeeds. An unknown
        // location gets a null node instead, and passing that to the readers gives an error.
        Names names = found ? m_names[found->locationId] : Names{};
        // The wrapper copies the names but points into the fake's device list, so the fake must
        // outlive the use of that node.
        return std::make_unique<Wrapper>(found, names);
    }

private:
    class Wrapper : public SDKWrapper {
    public:
        Wrapper(const DeviceNode* node, Names names) : m_node(node), m_names(std::move(names)) {}
        const DeviceNode* getCurrentDeviceNode() override { return m_node; }
        std::uint32_t getMTPFriendlyName(const DeviceNode* node, QString* name) override
        {
            return read(node, m_names.friendlyName, name);
        }
        std::uint32_t getMTPSerialNumber(const DeviceNode* node, QString* name) override
        {
            return read(node, m_names.serialNumber, name);
        }
        std::uint32_t getMTPModelName(const DeviceNode* node, QString* name) override
        {
            return read(node, m_names.modelName, name);
        }

    private:
        // Shared by the three name readers. On a null node the output string stays as the caller
        // left it.
        static std::uint32_t read(const DeviceNode* node, const QString& value, QString* name)
        {
            if (!node)
                return 0x10000001;
            *name = value;
            return 0;
        }
        const DeviceNode* m_node;
        Names m_names;
    };

    static constexpr std::int32_t kCancelled = 0x201F; // the phone's "transaction cancelled"

    mutable std::mutex m_mutex;
    std::condition_variable m_answerWake;
    std::set<std::optional<std::uint32_t>> m_held;
    bool m_listHeld = false;
    // The exchanges now inside sendControlToDevice, by node; cancelControl() looks here to tell
    // whether there is something to cancel.
    std::vector<const DeviceNode*> m_waiting;
    std::set<const DeviceNode*> m_cancelled;
    std::vector<std::uint32_t> m_cancelledAt;
    std::list<DeviceNode> m_nodes; // stable addresses
    std::map<std::uint32_t, QString> m_descriptors;
    std::map<std::uint32_t, std::deque<DescriptorAnswer>> m_scripted;
    std::map<std::uint32_t, ExtResponse> m_controlAnswers;
    std::map<std::uint32_t, Names> m_names;
    std::vector<std::uint32_t> m_sentTo;
    std::vector<ExtRequest> m_sentRequests;
    std::vector<QString> m_wrapperRequests;
    int m_descriptorReads = 0;
    int m_refreshCalls = 0;
    std::thread::id m_lastRefreshThread;
    int m_releaseCalls = 0;
};
