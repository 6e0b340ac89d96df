/*
 * Tests how the collector's data manager hands out message IDs, binds modules to discovered
 * devices, and writes its modules to JSON and reads them back. The first two tests work in memory
 * with default settings; the rest use a fixture whose temporary folder supplies settings, template
 * files and a target path. A saved file holds the user's choices and a list of module types. On
 * load, that list decides which templates are read, and each saved module is then rebuilt from its
 * type's template with the saved values laid over it. Modules whose template is not available are
 * set aside, not dropped, so a later save can write them back.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "CollectorTestSupport.h"
#include "HxTestSupport.h"
#include "collector/CANCollectorDataManager.h"
#include "collector/CANCollectorHelper.h"

using namespace VCITool;

namespace {
// The messages carry an ID and nothing else, and the module's own ID is passed separately to
// insertModule.
CANCollectorModule moduleWithIds(int type, std::vector<uint32_t> ids) {
    CANCollectorModule module;
    module.type = type;
    for (uint32_t id : ids) {
        CANCollectorMessage message;
        message.id = id;
        module.messages.push_back(message);
    }
    return module;
}

// A file that cannot be opened gives the same empty result as an empty file, so checks on the
// content must expect something non-empty.
QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Text that does not parse, or whose root is not an object, gives an empty object. Lookups on it
// then return defaults such as an array of size 0.
QJsonObject readJson(const QString& path) {
    return QJsonDocument::fromJson(readAll(path)).object();
}

// Member order matters: the manager keeps to the settings inside folder, and file is built from
// folder's path, so folder must be constructed first and destroyed last.
class CollectorModuleFile : public ::testing::Test {
protected:
    CollectorTest::TemplateFolder folder;
    CANCollectorDataManager manager{&folder.settings, nullptr};
    QString file = folder.path("modules.json");
};
} // namespace

TEST(CollectorDataManager, NextMessageIdLooksAtItsOwnTypeOnly) {
    CANCollectorSettings settings;
    settings.loadDefaults();
    CANCollectorDataManager manager(&settings, nullptr);
    // With no module of the type present, the result is the start value from the settings; type 9
    // has none and gives 0.
    EXPECT_EQ(manager.nextMessageId(2), 0x301u);
    EXPECT_EQ(manager.nextMessageId(9), 0u);
    ASSERT_TRUE(manager.insertModule(0x2001, moduleWithIds(2, {})));
    EXPECT_EQ(manager.nextMessageId(2), 0x301u) << "modules without messages";
    // The IDs are out of order on purpose. The highest, 0x305, must give 0x306, while taking the
    // last one would give 0x305 and counting the type 1 module's 0x306 would give 0x307.
    ASSERT_TRUE(manager.insertModule(0x2002, moduleWithIds(2, {0x303, 0x305, 0x304})));
    ASSERT_TRUE(manager.insertModule(0x1001, moduleWithIds(1, {0x306})));
    EXPECT_EQ(manager.nextMessageId(2), 0x306u);
    // A module ID already in use is refused, even with different content.
    EXPECT_FALSE(manager.insertModule(0x2002, moduleWithIds(2, {})));
}

TEST(CollectorDataManager, BindingRules) {
    CANCollectorSettings settings;
    settings.loadDefaults();
    CANCollectorDataManager manager(&settings, nullptr);
    manager.insertModule(0x1001, moduleWithIds(1, {}));
    manager.insertModule(0x2003, moduleWithIds(2, {}));
    manager.addDiscoveredDevice(0xAA, {1, 8});
    manager.addDiscoveredDevice(0xBB, {2, 4});

    EXPECT_FALSE(manager.bindModule(0x9999, 0xAA)) << "unknown module";
    EXPECT_FALSE(manager.bindModule(0x1001, 0xCC)) << "serial not discovered";
    EXPECT_FALSE(manager.isModuleBound(0x1001));

    // One device can hold several modules, and their types need not match the device's. Binding
    // the higher ID first makes the next check tell the lowest ID from the first one bound.
    EXPECT_TRUE(manager.bindModule(0x2003, 0xAA));
    EXPECT_TRUE(manager.bindModule(0x1001, 0xAA));
    uint32_t module = 0;
    ASSERT_TRUE(manager.moduleOfDevice(0xAA, module));
    EXPECT_EQ(module, 0x1001u) << "lowest module ID";

    // A module has one device at most, so this moves 0x1001 away from 0xAA and leaves 0x2003 there
    // alone.
    EXPECT_TRUE(manager.bindModule(0x1001, 0xBB));
    uint32_t serial = 0;
    ASSERT_TRUE(manager.deviceOfModule(0x1001, serial));
    EXPECT_EQ(serial, 0xBBu) << "binding replaced";

    // Removing a module takes its binding along. 0x2003 was the last one on 0xAA, so that device
    // becomes free.
    manager.removeModule(0x2003);
    EXPECT_FALSE(manager.isDeviceBound(0xAA));
    // Bindings also end from the other side, when the devices are forgotten.
    manager.clearDiscoveredDevices();
    EXPECT_FALSE(manager.isModuleBound(0x1001));
    EXPECT_FALSE(manager.hasDiscoveredDevices());

    manager.addDiscoveredDevice(0xAA, {1, 8});
    manager.addDiscoveredDevice(0xAA, {2, 16});
    EXPECT_EQ(manager.discoveredDevices().at(0xAA).type, 2) << "a known serial is overwritten";
    manager.bindModule(0x1001, 0xAA);
    manager.clearAllModules();
    EXPECT_FALSE(manager.isDeviceBound(0xAA));
    EXPECT_FALSE(manager.hasChannel());
    // A zero in the first argument still counts as a channel that has been set.
    manager.setChannel(0, 1);
    EXPECT_TRUE(manager.hasChannel());
}

TEST_F(CollectorModuleFile, SaveAndLoadKeepWhatTheUserChose) {
    CANCollectorHelper helper(&manager, nullptr);
    const int id = helper.addModule(ModuleTypeVoltage);
    ASSERT_EQ(id, 0x2001);
    // The pointer leads into the manager's own model, so the edits below are what saveModules
    // writes.
    CANCollectorModule* module = manager.findModule(uint32_t(id));
    module->frequency = 250;
    module->messages[1].id = 0x777;
    auto& config = module->messages[0].signalConfigs.at("V2");
    config.new_name = "Battery";
    config.channel = 15;
    config.measure_range = 3;
    config.out_voltage = 2;
    module->messages[0].signalList[0].factor = 9; // not kept: comes from the template again
    manager.addDiscoveredDevice(0x10, {2, 8});
    manager.bindModule(uint32_t(id), 0x10);
    ASSERT_TRUE(manager.saveModules(file));

    const QJsonObject root = readJson(file);
    EXPECT_EQ(root.value("used_module_types").toArray(), QJsonArray({2}));
    const QJsonObject saved = root.value("modules").toArray().at(0).toObject();
    EXPECT_EQ(saved.value("name").toString(), "Voltage_1");
    EXPECT_EQ(saved.value("id").toInt(), 0x2001);
    EXPECT_EQ(saved.value("messages").toArray().at(0).toObject().value("signals").toArray().size(), 3);

    // A second manager shares the settings but none of the first one's modules, so whatever it
    // returns must come from the file and the templates.
    CANCollectorDataManager reader(&folder.settings, nullptr);
    ASSERT_TRUE(reader.loadModules(file));
    const CANCollectorModule* read = reader.findModule(0x2001);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->frequency, 250);
    EXPECT_EQ(read->messages[0].id, 0x301u);
    EXPECT_EQ(read->messages[1].id, 0x777u);
    const auto& readConfig = read->messages[0].signalConfigs.at("V2");
    EXPECT_EQ(readConfig.new_name, "Battery");
    EXPECT_EQ(readConfig.channel, 15);
    EXPECT_EQ(readConfig.measure_range, 3);
    EXPECT_EQ(readConfig.out_voltage, 2);
    EXPECT_DOUBLE_EQ(read->messages[0].signalList[0].factor, 1);
    EXPECT_FALSE(reader.isModuleBound(0x2001)) << "bindings are not saved";
}

TEST_F(CollectorModuleFile, SkipRulesLogTheirLinesAndSkippedModulesComeBackUnchanged) {
    // Three causes of a skip are set up: type 3 has a template that does not parse, type 4 has no
    // template path, and type 7 in the text below has no template either. Type 1 stays usable.
    folder.setTemplate(ModuleTypeCurrent, "not a dbc file");
    folder.settings.typeSettings[ModuleTypeFrequency].canDbcPath.clear();
    // JSON has no hex numbers, so the IDs are decimal: 4097 is 0x1001, 12289 is 0x3001 and 16385
    // is 0x4001.
    const QByteArray text = R"({
      "used_module_types": [1, 1, 3, 4, 7],
      "modules": [
        {"id": 4097, "name": "Temperature_1", "type": 1,
         "messages": [
           {"original_name": "TempA", "id": 300,
            "signals": [{"original_name": "CH2", "new_name": "Inlet", "channel": 260},
                        {"original_name": "Gone", "new_name": "X"}]},
           {"original_name": "NoSuchMessage", "id": 301, "signals": []}]},
        {"id": 12289, "name": "Current_1", "type": 3, "frequency": 50, "messages": [], "extra": "kept"},
        {"id": 16385, "name": "Frequency_1", "type": 4, "frequency": 60, "messages": []},
        {"id": 99, "name": "Odd", "type": 7, "messages": []}
      ]})";
    ASSERT_TRUE(CollectorTest::writeText(file, text));
    // The capture has to exist before the load, or the lines logged there would be missed.
    HxTest::LogCapture log;
    ASSERT_TRUE(manager.loadModules(file));
    EXPECT_TRUE(log.contains("Failed to preload DBC template file: " + folder.path("can/type3.dbc").toStdString()));
    EXPECT_TRUE(log.contains("DBC file path for module type 4 not configured. Cannot preload template."));
    EXPECT_TRUE(log.contains("No preloaded DBC template found for module type 3. Skipping module ID 12289."));
    EXPECT_TRUE(log.contains("No preloaded DBC template found for module type 7. Skipping module ID 99."));
    EXPECT_TRUE(log.contains("Message 'NoSuchMessage' from saved data not found in template cache. Skipping."));
    EXPECT_TRUE(log.contains("Successfully loaded 1 modules from"));

    const CANCollectorModule* module = manager.findModule(4097);
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(module->frequency, 100) << "missing frequency";
    ASSERT_EQ(module->messages.size(), 1u);
    // The configs start from the template's signals and saved entries are matched by original
    // name. CH1 is not in the file and keeps its own name, while "Gone" matches nothing.
    EXPECT_EQ(module->messages[0].signalConfigs.size(), 4u) << "one per template signal; unknown names dropped";
    EXPECT_EQ(module->messages[0].signalConfigs.at("CH2").new_name, "Inlet");
    EXPECT_EQ(module->messages[0].signalConfigs.at("CH2").channel, 4) << "260 cut to 8 bits";
    EXPECT_EQ(module->messages[0].signalConfigs.at("CH1").new_name, "CH1");
    EXPECT_EQ(manager.skippedModuleCount(), 3);

    // Deleting every loaded module and closing keeps the skipped ones, and
    // their IDs stay taken.
    manager.clearAllModules();
    EXPECT_EQ(manager.skippedModuleCount(), 3);
    EXPECT_TRUE(manager.isModuleIdTaken(12289));
    EXPECT_FALSE(manager.hasModule(12289)) << "not a module the user can open";
    // ID 99 belongs to a skipped module; handing it out again would put two modules with one ID
    // into the next save.
    EXPECT_FALSE(manager.insertModule(99, moduleWithIds(7, {})));
    EXPECT_FALSE(manager.isModuleIdTaken(4097));
    EXPECT_FALSE(manager.saveModules(file)) << "no module: the explicit save fails";
    // The second argument permits a save with no loaded modules, which the plain call refuses.
    ASSERT_TRUE(manager.saveModules(file, true));
    const QJsonObject root = readJson(file);
    const QJsonArray modules = root.value("modules").toArray();
    ASSERT_EQ(modules.size(), 3);
    // Skipped modules are written from their saved JSON, so even a key the manager does not use,
    // such as "extra", survives.
    EXPECT_EQ(modules.at(0).toObject().value("extra").toString(), "kept");
    EXPECT_EQ(modules.at(0).toObject().value("frequency").toInt(), 50);
    // The type list is rebuilt from what is written: type 1 is gone, and the skipped types stay
    // listed so that a later load tries their templates again.
    EXPECT_EQ(root.value("used_module_types").toArray(), QJsonArray({3, 4, 7}));
}

TEST_F(CollectorModuleFile, EmptyCloseSaveWritesNoModules) {
    CANCollectorHelper helper(&manager, nullptr);
    helper.addModule(ModuleTypeTemperature);
    ASSERT_TRUE(manager.saveModules(file));
    manager.clearAllModules();
    EXPECT_FALSE(manager.saveModules(file));
    EXPECT_EQ(readJson(file).value("modules").toArray().size(), 1) << "the failed save left the file";
    // Without this save the file would still hold the deleted module, and the next load would
    // bring it back.
    ASSERT_TRUE(manager.saveModules(file, true));
    EXPECT_EQ(readJson(file).value("modules").toArray().size(), 0);
    ASSERT_TRUE(manager.loadModules(file));
    EXPECT_FALSE(manager.hasModules()) << "deleted modules stay deleted";
}

TEST_F(CollectorModuleFile, DamagedAndMissingFiles) {
    HxTest::LogCapture log;
    // A missing file counts as success, unlike one that is present but unusable.
    EXPECT_TRUE(manager.loadModules(folder.path("none.json")));
    EXPECT_TRUE(log.contains("No module data file found at"));

    CANCollectorHelper helper(&manager, nullptr);
    helper.addModule(ModuleTypeTemperature);
    // An array is valid JSON but not the object the loader needs. It is turned down before the
    // current modules are replaced.
    ASSERT_TRUE(CollectorTest::writeText(file, "[1, 2, 3]"));
    EXPECT_FALSE(manager.loadModules(file));
    EXPECT_TRUE(log.contains("Module data file is not a valid JSON object: " + file.toStdString()));
    EXPECT_TRUE(manager.hasModule(0x1001)) << "model unchanged";

    // The default file is written over at close: its bytes are kept first.
    ASSERT_TRUE(CollectorTest::writeText(CANCollectorDataManager::defaultModulesPath(), "{broken"));
    EXPECT_FALSE(manager.loadModules());
    EXPECT_EQ(readAll(CANCollectorDataManager::defaultModulesPath() + ".damaged"), QByteArray("{broken"));
    // This path comes from the manager and not from the fixture's folder, so the test removes both
    // files itself.
    QFile::remove(CANCollectorDataManager::defaultModulesPath());
    QFile::remove(CANCollectorDataManager::defaultModulesPath() + ".damaged");

    // Valid JSON without the type list loads no template: every module skipped.
    ASSERT_TRUE(CollectorTest::writeText(file, R"({"modules": [{"id": 4097, "type": 1, "messages": []}]})"));
    ASSERT_TRUE(manager.loadModules(file));
    // The module added earlier is gone too, since a successful load replaces the model even when
    // every module in the file is skipped.
    EXPECT_FALSE(manager.hasModules());
}

TEST_F(CollectorModuleFile, TypeListedTwiceLoadsOneCopy) {
    CANCollectorHelper helper(&manager, nullptr);
    helper.addModule(ModuleTypeTemperature);
    helper.addModule(ModuleTypeTemperature);
    ASSERT_TRUE(manager.saveModules(file));
    QJsonObject root = readJson(file);
    // Lists the type twice by hand, so that its template is asked for twice in one load.
    root["used_module_types"] = QJsonArray({1, 1});
    ASSERT_TRUE(CollectorTest::writeText(file, QJsonDocument(root).toJson()));
    CANCollectorDataManager reader(&folder.settings, nullptr);
    ASSERT_TRUE(reader.loadModules(file));
    ASSERT_EQ(reader.modules().size(), 2u);
    // Three messages, not six: the repeated type must not add the template's messages again. The
    // second module also gets back its own saved ID, not the template's first one.
    EXPECT_EQ(reader.findModule(0x1002)->messages.size(), 3u);
    EXPECT_EQ(reader.findModule(0x1002)->messages[0].id, 0x104u);
}
