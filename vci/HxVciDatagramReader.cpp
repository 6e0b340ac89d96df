/*
 * Splits one flat buffer into equal slots, one per datagram, and wires each into the message
 * headers once, so each receive refills the same slots and overwrites the previous datagrams.
 */
#include "vci/HxVciDatagramReader.h"

#include <algorithm>
#include <cstring>

HxVciDatagramReader::HxVciDatagramReader(size_t bufferSize, size_t batch)
    : m_bufferSize(std::max<size_t>(bufferSize, 1)), m_buffers(m_bufferSize * std::max<size_t>(batch, 1)),
      m_vectors(std::max<size_t>(batch, 1)), m_headers(std::max<size_t>(batch, 1)) {
    for (size_t i = 0; i < m_headers.size(); ++i) {
        m_vectors[i].iov_base = m_buffers.data() + i * m_bufferSize;
        m_vectors[i].iov_len = m_bufferSize;
        std::memset(&m_headers[i], 0, sizeof(mmsghdr));
        m_headers[i].msg_hdr.msg_iov = &m_vectors[i];
        m_headers[i].msg_hdr.msg_iovlen = 1;
    }
}

int HxVciDatagramReader::receive(int fd) {
    // MSG_WAITFORONE: block for the first datagram only. MSG_TRUNC: each
    // length is the datagram's real one.
    return ::recvmmsg(fd, m_headers.data(), unsigned(m_headers.size()), MSG_WAITFORONE | MSG_TRUNC, nullptr);
}

size_t HxVciDatagramReader::readBytes(int i) const {
    // A 1500-byte datagram in a 1000-byte slot has msg_len 1500, so the cap gives 1000.
    return std::min<size_t>(m_headers[size_t(i)].msg_len, m_bufferSize);
}
