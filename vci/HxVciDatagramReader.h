#pragma once
// Reads the datagrams waiting on a socket several at a time (recvmmsg): a
// device streaming at full rate costs one system call per burst instead of
// one per datagram. Blocks like recv until the first datagram (or the
// socket's receive timeout), then takes what else is waiting without
// waiting for more.
//
// Each datagram is reported with its real length (MSG_TRUNC), so a datagram
// longer than the buffer is known to be cut, and a zero-length one is seen
// as such, in the order the socket received them.

#include <sys/socket.h>

#include <cstddef>
#include <cstdint>
#include <vector>

class HxVciDatagramReader {
public:
    static constexpr size_t DefaultBatch = 8;

    // bufferSize bytes for each of up to batch datagrams per call.
    HxVciDatagramReader(size_t bufferSize, size_t batch = DefaultBatch);

    // Datagrams read (at least 1), or -1 with errno set as recv sets it.
    int receive(int fd);

    // Of the i-th datagram of the last receive: its bytes, how many of them
    // were read, and its length on the wire (larger when it was cut).
    const uint8_t* data(int i) const { return m_buffers.data() + size_t(i) * m_bufferSize; }
    size_t readBytes(int i) const;
    size_t length(int i) const { return m_headers[size_t(i)].msg_len; }

private:
    const size_t m_bufferSize;
    std::vector<uint8_t> m_buffers;
    std::vector<iovec> m_vectors;
    std::vector<mmsghdr> m_headers;
};
