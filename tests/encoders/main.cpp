// The encoder tests; "--record <format> <path> <seconds> <file-size limit> <realtime>" runs the
// recording child instead.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "recorder.h"

int main(int argc, char **argv)
{
    if (argc == 7 && std::strcmp(argv[1], "--record") == 0)
        return enctest::recordChild(argv[2], argv[3], std::stod(argv[4]), std::stol(argv[5]),
                                    std::strcmp(argv[6], "1") == 0);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
