/*
 * Shifts earlier bytes up as each new one joins: 01 02 gives 1, then 258.
 */
#include "Status/ByteToUint.h"

unsigned int ByteToUint(const unsigned char* data, int len)
{
    if (data == nullptr || len <= 0)
        return 0;
    const int count = len > 4 ? 4 : len;
    unsigned int value = 0;
    for (int i = 0; i < count; ++i)
        value = (value << 8) | data[i];
    return value;
}
