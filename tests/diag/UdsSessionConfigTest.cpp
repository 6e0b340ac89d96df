/*
 * Pins the defaults, the validation rules and the printable dump of a UDS session configuration.
 * Tests start from a configuration with valid identifiers and the defaults applied, then change
 * single fields and look at the return value, the log or the text. Since validation reports
 * through the log as well as its result, the exact wording of the messages is part of what is
 * checked.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "diag/uds/UdsSessionConfig.h"
#include "HxTestSupport.h"

using namespace vci::uds;

namespace {
// The identifiers may be set before the defaults because setDefaultSessionConfig leaves them
// alone, as the next test proves.
UdsSessionConfig validConfig() {
    UdsSessionConfig config;
    config.request_id = 0x7E0;
    config.response_id = 0x7E8;
    setDefaultSessionConfig(config);
    return config;
}
} // namespace

TEST(UdsSessionConfig, DefaultsKeepDeviceChannelAndIdentifiers) {
    UdsSessionConfig config;
    config.deviceIndex = 2;
    config.channelIndex = 1;
    config.request_id = 0x7E1;
    config.response_id = 0x7E9;
    // Neither this nor the pad byte below is a default, so the checks show that both are
    // overwritten while the four fields above survive.
    config.N_As = 7;
    config.padByte = 0;
    setDefaultSessionConfig(config);
    EXPECT_EQ(config.deviceIndex, 2);
    EXPECT_EQ(config.channelIndex, 1);
    EXPECT_EQ(config.request_id, 0x7E1u);
    EXPECT_EQ(config.response_id, 0x7E9u);
    EXPECT_EQ(config.N_As, 1000u);
    EXPECT_EQ(config.padByte, 0xAA);
    EXPECT_TRUE(validateSessionConfig(validConfig()));
}

TEST(UdsSessionConfig, ValidationRulesInOrderWithTheirLines) {
    // line is searched as a substring of the log, so a row may hold just part of a message; it is
    // ignored when ok is true.
    struct Case { const char* name; void (*change)(UdsSessionConfig&); bool ok; const char* line; };
    // 0x1FFFFFFF is the largest 29-bit CAN identifier, so it passes and 0x20000000 fails. A zero
    // functional identifier is allowed, unlike a zero request or response. The row with both
    // identifiers 0 fixes the order: the request is reported first.
    const std::vector<Case> cases = {
        {"request 0x20000000", [](UdsSessionConfig& c) { c.request_id = 0x20000000; }, false,
         "[VCI-UDS-UTL] Invalid request_id (0x20000000). Must be a valid CAN ID and not zero."},
        {"request 0x1FFFFFFF", [](UdsSessionConfig& c) { c.request_id = 0x1FFFFFFF; }, true, ""},
        {"request 0 before response 0", [](UdsSessionConfig& c) { c.request_id = 0; c.response_id = 0; }, false,
         "Invalid request_id (0x0)"},
        {"response 0", [](UdsSessionConfig& c) { c.response_id = 0; }, false,
         "[VCI-UDS-UTL] Invalid response_id (0x0). Must be a valid CAN ID and not zero."},
        {"functional 0", [](UdsSessionConfig& c) { c.functional_id = 0; }, true, ""},
        {"functional too big", [](UdsSessionConfig& c) { c.functional_id = 0x20000000; }, false,
         "[VCI-UDS-UTL] Invalid functional_id (0x20000000). Must be a valid CAN ID."},
        {"range equal", [](UdsSessionConfig& c) { c.funcResMin = c.funcResMax = 0x7E8; }, true, ""},
        {"range reversed", [](UdsSessionConfig& c) { c.funcResMin = 0x7FF; c.funcResMax = 0x700; }, false,
         "[VCI-UDS-UTL] Invalid functional response ID range (min 0x7ff > max 0x700)."},
        {"N_Cr 0", [](UdsSessionConfig& c) { c.N_Cr = 0; }, false,
         "[VCI-UDS-UTL] ISO-TP timeouts (N_As, N_Ar, N_Bs, N_Cr) must be greater than zero."},
        {"can_type 3", [](UdsSessionConfig& c) { c.can_type = 3; }, false, "[VCI-UDS-UTL] Invalid can_type (3)."},
        {"padSize 1", [](UdsSessionConfig& c) { c.padSize = 1; }, false, "Invalid padSize (1)"},
        {"padSize 2", [](UdsSessionConfig& c) { c.padSize = 2; }, true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Created anew for each case, and before the call, so that the count below covers this
        // case's messages alone.
        HxTest::LogCapture log;
        UdsSessionConfig config = validConfig();
        c.change(config);
        EXPECT_EQ(validateSessionConfig(config), c.ok);
        // Exactly one error line per refused configuration: validation stops at the first broken
        // rule, even when a later one is broken too.
        EXPECT_EQ(log.count(3), c.ok ? 0 : 1);
        if (!c.ok)
            EXPECT_TRUE(log.contains(c.line, 3));
    }
}

TEST(UdsSessionConfig, DumpTextOfTheDefaults) {
    // The text has no newline after the last line, and the request and response identifiers do not
    // appear in it.
    const std::string expected =
        "UDS Service configuration updated :\n"
        "  [CAN Settings]\n"
        "    - CAN Type: CAN (val=0)\n"
        "    - Functional ID: 0x7DF\n"
        "    - Functional Response ID Range: 0x700 - 0x7FF\n"
        "  [ISO-TP Settings]\n"
        "    - STmin: 0x0\n"
        "    - Block Size: 0\n"
        "    - N_As Timeout: 1000 ms\n"
        "    - N_Ar Timeout: 5000 ms\n"
        "    - N_Bs Timeout: 1000 ms\n"
        "    - N_Cr Timeout: 1000 ms\n"
        "    - Max NRC 0x78 Count: 5\n"
        "  [Keep-Alive (Tester Present)]\n"
        "    - Interval: 2000 ms\n"
        "    - Sub-function: 0x80\n"
        "    - Target ID: 0x0\n"
        "  [Padding Settings]\n"
        "    - Padding Target Size: 0 bytes\n"
        "    - Padding Fill Byte: 0xAA";
    EXPECT_EQ(sessionConfigText(validConfig()), expected);
    UdsSessionConfig fd = validConfig();
    fd.can_type = 2;
    // Given in lower case to show that the dump prints upper-case hex digits, while the validation
    // messages above use lower case.
    fd.stMin = 0xf3;
    const std::string text = sessionConfigText(fd);
    EXPECT_NE(text.find("    - CAN Type: CAN FD BRS (val=2)\n"), std::string::npos);
    EXPECT_NE(text.find("    - STmin: 0xF3\n"), std::string::npos);
}
