#include "vci/HxVciTypes.h"
