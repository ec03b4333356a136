// A started driver with a session open on the simulated phone, its sleeps
// recorded instead of slept, and helpers that drive whole transactions.
#pragma once

#include "DriverFixture.h"

namespace qxmtp::test {

class SessionTest : public DriverTest {
protected:
    // The phone the session runs on.
    virtual SimMtpPhoneOptions phoneOptions() const { return {}; }

    void SetUp() override
    {
        ASSERT_TRUE(startDriver(phoneOptions()));
        driver->setNoDataLimit(std::chrono::milliseconds(20000));
        driver->setSleeper([this](std::chrono::milliseconds duration) {
            std::lock_guard<std::mutex> lock(m_sleptLock);
            m_slept.push_back(duration.count());
        });
        ASSERT_EQ(openSession(1), 0x2001);
    }

    std::uint16_t openSession(std::uint32_t id, IOReturn* result = nullptr)
    {
        std::uint64_t in[1] = {id};
        std::uint64_t out[1] = {0};
        ExternalMethodArguments args;
        args.scalarInput = in;
        args.scalarInputCount = 1;
        args.scalarOutput = out;
        args.scalarOutputCount = 1;
        const IOReturn ret = QXMTPDriver::sOpenSession(driver.get(), nullptr, &args);
        if (result)
            *result = ret;
        return std::uint16_t(out[0]);
    }

    std::vector<long long> slept()
    {
        std::lock_guard<std::mutex> lock(m_sleptLock);
        return m_slept;
    }

    // Sends an object with SendObjectInfo and SendObject in pieces of at most one pool buffer.
    std::uint32_t sendFile(const std::string& name, const std::vector<std::uint8_t>& bytes)
    {
        std::vector<std::uint16_t> text(name.begin(), name.end());
        text.push_back(0);
        MTP_OBJECT_INFO_EX info{};
        info.StorageID = 0x00010001;
        info.ObjectFormat = 0x3000;
        info.ObjectCompressedSize = bytes.size();
        info.Filename = text.data();
        info.FilenameLength = std::uint8_t(text.size());
        std::uint16_t code = 0;
        std::uint32_t handle = 0;
        EXPECT_EQ(driver->SendObjectInfo(kMTPActionRequest, 0x00010001, 0, nullptr, nullptr, &code), kIOReturnSuccess);
        EXPECT_EQ(driver->SendObjectInfo(kMTPActionResponse, 0, 0, &info, &handle, &code), kIOReturnSuccess);
        EXPECT_EQ(code, 0x2001);
        EXPECT_EQ(driver->SendObject(kMTPActionRequest, nullptr, 0, 0, 0, &code), kIOReturnSuccess);
        std::vector<std::uint8_t> piece;
        std::size_t at = 0;
        bool first = true;
        do {
            const std::size_t room = kQXPoolBufferSize - (first ? 12 : 0);
            const std::size_t count = std::min(room, bytes.size() - at);
            piece.assign(first ? 12 : 0, 0);
            piece.insert(piece.end(), bytes.begin() + std::ptrdiff_t(at), bytes.begin() + std::ptrdiff_t(at + count));
            EXPECT_EQ(driver->SendObject(kMTPActionDataOut, piece.data(), std::uint32_t(piece.size()), bytes.size(),
                                         first ? 1 : 0, &code),
                      kIOReturnSuccess);
            at += count;
            first = false;
        } while (at < bytes.size());
        EXPECT_EQ(driver->SendObject(kMTPActionResponse, nullptr, 0, 0, 0, &code), kIOReturnSuccess);
        EXPECT_EQ(code, 0x2001);
        return handle;
    }

    // Reads an object back with GetObject in pieces of `pieceSize`.
    std::vector<std::uint8_t> readFile(std::uint32_t handle, std::uint32_t pieceSize,
                                       std::vector<std::uint32_t>* pieces = nullptr)
    {
        std::uint16_t code = 0;
        std::uint32_t size = 0;
        EXPECT_EQ(driver->GetObject(kMTPActionRequest, handle, nullptr, &size, &code), kIOReturnSuccess);
        std::vector<std::uint8_t> out;
        std::vector<std::uint8_t> buffer(pieceSize);
        while (out.size() < size) {
            std::uint32_t length = std::min<std::uint32_t>(pieceSize, size - std::uint32_t(out.size()));
            const IOReturn result = driver->GetObject(kMTPActionDataIn, 0, buffer.data(), &length, &code);
            EXPECT_EQ(result, kIOReturnSuccess);
            if (result != kIOReturnSuccess || length == 0)
                break;
            if (pieces)
                pieces->push_back(length);
            out.insert(out.end(), buffer.begin(), buffer.begin() + length);
        }
        EXPECT_EQ(driver->GetObject(kMTPActionResponse, 0, nullptr, nullptr, &code), kIOReturnSuccess);
        EXPECT_EQ(code, 0x2001);
        return out;
    }

private:
    std::mutex m_sleptLock;
    std::vector<long long> m_slept;
};

} // namespace qxmtp::test
