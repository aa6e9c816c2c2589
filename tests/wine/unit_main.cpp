// main() of the unit tests built for Windows: the library's start-up step
// (which Orvi.dll runs from DllMain) and then every test.
#include <gtest/gtest.h>

#include "api/library.h"

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    if (!orvi::startLibrary()) return 1;
    return RUN_ALL_TESTS();
}
