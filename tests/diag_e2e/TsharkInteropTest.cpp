// A diagnostic session's capture, decoded by tshark's ISO-TP and UDS
// dissectors, agrees frame by frame and message by message with the frames
// on the bus and with what our UDS client sent and received.

#include <QProcess>
#include <QStandardPaths>
#include <QStringList>
#include <cstdio>

#include "EcuBusPeer.h"
#include "SimFixture.h"
#include "diag/uds/Service.h"
#include "vci/HxVciDeviceManager.h"

using EcuSim::LoggedFrame;
using Bytes = std::vector<uint8_t>;

namespace {

// Byte i is first + i cut to eight bits, so long patterns wrap: counting(4997, 3) runs from 0x03
// to 0xFF and goes on at 0x00.
Bytes counting(size_t size, uint8_t first = 0) {
    Bytes b(size);
    for (size_t i = 0; i < size; ++i)
        b[i] = uint8_t(first + i);
    return b;
}

// The first argument is a copy, which is extended and returned; the caller's bytes stay as they
// were.
Bytes concat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Gives two lowercase digits per byte with no separator, the form tshark's data record is compared
// in. A start at or past the end gives an empty string.
std::string hexOf(const Bytes& bytes, size_t from = 0) {
    std::string text;
    char pair[3];
    for (size_t i = from; i < bytes.size(); ++i) {
        std::snprintf(pair, sizeof pair, "%02x", bytes[i]);
        text += pair;
    }
    return text;
}

// One decoded line of tshark's field output.
struct Decoded {
    uint32_t canId = 0;
    // Zero is a real message type, flow status and sequence number, so a blank column is kept
    // apart from it as -1.
    int messageType = -1;
    long dataLength = -1;  // SF
    long frameLength = -1; // FF
    int sequence = -1;
    int flowStatus = -1;
    int blockSize = -1;
    int stMin = -1;
    long reassembled = -1;
    int sid = -1;
    int reply = -1;
    int did = -1;
    std::string dataRecord;
    int errSid = -1;
    int errCode = -1;
};

// The order here is the column order that decodeWithTshark reads as f[0] to f[14]; a field put in
// the middle shifts the indexes after it.
const char* const kFields[] = {"can.id", "iso15765.message_type", "iso15765.data_length",
                               "iso15765.frame_length", "iso15765.sequence_number", "iso15765.flow_status",
                               "iso15765.flow_control.bs", "iso15765.flow_control.stmin",
                               "iso15765.reassembled.length", "uds.sid", "uds.reply", "uds.rdbi.data_identifier",
                               "uds.rdbi.data_record", "uds.err.sid", "uds.err.code"};

// A blank column gives -1 and text that is no number gives -2, so a test for >= 0 rejects both.
// "0x7e8" gives 2024.
long numberOf(const QString& field) {
    if (field.isEmpty())
        return -1;
    bool ok = false;
    const long value = field.startsWith("0x") ? field.mid(2).toLong(&ok, 16) : field.toLong(&ok, 10);
    return ok ? value : -2;
}

// Returns one row per printed line. On a time-out or a non-zero exit the result is empty and
// errorText takes tshark's error output, which the caller prints when its row count does not
// match.
std::vector<Decoded> decodeWithTshark(const QString& tshark, const QString& pcap, QString* errorText) {
    // The two -d entries hand CAN payloads to the ISO-TP dissector and its messages to the UDS
    // one. With occurrence=f a field found several times in a frame still fills one column with
    // one value.
    QStringList args{"-r", pcap, "-d", "can.subdissector,iso15765", "-d", "iso15765.subdissector,uds",
                     "-T", "fields", "-E", "separator=/t", "-E", "occurrence=f"};
    for (const char* field : kFields)
        args << "-e" << field;
    QProcess process;
    process.start(tshark, args);
    if (!process.waitForFinished(60000) || process.exitCode() != 0) {
        *errorText = QString::fromUtf8(process.readAllStandardError());
        return {};
    }
    std::vector<Decoded> rows;
    for (const QString& line : QString::fromUtf8(process.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts)) {
        // Empty parts must be kept here, unlike the empty lines above: a frame fills just some of
        // the columns, and dropping the blanks would slide later values to wrong indexes.
        const QStringList f = line.split('\t');
        if (f.size() < int(std::size(kFields)))
            continue;
        Decoded d;
        d.canId = uint32_t(numberOf(f[0]));
        d.messageType = int(numberOf(f[1]));
        d.dataLength = numberOf(f[2]);
        d.frameLength = numberOf(f[3]);
        d.sequence = int(numberOf(f[4]));
        d.flowStatus = int(numberOf(f[5]));
        d.blockSize = int(numberOf(f[6]));
        d.stMin = int(numberOf(f[7]));
        d.reassembled = numberOf(f[8]);
        d.sid = int(numberOf(f[9]));
        d.reply = int(numberOf(f[10]));
        d.did = int(numberOf(f[11]));
        d.dataRecord = f[12].toStdString();
        d.errSid = int(numberOf(f[13]));
        d.errCode = int(numberOf(f[14]));
        rows.push_back(d);
    }
    return rows;
}

// The transport fields of one bus frame, read by the rules of the
// standard; tshark has to read the same.
void expectSameTransportFields(const LoggedFrame& logged, const Decoded& d, size_t index) {
    // The trace counts from 1, as tshark numbers its frames.
    SCOPED_TRACE("frame " + std::to_string(index + 1));
    const Bytes& b = logged.frame.data;
    ASSERT_FALSE(b.empty());
    EXPECT_EQ(d.canId, logged.frame.id);
    // The high nibble is the frame type: 0 Single, 1 First, 2 Consecutive, 3 Flow Control. A first
    // byte of 0x21 is thus a Consecutive Frame with sequence number 1.
    const int type = b[0] >> 4;
    EXPECT_EQ(d.messageType, type);
    switch (type) {
    case 0:
        // A zero low nibble is the escape form with the length in the second byte: 03 means 3
        // bytes, 00 14 means 20.
        EXPECT_EQ(d.dataLength, (b[0] & 0x0F) ? long(b[0] & 0x0F) : long(b[1]));
        break;
    case 1: {
        // Twelve bits hold up to 4095. A zero there means that the length is in the next four
        // bytes: 10 00 00 00 13 88 gives 0x1388, which is 5000.
        long length = long(b[0] & 0x0F) << 8 | b[1];
        if (length == 0)
            length = long(b[2]) << 24 | long(b[3]) << 16 | long(b[4]) << 8 | b[5];
        EXPECT_EQ(d.frameLength, length);
        break;
    }
    case 2:
        EXPECT_EQ(d.sequence, b[0] & 0x0F);
        break;
    case 3:
        EXPECT_EQ(d.flowStatus, b[0] & 0x0F);
        EXPECT_EQ(d.blockSize, b[1]);
        EXPECT_EQ(d.stMin, b[2]);
        break;
    }
}

// Both sides must hold at least the service byte, since expectSameMessages reads index 0 of each;
// runSession checks the response before it stores an exchange.
struct Exchange {
    Bytes request;
    Bytes response;
};

// The UDS messages tshark found (complete Single Frames and reassembled
// messages) must be our requests and responses, in order.
void expectSameMessages(const std::vector<Decoded>& rows, const std::vector<Exchange>& exchanges) {
    std::vector<const Decoded*> messages;
    // Rows without a service identifier, such as Flow Control, carry no complete message and are
    // left out.
    for (const Decoded& d : rows)
        if (d.sid >= 0)
            messages.push_back(&d);
    // This has to stop the function, since the loop indexes rows in pairs: six exchanges need
    // twelve messages, requests at even and responses at odd positions.
    ASSERT_EQ(messages.size(), 2 * exchanges.size());
    for (size_t i = 0; i < exchanges.size(); ++i) {
        const Exchange& e = exchanges[i];
        const Decoded& request = *messages[2 * i];
        const Decoded& response = *messages[2 * i + 1];
        SCOPED_TRACE("exchange " + std::to_string(i) + " request " + hexOf(e.request));
        EXPECT_EQ(request.canId, 0x7E0u);
        EXPECT_EQ(request.sid, e.request[0]);
        EXPECT_EQ(request.reply, 0);
        // A segmented message has its size in the reassembled length, a Single Frame in its own
        // data length: 22 F1 90 gives 3 by the second way.
        EXPECT_EQ(request.reassembled >= 0 ? request.reassembled : request.dataLength, long(e.request.size()));
        EXPECT_EQ(response.canId, 0x7E8u);
        EXPECT_EQ(response.reassembled >= 0 ? response.reassembled : response.dataLength, long(e.response.size()));
        if (e.response[0] == 0x7F) {
            EXPECT_EQ(response.errSid, e.response[1]);
            EXPECT_EQ(response.errCode, e.response[2]);
        } else {
            // A positive response adds 0x40 to the request's service. tshark reports that bit as
            // the reply flag, so 0x62 is expected as service 0x22 with reply 1.
            EXPECT_EQ(response.sid, e.response[0] & 0x3F);
            EXPECT_EQ(response.reply, 1);
        }
        if (e.request[0] == 0x22 && e.response[0] == 0x62) {
            EXPECT_EQ(response.did, e.request[1] << 8 | e.request[2]);
            EXPECT_EQ(response.dataRecord, hexOf(e.response, 3));
        }
    }
}

class TsharkInterop : public SimFixture {
protected:
    // A skip here keeps the test body from running, but TearDown still runs and so has to cope
    // with a peer that was not created.
    void SetUp() override {
        SimFixture::SetUp();
        m_tshark = QStandardPaths::findExecutable("tshark");
        if (m_tshark.isEmpty())
            GTEST_SKIP() << "tshark is not installed (Debian package tshark; scripts/install-deps.sh installs it)";
    }

    void TearDown() override {
        // The client side closes its devices first, and the peer is released last, after the base
        // fixture's own tear-down.
        HxVciDeviceManager::getInstance().closeAllDevices();
        SimFixture::TearDown();
        m_peer.reset();
    }

    // Runs the requests against one ECU, writes the bus as a capture and
    // compares tshark's reading of it with the bus and the client's results.
    void runSession(bool fd, const std::vector<Bytes>& requests) {
        EcuSim::EcuSpec ecu;
        ecu.name = "engine";
        ecu.transport.fd = fd;
        ecu.transport.bitRateSwitch = fd;
        ecu.transport.txDl = fd ? 64 : 8;
        ecu.transport.padding = !fd;
        // The ECU asks for blocks of 2 and the client, further down, for blocks of 4, so the Flow
        // Control frames of the two directions carry different values for tshark to read.
        ecu.transport.blockSize = 2;
        ecu.transport.stMin = 0x01;
        ecu.server.dids[0xF190] = EcuSim::DataIdentifier{Bytes(17, 'W'), false, 0};
        ecu.server.dids[0x0100] = EcuSim::DataIdentifier{counting(40), true, 0};
        ecu.server.securityLevels[1] = EcuSim::SecurityLevel{EcuSim::KeyAlgorithm::GenerateKeyEx, {1, 2, 3, 4}};
        EcuSim::ScriptRule longAnswer;
        longAnswer.request = {0x22, 0xF1, 0xA0};
        // Three header bytes and 4997 data bytes make 5000. As the pattern starts at 3, a byte's
        // value is its offset in the message modulo 256.
        longAnswer.answer.response = concat({0x62, 0xF1, 0xA0}, counting(4997, 3));
        ecu.server.rules.push_back(longAnswer);

        Layout layout;
        if (fd)
            layout.canTypes = {"CANFD", "CAN"};
        startSim(HxVciSim::Options(), layout);
        EcuSim::EcuScript script;
        script.ecus = {ecu};
        m_peer = EcuSim::attachEcuScript(*m_sim, script);
        ASSERT_EQ(HxVciDeviceManager::getInstance().openDevice(0), 0);
        ASSERT_EQ(HxVciDeviceManager::getInstance().openChannel(0, 1, -1), 0);

        UdsSessionConfig config;
        config.request_id = 0x7E0;
        config.response_id = 0x7E8;
        // The settings below follow this call so that they stand whatever defaults it fills in.
        vci::uds::setDefaultSessionConfig(config);
        config.deviceIndex = 0;
        config.channelIndex = 0;
        config.can_type = fd ? 2 : 0;
        config.padSize = fd ? 0 : 8;
        // A keep-alive on the bus would add messages without a partner and break the strict
        // pairing of requests and responses.
        config.testerPresentInterval = 0;
        config.blockSize = 4;
        vci::uds::Service service(config);

        std::vector<Exchange> exchanges;
        for (const Bytes& request : requests) {
            Exchange e{request, {}};
            // The return code is not checked, because a negative response is a valid exchange
            // here: 22 F1 99 is meant to end in 7F 22 31. What counts is that an answer came.
            service.sendPhysicalRequest(request, &e.response);
            ASSERT_FALSE(e.response.empty()) << hexOf(request);
            exchanges.push_back(e);
        }
        const std::vector<LoggedFrame> log = m_peer->bus().log().frames();
        const QString pcap = HxTest::workDir() + (fd ? "/session-fd.pcap" : "/session-classic.pcap");
        std::string error;
        ASSERT_TRUE(EcuSim::writePcap(pcap.toStdString(), log, &error)) << error;

        QString tsharkError;
        const std::vector<Decoded> rows = decodeWithTshark(m_tshark, pcap, &tsharkError);
        // One row per logged frame is what lets rows[i] be compared with log[i] below.
        ASSERT_EQ(rows.size(), log.size()) << tsharkError.toStdString();
        for (size_t i = 0; i < log.size(); ++i)
            expectSameTransportFields(log[i], rows[i], i);
        expectSameMessages(rows, exchanges);
    }

    QString m_tshark;
    std::shared_ptr<EcuSim::EcuBusPeer> m_peer;
};

} // namespace

// The 33-byte write goes out as a First Frame with 6 bytes and four Consecutive Frames; under
// block size 2 the ECU sends Flow Control after the First Frame and after the second Consecutive
// Frame.
TEST_F(TsharkInterop, ClassicCanSession) {
    runSession(false, {{0x10, 0x03},
                       {0x22, 0xF1, 0x90},                              // FF and CFs from the ECU
                       concat({0x2E, 0x01, 0x00}, counting(30, 0x80)),  // FF and CFs to the ECU under BS 2
                       {0x22, 0xF1, 0x99},                              // NRC 0x31
                       {0x27, 0x01},
                       {0x22, 0x01, 0x00}});
}

// The lengths sit past the limits of the short forms: 20 and 43 bytes do not fit a Single Frame's
// low nibble, 4100 and 5000 do not fit a First Frame's 12 bits.
TEST_F(TsharkInterop, CanFdSessionWithSingleAndFirstFrameEscapes) {
    runSession(true, {{0x10, 0x03},
                      {0x22, 0xF1, 0x90},                               // 20 bytes: an escape SF answer
                      concat({0x2E, 0x01, 0x00}, counting(40, 0x10)),   // 43 bytes: an escape SF request
                      concat({0x2E, 0x01, 0x00}, counting(4097, 0x20)), // 4100 bytes: an escape FF request
                      {0x22, 0xF1, 0xA0},                               // 5000 bytes: an escape FF answer
                      {0x22, 0xF1, 0x99}});
}
