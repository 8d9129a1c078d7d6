// The main of every test program. The test process, and every filter,
// application and virtual printer it starts, log into a folder of this
// process's own (CORVALE_LOG_DIR), removed at the end: test programs then run
// side by side instead of sharing the filter's fixed log folder.

#include <gtest/gtest.h>

#include <cstdlib>

#include "TempDir.h"

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    const testsupport::TempDir logFolder("cvcp_log");
    if (logFolder.path().empty() || setenv("CORVALE_LOG_DIR", logFolder.path().c_str(), 1) != 0) {
        fprintf(stderr, "cannot make a log folder for the tests\n");
        return 1;
    }
    return RUN_ALL_TESTS();
}
