/*
 * Stores numbers byte by byte, lowest first, whatever the host's byte order or the alignment:
 * PutUint16 turns 0x0118 into 0x18, 0x01.
 */
#pragma once
// Multi-byte numbers in commands are little-endian.

inline void PutUint16(unsigned char* out, unsigned int value)
{
    out[0] = static_cast<unsigned char>(value & 0xFF);
    out[1] = static_cast<unsigned char>((value >> 8) & 0xFF);
}

inline void PutUint32(unsigned char* out, unsigned long value)
{
    for (int i = 0; i < 4; ++i)
        out[i] = static_cast<unsigned char>((value >> (8 * i)) & 0xFF);
}
