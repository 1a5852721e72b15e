// Operating-system services on Linux.
#include <sched.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>

#include "player/platform_os.h"

namespace zirpa {
namespace {

class LinuxOsServices final : public OsServices {
public:
    explicit LinuxOsServices(std::function<std::int64_t()> counterFrequency)
        : counterFrequency_(std::move(counterFrequency)), startNice_(getpriority(PRIO_PROCESS, 0)) {}

    std::int64_t QueryPerformanceFrequency() override { return counterFrequency_ ? counterFrequency_() : 0; }

    // The four classes as a Linux user would expect them, for the calling thread (the one
    // that runs the tone routine):
    //   idle      SCHED_IDLE: runs only when nothing else wants the processor;
    //   normal    SCHED_OTHER at the niceness the program started with (never needs root,
    //             also after idle: leaving SCHED_IDLE for SCHED_OTHER is always allowed);
    //   high      SCHED_OTHER, 10 steps less nice than at the start (needs CAP_SYS_NICE or a
    //             raised RLIMIT_NICE; otherwise it stays normal);
    //   realtime  SCHED_FIFO at the lowest real-time priority (needs privilege; otherwise
    //             it is tried as high).
    // As on Windows, the result is not checked: a class that cannot be had leaves the thread
    // where it was.
    void SetPriorityClass(std::uint32_t priorityClass) override {
        sched_param param{};
        switch (priorityClass) {
            case kIdlePriorityClass:
                sched_setscheduler(0, SCHED_IDLE, &param);
                break;
            case kHighPriorityClass:
                SetOther(startNice_ - 10);
                break;
            case kRealtimePriorityClass:
                param.sched_priority = sched_get_priority_min(SCHED_FIFO);
                if (sched_setscheduler(0, SCHED_FIFO, &param) != 0) SetOther(startNice_ - 10);
                break;
            default:
                SetOther(startNice_);
                break;
        }
    }

    // Linux has no version record of that kind: the player behaves as on systems outside the
    // NT family (no port-access driver service, no refusal of the real-time class).
    std::optional<std::int32_t> GetVersionExA() override { return std::nullopt; }
    std::optional<std::int32_t> GetVersionExW() override { return std::nullopt; }

    [[noreturn]] void EndProgram() override {
        std::fflush(nullptr);
        std::_Exit(70);
    }

private:
    void SetOther(int nice) {
        sched_param param{};
        sched_setscheduler(0, SCHED_OTHER, &param);
        setpriority(PRIO_PROCESS, 0, nice);
    }

    std::function<std::int64_t()> counterFrequency_;
    int startNice_;
};

}  // namespace

std::unique_ptr<OsServices> MakePlatformOsServices(std::function<std::int64_t()> counterFrequency) {
    return std::make_unique<LinuxOsServices>(std::move(counterFrequency));
}

}  // namespace zirpa
