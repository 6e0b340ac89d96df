// Seeded mutations of the collector's inputs: damaged module files, settings
// and templates, and random frames on the collector's channel while it
// discovers and configures. Nothing may crash, no loaded module may be lost
// to a file that cannot be read, and a random frame counts as an answer only
// when it is one.

#include <gtest/gtest.h>

#include <QFile>
#include <random>

#include "CollectorTestSupport.h"
#include "HxTestSupport.h"
#include "collector/CANCollectorDataManager.h"
#include "collector/CANCollectorDevice.h"
#include "collector/CANCollectorHelper.h"

using namespace VCITool;

namespace {
// Applies one to four random edits to a copy of the bytes. The generator comes by reference, so
// successive calls carry on one sequence and the seed fixes all the damage in a run.
QByteArray mutated(QByteArray bytes, std::mt19937& random) {
    const int edits = 1 + int(random() % 4);
    // A truncate at position 0 or a remove can empty the array. The loop then stops, because the
    // modulo by the size below would divide by zero.
    for (int i = 0; i < edits && !bytes.isEmpty(); ++i) {
        const int at = int(random() % uint32_t(bytes.size()));
        switch (random() % 4) {
        case 0: bytes[at] = char(random()); break;
        // Up to eight bytes go; QByteArray::remove stops at the end when fewer are left.
        case 1: bytes.remove(at, 1 + int(random() % 8)); break;
        // Inserted characters stay in the ASCII range 0 to 127, while an overwrite above may store
        // any byte value.
        case 2: bytes.insert(at, char(random() % 128)); break;
        default: bytes.truncate(at); break;
        }
    }
    return bytes;
}

// Gives an empty array when the file cannot be opened, which callers cannot tell from an empty
// file.
QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

struct Injected {
    uint32_t id;
    uint8_t kind;
    int channel;
    std::vector<uint8_t> data;
};

// Draws a frame biased towards being an answer, since fully random bytes would hardly ever match.
// The likely id is used in about two of three frames, kind 2 in three of four and channel 0 in
// four of five. The payload has 0 to 8 bytes. The order of the draws is part of what the seed
// reproduces, so moving one changes all later frames.
Injected randomFrame(std::mt19937& random, uint32_t likelyId, uint8_t likely0, uint8_t likely1) {
    Injected frame;
    frame.id = random() % 3 == 0 ? uint32_t(random()) : likelyId;
    frame.kind = random() % 4 == 0 ? 1 : 2;
    frame.channel = random() % 5 == 0 ? 1 : 0;
    frame.data.resize(random() % 9);
    for (uint8_t& byte : frame.data)
        byte = uint8_t(random());
    if (!frame.data.empty() && random() % 2)
        frame.data[0] = likely0;
    if (frame.data.size() > 1 && random() % 2)
        frame.data[1] = likely1;
    return frame;
}
} // namespace

class CollectorMutation : public ::testing::Test, protected CollectorTest::FakeBench {};

// Feeds 150 damaged versions each of the module file, the ini file and a template to the loaders.
// A damaged file may still load, so the test demands an unchanged module count only where
// loadModules reports failure.
TEST_F(CollectorMutation, DamagedFilesNeverCrashOrLoseModules) {
    helper.addModule(ModuleTypeTemperature);
    helper.addModule(ModuleTypeVoltage);
    const QString file = folder.path("modules.json");
    ASSERT_TRUE(manager.saveModules(file));
    const QByteArray good = readAll(file);
    const QByteArray goodTemplate = readAll(folder.path("can/type1.dbc"));
    CANCollectorSettings pristine = folder.settings;
    ASSERT_TRUE(pristine.save(folder.path("config.ini")));
    const QByteArray goodIni = readAll(folder.path("config.ini"));

    // The fixed seed makes a failing round repeat exactly.
    std::mt19937 random(20261214);
    for (int round = 0; round < 150; ++round) {
        const QString damaged = folder.path(QStringLiteral("damaged%1.json").arg(round));
        ASSERT_TRUE(CollectorTest::writeText(damaged, mutated(good, random)));
        // Two at this point in each round, since the round before reloaded the good file and
        // removed any extra module.
        const size_t before = manager.modules().size();
        if (!manager.loadModules(damaged))
            EXPECT_EQ(manager.modules().size(), before) << "a failed load keeps the model";
        // Back to the saved state for the next round.
        ASSERT_TRUE(manager.loadModules(file));
        ASSERT_EQ(manager.modules().size(), 2u);

        // Each rewrite gets its own file: QSettings caches per path.
        const QString ini = folder.path(QStringLiteral("config%1.ini").arg(round));
        ASSERT_TRUE(CollectorTest::writeText(ini, mutated(goodIni, random)));
        CANCollectorSettings settings;
        // The defaults supply the four type entries first; a damaged ini may change their values
        // but may neither add nor drop a type.
        settings.loadDefaults();
        settings.load(ini);
        EXPECT_EQ(settings.typeSettings.size(), 4u);

        folder.setTemplate(ModuleTypeTemperature, mutated(goodTemplate, random));
        // The damaged template may be accepted or refused. A positive id means a third module now
        // exists, and it is removed to get back to two.
        const int id = helper.addModule(ModuleTypeTemperature);
        if (id > 0)
            manager.removeModule(uint32_t(id));
        // The intact text goes back under the same path, so the damage lasts only for the one
        // addModule call above.
        folder.setTemplate(ModuleTypeTemperature, goodTemplate);
    }
}

// Runs discovery and then configuration against a link with no modules, so whatever the device
// accepts came from randomFrame. The test judges each injected frame by its own copy of the
// matching rule and compares that with what the device did.
TEST_F(CollectorMutation, RandomFramesAreAnswersOnlyWhenTheyMatch) {
    helper.addModule(ModuleTypeVoltage);
    constexpr uint32_t Serial = 0xA5;
    std::mt19937 random(7);

    for (int round = 0; round < 60; ++round) {
        // Discovery: the devices found are exactly the valid 7E answers injected.
        std::map<uint32_t, CANCollectorDeviceInfo> expected;
        link->modules.clear();
        // The callback holds references to locals of this round and stays on the link until it is
        // replaced, so nothing may be sent between the end of a round and the next assignment.
        link->beforeAnswers = [&](const CollectorTest::SentFrame&, const HxVciMessageCallback& deliver) {
            for (int i = 0; i < 6; ++i) {
                // Likely ids 0 to 3 make serials repeat within a round, and types 0 to 5 reach one
                // step past both ends of the valid range 1 to 4.
                Injected frame = randomFrame(random, uint32_t(random() % 4), 0x7E, uint8_t(random() % 6));
                // From id 2, {0x7E, 4, 8} is stored as type 4 with 8 channels, while {0x7E, 5, 8}
                // is not. A repeated id overwrites its entry, so the last valid answer counts.
                if (frame.kind == 2 && frame.channel == 0 && frame.data.size() >= 3 && frame.data[0] == 0x7E
                    && frame.data[1] >= 1 && frame.data[1] <= 4)
                    expected[frame.id] = {frame.data[1], frame.data[2]};
                deliver({CollectorTest::makeMessage(frame.channel, frame.id, frame.data, frame.kind)});
            }
        };
        manager.setChannel(0, 0);
        ASSERT_TRUE(device.ensureSubscribed());
        device.runDiscovery();
        device.unsubscribe();
        const auto found = manager.discoveredDevices();
        // Equal sizes plus a lookup of each expected serial prove that the two maps hold the same
        // devices.
        ASSERT_EQ(found.size(), expected.size()) << round;
        for (const auto& [serial, info] : expected) {
            ASSERT_TRUE(found.count(serial));
            EXPECT_EQ(found.at(serial).type, info.type);
            EXPECT_EQ(found.at(serial).channelCount, info.channelCount);
        }

        // Configuration of a silent module: each step goes on only when a
        // random frame happened to be its answer.
        std::vector<bool> answered;
        link->beforeAnswers = [&](const CollectorTest::SentFrame& request, const HxVciMessageCallback& deliver) {
            // An answer repeats the command plus 0x40, so 0x2E is answered by 0x6E and 0x10 by
            // 0x50, followed by the sub-command from byte 5 of the request.
            const uint8_t answer0 = uint8_t(request.data[0] + 0x40);
            const uint8_t answer1 = request.data.size() > 5 ? request.data[5] : 0;
            bool matched = false;
            for (int i = 0; i < 4; ++i) {
                Injected frame = randomFrame(random, Serial, answer0, answer1);
                // One match among the four frames is enough, hence the |=.
                matched |= frame.id == Serial && frame.kind == 2 && frame.channel == 0 && frame.data.size() >= 2
                           && frame.data[0] == answer0 && frame.data[1] == answer1;
                deliver({CollectorTest::makeMessage(frame.channel, frame.id, frame.data, frame.kind)});
            }
            answered.push_back(matched);
        };
        link->clearSent();
        const CANCollectorModule module = *manager.findModule(0x2001);
        ASSERT_TRUE(device.ensureSubscribed());
        const bool ok = device.configureModule(module, 0x2001, Serial);
        device.unsubscribe();
        ASSERT_FALSE(answered.empty());
        // The last request is left out: it may have gone unanswered, and that is what ends the
        // sequence.
        for (size_t i = 0; i + 1 < answered.size(); ++i)
            EXPECT_TRUE(answered[i]) << "step " << i << " went on without its answer";
        // Success needs all 18 requests and an answer to the last: 3 opening ones, 2 for each of
        // the 6 voltage signals, and 3 closing ones.
        EXPECT_EQ(ok, answered.back() && answered.size() == 18u) << round;
        EXPECT_TRUE(manager.hasModule(0x2001));
    }
}
