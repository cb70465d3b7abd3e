#include "PlainLineEnds.h"

#include <gtest/gtest.h>

// The DSP tests need no message thread and no GUI: the processing code runs on its own.
int main (int argc, char** argv)
{
    skarnel::test::printPlainLineEnds();
    ::testing::InitGoogleTest (&argc, argv);
    return RUN_ALL_TESTS();
}
