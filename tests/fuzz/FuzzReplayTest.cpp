// Replays every kept fuzz input through its target: the inputs that once
// found a fault (fuzz/regressions/<target>/) and the crafted seeds
// (fuzz/seeds/<target>/). A target aborts on a broken invariant, and the
// sanitizer build catches what the fault did, so a fault that comes back
// fails here without a fuzzer.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include "fuzz/FuzzTargets.h"

namespace {

QString fuzzFolder() { return QStringLiteral(HX_SOURCE_DIR "/fuzz"); }

int replayAll(const HxFuzz::NamedTarget& target, const QString& kind) {
    const QDir folder(fuzzFolder() + QLatin1Char('/') + kind + QLatin1Char('/') + QLatin1String(target.name));
    int replayed = 0;
    for (const QString& name : folder.entryList(QDir::Files, QDir::Name)) {
        QFile file(folder.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << file.fileName().toStdString();
        const QByteArray bytes = file.readAll();
        SCOPED_TRACE(file.fileName().toStdString());
        EXPECT_EQ(target.run(reinterpret_cast<const uint8_t*>(bytes.constData()), size_t(bytes.size())), 0);
        ++replayed;
    }
    return replayed;
}

class FuzzReplay : public ::testing::TestWithParam<HxFuzz::NamedTarget> {};

TEST_P(FuzzReplay, KeptInputsRunClean) {
    const int seeds = replayAll(GetParam(), QStringLiteral("seeds"));
    replayAll(GetParam(), QStringLiteral("regressions"));
    EXPECT_GT(seeds, 0) << "every target has crafted seeds";
}

std::vector<HxFuzz::NamedTarget> allTargets() {
    size_t count = 0;
    const HxFuzz::NamedTarget* targets = HxFuzz::targets(count);
    return std::vector<HxFuzz::NamedTarget>(targets, targets + count);
}

INSTANTIATE_TEST_SUITE_P(Targets, FuzzReplay, ::testing::ValuesIn(allTargets()),
                         [](const ::testing::TestParamInfo<HxFuzz::NamedTarget>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
