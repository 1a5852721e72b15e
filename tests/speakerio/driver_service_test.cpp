// StartIO and StopIO's service-manager logic against a scripted manager: the result codes,
// what is left installed, and that every handle opened is closed before the call returns.
#include <gtest/gtest.h>

#include "fake_service_manager.h"

namespace speakerio::testing {
namespace {

using State = FakeServiceManager::State;
constexpr const char* kPath = "C:\\zirpa\\giveio.sys";

const char* Name(State s) {
    switch (s) {
        case State::Absent:
            return "absent";
        case State::Stopped:
            return "stopped";
        case State::Running:
            return "running";
    }
    return "?";
}

struct Scenario {
    const char* name;
    State before;
    bool refuseManager, createFails, driverStarts, deleteFails;
    int otherHandles;
    int result;
    State after;
    bool deviceOpened;
};

std::ostream& operator<<(std::ostream& os, const Scenario& s) {
    return os << s.name;
}

void ExpectCleanCalls(const FakeServiceManager& f) {
    EXPECT_EQ(f.OpenHandles(), 0u) << "a handle was left open";
    for (const std::string& fault : f.faults)
        ADD_FAILURE() << fault;
}

//                                     before          refuse create start  delete other
const Scenario kStartScenarios[] = {
    {"NoEarlierService", State::Absent, false, false, true, false, 0, 0, State::Running, true},
    {"NoEarlierServiceDriverWontLoad", State::Absent, false, false, false, false, 0, 0, State::Stopped,
     false},
    // The first pass stops and deletes a running one: the installation step no longer finds it.
    {"EarlierRunning", State::Running, false, false, true, false, 0, 0, State::Running, true},
    // A stopped one survives the first pass; the installation step removes it.
    {"EarlierStopped", State::Stopped, false, false, true, false, 0, 10, State::Running, true},
    {"EarlierStoppedDriverWontLoad", State::Stopped, false, false, false, false, 0, 0, State::Stopped, false},
    {"CreationFails", State::Absent, false, true, true, false, 0, 20, State::Absent, false},
    {"EarlierStoppedCreationFails", State::Stopped, false, true, true, false, 0, 30, State::Absent, false},
    // Deletion waits for another process's handle: the name is still taken.
    {"EarlierRunningHeldElsewhere", State::Running, false, false, true, false, 1, 30, State::Stopped, false},
    {"EarlierRunningDeletionRefused", State::Running, false, false, true, true, 0, 30, State::Stopped, false},
    {"ManagerRefuses", State::Absent, true, false, true, false, 0, 21, State::Absent, false},
    {"ManagerRefusesServiceRunning", State::Running, true, false, true, false, 0, 21, State::Running, true},
};

class StartIOScenarios : public ::testing::TestWithParam<Scenario> {};

TEST_P(StartIOScenarios, ResultAndWhatIsLeftInstalled) {
    const Scenario& s = GetParam();
    FakeServiceManager f;
    f.state = s.before;
    if (s.before != State::Absent) f.binaryPath = "C:\\old\\giveio.sys";
    f.refuseManager = s.refuseManager;
    f.createFails = s.createFails;
    f.driverStarts = s.driverStarts;
    f.deleteFails = s.deleteFails;
    f.otherHandles = s.otherHandles;
    EXPECT_EQ(StartPortAccess(f.Table(), kPath), s.result);
    EXPECT_STREQ(Name(f.state), Name(s.after));
    EXPECT_EQ(f.deviceOpens, s.deviceOpened ? 1 : 0);
    EXPECT_EQ(f.calls.back() == "CreateFileA" || f.calls.back() == "CloseHandle", true)
        << "the device is opened last, whatever the result";
    if (s.after != State::Absent && !s.refuseManager && s.otherHandles == 0 && !s.deleteFails) {
        EXPECT_EQ(f.binaryPath, kPath) << "the service is the new one";
    }
    ExpectCleanCalls(f);
}

INSTANTIATE_TEST_SUITE_P(DriverService, StartIOScenarios, ::testing::ValuesIn(kStartScenarios),
                         [](const auto& info) { return std::string(info.param.name); });

const Scenario kStopScenarios[] = {
    {"NoService", State::Absent, false, false, true, false, 0, 0, State::Absent, false},
    {"Running", State::Running, false, false, true, false, 0, 1, State::Absent, false},
    // Created but never started: it cannot be stopped, so it stays for the next StartIO.
    {"InstalledNotStarted", State::Stopped, false, false, true, false, 0, 0, State::Stopped, false},
    {"DeletionRefused", State::Running, false, false, true, true, 0, 0, State::Stopped, false},
    {"ManagerRefuses", State::Running, true, false, true, false, 0, 0, State::Running, false},
};

class StopIOScenarios : public ::testing::TestWithParam<Scenario> {};

TEST_P(StopIOScenarios, DeletesOnlyAServiceThatItCouldStop) {
    const Scenario& s = GetParam();
    FakeServiceManager f;
    f.state = s.before;
    f.refuseManager = s.refuseManager;
    f.deleteFails = s.deleteFails;
    const std::int32_t result = StopPortAccess(f.Table());
    if (s.result == 0) {
        EXPECT_EQ(result, 0);
    } else {
        EXPECT_NE(result, 0);
    }
    EXPECT_STREQ(Name(f.state), Name(s.after));
    EXPECT_EQ(f.deviceOpens, 0);
    ExpectCleanCalls(f);
}

INSTANTIATE_TEST_SUITE_P(DriverService, StopIOScenarios, ::testing::ValuesIn(kStopScenarios),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(DriverServiceCalls, StartIOOnACleanSystemInOrder) {
    FakeServiceManager f;
    EXPECT_EQ(StartPortAccess(f.Table(), kPath), 0);
    EXPECT_EQ(f.calls,
              (std::vector<std::string>{// RemoveDriver: nothing to remove
                                        "OpenSCManagerA", "OpenServiceA", "CloseServiceHandle(manager)",
                                        // InstallDriver
                                        "OpenSCManagerA", "OpenServiceA", "CreateServiceA", "StartServiceA",
                                        "CloseServiceHandle(service)", "CloseServiceHandle(manager)",
                                        // the device, opened and closed at once
                                        "CreateFileA", "CloseHandle"}));
    ExpectCleanCalls(f);
}

TEST(DriverServiceCalls, StartIORemovesALeftoverInTwoPasses) {
    FakeServiceManager f;
    f.state = State::Stopped;
    EXPECT_EQ(StartPortAccess(f.Table(), kPath), 10);
    EXPECT_EQ(f.calls,
              (std::vector<std::string>{// RemoveDriver: the stop fails, so the service stays
                                        "OpenSCManagerA", "OpenServiceA", "ControlService",
                                        "CloseServiceHandle(service)", "CloseServiceHandle(manager)",
                                        // InstallDriver: stop and delete whatever it finds, then create
                                        "OpenSCManagerA", "OpenServiceA", "ControlService", "DeleteService",
                                        "CloseServiceHandle(service)", "CreateServiceA", "StartServiceA",
                                        "CloseServiceHandle(service)", "CloseServiceHandle(manager)",
                                        "CreateFileA", "CloseHandle"}));
    ExpectCleanCalls(f);
}

TEST(DriverServiceCalls, StopIOStopsThenDeletes) {
    FakeServiceManager f;
    f.state = State::Running;
    EXPECT_NE(StopPortAccess(f.Table()), 0);
    EXPECT_EQ(f.calls,
              (std::vector<std::string>{"OpenSCManagerA", "OpenServiceA", "ControlService", "DeleteService",
                                        "CloseServiceHandle(service)", "CloseServiceHandle(manager)"}));
    ExpectCleanCalls(f);
}

TEST(DriverServiceCalls, ARepeatingCallerStopsAtTheFirstResultZero) {
    // As the player calls StartIO while the result is not 0: a leftover stopped service gives
    // 10 and leaves a running one, which the next call stops, deletes and creates anew.
    FakeServiceManager f;
    f.state = State::Stopped;
    std::vector<int> results;
    for (int i = 0; i < 5; ++i) {
        results.push_back(StartPortAccess(f.Table(), kPath));
        if (results.back() == 0) break;
    }
    EXPECT_EQ(results, (std::vector<int>{10, 0}));
    EXPECT_STREQ(Name(f.state), "running");
    ExpectCleanCalls(f);

    FakeServiceManager refused;
    refused.refuseManager = true;
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(StartPortAccess(refused.Table(), kPath), 21);
    EXPECT_EQ(StopPortAccess(refused.Table()), 0);
    ExpectCleanCalls(refused);
}

}  // namespace
}  // namespace speakerio::testing
