/*
 * Compares what a simulated gateway decoded with the configuration a test sent, as expectations to
 * be called once the frames have arrived. It goes from the system settings to the channels, then
 * to each channel's sensors and their bridge records. Channels, sensors and bridges are looked up
 * by the indexes stored in the config entries, not by their list position.
 */
#pragma once
// What the simulated gateway must hold after a SENT configure-all.

#include <gtest/gtest.h>

#include "GatewayPeer.h"
#include "bridges/sent/SentConfig.h"

namespace BridgeTest {

// What the gateway must hold after a configure-all of `config`.
inline void expectGatewayHolds(const GatewaySim::SentRecord& got, const vci::sent::GatewayConfig& config) {
    // The masks keep two bits of the mode and one bit of the transfer flag, so a configured mode
    // of 5 would be expected back as 1.
    for (size_t ch = 0; ch < 4; ++ch) {
        EXPECT_EQ(got.modes[ch], config.sys_config.chanl_mode[ch] & 3);
        EXPECT_EQ(got.transfers[ch], config.sys_config.chanl_can_trs_en[ch] & 1);
    }
    ASSERT_EQ(got.channels.size(), config.channels.size());
    for (const vci::sent::ChannelConfig& c : config.channels) {
        const GatewaySim::SentChannel& g = got.channels.at(c.chanl_index);
        EXPECT_TRUE(sameFields(g, GatewaySim::SentChannel{c.chanl_index, c.spc_mode, c.polarity, c.chanl_enable,
                                                          c.total_sensor_num, c.sent_tick, c.sync_tick_num,
                                                          c.pulse_tick_num}));
        for (const vci::sent::SensorConfig& s : c.sensors) {
            const GatewaySim::SentSensor& gs = got.sensors.at({s.channel, s.sensor_index});
            EXPECT_TRUE(sameFields(gs, GatewaySim::SentSensor{s.channel, s.sensor_index, s.dcc_flag,
                                                              s.rolling_flag, s.nb_num, s.fs_msg_num, s.sl_msg_num,
                                                              s.msg_time_par}));
            // A bridge record is expected only in bridge mode; in another mode even one left from
            // an earlier run fails the check.
            if (config.sys_config.chanl_mode[c.chanl_index] != vci::sent::Brige) {
                EXPECT_EQ(got.bridges.count({s.channel, s.sensor_index}), 0u);
                continue;
            }
            const vci::sent::BridgeConfig& b = s.brige_config;
            GatewaySim::SentBridge want;
            want.channel = b.channel;
            want.sensor = b.sensor_index;
            want.mask = b.change_mask_code;
            want.accept = b.change_accept_code;
            want.crcType = b.brige_crc_type;
            want.a = {b.data_a_format, b.data_a_start_bit, b.data_a_start_byte, b.data_a_stop_bit,
                      b.data_a_stop_byte, b.data_a_delay, b.data_a_lowpass, b.data_a_multi, b.data_a_offset,
                      b.data_a_max, b.data_a_min};
            // The sixth value is the delay: A takes it from the config, B is expected to hold 0.
            want.b = {b.data_b_format, b.data_b_start_bit, b.data_b_start_byte, b.data_b_stop_bit,
                      b.data_b_stop_byte, 0, b.data_b_lowpass, b.data_b_multi, b.data_b_offset,
                      b.data_b_max, b.data_b_min};
            EXPECT_TRUE(sameFields(got.bridges.at({b.channel, b.sensor_index}), want));
        }
    }
}
} // namespace BridgeTest
