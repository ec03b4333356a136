// The phone's roads with every stream between the program and the phone cut
// into random pieces by the harness's relay (VQ_PROGRAM_CUT_STREAMS, seed 1
// unless the run names another). Part of program_test.cpp's translation unit,
// included at its end: its scenarios are the ProgramTest fixture's own.

class StreamCutTest : public ProgramTest {
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("VQ_PROGRAM_CUT_STREAMS"))
            qputenv("VQ_PROGRAM_CUT_STREAMS", "1");
        ProgramTest::SetUp();
    }
};

// Mirroring with a click and a file each way, each a road of its own through the relay.
TEST_F(StreamCutTest, MirroringAndFilesHoldWithEveryStreamCutIntoPieces)
{
    ASSERT_TRUE(QDir().mkpath(m_program->downloads()));
    QByteArray bytes(200 * 1024 + 11, Qt::Uninitialized);
    QRandomGenerator random(20260101);
    for (char& byte : bytes)
        byte = char(random.bounded(256));
    const QString phoneFile = m_program->home() + QStringLiteral("/phone-storage/cut.jpg");
    ASSERT_TRUE(QDir().mkpath(QFileInfo(phoneFile).path()));
    QFile file(phoneFile);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size());
    file.close();

    ASSERT_NO_FATAL_FAILURE(launch());
    Window mirror;
    QRectF picture;
    Phone& phone = mirroringPhone(&mirror, &picture);
    ASSERT_FALSE(HasFailure());
    expectMovingPictureTakingAClick(phone, mirror, picture);

    ASSERT_NO_FATAL_FAILURE(dropFileOnTheDashboard(phone));
    ASSERT_NO_FATAL_FAILURE(offerIntoDownloads(phone, m_program->settledWindows(1000, kShowMs), phoneFile));
    EXPECT_TRUE(waitFor([&] {
        QFile received(m_program->downloads() + QStringLiteral("/cut.jpg"));
        return received.open(QIODevice::ReadOnly) && received.readAll() == bytes;
    }, kConnectMs)) << "the phone's file did not land whole in Downloads";
    expectScreen({mainWindow(), mirroringWindow()});
    quit();
}

// A notification's quick reply, from its bubble (which a mirroring phone's
// notifications do not bring), through the relay.
TEST_F(StreamCutTest, ANotificationsReplyHoldsWithEveryStreamCutIntoPieces)
{
    QList<Window> windows;
    Phone* connected = connectSettled(&windows);
    ASSERT_TRUE(connected);
    replyFromBubble(*connected, windows,
                    QStringLiteral(R"({"title":"Ana","description":"Cut?","identifier":"id-11","reply":true})"),
                    QStringLiteral("In pieces"));
    expectScreen({mainWindow()});
    quit();
}
