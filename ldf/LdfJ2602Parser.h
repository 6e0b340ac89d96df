#pragma once
// SAE J2602 rules on top of the LIN 2.x reader: response tolerance, response
// times that raise frame periods, NAD and identifier ranges, required
// configurable frames and response error signal.

#include "ldf/LdfParser.h"

namespace Common {

class LdfJ2602Parser : public LdfParser {
    Q_OBJECT

public:
    explicit LdfJ2602Parser(QObject* parent = nullptr);

    double frameResponseTimeMs(const LdfFrame& frame) const;

    bool parseProtocolNodeAttributes(const QString& nodeBlock, LdfNode& node) override;
    bool readsOwnAttribute(const LdfNode& node, const QString& head) const override;
    bool checkFramePublisher(const QString& frameText, LdfFrame& frame) override;
    bool validateNodeAttributes(LdfNode& node) override;
    bool checkFrameLimits(LdfFrame& frame) override;
    bool checkScheduleTable(LdfScheduleTable& table) override;
    bool applyFrameTiming(LdfFrame& frame) override;
    void applyEventTriggeredFrameTiming(LdfFrame& frame, const LdfEventTriggeredFrame& eventFrame) override;
    void logProtocolSummary() const override;
    void logNodeSummary() const override;

private:
    static bool isDialectNode(const LdfNode& node);
    LdfNode publishingSlave(const LdfFrame& frame) const;
};

} // namespace Common
