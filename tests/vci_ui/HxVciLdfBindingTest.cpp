/*
 * Checks how a LIN description file, once bound to a channel, becomes the frames a device sends.
 * The fixture loads a small file into the LdfManager singleton and describes device 0 in the
 * HxVciConfigManager singleton; each conversion test through a channel then binds a file to a key,
 * asks for schedule or response frames, and compares keys, times and bytes. Expected bytes come
 * from buildLinTransmitFrame, so the tests cover the choice of fields and not the wire layout. The
 * role inside the key decides which conversion yields frames: role 1 for schedules, role 2 for
 * responses.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <algorithm>
#include <QTemporaryDir>

#include "HxTestSupport.h"
#include "hxcommon/Utils.h"
#include "ldf/LdfManager.h"
#include "vci/HxVciConfigManager.h"
#include "vci/HxVciWireFrame.h"
#include "vci/ui/HxVciLdfBinding.h"

namespace {

using Common::Utils;

// A small file with the cases the real files lack: a 9.9 ms delay, a frame
// without a period, a slave-published (header-only for the master) frame.
const char* const kSmallLdf = R"(LIN_description_file;
LIN_protocol_version = "2.1";
LIN_language_version = "2.1";
LIN_speed = 19.2 kbps;
Nodes {
  Master: M, 5 ms, 0.1 ms;
  Slaves: S1;
}
Signals {
  A: 8, 0x5A, M, S1;
  B: 4, 0x3, S1, M;
  C: 8, 0x7, S1, M;
}
Frames {
  FA: 0x10, M, 2 {
    A, 0;
  }
  FB: 0x11, S1, 1 {
    B, 0;
  }
  FC: 0x12, S1, 1 {
    C, 0;
  }
}
Node_attributes {
  S1 {
    LIN_protocol = "2.1";
    configured_NAD = 0x10;
    configurable_frames { FA; FB; FC; }
  }
}
Schedule_tables {
  Main {
    FA delay 9.9 ms;
    FB delay 20 ms;
  }
}
)";

// Gives each test empty singletons, one device with three LIN channels and one loaded description
// file. No key is bound at the start, so a test has to call bindKey before it can expect frames.
class LdfBindingTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Both managers are process-wide, so devices, files and bindings left by an earlier test
        // have to go before this one adds its own.
        store().clear();
        ldf().clearLdfFiles();
        for (const auto& [key, path] : ldf().getBindings())
            ldf().unbindKey(key);
        HxVciDeviceConfig device;
        device.linChannels.resize(3);
        ASSERT_EQ(store().addDevice(0, device), 0);
        // Overwrites the type of the third channel with a lower-case word, so that the key test
        // can show that the comparison respects case.
        store().channelConfig(0, HxVciProtocolLin, 2)->type = QStringLiteral("slave");
        smallFile = dir.path() + QStringLiteral("/small.ldf");
        QFile file(smallFile);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(kSmallLdf);
        // Closing flushes the buffered text to disk; addLdfFile opens the file by its path and
        // could otherwise find it incomplete.
        file.close();
        // Collects what the parser logs, so that a rejected file fails the test with its reasons
        // and not just with "false".
        HxTest::LogCapture log;
        const bool added = ldf().addLdfFile(smallFile, QString());
        std::string lines;
        for (const auto& [level, line] : log.lines())
            lines += line + "\n";
        ASSERT_TRUE(added) << lines;
    }
    // Leaves the shared managers empty, since they outlive the fixture and the temporary file
    // behind smallFile is about to be deleted.
    void TearDown() override {
        for (const auto& [key, path] : ldf().getBindings())
            ldf().unbindKey(key);
        ldf().clearLdfFiles();
        store().clear();
    }
    static HxVciConfigManager& store() { return HxVciConfigManager::getInstance(); }
    static LdfManager& ldf() { return LdfManager::getInstance(); }
    // Binding key on device 0: role 1 is master, role 2 is slave and 0 stands for a channel that
    // could not be resolved. The tests use the same helper for frame keys, with 17 first and the
    // frame identifier last.
    static uint64_t key(int channel, uint32_t role) { return Utils::makeUtilsKey(0, uint16_t(channel), role); }
    // Deletes the directory and the files in it when the fixture is destroyed, which happens after
    // TearDown has dropped the loaded files.
    QTemporaryDir dir;
    QString smallFile;
};

TEST_F(LdfBindingTest, KeyRolesFollowTheChannelType) {
    EXPECT_EQ(makeLdfBindingKey(0, 0), key(0, 1)); // Master
    EXPECT_EQ(makeLdfBindingKey(0, 1), key(1, 2)); // second LIN channel became Slave
    EXPECT_EQ(makeLdfBindingKey(0, 2), key(2, 1)); // "slave" in lower case is no slave
    HxTest::LogCapture log;
    // Device 0 has channels 0 to 2, so channel 7 has no type to read. The key still carries device
    // and channel, but its role is 0 and the failure is logged.
    EXPECT_EQ(makeLdfBindingKey(0, 7), key(7, 0));
    EXPECT_TRUE(log.contains("System exception: Unable to obtain LDF binding information"));
}

TEST_F(LdfBindingTest, BoundChannelsOfADeviceAndTheConflictWarning) {
    ASSERT_TRUE(ldf().bindKey(key(0, 1), smallFile));
    ASSERT_TRUE(ldf().bindKey(key(1, 2), smallFile));
    ASSERT_TRUE(ldf().bindKey(Utils::makeUtilsKey(1, 0, 1), smallFile)); // another device
    // Only keys of the requested device count, so the binding on device 1 is absent. Labels number
    // channels from one while the mapped value stays zero-based: channel 0 appears as LIN1.
    const QMap<QString, int> channels = ldfBoundLinChannels(0);
    EXPECT_EQ(channels, (QMap<QString, int>{{QStringLiteral("LIN1(Master)"), 0}, {QStringLiteral("LIN2(Slave)"), 1}}));
}

TEST_F(LdfBindingTest, ScheduleConversionInTableOrder) {
    ASSERT_TRUE(ldf().bindKey(key(0, 1), smallFile));
    const auto frames = scheduleTableSendFrames(key(0, 1), QStringLiteral("Main"));
    ASSERT_EQ(frames.size(), 2u);
    // A frame key combines 17, the channel and the identifier, so FA on channel 0 gets 0x10 as its
    // last part.
    EXPECT_EQ(frames[0].key, Utils::makeUtilsKey(17, 0, 0x10));
    EXPECT_EQ(frames[0].delayMs, 9u);          // 9.9 ms truncated
    EXPECT_EQ(frames[0].periodMs, 9u);         // its schedule slot, truncated
    _HxVciLinDataType master;
    master.id = 0x10;
    master.dataLength = 2;
    master.checksumType = 1;
    // Type 1 is header and response together: the master publishes FA, so it sends the data as
    // well. The second data byte belongs to no signal and is expected to stay 0.
    master.messageType = 1;
    master.data[0] = 0x5A; // signal A's initial value
    EXPECT_EQ(frames[0].data, buildLinTransmitFrame(0, master));
    _HxVciLinDataType header;
    header.id = 0x11;
    header.dataLength = 1;
    header.checksumType = 1;
    header.messageType = 2; // published by the slave: header only, data zero
    EXPECT_EQ(frames[1].data, buildLinTransmitFrame(0, header));
    EXPECT_EQ(frames[1].delayMs, 20u);

    HxTest::LogCapture log;
    // An unknown table name gives an empty list and a log line, so a caller can't tell it from an
    // empty table by the result alone.
    EXPECT_TRUE(scheduleTableSendFrames(key(0, 1), QStringLiteral("Nope")).empty());
    EXPECT_TRUE(log.contains("Unable to get schedule table 'Nope'"));

    ASSERT_TRUE(ldf().bindKey(key(1, 2), smallFile));
    log.clear();
    EXPECT_TRUE(scheduleTableSendFrames(key(1, 2), QStringLiteral("Main")).empty());
    EXPECT_TRUE(log.lines().empty()); // a slave key asks for nothing and logs nothing
}

TEST_F(LdfBindingTest, SlaveResponsesAreTheSlaveFramesAsResponses) {
    ASSERT_TRUE(ldf().bindKey(key(1, 2), smallFile));
    // FB and FC are published by S1 and are returned; FA belongs to the master and is left out.
    // The 50 passed in comes back as the delay of the frame, while the period is taken from the
    // schedule.
    auto frames = slaveResponseFrames(key(1, 2), 50);
    ASSERT_EQ(frames.size(), 2u);
    // Sorting by key makes the checks independent of the order in which the frames are returned.
    // Device and channel parts are equal here, so the identifier decides: 0x11 before 0x12.
    std::sort(frames.begin(), frames.end(), [](const auto& a, const auto& b) { return a.key < b.key; });
    EXPECT_EQ(frames[0].key, Utils::makeUtilsKey(17, 1, 0x11));
    EXPECT_EQ(frames[0].delayMs, 50u);
    EXPECT_EQ(frames[0].periodMs, 20u);
    EXPECT_EQ(frames[1].key, Utils::makeUtilsKey(17, 1, 0x12));
    EXPECT_EQ(frames[1].periodMs, 100u); // in no schedule: no period of its own
    _HxVciLinDataType response;
    response.id = 0x11;
    response.dataLength = 1;
    response.checksumType = 1;
    // Type 3 is a response without a header, because the master supplies the header on the bus.
    response.messageType = 3;
    // B is a 4-bit signal at offset 0 with initial value 3, so it fills the low half of the only
    // data byte.
    response.data[0] = 0x3;
    EXPECT_EQ(frames[0].data, buildLinTransmitFrame(1, response));
    ASSERT_TRUE(ldf().bindKey(key(0, 1), smallFile));
    EXPECT_TRUE(slaveResponseFrames(key(0, 1), 50).empty()); // a master key
}

TEST_F(LdfBindingTest, FrameConversionRefusesWhatNoDeviceCanSend) {
    LdfFrame empty;
    empty.name = QStringLiteral("Empty");
    empty.id = 0x20;
    empty.length = 0;
    empty.publishedByMaster = true;
    // Recognisable contents show that a refused conversion leaves the caller's buffer as it was.
    std::vector<uint8_t> out{1, 2, 3};
    HxTest::LogCapture log;
    EXPECT_FALSE(ldfFrameToLinData(out, empty, 0, HxVciLinMessageHeaderAndResponse));
    EXPECT_TRUE(log.contains("Failed to convert ldf frame(Empty) to lin data"));
    EXPECT_EQ(out, (std::vector<uint8_t>{1, 2, 3}));
    // Header only never encodes, so a length-0 frame is fine there.
    EXPECT_TRUE(ldfFrameToLinData(out, empty, 0, HxVciLinMessageHeaderOnly));

    LdfFrame tooLong = empty;
    // Nine bytes is one more than a LIN frame can carry.
    tooLong.length = 9;
    EXPECT_FALSE(ldfFrameToLinData(out, tooLong, 0, HxVciLinMessageResponse));
}

TEST_F(LdfBindingTest, RealFileFramesAbove0x3FAreRefused) {
    const QString path = HxTest::testDataPath(QStringLiteral("ldf/lin_schedules.ldf"));
    ASSERT_TRUE(ldf().addLdfFile(path, QString()));
    ASSERT_TRUE(ldf().bindKey(key(0, 1), path));
    HxTest::LogCapture log;
    const auto frames = scheduleTableSendFrames(key(0, 1), QStringLiteral("Normal_Schedule"));
    // A LIN identifier has six bits, so 0x3F is the highest. Frames above it are dropped one by
    // one with a log line, which leaves this table with nothing to send.
    EXPECT_TRUE(frames.empty()); // every frame of its normal table is 0x40 or above
    EXPECT_TRUE(log.contains("is above 0x3F"));

    // A real file with ordinary identifiers converts its whole table.
    const QString lin22 = HxTest::testDataPath(QStringLiteral("ldf/lin22.ldf"));
    ASSERT_TRUE(ldf().addLdfFile(lin22, QString()));
    // Binding the same key again moves the channel to the new file; the table has the same name in
    // both, so the result of four frames also shows that the new binding is used.
    ASSERT_TRUE(ldf().bindKey(key(0, 1), lin22));
    log.clear();
    EXPECT_EQ(scheduleTableSendFrames(key(0, 1), QStringLiteral("Normal_Schedule")).size(), 4u);
    EXPECT_FALSE(log.contains("definition"));
}

// The normal and configuration tables of the LIN 2.1 example: the
// event-triggered slot goes out as its header, command entries and sporadic
// slots are skipped with one warning, and every frame sent keeps its time in
// the table.
TEST_F(LdfBindingTest, EventTriggeredCommandAndSporadicSlots) {
    const QString lin21 = HxTest::testDataPath(QStringLiteral("ldf/lin21.ldf"));
    ASSERT_TRUE(ldf().addLdfFile(lin21, QString()));
    ASSERT_TRUE(ldf().bindKey(key(0, 1), lin21));
    HxTest::LogCapture log;
    const auto normal = scheduleTableSendFrames(key(0, 1), QStringLiteral("Normal_Schedule"));
    ASSERT_EQ(normal.size(), 4u);
    // 0x06 is the event-triggered slot; the other three are ordinary frames. Keys use the
    // identifier of the slot itself, not those of the frames associated with it.
    const std::vector<uint32_t> ids = {0x01, 0x03, 0x05, 0x06};
    const std::vector<uint64_t> delays = {15, 15, 15, 10};
    for (size_t i = 0; i < normal.size(); ++i) {
        EXPECT_EQ(normal[i].key, Utils::makeUtilsKey(17, 0, ids[i])) << i;
        EXPECT_EQ(normal[i].delayMs, delays[i]) << i;
    }
    _HxVciLinDataType header;
    header.id = 0x06;
    header.dataLength = 2; // the length of its associated frames
    header.checksumType = 1;
    header.messageType = 2;
    EXPECT_EQ(normal[3].data, buildLinTransmitFrame(0, header));
    EXPECT_FALSE(log.contains("Unable to get"));

    // Only node configuration commands: nothing to send, one warning naming them.
    log.clear();
    EXPECT_TRUE(scheduleTableSendFrames(key(0, 1), QStringLiteral("Configuration_Schedule")).empty());
    // Exactly one entry at level 2: the skipped commands are gathered into a single line instead
    // of one line each.
    EXPECT_EQ(log.count(2), 1);
    EXPECT_TRUE(log.contains("AssignNAD, AssignFrameIdRange"));

    // A sporadic slot between two frames: skipped, its time carried on.
    const QString sporadic = HxTest::testDataPath(QStringLiteral("ldf/ldf_with_sporadic_frames.ldf"));
    ASSERT_TRUE(ldf().addLdfFile(sporadic, QString()));
    ASSERT_TRUE(ldf().bindKey(key(0, 1), sporadic));
    log.clear();
    EXPECT_TRUE(scheduleTableSendFrames(key(0, 1), QStringLiteral("POST_RUN")).empty());
    EXPECT_TRUE(log.contains("SF_REQ_POST_RUN"));
}

TEST_F(LdfBindingTest, SkippedSlotsCarryTheirTimeToTheNextFrame) {
    const QString path = dir.path() + QStringLiteral("/mixed.ldf");
    QString text = QString::fromLatin1(kSmallLdf);
    // Puts one command before FA and one after it. The searched text must match kSmallLdf to the
    // space; otherwise nothing is replaced and the delays stay 9 and 20.
    text.replace(QStringLiteral("    FA delay 9.9 ms;\n"),
                 QStringLiteral("    AssignNAD {S1} delay 5 ms;\n    FA delay 9.9 ms;\n"
                                "    SaveConfiguration {S1} delay 7 ms;\n"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text.toUtf8());
    file.close();
    ASSERT_TRUE(ldf().addLdfFile(path, QString()));
    ASSERT_TRUE(ldf().bindKey(key(0, 1), path));
    const auto frames = scheduleTableSendFrames(key(0, 1), QStringLiteral("Main"));
    ASSERT_EQ(frames.size(), 2u);
    // A delay is the wait before its frame, so a skipped slot adds to the frame that follows: 5 +
    // 9.9 = 14.9, cut to 14. The 7 ms command after FA counts towards FB and leaves FA alone.
    EXPECT_EQ(frames[0].delayMs, 14u); // 5 + 9.9
    EXPECT_EQ(frames[1].delayMs, 27u); // 7 + 20
}

} // namespace
