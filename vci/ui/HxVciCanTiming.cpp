/*
 * Rates a pair of bit segments by sample point and by how evenly the device clock divides, and
 * builds the warning text from the same check, so the dialog's labels and its warning cannot
 * disagree.
 */
#include "vci/ui/HxVciCanTiming.h"

#include <QCoreApplication>
#include <cmath>

namespace HxVciCanTiming {

namespace {

// Uses the dialog's name as context, so these texts are translated together with the dialog's own.
QString tr(const char* text) {
    return QCoreApplication::translate("HxVciCanConfigDialog", text);
}

QString phaseLine(const char* format, uint32_t rate, int seg1, int seg2) {
    return tr(format)
        .arg(DeviceClockMHz)
        .arg(seg1)
        .arg(seg2)
        .arg(rate)
        .arg(divider(rate, seg1, seg2), 0, 'f', 4);
}

} // namespace

// The 1 is the quantum before seg1: 15 and 4 give 16 / 20, or 80 %.
double samplePointPercent(int seg1, int seg2) {
    const double total = double(seg1) + 1.0 + double(seg2);
    return total <= 0 ? 0.0 : (double(seg1) + 1.0) / total * 100.0;
}

// The limits belong to the better colour: exactly 75 or 87.5 is green, exactly 70 or 90 orange.
QString samplePointStyle(double percent) {
    if (percent < 70.0 || percent > 90.0)
        return QStringLiteral("color: red;");
    if (percent < 75.0 || percent > 87.5)
        return QStringLiteral("color: orange;");
    return QStringLiteral("color: green;");
}

double divider(uint32_t rate, int seg1, int seg2) {
    const double bitQuanta = double(seg1) + double(seg2) + 1.0;
    if (rate == 0 || bitQuanta <= 0)
        return 0.0;
    return double(DeviceClockHz) / (double(rate) * bitQuanta);
}

// The tolerance admits rates that are themselves rounded: 33333 bit/s with 40 quanta gives about
// 60.0006 and passes, while 800000 gives 2.5 and fails. The 0 that divider() returns for a zero
// rate counts as invalid.
bool isDividerValid(double value) {
    if (value <= 0)
        return false;
    const double fraction = value - std::floor(value);
    return fraction < 0.01 || fraction > 0.99;
}

QString invalidTimingText(uint32_t nominalRate, int nominalSeg1, int nominalSeg2, uint32_t dataRate, int dataSeg1,
                          int dataSeg2) {
    const bool nominalValid = isDividerValid(divider(nominalRate, nominalSeg1, nominalSeg2));
    const bool dataValid = isDividerValid(divider(dataRate, dataSeg1, dataSeg2));
    if (nominalValid && dataValid)
        return {};
    QString text = tr("Timing parameters are invalid and may cause communication errors.") + QStringLiteral("\n\n");
    if (!nominalValid)
        text += phaseLine("Nominal timing: %1 MHz / (%2 + %3 + 1) * %4 bps = %5 (not an integer)", nominalRate,
                          nominalSeg1, nominalSeg2) +
                QStringLiteral("\n");
    if (!dataValid)
        text += phaseLine("Data timing: %1 MHz / (%2 + %3 + 1) * %4 bps = %5 (not an integer)", dataRate, dataSeg1,
                          dataSeg2);
    text += QStringLiteral("\n\n") + tr("Do you want to continue anyway?");
    return text;
}

} // namespace HxVciCanTiming
