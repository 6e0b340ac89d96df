/*
 * Tests how send tables are stored: the file name for each window kind and slot, the conversion to
 * and from JSON, reading and writing on disk, and the handing out of slots. The conversion tests
 * work on objects in memory, while the disk tests use a temporary folder that is removed with its
 * QTemporaryDir. Slots and paths belong together: the slot a window holds picks the file it uses.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

#include "HxTestSupport.h"
#include "monitor/send/HxVciSendFile.h"
#include "monitor/send/HxVciSendFileSlots.h"

namespace {

// Gives an empty array when the file cannot be opened.
QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// ASSERT_TRUE needs a function that returns void. If it fails it leaves only this helper, and the
// calling test goes on.
void writeBytes(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

TEST(SendFile, PathsAndKeysPerKind) {
    EXPECT_EQ(sendFilePath(1), QStringLiteral("config/vci/can_send.json"));
    EXPECT_EQ(sendFilePath(5), QStringLiteral("config/vci/lin_send.json"));
    EXPECT_EQ(sendFilePath(16), QStringLiteral("config/vci/dbc_send.json"));
    EXPECT_EQ(sendFilePath(17), QStringLiteral("config/vci/ldf_send.json"));
    // Slot 0 is the plain name. Later slots are numbered from 2, so slot 1 gives _2 and slot 2
    // gives _3.
    EXPECT_EQ(sendFilePath(1, 0), QStringLiteral("config/vci/can_send.json"));
    EXPECT_EQ(sendFilePath(1, 1), QStringLiteral("config/vci/can_send_2.json"));
    EXPECT_EQ(sendFilePath(16, 2), QStringLiteral("config/vci/dbc_send_3.json"));

    // One content with fields of several kinds filled in is converted for each kind, so the checks
    // show which fields a kind leaves out.
    HxVciSendFileContent content;
    content.sendTimes = 3;
    content.roundDelay = 250;
    content.dbcFile = QStringLiteral("a.dbc");
    HxVciSendFileRow row;
    row.checked = true;
    row.channel = 5;
    row.id = QStringLiteral("7e0");
    row.frameFormat = -1;
    row.data = QStringLiteral("01 02");
    row.messageName = QStringLiteral("Engine");
    content.rows = {row, row};

    const QJsonObject can = sendFileToJson(1, content);
    // QJsonObject keeps its keys sorted, so the expected list is alphabetical. It also shows that
    // dbcFile, though set, is not written for a CAN window.
    EXPECT_EQ(can.keys(), (QStringList{"roundDelay", "rows", "sendTimes"}));
    EXPECT_EQ(can.value("rows").toArray().size(), 2);
    EXPECT_FALSE(can.value("rows").toArray().at(0).toObject().contains("messageName"));
    const QJsonObject dbc = sendFileToJson(16, content);
    EXPECT_EQ(dbc.value("dbcFile").toString(), QStringLiteral("a.dbc"));
    EXPECT_EQ(dbc.value("rows").toArray().at(1).toObject().value("messageName").toString(),
              QStringLiteral("Engine"));
    const QJsonObject ldf = sendFileToJson(17, content);
    EXPECT_EQ(ldf.keys(), (QStringList{"roundDelay", "sendTimes"}));

    const HxVciSendFileContent back = sendFileFromJson(1, can);
    ASSERT_EQ(back.rows.size(), 2u);
    EXPECT_EQ(back.sendTimes, 3);
    EXPECT_EQ(back.rows[1].channel, 5);
    EXPECT_EQ(back.rows[1].id, QStringLiteral("7e0"));
    // The -1 must survive the round trip and not turn into a default.
    EXPECT_EQ(back.rows[1].frameFormat, -1);
    EXPECT_TRUE(back.rows[1].checked);
    // An LDF file with rows is read for its two boxes only.
    EXPECT_TRUE(sendFileFromJson(17, can).rows.empty());
}

TEST(SendFile, MissingKeysTakeTheirDefaults) {
    // The single row is an empty object: it still counts as a row and gets default fields.
    const HxVciSendFileContent content = sendFileFromJson(1, QJsonObject{{"rows", QJsonArray{QJsonObject{}}}});
    EXPECT_EQ(content.sendTimes, 1); // not 0: an absent count is one pass
    EXPECT_EQ(content.roundDelay, 1000);
    ASSERT_EQ(content.rows.size(), 1u);
    EXPECT_FALSE(content.rows[0].checked);
    EXPECT_EQ(content.rows[0].length, 0);
    EXPECT_EQ(content.rows[0].id, QString());
    // A value of the wrong type is treated like a missing one: the string gives 1.
    EXPECT_EQ(sendFileFromJson(1, QJsonObject{{"sendTimes", "many"}}).sendTimes, 1);
}

TEST(SendFile, WrittenWholeAndReadBack) {
    QTemporaryDir dir;
    // The folders deep/folder do not exist yet, so writing has to create them.
    const QString path = dir.filePath(QStringLiteral("deep/folder/can_send.json"));
    ASSERT_TRUE(writeSendFile(path, QJsonObject{{"sendTimes", 2}}));
    const HxVciSendFileRead read = readSendFile(path);
    ASSERT_EQ(read.status, HxVciSendFileRead::Ok);
    EXPECT_EQ(read.object.value("sendTimes").toInt(), 2);
    EXPECT_TRUE(readAll(path).contains("\n    \"sendTimes\": 2")); // indented
    EXPECT_FALSE(QFile::exists(path + QStringLiteral(".damaged")));

    HxTest::LogCapture log;
    EXPECT_EQ(readSendFile(dir.filePath(QStringLiteral("none.json"))).status, HxVciSendFileRead::OpenFailed);
    EXPECT_TRUE(log.contains("Unable to open send config file for reading"));
    // A folder where the file should be: nothing is written, the reason logged.
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("blocked.json")));
    EXPECT_FALSE(writeSendFile(dir.filePath(QStringLiteral("blocked.json")), QJsonObject{}));
    EXPECT_TRUE(log.contains("Unable to open send config file for writing"));
}

// A file that is not a JSON object would read as empty and the next save
// would put defaults over the user's table: its bytes are kept first.
TEST(SendFile, DamagedFileIsKeptAside) {
    QTemporaryDir dir;
    // Three ways of not being an object: valid JSON holding an array, an object that is cut off,
    // and an empty file.
    for (const QByteArray& bytes : {QByteArray("[1, 2, 3]"), QByteArray("{\"rows\": ["), QByteArray()}) {
        const QString path = dir.filePath(QStringLiteral("can_send.json"));
        // Removes the copy left by the round before, so that the one compared below comes from
        // this round.
        QFile::remove(path + QStringLiteral(".damaged"));
        writeBytes(path, bytes);
        HxTest::LogCapture log;
        const HxVciSendFileRead read = readSendFile(path);
        EXPECT_EQ(read.status, HxVciSendFileRead::Damaged) << bytes.constData();
        EXPECT_EQ(read.damagedCopy, path + QStringLiteral(".damaged"));
        EXPECT_EQ(readAll(read.damagedCopy), bytes);
        EXPECT_TRUE(log.contains("can_send.json is not a JSON object", 2));
    }
}

// Each window of a kind open at once holds its own slot; a closed window's
// slot is the next one handed out, and kinds count apart.
TEST(SendFileSlots, LowestFreeSlotPerKind) {
    // Kind 15 shares the count of kind 1, so after four takes the slots 0 to 3 are held. Releasing
    // slot 1 makes it the lowest free one; it is taken again, and the next take goes past the held
    // ones to 4.
    HxVciSendFileSlots allocator;
    EXPECT_EQ(allocator.take(1), 0);
    EXPECT_EQ(allocator.take(1), 1);
    EXPECT_EQ(allocator.take(1), 2);
    EXPECT_EQ(allocator.take(5), 0);
    EXPECT_EQ(allocator.take(16), 0);
    EXPECT_EQ(allocator.take(15), 3); // any other window type keeps the CAN files
    allocator.release(1, 1);
    allocator.release(1, 1); // a second release changes nothing
    // Slot 7 was never handed out, so this release has no effect on kind 5.
    allocator.release(5, 7);
    EXPECT_EQ(allocator.take(1), 1);
    EXPECT_EQ(allocator.take(1), 4);
    allocator.release(5, 0);
    EXPECT_EQ(allocator.take(5), 0);
    EXPECT_EQ(allocator.take(17), 0);
}

} // namespace
