#include "RasterProc.h"

RasterProc* RasterProc::CreateInstance(int, char**, int*)
{
    return nullptr;
}

bool RasterProc::Process()
{
    return false;
}
