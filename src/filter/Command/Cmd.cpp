/*
 * Owns one zeroed heap block per command: a copy allocates its own, a move hands the block over
 * and leaves its source empty, and the destructor frees it.
 */
#include "Command/Cmd.h"

#include <cstdlib>
#include <cstring>
#include <utility>

Cmd::Cmd(int length)
{
    if (length < 1)
        return;
    // When calloc fails m_len stays 0, so pointer and length agree that the buffer is empty.
    m_data = static_cast<unsigned char*>(calloc(static_cast<size_t>(length), 1));
    if (m_data != nullptr)
        m_len = length;
}

Cmd::Cmd(const Cmd& other) : Cmd(other.m_len)
{
    if (m_data != nullptr)
        memcpy(m_data, other.m_data, static_cast<size_t>(m_len));
}

Cmd::Cmd(Cmd&& other) noexcept : m_data(std::exchange(other.m_data, nullptr)), m_len(std::exchange(other.m_len, 0)) {}

Cmd& Cmd::operator=(const Cmd& other)
{
    if (this != &other) {
        Cmd copy(other);
        *this = std::move(copy);
    }
    return *this;
}

Cmd& Cmd::operator=(Cmd&& other) noexcept
{
    if (this != &other) {
        free(m_data);
        m_data = std::exchange(other.m_data, nullptr);
        m_len = std::exchange(other.m_len, 0);
    }
    return *this;
}

Cmd::~Cmd()
{
    free(m_data);
}

// With 7 bytes, index 9 gives 6 and -1 gives 0.
int Cmd::ClampIndex(int index) const
{
    if (index < 0)
        return 0;
    if (index >= m_len)
        return m_len - 1;
    return index;
}

unsigned char& Cmd::operator[](int index)
{
    return m_data[ClampIndex(index)];
}

const unsigned char& Cmd::operator[](int index) const
{
    return m_data[ClampIndex(index)];
}
