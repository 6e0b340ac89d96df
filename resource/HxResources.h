#pragma once
// Registers the ":/resource/" icons; safe to call more than once.

namespace HxResources {
void initialize();
}
