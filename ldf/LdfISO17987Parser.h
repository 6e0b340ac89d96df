#pragma once
// ISO 17987 rules on top of the LIN 2.x reader: fault state signals, response
// times from the slave's time base, jitter and P2_min, identifier, length and
// diagnostic-frame rules, and timing parameters kept in their ranges.

#include "ldf/LdfParser.h"

namespace Common {

class LdfISO17987Parser : public LdfParser {
    Q_OBJECT

public:
    explicit LdfISO17987Parser(QObject* parent = nullptr);

    double frameResponseTimeMs(const LdfFrame& frame) const;

    bool parseProtocolNodeAttributes(const QString& nodeBlock, LdfNode& node) override;
    bool readsOwnAttribute(const LdfNode& node, const QString& head) const override;
    bool validateNodeAttributes(LdfNode& node) override;
    bool checkFrameLimits(LdfFrame& frame) override;
    bool checkScheduleTable(LdfScheduleTable& table) override;
    bool applyFrameTiming(LdfFrame& frame) override;
    void applyEventTriggeredFrameTiming(LdfFrame& frame, const LdfEventTriggeredFrame& eventFrame) override;
    void logProtocolSummary() const override;
    void logNodeSummary() const override;

    const double p2MaxMs;
    const double p2StarMaxMs;
    const double p3MaxMs;

private:
    static bool isDialectNode(const LdfNode& node);
    LdfNode publishingSlave(const LdfFrame& frame) const;
};

} // namespace Common
