#include "RasterProc.h"

int main(int argc, char** argv)
{
    int cancel = 0;
    RasterProc* job = RasterProc::CreateInstance(argc, argv, &cancel);
    return job != nullptr && job->Process() ? 0 : 1;
}
