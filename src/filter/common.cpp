/*
 * Frees a malloc buffer and nulls the caller's pointer, so a repeated call does nothing.
 */
#include "common.h"

#include <cstdlib>

void freeMem(unsigned char** p)
{
    if (p != nullptr && *p != nullptr) {
        free(*p);
        *p = nullptr;
    }
}
