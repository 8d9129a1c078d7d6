#pragma once
// Small utilities shared by the whole filter.

// Releases a block from the system allocator (calloc/malloc) and clears the pointer.
void freeMem(unsigned char** p);
