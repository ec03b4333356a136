// The MTP SDK on the real driver and user client against the simulated phone:
// statuses, the device and its names, storages and the object tree, copies
// both ways byte for byte, changes of the tree, and events.
#include "MTPBrowser/vqudmtpsdk/SdkDecode.h"
#include "MTPBrowser/vqudmtpsdk/SdkDevice.h"
#include "MTPBrowser/vqudmtpsdk/SdkEvents.h"
#include "MTPBrowser/vqudmtpsdk/SdkStatus.h"
#include "MtpPhoneFixture.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <set>

namespace mtptest {
namespace {

// Drives the SDK's calls and compares three things: the status, the node handed back and what the
// responder holds afterwards. The first two tests feed the mapping and decoding functions
// directly; the others take the path from the device node to a storage and on to its folders and
// files. Nodes are compared by address where the SDK must hand out the same one again. Faults are
// set on the responder before a call and cleared before the session is used further. The event
// tests also depend on the order of subscribing, withdrawing and releasing.
std::u16string textOf(const MTP_TEXT& text) { return vqudmtp::textFromUnits(text.String, text.Length); }

// Standard responses map by their distance from 0x2002: 0x200C lies 10 further and gives
// 0x1310000A, 0x2020 lies 30 further and gives 0x1310001E. The 0xA8xx codes go on from 0x1310001F,
// but with a gap: 0xA805 gets the general error 0x13100000, as 0x2000 does, and 0xA806 takes the
// number after that of 0xA804.
TEST(SdkStatusTest, ResponseCodesAndReturns)
{
    struct Row {
        std::uint16_t code;
        std::uint32_t status;
    };
    for (const Row& row : {Row{0x2001, 0}, Row{0x2002, 0x13100000}, Row{0x2003, 0x13100001}, Row{0x200C, 0x1310000A},
                           Row{0x2020, 0x1310001E}, Row{0xA801, 0x1310001F}, Row{0xA804, 0x13100022},
                           Row{0xA805, 0x13100000}, Row{0xA806, 0x13100023}, Row{0xA809, 0x13100024},
                           Row{0x2000, 0x13100000}})
        EXPECT_EQ(vqudmtp::statusFromResponse(row.code), row.status) << std::hex << row.code;
    EXPECT_EQ(vqudmtp::statusFromReturn(qxmtp::kIOReturnNotAttached), QXSTATUS_NO_DEVICE_ATTACHED);
    EXPECT_EQ(vqudmtp::statusFromReturn(qxmtp::kIOReturnAborted), QXSTATUS_IO_CANCEL);
}

TEST(SdkDecodeTest, TextsStopAtNulLengthAndLimit)
{
    const std::vector<std::uint8_t> abc = {'a', 0, 'b', 0, 0, 0, 'c', 0};
    EXPECT_EQ(vqudmtp::decodeText(abc, 4), u"ab");     // first NUL
    EXPECT_EQ(vqudmtp::decodeText(abc, 1), u"a");      // the length field
    EXPECT_EQ(vqudmtp::decodeText(abc, 99), u"ab");    // never past the bytes
    EXPECT_EQ(vqudmtp::decodeText({abc.data(), 3}, 3), u"a"); // an odd byte is no unit
    // The 600 bytes make 300 units without a zero among them, so neither a NUL nor the length of
    // 300 ends the text; the limit of 254 units does.
    const std::vector<std::uint8_t> long300(600, 'x');
    EXPECT_EQ(vqudmtp::decodeText(long300, 300).size(), 254u);
    // A short event record is dropped; a record states fewer parameters than it carries.
    EXPECT_FALSE(vqudmtp::decodeEventRecord(std::vector<std::uint8_t>(11, 0)));
    // Little-endian fields: length 16, type 4, code 0x4002, transaction 7, then the parameters 9
    // and 5. The stated 16 bytes less the 12-byte header leave room for one parameter, so the 5 is
    // not taken and params[1] stays 0. The 11 bytes above are one short of a header.
    const std::vector<std::uint8_t> event = {16, 0, 0, 0, 4, 0, 0x02, 0x40, 7, 0, 0, 0, 9, 0, 0, 0, 5, 0, 0, 0};
    const auto record = vqudmtp::decodeEventRecord(event);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->code, 0x4002);
    EXPECT_EQ(record->params[0], 9u);
    EXPECT_EQ(record->params[1], 0u);
}

using SdkTest = MtpPhoneTest;

TEST_F(SdkTest, DeviceNamesAndStorages)
{
    responder->setFriendlyName("Kim's phone");
    // SetUp has already refreshed once, before the name was set, so the list is read again and the
    // device node is fetched after that.
    ASSERT_EQ(mtpRefreshDeviceList(), 0u);
    MTP_DEVICE_NODE* phone = firstDevice();
    ASSERT_NE(phone, nullptr);
    EXPECT_EQ(phone->Common.LocationID, location);
    EXPECT_EQ(phone->Common.Signature, MTP_SIGNATURE_DEVICE);
    // Starts out as a real node, so the null below proves that the call clears the pointer at the
    // end of the list. The storage and folder tests use the same trick.
    MTP_DEVICE_NODE* next = phone;
    EXPECT_EQ(mtpGetNextDevice(phone, &next), QXSTATUS_NO_MORE_DATA);
    EXPECT_EQ(next, nullptr);

    // The size question, then the read.
    std::uint32_t bytes = 0;
    ASSERT_EQ(mtpGetFriendlyName(phone, nullptr, &bytes), QXSTATUS_MORE_DATA);
    // Eleven characters and the closing NUL make 12 units of two bytes, 24 bytes.
    EXPECT_EQ(bytes, 2u * 12);
    std::vector<uint16_t> name(bytes / 2);
    ASSERT_EQ(mtpGetFriendlyName(phone, name.data(), &bytes), 0u);
    EXPECT_EQ(std::u16string(name.begin(), name.end() - 1), u"Kim's phone");
    // The size is given in bytes, so 32 stands for the 16 units of the buffer below.
    bytes = 32;
    std::vector<uint16_t> model(16);
    ASSERT_EQ(mtpGetModelName(phone, model.data(), &bytes), 0u);
    EXPECT_EQ(std::u16string(model.begin(), model.begin() + 7), u"NT-H700");

    MTP_DEVICE_INFO_VENDOR_EXT ext{};
    ASSERT_EQ(mtpGetDeviceInfoVendorExt(phone, &ext), 0u);
    EXPECT_EQ(ext.ID, 6u);
    // Length counts the units of the text without a closing NUL, or the comparison would fail on
    // the extra unit.
    EXPECT_EQ(std::u16string(ext.Description, ext.Description + ext.Length),
              u"microsoft.com: 1.0; nortavo.com/veloquin:3.1");

    MTP_STORAGE_NODE* storage = nullptr;
    ASSERT_EQ(mtpGetStorageListHead(phone, &storage), 0u);
    EXPECT_EQ(textOf(storage->Label), u"Phone");
    EXPECT_EQ(std::uint64_t{storage->MaxCapacity}, 64ull << 30);
    EXPECT_EQ(std::uint64_t{storage->UsedSize}, 54ull << 30);
    MTP_STORAGE_NODE* card = nullptr;
    ASSERT_EQ(mtpGetNextStorageNode(storage, &card), 0u);
    EXPECT_EQ(textOf(card->Label), u"Card");
    EXPECT_EQ(textOf(card->Description), u"card-0001");
    MTP_STORAGE_NODE* end = card;
    EXPECT_EQ(mtpGetNextStorageNode(card, &end), QXSTATUS_NO_MORE_DATA);
    EXPECT_EQ(end, nullptr);

    // A node the SDK never handed out is refused, not read.
    MTP_DEVICE_NODE forged{};
    EXPECT_EQ(mtpGetModelName(&forged, model.data(), &bytes), QXSTATUS_NO_DEVICE_ATTACHED);
}

TEST_F(SdkTest, AStorageWhoseDescriptionDoesNotParseCostsNoOtherStorage)
{
    MtpResponder::Misbehaviour misbehaviour;
    // This is the storage that otherwise heads the list as Phone. With its description cut short,
    // Card must move up to the head and be the end of the list too.
    misbehaviour.storageInfoCutFor = 0x00010001;
    responder->setMisbehaviour(misbehaviour);
    ASSERT_EQ(mtpRefreshDeviceList(), 0u);
    MTP_STORAGE_NODE* storage = nullptr;
    ASSERT_EQ(mtpGetStorageListHead(firstDevice(), &storage), 0u);
    EXPECT_EQ(textOf(storage->Label), u"Card");
    MTP_STORAGE_NODE* end = storage;
    EXPECT_EQ(mtpGetNextStorageNode(storage, &end), QXSTATUS_NO_MORE_DATA);
}

TEST_F(SdkTest, TreeListsFoldersFilesParentsAndBigSizes)
{
    const std::uint32_t music = addFolder("Music");
    const std::uint32_t empty = addFolder("Empty");
    const std::uint32_t album = addFolder("Album", music);
    addFile("song.mp3", pattern(10), music);
    MtpObject big;
    big.name = "movie.mkv";
    big.parent = album;
    // The object claims 5,368,709,120 bytes while its data stays empty, so the test needs no
    // memory for them. A 32-bit field ends at 4,294,967,295.
    big.generatedSize = 5ull << 30;
    responder->addObject(big);

    MTP_STORAGE_NODE* storage = nullptr;
    ASSERT_EQ(mtpGetStorageListHead(firstDevice(), &storage), 0u);
    MTP_FOLDER_NODE* top = nullptr;
    // A null folder asks for the top of the storage; passing top further down asks for the folders
    // inside Music. The objects were added after SetUp's refresh, so the list has to come from a
    // later read.
    ASSERT_EQ(mtpGetFolderListHead(storage, nullptr, &top, nullptr, nullptr), 0u);
    EXPECT_EQ(textOf(top->Name), u"Music");
    MTP_FOLDER_NODE* second = nullptr;
    ASSERT_EQ(mtpGetNextSiblingFolderNode(top, &second), 0u);
    EXPECT_EQ(second->Common.ID, empty);
    MTP_FOLDER_NODE* none = second;
    EXPECT_EQ(mtpGetNextSiblingFolderNode(second, &none), QXSTATUS_NO_MORE_DATA);
    EXPECT_EQ(none, nullptr);
    // Only folders at the top; nothing at all in the empty folder.
    MTP_FILE_NODE* file = nullptr;
    EXPECT_EQ(mtpGetFileListHead(&storage->Common, &file, nullptr, nullptr), QXSTATUS_IGNORED_SUCCESS);
    EXPECT_EQ(mtpGetFileListHead(&second->Common, &file, nullptr, nullptr), QXSTATUS_NO_MORE_DATA);

    ASSERT_EQ(mtpGetFileListHead(&top->Common, &file, nullptr, nullptr), 0u);
    EXPECT_EQ(textOf(file->Name), u"song.mp3");
    EXPECT_EQ(std::uint64_t{file->Size}, 10u);
    MTP_FOLDER_NODE* inner = nullptr;
    ASSERT_EQ(mtpGetFolderListHead(storage, top, &inner, nullptr, nullptr), 0u);
    EXPECT_EQ(inner->Common.ID, album);
    MTP_FOLDER_NODE* parent = nullptr;
    ASSERT_EQ(mtpGetParentFolderNode(inner, &parent), 0u);
    // The same address, not merely an equal ID: the parent is the node the list handed out before.
    EXPECT_EQ(parent, top);
    // Music lies directly in the storage, and a storage is no folder node, so there is no parent
    // to give.
    EXPECT_EQ(mtpGetParentFolderNode(top, &parent), QXSTATUS_NO_MORE_DATA);
    // The four-byte size field cannot hold 5 GiB: the ObjectSize property does.
    ASSERT_EQ(mtpGetFileListHead(&inner->Common, &file, nullptr, nullptr), 0u);
    EXPECT_EQ(std::uint64_t{file->Size}, 5ull << 30);
}

TEST_F(SdkTest, CopiesAreByteExactBothWays)
{
    MTP_STORAGE_NODE* storage = nullptr;
    ASSERT_EQ(mtpGetStorageListHead(firstDevice(), &storage), 0u);
    // Empty, one byte, the bulk packet and pool-buffer edges (with the 12-byte header), and MiBs.
    for (std::size_t size : {std::size_t(0), std::size_t(1), std::size_t(511), std::size_t(512 - 12),
                             std::size_t(512), std::size_t(81920 - 12), std::size_t(81920), std::size_t(81921),
                             std::size_t(3 << 20) + 7}) {
        SCOPED_TRACE(size);
        // The seed is the low byte of the size: 511 gives 255 and 512 gives 0, so files of
        // neighbouring sizes differ from their first byte on.
        const std::vector<std::uint8_t> data = pattern(size, std::uint8_t(size));
        const std::string name = "f" + std::to_string(size) + ".bin";
        const std::u16string source = u16(writeLocal(name, data));
        std::vector<std::uint64_t> progress;
        // The SDK takes a plain function pointer, which a lambda with captures cannot become, so
        // the vector travels through the context. Returning 0 lets the copy go on.
        const auto record = [](std::uint64_t done, std::uint64_t, void* context) -> std::uint32_t {
            static_cast<std::vector<std::uint64_t>*>(context)->push_back(done);
            return 0;
        };
        MTP_FILE_NODE* sent = nullptr;
        // The path length is counted in units with the closing NUL, hence size() + 1.
        ASSERT_EQ(mtpSendFile(reinterpret_cast<const uint16_t*>(source.c_str()), std::uint32_t(source.size() + 1),
                              &storage->Common, &sent, record, &progress),
                  0u);
        ASSERT_NE(sent, nullptr);
        EXPECT_EQ(std::uint64_t{sent->Size}, size);
        // The empty file must report progress as well, with a last value of 0.
        ASSERT_FALSE(progress.empty());
        EXPECT_EQ(progress.back(), size);
        // Checked on the phone before the way back, so that an error in sending cannot be hidden
        // by a matching one in getting.
        EXPECT_EQ(responder->object(sent->Common.ID)->data, data);

        const std::u16string target = u16((folder / ("back-" + name)).string());
        ASSERT_EQ(mtpGetFile(sent, reinterpret_cast<const uint16_t*>(target.c_str()), std::uint32_t(target.size() + 1),
                             nullptr, nullptr),
                  0u);
        EXPECT_EQ(readLocal((folder / ("back-" + name)).string()), data);
    }
}

TEST_F(SdkTest, StoreFullTakenNamesAndACancelledGet)
{
    MTP_STORAGE_NODE* storage = nullptr;
    ASSERT_EQ(mtpGetStorageListHead(firstDevice(), &storage), 0u);
    // Differs from the local taken.txt in case alone, so the send is refused only if names are
    // compared without regard to case.
    addFile("Taken.TXT", pattern(4));
    const std::u16string source = u16(writeLocal("taken.txt", pattern(8)));
    const auto send = [&](MTP_COMMON_NODE* target) {
        MTP_FILE_NODE* node = nullptr;
        return mtpSendFile(reinterpret_cast<const uint16_t*>(source.c_str()), std::uint32_t(source.size() + 1), target,
                           &node, nullptr, nullptr);
    };
    const std::size_t before = commandCount();
    EXPECT_EQ(send(&storage->Common), QXSTATUS_NODE_FILE_DUPNAME_EXISTED);
    EXPECT_EQ(responder->commands().back().code, 0x1008); // only lists were read, nothing sent
    // Shows that the last command seen above belongs to this send and not to an earlier call.
    EXPECT_GT(commandCount(), before);

    MTP_FOLDER_NODE* music = nullptr;
    const std::u16string name = u"Music";
    // The name's length is in bytes here, unlike the path lengths of mtpSendFile: five letters and
    // the NUL are 6 units, 12 bytes. mtpRenameNode counts the same way.
    ASSERT_EQ(mtpCreateFolderNode(&storage->Common, reinterpret_cast<const uint16_t*>(name.c_str()), 12, &music), 0u);
    ASSERT_NE(music, nullptr);
    EXPECT_EQ(responder->object(music->Common.ID)->format, 0x3001);
    MTP_FOLDER_NODE* again = nullptr;
    const std::u16string lower = u"MUSIC";
    EXPECT_EQ(mtpCreateFolderNode(&storage->Common, reinterpret_cast<const uint16_t*>(lower.c_str()), 12, &again),
              QXSTATUS_NODE_FOLDER_DUPNAME_EXISTED);
    // The refusal still hands back the folder that holds the name, so a caller can go on with it.
    EXPECT_EQ(again, music);

    MtpResponder::Misbehaviour full;
    full.storeFull = true;
    responder->setMisbehaviour(full);
    // Sent into Music, where the name is free; at the top of the storage the taken name would be
    // refused before the full store came into play.
    EXPECT_EQ(send(&music->Common), QXSTATUS_INTERNAL_STOREFULL);
    responder->setMisbehaviour({});

    // A get the callback stops leaves no file behind.
    MTP_FILE_NODE* file = nullptr;
    const std::uint32_t handle = addFile("large.bin", pattern(3 << 20));
    ASSERT_EQ(mtpGetFileListHead(&storage->Common, &file, nullptr, nullptr), 0u);
    while (file && file->Common.ID != handle)
        mtpGetNextFileNode(file, &file);
    ASSERT_NE(file, nullptr);
    const std::u16string target = u16((folder / "partial.bin").string());
    const auto stop = [](std::uint64_t, std::uint64_t, void*) -> std::uint32_t { return QXSTATUS_IO_CANCEL; };
    EXPECT_EQ(mtpGetFile(file, reinterpret_cast<const uint16_t*>(target.c_str()), std::uint32_t(target.size() + 1),
                         stop, nullptr),
              QXSTATUS_IO_CANCEL);
    EXPECT_FALSE(std::filesystem::exists(folder / "partial.bin"));

    // The phone lost the file behind the list's back: the get fails and leaves nothing.
    ASSERT_TRUE(responder->removeObject(handle));
    // The phone's response 0x2009 lies 7 past 0x2002, which gives 0x13100007.
    EXPECT_EQ(mtpGetFile(file, reinterpret_cast<const uint16_t*>(target.c_str()), std::uint32_t(target.size() + 1),
                         nullptr, nullptr),
              0x13100007u); // InvalidObjectHandle
    EXPECT_FALSE(std::filesystem::exists(folder / "partial.bin"));
}

TEST_F(SdkTest, APhoneThatBreaksAGetEndsItAtOnceWithItsErrorAndTheSessionGoesOn)
{
    MTP_STORAGE_NODE* storage = nullptr;
    ASSERT_EQ(mtpGetStorageListHead(firstDevice(), &storage), 0u);
    // Small enough for one piece, and large enough for the piecewise read.
    for (std::size_t size : {std::size_t(512), std::size_t(3 << 20)}) {
    SCOPED_TRACE(size);
    const std::vector<std::uint8_t> data = pattern(size);
    const std::uint32_t handle = addFile("f" + std::to_string(size) + ".bin", data);
    MTP_FILE_NODE* file = nullptr;
    // The second round adds its file after the first has listed this storage, so the call must
    // also show objects added since then.
    ASSERT_EQ(mtpGetFileListHead(&storage->Common, &file, nullptr, nullptr), 0u);
    while (file && file->Common.ID != handle)
        mtpGetNextFileNode(file, &file);
    ASSERT_NE(file, nullptr);
    const std::u16string target = u16((folder / "small.bin").string());
    const auto get = [&] {
        return mtpGetFile(file, reinterpret_cast<const uint16_t*>(target.c_str()), std::uint32_t(target.size() + 1),
                          nullptr, nullptr);
    };
    struct Case {
        const char* name;
        MtpResponder::Misbehaviour phone;
    };
    MtpResponder::Misbehaviour okInsteadOfData;
    okInsteadOfData.responseInsteadOfData = true;
    MtpResponder::Misbehaviour endsShort;
    // Less than the smaller size, so part of the data still arrives: 412 of 512 bytes.
    endsShort.shortBy = 100;
    MtpResponder::Misbehaviour announcesFourGiB;
    // Together with the size and the 12-byte header this comes to 0xFFFFFFF0, just under 4 GiB, so
    // the 32-bit sum does not wrap round to a small length.
    announcesFourGiB.oversizeBy = 0xFFFFFFF0u - std::uint32_t(size) - 12;
    for (const Case& c : {Case{"an OK response in place of the data", okInsteadOfData},
                          Case{"a data phase ending before its stated length", endsShort},
                          Case{"a length field far beyond the listed size", announcesFourGiB}}) {
        SCOPED_TRACE(c.name);
        responder->setMisbehaviour(c.phone);
        // The phone's error, not a user's cancel, and no wait for a response that never comes.
        EXPECT_EQ(get(), QXSTATUS_INTERNAL_SIZE_MISMATCH);
        EXPECT_FALSE(std::filesystem::exists(folder / "small.bin"));
        responder->setMisbehaviour({});
        // Uses the same node and path again, so leftovers of the broken transfer in the session
        // would spoil this copy.
        ASSERT_EQ(get(), 0u) << "the next copy in the same session";
        EXPECT_EQ(readLocal((folder / "small.bin").string()), data);
        // Without this the next case would find the good copy and take it for a leftover of its
        // failed get.
        std::filesystem::remove(folder / "small.bin");
    }
    }
}

TEST_F(SdkTest, RenameDeleteAndTheirNodes)
{
    const std::uint32_t a = addFile("a.txt", pattern(3));
    addFile("b.txt", pattern(3));
    MTP_STORAGE_NODE* storage = nullptr;
    ASSERT_EQ(mtpGetStorageListHead(firstDevice(), &storage), 0u);
    MTP_FILE_NODE* first = nullptr;
    ASSERT_EQ(mtpGetFileListHead(&storage->Common, &first, nullptr, nullptr), 0u);
    ASSERT_EQ(first->Common.ID, a);
    // Matches b.txt except for case; a rename is held to the same name rule as a send.
    const std::u16string taken = u"B.TXT";
    EXPECT_EQ(mtpRenameNode(&first->Common, reinterpret_cast<const uint16_t*>(taken.c_str()), 12),
              QXSTATUS_NODE_FILE_DUPNAME_EXISTED);
    const std::u16string renamed = u"c.txt";
    ASSERT_EQ(mtpRenameNode(&first->Common, reinterpret_cast<const uint16_t*>(renamed.c_str()), 12), 0u);
    EXPECT_EQ(responder->object(a)->name, "c.txt");
    EXPECT_EQ(textOf(first->Name), u"c.txt");

    ASSERT_EQ(mtpDeleteNode(&first->Common), 0u);
    EXPECT_FALSE(responder->object(a));
    // The node stays readable, but it is gone for the SDK.
    EXPECT_EQ(textOf(first->Name), u"c.txt");
    // The phone is still there, so the answer concerns the node; after the unplugging below a kept
    // node answers with the missing device instead.
    EXPECT_EQ(mtpDeleteNode(&first->Common), QXSTATUS_NODE_IS_NOT_EXISTED);
    MTP_FILE_NODE* head = nullptr;
    ASSERT_EQ(mtpGetFileListHead(&storage->Common, &head, nullptr, nullptr), 0u);
    EXPECT_EQ(textOf(head->Name), u"b.txt");

    // Unplugged: the list is empty and the nodes the caller kept answer "no device".
    unplug();
    MTP_DEVICE_NODE* none = nullptr;
    EXPECT_EQ(mtpGetConnectedDeviceListHead(&none), QXSTATUS_NO_DEVICE_ATTACHED);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(mtpDeleteNode(&head->Common), QXSTATUS_NO_DEVICE_ATTACHED);
}

// Passed as the callback's context and shared between the thread that delivers events and the
// test. The lock guards both vectors, which grow together, so events[i] and data[i] describe the
// same event. It must outlive the subscription.
struct Heard {
    std::mutex lock;
    std::condition_variable changed;
    std::vector<std::pair<std::uint32_t, MTP_COMMON_NODE*>> events;
    std::vector<MTP_EVENT_DATA> data;
};

std::uint32_t onEvent(std::uint32_t code, MTP_COMMON_NODE* node, MTP_EVENT_DATA* data, void* context)
{
    auto* heard = static_cast<Heard*>(context);
    std::lock_guard<std::mutex> lock(heard->lock);
    heard->events.emplace_back(code, node);
    // Copied by value, because the test uses the record after the callback has returned.
    heard->data.push_back(*data);
    heard->changed.notify_all();
    return 0;
}

TEST_F(SdkTest, EventsCarryTheirNodesAndStopAtWithdrawal)
{
    responder->setObjectEvents(true);
    MTP_DEVICE_NODE* phone = firstDevice();
    MTP_STORAGE_NODE* storage = nullptr;
    ASSERT_EQ(mtpGetStorageListHead(phone, &storage), 0u);
    MTP_FILE_NODE* none = nullptr;
    // Lists the storage while it is still empty, so the node for new.jpg has to come from the
    // event and not from this read.
    EXPECT_EQ(mtpGetFileListHead(&storage->Common, &none, nullptr, nullptr), QXSTATUS_NO_MORE_DATA);
    // Kept on the heap so that it can be freed right after the withdrawal.
    auto heard = std::make_unique<Heard>();
    ASSERT_EQ(mtpRequestEventNotifyEx(phone, onEvent, heard.get()), 0u);

    // An object the SDK never saw, under an unknown parent: dropped. Then one the phone adds at the top.
    responder->postEvent(0x4003, 0, {0x777});
    const std::uint32_t handle = addFile("new.jpg", pattern(5));
    responder->postEvent(0x4002, 0, {handle});
    {
        std::unique_lock<std::mutex> lock(heard->lock);
        // The condition is tested under the lock, so an event that arrives before the wait starts
        // is not missed. Ten seconds is an upper bound, not a delay.
        ASSERT_TRUE(heard->changed.wait_for(lock, std::chrono::seconds(10), [&] { return !heard->events.empty(); }));
        // The removal of the unknown object was posted first, so had it been delivered it would
        // stand in first place here.
        ASSERT_EQ(heard->events.size(), 1u);
        EXPECT_EQ(heard->events[0].first, 0x4002u);
        ASSERT_NE(heard->events[0].second, nullptr);
        EXPECT_EQ(heard->events[0].second->ID, handle);
        EXPECT_EQ(heard->events[0].second->Signature, MTP_SIGNATURE_FILE);
    }
    MTP_COMMON_NODE* node = nullptr;
    MTP_COMMON_NODE* parent = nullptr;
    ASSERT_EQ(mtpApplyOperationNotification(&heard->data[0], &node, &parent), 0u);
    EXPECT_EQ(parent, &storage->Common);
    MTP_FILE_NODE* listed = nullptr;
    ASSERT_EQ(mtpGetFileListHead(&storage->Common, &listed, nullptr, nullptr), 0u);
    // The event and the list must lead to one node, not to two for the same object.
    EXPECT_EQ(&listed->Common, node);

    // After withdrawal nothing is delivered, though the phone goes on posting.
    ASSERT_EQ(mtpRequestEventNotifyEx(phone, nullptr, nullptr), 0u);
    heard.reset(); // a late callback would write freed memory
    responder->postEvent(0x4003, 0, {handle});
    responder->postEvent(0x4002, 0, {handle});
    // An event that must not come gives nothing to wait for, so the test leaves a late callback
    // some time to show itself.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
}

// The descriptors of this process that are eventfds.
std::set<int> eventFds()
{
    std::set<int> found;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        // The error code keeps a descriptor that is gone before its link is read from throwing; it
        // is skipped. The iterator's own descriptor is one such candidate.
        std::error_code error;
        const std::filesystem::path target = std::filesystem::read_symlink(entry.path(), error);
        if (!error && target.string() == "anon_inode:[eventfd]")
            found.insert(std::stoi(entry.path().filename().string()));
    }
    return found;
}

// The events' eventfd belongs to whoever opened it: once the listener has
// stopped and closed it, the number may go to another file, and the client's
// own closing (its stop record) must not write into that file.
TEST_F(SdkTest, ClosingTheClientAfterTheEventsStoppedWritesNoOtherFile)
{
    MTP_DEVICE_NODE* phone = firstDevice();
    // Eventfds that were open before the subscription are subtracted below, which leaves those it
    // opened.
    const std::set<int> before = eventFds();
    Heard heard;
    ASSERT_EQ(mtpRequestEventNotifyEx(phone, onEvent, &heard), 0u);
    std::set<int> opened = eventFds();
    for (int fd : before)
        opened.erase(fd);

    vqudmtp::Device* device = vqudmtp::findDevice(phone);
    ASSERT_NE(device, nullptr);
    // Stops the listener alone and leaves the user client open, so that the client's closing comes
    // later, when the number has a new owner.
    device->events->stop();
    // The listener's own eventfd is the one its stop closed.
    std::vector<int> closed;
    // An eventfd that is still open belongs to another owner; exactly one must have disappeared.
    for (int fd : opened)
        if (!eventFds().count(fd))
            closed.push_back(fd);
    ASSERT_EQ(closed.size(), 1u);
    const int number = closed.front();
    const std::filesystem::path path = folder / "bystander";
    const int other = ::open(path.c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0600);
    ASSERT_GE(other, 0);
    // open() takes the lowest free number, which can lie below the closed one, so dup2 puts the
    // file on the exact number.
    if (other != number) { // the freed number now names the file
        ASSERT_EQ(::dup2(other, number), number);
        ::close(other);
    }

    mtpReleaseDeviceList(); // closes the session and the user client
    struct stat status {};
    ASSERT_EQ(::fstat(number, &status), 0);
    // Signalling an eventfd writes eight bytes, so a stray signal would show as a size other than
    // 0.
    EXPECT_EQ(status.st_size, 0) << "the client's stop record was signalled into another file";
    ::close(number);
}

} // namespace
} // namespace mtptest
