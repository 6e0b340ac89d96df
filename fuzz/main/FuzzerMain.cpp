// The libFuzzer entry of one target; HX_FUZZ_TARGET names its function.

#include "fuzz/FuzzTargets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return HxFuzz::HX_FUZZ_TARGET(data, size);
}
