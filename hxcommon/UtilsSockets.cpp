#include "hxcommon/Utils.h"

#include <sys/socket.h>
#include <sys/time.h>

namespace Common {

int Utils::setReceiveTimeout(int socket, int milliseconds) {
    if (socket < 0 || milliseconds < 0)
        return -1;
    timeval tv{};
    tv.tv_sec = milliseconds / 1000;
    tv.tv_usec = (milliseconds % 1000) * 1000;
    return setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) == 0 ? 0 : -1;
}

// The size is in KiB: callers ask for 1024 meaning 1 MiB. Read as bytes it
// would fall below the kernel's minimum and throttle periodic sending.
int Utils::setSocketSendBufferSize(int socket, int sizeKiB) {
    if (socket < 0 || sizeKiB <= 0 || sizeKiB > (1 << 20))
        return 0;
    const int bytes = sizeKiB * 1024;
    return setsockopt(socket, SOL_SOCKET, SO_SNDBUF, &bytes, sizeof bytes) == 0 ? 1 : 0;
}

namespace {
int bufferSize(int socket, int option) {
    int value = 0;
    socklen_t length = sizeof value;
    if (socket < 0 || getsockopt(socket, SOL_SOCKET, option, &value, &length) != 0)
        return -1;
    return value;
}
} // namespace

int Utils::getSocketSendBufferSize(int socket) { return bufferSize(socket, SO_SNDBUF); }

int Utils::getSocketReceiveBufferSize(int socket) { return bufferSize(socket, SO_RCVBUF); }

} // namespace Common
