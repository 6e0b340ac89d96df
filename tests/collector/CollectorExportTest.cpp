// The exported and merged DBC descriptions against the testdata goldens: the
// templates are real DBC files, the file we write is read back by our parser
// and compared signal by signal with what an independent tool says of the
// template.

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <cmath>

#include "CollectorGolden.h"
#include "CollectorTestSupport.h"
#include "HxTestSupport.h"
#include "collector/CANCollectorDataManager.h"
#include "collector/CANCollectorHelper.h"
#include "dbc/DbcParser.h"
#include "hxcommon/UiPrompt.h"

using namespace VCITool;
using Common::ScriptedUiPrompt;
using Common::UiPrompt;

namespace {
// An unopenable file yields a null string, so a failed export shows up as a failed contains check
// instead of a crash.
QString readText(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Declaration order matters: the manager holds a pointer to the folder's settings and the helper
// one to the manager, so each must be built after, and destroyed before, what it points to.
class CollectorExport : public ::testing::Test {
protected:
    CollectorTest::TemplateFolder folder;
    CANCollectorDataManager manager{&folder.settings, nullptr};
    CANCollectorHelper helper{&manager, nullptr};
    ScriptedUiPrompt prompt;

    // The type picks the template and also the module identifier: type 1 gives 0x1001, type 2
    // gives 0x2001, type 4 gives 0x4001.
    void SetUp() override {
        folder.setTemplateFile(ModuleTypeTemperature, HxTest::testDataPath("dbc/motohawk.dbc"));
        folder.setTemplateFile(ModuleTypeVoltage, HxTest::testDataPath("dbc/floating_point.dbc"));
        folder.setTemplateFile(ModuleTypeFrequency, HxTest::testDataPath("dbc/multiplex_2.dbc"));
    }
    // The answer has to be queued before exportDbc, which asks for the file name during the call.
    // The path comes back whether or not anything was written, so callers check the prompt or the
    // file themselves.
    QString exportTo(const QString& name) {
        const QString file = folder.path(name);
        prompt.answer(file);
        helper.exportDbc();
        return file;
    }
};
} // namespace

TEST_F(CollectorExport, ExportedFileDecodesAsTheTemplatesSay) {
    ASSERT_EQ(helper.addModule(ModuleTypeTemperature), 0x1001);
    ASSERT_EQ(helper.addModule(ModuleTypeTemperature), 0x1002);
    ASSERT_EQ(helper.addModule(ModuleTypeVoltage), 0x2001);
    ASSERT_EQ(helper.addModule(ModuleTypeFrequency), 0x4001);
    // A signal changed through the curve dialog and a renamed one.
    CANCollectorMessage& temperature = manager.findModule(0x1001)->messages[0];
    // The scaling is changed in the signal itself while the new name goes into signalConfigs. That
    // map stays keyed by the template name, which is how the loop further down gets from a golden
    // signal to its exported name.
    for (DbcSignal& signal : temperature.signalList)
        if (signal.name == "AverageRadius")
            signal.factor = 0.0025;
    temperature.signalConfigs.at("AverageRadius").new_name = "Radius";
    // Frequency identifiers fit 11 bits only if renumbered: keep them 29-bit.
    helper.setModuleStartId(0x4001, 0x1ABCDE0);

    const QString file = exportTo("export.dbc");
    // The exact match also proves that no note was appended: a duplicate signal name would add a
    // line after this one.
    ASSERT_EQ(CollectorTest::lastText(prompt, UiPrompt::Kind::Information), "DBC file exported successfully\n");
    EXPECT_EQ(CollectorTest::lastTitle(prompt, UiPrompt::Kind::SaveFile), "Export DBC File");
    EXPECT_EQ(prompt.last(UiPrompt::Kind::SaveFile)->filter, "DBC Files (*.dbc)");

    const QString text = readText(file);
    // 2147483905 is 0x80000000 + 0x101, the extended-frame flag of the DBC format plus the
    // identifier. The name is the module name and the identifier in hexadecimal; the template's
    // own message name is not used.
    EXPECT_TRUE(text.contains("BO_ 2147483905 Temperature_1_101: 8 PCM1"));
    // Rules for independent readers: every identifier has bit 31 and fits
    // 29 bits; no message or signal name starts with a digit.
    const QRegularExpression messageLine("^BO_ (\\d+) (\\w+):", QRegularExpression::MultilineOption);
    for (auto it = messageLine.globalMatch(text); it.hasNext();) {
        const auto match = it.next();
        const quint64 written = match.captured(1).toULongLong();
        EXPECT_TRUE(written & 0x80000000u) << match.captured(0).toStdString();
        // With the flag bit masked off, the rest must not exceed 0x1FFFFFFF, the largest 29-bit
        // identifier.
        EXPECT_LE(written & 0x7FFFFFFFu, 0x1FFFFFFFu);
        EXPECT_FALSE(match.captured(2).at(0).isDigit());
    }
    EXPECT_FALSE(text.contains(QRegularExpression("^ SG_ \\d", QRegularExpression::MultilineOption)));

    Common::DbcParser reader;
    ASSERT_TRUE(reader.load(file, "UTF-8")) << reader.errorString().toStdString();
    const DbcDatabase& db = reader.database();
    // Two Temperature modules with one message each, then two messages from Voltage and four from
    // Frequency.
    ASSERT_EQ(db.messages.size(), 1u + 1u + 2u + 4u);

    const struct {
        QString templateFile;
        int type;
    } templates[] = {{"motohawk.dbc", 1}, {"floating_point.dbc", 2}, {"multiplex_2.dbc", 4}};
    // Counts real comparisons, so that the nested loops cannot pass by having compared next to
    // nothing.
    size_t checkedSignals = 0;
    // Each module is traced back to the golden of its template through its type. A type not listed
    // in the table leaves the view empty, and the check for an empty expected message then stops
    // the test.
    for (const auto& [id, module] : manager.modules()) {
        QJsonObject view;
        for (const auto& t : templates)
            if (t.type == module.type)
                view = CollectorTest::golden(t.templateFile);
        for (const CANCollectorMessage& message : module.messages) {
            const QString name = QStringLiteral("%1_%2").arg(module.name, QString::number(message.id, 16));
            // The reader is asked for the plain identifier, 0x101 and not 0x80000101; the flag bit
            // comes back separately as extended.
            const DbcMessage* exported = db.findMessage(message.id);
            ASSERT_NE(exported, nullptr) << name.toStdString();
            EXPECT_EQ(exported->name, name);
            EXPECT_TRUE(exported->extended);
            // The module's message still carries its template name, which is the key into the
            // golden, whereas the exported message is called by module name and identifier.
            const QJsonObject expected = CollectorTest::goldenMessage(view, message.name);
            ASSERT_FALSE(expected.isEmpty()) << message.name.toStdString();
            EXPECT_EQ(exported->size, expected.value("length").toInt());
            for (const QJsonValue& value : expected.value("signals").toArray()) {
                const QJsonObject goldenSignal = value.toObject();
                const QString templateName = goldenSignal.value("name").toString();
                const QString newName = message.signalConfigs.at(templateName).new_name;
                const DbcSignal* signal = db.findSignal(message.id, newName);
                ASSERT_NE(signal, nullptr) << name.toStdString() << "/" << newName.toStdString();
                // Only module 0x1001 was edited. The same signal in 0x1002 keeps its template name
                // and is compared with the golden below, which shows that an edit does not leak
                // into another module of the same type.
                if (newName == "Radius") { // changed on purpose
                    EXPECT_DOUBLE_EQ(signal->factor, 0.0025);
                    continue;
                }
                CollectorTest::expectSignalAsGolden(*signal, goldenSignal, name);
                ++checkedSignals;
            }
        }
    }
    EXPECT_GT(checkedSignals, 20u);

    // Value types and extended multiplexing name the exported messages.
    for (const DbcSignalValueType& type : db.signalValueTypes)
        EXPECT_NE(db.findSignal(type.messageId & 0x1FFFFFFFu, type.signalName), nullptr)
            << type.signalName.toStdString();
    // Without a lower bound the loop above would also pass on an empty list.
    EXPECT_GE(db.signalValueTypes.size(), 3u); // floating_point.dbc's three
    EXPECT_FALSE(db.signalMultiplexValues.empty());
    for (const DbcSignalMultiplexValue& value : db.signalMultiplexValues) {
        // The mask turns a flagged identifier such as 0x80000101 into the 0x101 that findMessage
        // expects. A record still holding a template's identifier would find no message here,
        // since the modules were renumbered.
        const DbcMessage* message = db.findMessage(value.messageId & 0x1FFFFFFFu);
        ASSERT_NE(message, nullptr);
        EXPECT_TRUE(message->name.startsWith("Frequency_1_"));
        EXPECT_NE(db.findSignal(message->id, value.multiplexorName), nullptr);
    }
}

TEST_F(CollectorExport, DuplicatesAndRenames) {
    helper.exportDbc();
    EXPECT_EQ(CollectorTest::lastText(prompt, UiPrompt::Kind::Warning), "There are no modules to export.");
    helper.mergeDbc();
    EXPECT_EQ(CollectorTest::lastText(prompt, UiPrompt::Kind::Warning), "There are no modules to merge.");

    helper.addModule(ModuleTypeTemperature);
    helper.addModule(ModuleTypeTemperature);
    // Both modules now claim 0x101. Renumbering does not refuse the clash; it is caught on export
    // and merge.
    helper.setModuleStartId(0x1002, 0x101);
    const int requests = int(prompt.requests().size());
    helper.exportDbc();
    EXPECT_EQ(CollectorTest::lastTitle(prompt, UiPrompt::Kind::Critical), "Validation Error");
    EXPECT_EQ(CollectorTest::lastText(prompt, UiPrompt::Kind::Critical), "Duplicate message ID found: 0x101");
    // The chooser accepts without filling in a target. Empty paths would bring an Invalid Input
    // warning, so getting the duplicate box instead shows that the identifiers are checked first.
    helper.setMergeTargetChooser([](QWidget*, CANCollectorHelper::MergeTarget&) { return true; });
    helper.mergeDbc();
    EXPECT_EQ(CollectorTest::lastText(prompt, UiPrompt::Kind::Critical), "Duplicate message ID found: 0x101");
    EXPECT_EQ(prompt.count(UiPrompt::Kind::SaveFile), 0);
    // One error box for the export and one for the merge, and no file dialog in between.
    EXPECT_EQ(int(prompt.requests().size()), requests + 2);

    helper.setModuleStartId(0x1002, 0x200);
    CANCollectorMessage& message = manager.findModule(0x1001)->messages[0];
    // The message already has a signal called Temperature. Unlike a duplicate message identifier,
    // a duplicate signal name does not stop the export: the file is written and the clash is only
    // reported.
    message.signalConfigs.at("Enable").new_name = "Temperature";
    const QString file = exportTo("renamed.dbc");
    EXPECT_EQ(CollectorTest::lastText(prompt, UiPrompt::Kind::Information),
              "DBC file exported successfully\nDuplicate signal name found: Temperature\n");
    // The one-bit field at start bit 7 is Enable's layout, now written under the new name.
    EXPECT_TRUE(readText(file).contains(" SG_ Temperature : 7|1@0+"));

    // Cancelling the save dialog writes and shows nothing.
    const int before = int(prompt.requests().size());
    // No answer is queued this time, which counts as cancelling. The single new request is the
    // save dialog itself.
    helper.exportDbc();
    EXPECT_EQ(int(prompt.requests().size()), before + 1);
}

TEST_F(CollectorExport, MergeAppendsModuleMessagesToACopy) {
    helper.addModule(ModuleTypeTemperature);
    helper.addModule(ModuleTypeVoltage);
    const QString source = folder.path("source.dbc");
    ASSERT_TRUE(QFile::copy(HxTest::testDataPath("dbc/foobar.dbc"), source));
    const QString destination = folder.path("merged.dbc");

    helper.mergeDbc(); // no chooser: cancelled
    EXPECT_FALSE(QFile::exists(destination));
    CANCollectorHelper::MergeTarget chosen{source, QString(), "UTF-8"};
    // The lambda captures chosen by reference, so later assignments to it steer the following
    // merges without installing the chooser again.
    helper.setMergeTargetChooser([&](QWidget*, CANCollectorHelper::MergeTarget& target) {
        target = chosen;
        return true;
    });
    // The destination is still empty here, which is refused with a warning before any file is
    // written.
    helper.mergeDbc();
    EXPECT_EQ(CollectorTest::lastTitle(prompt, UiPrompt::Kind::Warning), "Invalid Input");
    chosen.destination = destination;
    helper.mergeDbc();
    EXPECT_EQ(CollectorTest::lastText(prompt, UiPrompt::Kind::Information),
              "DBC file merged successfully to:\n" + destination + "\n");

    Common::DbcParser reader;
    ASSERT_TRUE(reader.load(destination, "UTF-8"));
    const QJsonObject view = CollectorTest::golden("foobar.dbc");
    const QJsonArray goldenMessages = view.value("messages").toArray();
    const DbcDatabase& db = reader.database();
    ASSERT_EQ(db.messages.size(), size_t(goldenMessages.size()) + 3u);
    // Comparing by index also checks that the source's messages stay in front and in their order,
    // with the module messages after them.
    for (int i = 0; i < goldenMessages.size(); ++i) {
        const QJsonObject expected = goldenMessages.at(i).toObject();
        const DbcMessage& message = db.messages[size_t(i)];
        EXPECT_EQ(message.name, expected.value("name").toString());
        EXPECT_EQ(message.id, uint32_t(expected.value("frame_id").toInt()));
        const QJsonArray signalArray = expected.value("signals").toArray();
        ASSERT_EQ(message.signalList.size(), size_t(signalArray.size()));
        for (int s = 0; s < signalArray.size(); ++s)
            CollectorTest::expectSignalAsGolden(message.signalList[size_t(s)], signalArray.at(s).toObject(),
                                                message.name);
    }
    EXPECT_EQ(db.messages[size_t(goldenMessages.size())].name, "Temperature_1_101");
    // Voltage identifiers start at 0x301, so the second of its two messages ends the file as
    // 0x302.
    EXPECT_EQ(db.messages.back().name, "Voltage_1_302");

}

// The box keeps its message and carries the merger's reason as its detail:
// the file and the system's error, or the name the file cannot hold.
TEST_F(CollectorExport, RefusedMergeShowsTheMergersReason) {
    helper.addModule(ModuleTypeTemperature);
    const QString source = folder.path("source.dbc");
    ASSERT_TRUE(QFile::copy(HxTest::testDataPath("dbc/foobar.dbc"), source));
    CANCollectorHelper::MergeTarget chosen{folder.path("missing.dbc"), folder.path("merged.dbc"), "UTF-8"};
    helper.setMergeTargetChooser([&](QWidget*, CANCollectorHelper::MergeTarget& target) {
        target = chosen;
        return true;
    });
    const QString message = "DBC file merge failed. Check file paths and permissions.";
    helper.mergeDbc();
    const ScriptedUiPrompt::Request* missing = prompt.last(UiPrompt::Kind::Critical);
    ASSERT_NE(missing, nullptr);
    EXPECT_EQ(missing->title, "Merge Error");
    EXPECT_EQ(missing->text, message);
    // The detail ends with the system's error text and its number; 2 is ENOENT.
    EXPECT_EQ(missing->details, "Cannot read " + chosen.source + ": No such file or directory (2)");

    chosen.source = source;
    // The source is readable now, but the merge does not create the destination's folder, so it
    // fails at saving. Only the start of the detail is compared, leaving the system's wording
    // open.
    chosen.destination = folder.path("no-such-folder/merged.dbc");
    helper.mergeDbc();
    EXPECT_EQ(prompt.last(UiPrompt::Kind::Critical)->text, message);
    EXPECT_TRUE(prompt.last(UiPrompt::Kind::Critical)->details.startsWith("DBC merge failed by save file: "
                                                                          + chosen.destination + ": "))
        << prompt.last(UiPrompt::Kind::Critical)->details.toStdString();

    chosen.destination = folder.path("merged.dbc");
    // Both paths are usable this time, so only the name can be the reason. DBC signal names are
    // written unquoted as plain identifiers, which leaves no room for a space or a quote.
    manager.findModule(0x1001)->messages[0].signalConfigs.at("Enable").new_name = "Enable \"now\"";
    helper.mergeDbc();
    EXPECT_EQ(prompt.last(UiPrompt::Kind::Critical)->text, message);
    EXPECT_EQ(prompt.last(UiPrompt::Kind::Critical)->details,
              "Not a valid DBC identifier, nothing written: signal \"Enable \"now\"\" of message Temperature_1_101 "
              "(2147483905)");
    // No earlier merge in this test succeeded with this path, so its absence shows that the name
    // is checked before the destination is created.
    EXPECT_FALSE(QFile::exists(chosen.destination));
}
