#pragma once
// The fuzz targets as plain functions: the libFuzzer executables call one
// each, and the regression test of the normal suite replays the inputs kept in
// fuzz/regressions/<target>/ through the same function. A target returns 0;
// a broken invariant aborts with a line saying which.

#include <cstddef>
#include <cstdint>

namespace HxFuzz {

using Target = int (*)(const uint8_t* data, size_t size);

int dbcParser(const uint8_t* data, size_t size);
int ldfParser(const uint8_t* data, size_t size);
int deviceReceive(const uint8_t* data, size_t size);
int discoveryReply(const uint8_t* data, size_t size);
int logConfig(const uint8_t* data, size_t size);
int vciConfig(const uint8_t* data, size_t size);
int managerConfig(const uint8_t* data, size_t size);
int blfReader(const uint8_t* data, size_t size);

struct NamedTarget {
    const char* name; // also the folder name under fuzz/seeds and fuzz/regressions
    Target run;
};

// Every target, in the order scripts/check.sh runs them.
const NamedTarget* targets(size_t& count);

} // namespace HxFuzz
