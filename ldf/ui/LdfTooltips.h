#pragma once
// Rich-text tooltips of an LDF frame and an LDF signal. Every text that comes
// from the file is HTML-escaped, so markup characters show as written.

#include <QString>

struct LdfFrame;
struct LdfSignal;

QString buildLdfFrameTooltip(const LdfFrame& frame);
QString buildLdfSignalTooltip(const LdfSignal& signal);
