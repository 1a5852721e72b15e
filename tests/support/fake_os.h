// Operating-system services for tests: a chosen counter frequency, recorded priority classes,
// and an EndProgram that unwinds the test instead of ending it.
#pragma once

#include <vector>

#include "player/os_services.h"
#include "speakerio/pc_ports.h"

namespace zirpa::testing {

// Thrown by FakeOs::EndProgram: the program would have ended here.
struct ProgramEnded {};

class FakeOs : public OsServices {
public:
    std::int64_t performanceFrequency = speakerio::kAcpiTimerHz;
    std::vector<std::uint32_t> priorityClasses;
    int frequencyQueries = 0;

    std::int64_t QueryPerformanceFrequency() override {
        ++frequencyQueries;
        return performanceFrequency;
    }
    void SetPriorityClass(std::uint32_t priorityClass) override { priorityClasses.push_back(priorityClass); }
    std::optional<std::int32_t> GetVersionExA() override {
        ++versionQueries;
        return platformIdA;
    }
    std::optional<std::int32_t> GetVersionExW() override {
        ++versionQueries;
        return platformIdW;
    }
    [[noreturn]] void EndProgram() override { throw ProgramEnded{}; }

    std::optional<std::int32_t> platformIdA = 1, platformIdW = 1;
    int versionQueries = 0;
};

}  // namespace zirpa::testing
