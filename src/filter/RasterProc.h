#pragma once
// The filter driver: owns every per-job resource and runs the job's page loop.
// (Placeholder until the page loop lands.)

class RasterProc {
public:
    static RasterProc* CreateInstance(int argc, char** argv, int* cancelFlag);
    bool Process();
};
