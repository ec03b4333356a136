// A phone's file got to a disk that is full, refuses the folder or fails at
// the open, a write, the sync or the close.
#include "DiskFaults.h"
#include "MTPBrowser/vqudmtpsdk/SdkStatus.h"
#include "MtpPhoneFixture.h"

namespace mtptest {
namespace {

using SdkDiskTest = MtpPhoneTest;

// The get answers success only with the whole file on the disk, and leaves no
// file otherwise; a disk whose syncs or closes fail from some point on never
// holds a file.
TEST_F(SdkDiskTest, AGetTheDiskRefusesAnswersAFailureAndLeavesNoFile)
{
    VQ_SKIP_WITHOUT_DISK_FAULTS();
    using disk_faults::Call;
    MTP_STORAGE_NODE* storage = nullptr;
    ASSERT_EQ(mtpGetStorageListHead(firstDevice(), &storage), 0u);
    const std::vector<std::uint8_t> data = pattern(200000, 5);
    const std::uint32_t handle = addFile("photo.jpg", data);
    MTP_FILE_NODE* file = nullptr;
    ASSERT_EQ(mtpGetFileListHead(&storage->Common, &file, nullptr, nullptr), 0u);
    while (file && file->Common.ID != handle)
        mtpGetNextFileNode(file, &file);
    ASSERT_NE(file, nullptr);
    const std::string path = (folder / "photo.jpg").string();
    const std::u16string target = u16(path);
    int refused = 0;
    disk_faults::everyDiskFailure([&](const disk_faults::Fault& fault) {
        SCOPED_TRACE(disk_faults::describe(fault));
        std::filesystem::remove(path);
        std::uint32_t status;
        bool struck;
        {
            disk_faults::Scope scope(fault);
            status = mtpGetFile(file, reinterpret_cast<const uint16_t*>(target.c_str()),
                                std::uint32_t(target.size() + 1), nullptr, nullptr);
            struck = scope.struck();
        }
        if (status == QXSTATUS_SUCCESS) {
            EXPECT_EQ(readLocal(path), data);
            EXPECT_FALSE(struck && !fault.once && fault.call != Call::Write) << "the disk refused the file";
        } else {
            ++refused;
            EXPECT_FALSE(std::filesystem::exists(path)) << std::hex << status;
        }
        return struck;
    }, {Call::Close});
    EXPECT_GT(refused, 0);
}

} // namespace
} // namespace mtptest
