// libzirpa built with the real ports: StartIO asks the kernel for ports 42h, 43h and 61h. On a
// machine (or container) without the privilege it must say so and report failure; where it is
// granted, StopIO gives the access up. No port is written here.
#include <gtest/gtest.h>

#include <string>

#include "speakerio/speakerio.h"

namespace {

// StartIO's results in this build: 0 granted, 1 refused by the kernel, 2 no I/O ports at all.
constexpr std::uint8_t kGranted = 0, kRefused = 1, kNoPorts = 2;

TEST(PortsBackend, StartIOReportsWhetherItObtainedPortAccess) {
    ::testing::internal::CaptureStderr();
    const std::uint8_t result = StartIO("unused on Linux", 2);
    const std::string message = ::testing::internal::GetCapturedStderr();
    if (result == kGranted) {
        EXPECT_EQ(message, "");
        EXPECT_NE(StopIO(), 0);
        return;
    }
    if (result == kRefused) {
        EXPECT_NE(message.find("ioperm"), std::string::npos) << message;
        EXPECT_NE(message.find("CAP_SYS_RAWIO"), std::string::npos) << message;
    } else {
        EXPECT_EQ(result, kNoPorts);
        EXPECT_NE(message.find("not an x86"), std::string::npos) << message;
    }
}

}  // namespace
