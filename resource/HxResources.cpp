/*
 * Registers the compiled-in Qt resources once, from global scope as Q_INIT_RESOURCE needs.
 */
#include "resource/HxResources.h"

#include <QtGlobal>

static void initResourceFile() {
    Q_INIT_RESOURCE(resource);
}

namespace HxResources {

void initialize() {
    static const bool done = (initResourceFile(), true);
    (void)done;
}

} // namespace HxResources
