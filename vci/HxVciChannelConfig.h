#pragma once
// Per-channel settings of an HXVCI device, as the channel store keeps them.
// Value types: a device's records are copied whole when it is added.

#include <QString>
#include <cstdint>

struct HxVciChannelConfig {
    virtual ~HxVciChannelConfig() = default;

    uint8_t status = 0;   // 1 open, 0 closed; run-time only, never persisted
    uint32_t baudRate = 0; // CAN: nominal rate; LIN: bus rate (bit/s)
    QString type;          // CAN: "CAN"/"CANFD"/"CANFDBRS"; LIN: "Master"/"Slave"
};

struct HxVciCanChannelConfig : HxVciChannelConfig {
    HxVciCanChannelConfig() {
        baudRate = 500000;
        type = QStringLiteral("CANFD");
    }

    uint32_t fdBaudRate = 2000000;
    uint8_t nominalSeg1 = 31; // CAN parameter 39
    uint8_t nominalSeg2 = 8;  // CAN parameter 40
    uint8_t dataSeg1 = 15;    // CAN parameter 41
    uint8_t dataSeg2 = 4;     // CAN parameter 42
    bool terminalResistorEnabled = true;

    // A type starting with "CANFD" makes the device send the FD parameters.
    bool isFd() const { return type.startsWith(QLatin1String("CANFD")); }
};

struct HxVciLinChannelConfig : HxVciChannelConfig {
    HxVciLinChannelConfig() {
        baudRate = 19200;
        type = QStringLiteral("Master");
    }

    QString ldfFile; // bound LDF file, empty when none
};
