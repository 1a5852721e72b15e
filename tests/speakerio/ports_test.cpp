// libzirpa built with the real ports: StartIO asks the kernel for ports 42h, 43h and 61h. On a
// machine (or container) without the privilege it must say so and report failure; where it is
// granted, StopIO gives the access up. No port is written here.
#include <gtest/gtest.h>

#include <string>

#include "speakerio/private/port_access.h"
#include "speakerio/speakerio.h"

namespace {

TEST(PortsBackend, StartIOReportsWhetherItObtainedPortAccess) {
    ::testing::internal::CaptureStderr();
    const std::uint8_t result = StartIO("unused on Linux", 2);
    const std::string message = ::testing::internal::GetCapturedStderr();
    if (result == speakerio::port_access::kGranted) {
        EXPECT_EQ(message, "");
        EXPECT_NE(StopIO(), 0);
        return;
    }
    if (result == speakerio::port_access::kRefused) {
        EXPECT_NE(message.find("ioperm"), std::string::npos) << message;
        EXPECT_NE(message.find("CAP_SYS_RAWIO"), std::string::npos) << message;
    } else {
        EXPECT_EQ(result, speakerio::port_access::kNoPorts);
        EXPECT_NE(message.find("not an x86"), std::string::npos) << message;
    }
}

}  // namespace
