// StartIO and StopIO of zirpa.dll against Wine's service control manager, with a driver file
// that cannot be loaded (Wine loads no kernel drivers of ours): the service is created, its
// start fails, and what is left installed follows the library's two removal passes.
#include <string>

#include "dll_support.h"

namespace zirpa_win32 {
namespace {

struct ServiceStatus {
    bool installed = false;
    DWORD state = 0, type = 0, startType = 0;
    std::string binaryPath;
};

class DriverService : public ZirpaDll {
protected:
    void SetUp() override {
        ZirpaDll::SetUp();
        RemoveService();  // left over from a run that did not finish
        char dir[MAX_PATH];
        ASSERT_NE(GetTempPathA(MAX_PATH, dir), 0u);
        driverPath = std::string(dir) + "zirpa-test-giveio.sys";
        // Not a driver: a few bytes that no loader accepts.
        HANDLE f = CreateFileA(driverPath.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(f, INVALID_HANDLE_VALUE);
        DWORD written;
        WriteFile(f, "not a driver", 12, &written, nullptr);
        CloseHandle(f);
    }
    void TearDown() override {
        RemoveService();
        EXPECT_FALSE(Query().installed) << "the test could not delete the service";
        DeleteFileA(driverPath.c_str());
        ZirpaDll::TearDown();
    }

    static void RemoveService() {
        SC_HANDLE manager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
        if (!manager) return;
        if (SC_HANDLE s = OpenServiceA(manager, "giveio", SERVICE_ALL_ACCESS)) {
            SERVICE_STATUS status;
            ControlService(s, SERVICE_CONTROL_STOP, &status);
            DeleteService(s);
            CloseServiceHandle(s);
        }
        CloseServiceHandle(manager);
    }

    static ServiceStatus Query() {
        ServiceStatus out;
        SC_HANDLE manager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
        if (!manager) return out;
        if (SC_HANDLE s = OpenServiceA(manager, "giveio", SERVICE_QUERY_STATUS | SERVICE_QUERY_CONFIG)) {
            out.installed = true;
            SERVICE_STATUS status{};
            if (QueryServiceStatus(s, &status)) out.state = status.dwCurrentState;
            alignas(QUERY_SERVICE_CONFIGA) char buffer[8192];
            auto* config = reinterpret_cast<QUERY_SERVICE_CONFIGA*>(buffer);
            DWORD needed;
            if (QueryServiceConfigA(s, config, sizeof buffer, &needed)) {
                out.type = config->dwServiceType;
                out.startType = config->dwStartType;
                out.binaryPath = config->lpBinaryPathName ? config->lpBinaryPathName : "";
            }
            CloseServiceHandle(s);
        }
        CloseServiceHandle(manager);
        return out;
    }

    // The exports through raw argument slots, checking that each removes its own arguments.
    std::uint8_t StartIO(std::uint32_t reserved) {
        const std::uint32_t slots[2] = {reinterpret_cast<std::uint32_t>(driverPath.c_str()), reserved};
        const StdcallResult r = CallStdcall(Export("StartIO"), slots, 2);
        EXPECT_EQ(r.stackChange, 0) << "StartIO";
        return static_cast<std::uint8_t>(r.eax);
    }
    std::int32_t StopIO() {
        const StdcallResult r = CallStdcall(Export("StopIO"), nullptr, 0);
        EXPECT_EQ(r.stackChange, 0) << "StopIO";
        return static_cast<std::int32_t>(r.eax);
    }

    void ExpectInstalledAndStopped(const char* when) {
        const ServiceStatus s = Query();
        ASSERT_TRUE(s.installed) << when;
        EXPECT_EQ(s.state, static_cast<DWORD>(SERVICE_STOPPED)) << when;
        EXPECT_EQ(s.type, static_cast<DWORD>(SERVICE_KERNEL_DRIVER)) << when;
        EXPECT_EQ(s.startType, static_cast<DWORD>(SERVICE_DEMAND_START)) << when;
        EXPECT_NE(s.binaryPath.find("zirpa-test-giveio.sys"), std::string::npos)
            << when << ": " << s.binaryPath;
    }

    std::string driverPath;
};

TEST_F(DriverService, ADriverThatCannotBeLoadedStaysInstalledUntilTheNextStartIO) {
    // Created, its start fails: result 0 (the caller stops repeating), installed and stopped.
    EXPECT_EQ(StartIO(2), 0);
    ExpectInstalledAndStopped("after StartIO");
    // StopIO cannot stop a service that never ran, so it deletes nothing.
    EXPECT_EQ(StopIO(), 0);
    ExpectInstalledAndStopped("after StopIO");
    // The next StartIO: the first pass cannot stop it either, the installation step deletes
    // it (+10), the manager lets the name go as the last handle closes, the new service is
    // created and its start fails again: 0. The second argument has no effect.
    EXPECT_EQ(StartIO(0xDEADBEEF), 0);
    ExpectInstalledAndStopped("after the second StartIO");
    EXPECT_EQ(StopIO(), 0);
}

TEST_F(DriverService, StopIOWithoutAServiceReturnsZero) {
    EXPECT_EQ(StopIO(), 0);
    EXPECT_FALSE(Query().installed);
}

}  // namespace
}  // namespace zirpa_win32
