// A recording zirpa.dll for the tests of zirpa.exe: the six exports of the real library, but
// every call is written as a line to ports.txt beside the library instead of reaching the ports
// or the service manager, so that a test driving zirpa.exe from outside can see what the
// program asked for. The tone routine itself runs, against a machine that counts its writes.
//
// Lines of ports.txt:
//   StartIO <driver path> <reserved> -> <result>
//   StopIO
//   out <port> <value>                          (hexadecimal, two digits each)
//   ZIRPA <loop> <scale> <rate> <mode> <period0> <period1> <period2> <on0> <on1> <on2>
//         <off0> <off1> <off2> writes=<n> other=<m>   (one line; m: writes other than 02h, FDh)
// StartIO's results come from startio.txt beside the library (one number per line, the last
// one repeating); without it every call gives 0.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "speakerio/speakerio.h"
#include "speakerio/tone_routine.h"

namespace {

HMODULE g_module = nullptr;
HANDLE g_record = INVALID_HANDLE_VALUE;
std::vector<int> g_startResults;
std::size_t g_startCalls = 0;
constinit speakerio::VoiceState g_voices[speakerio::kVoices];

std::string BesideLibrary(const char* name) {
    char path[MAX_PATH];
    const DWORD n = GetModuleFileNameA(g_module, path, MAX_PATH);
    std::string folder(path, n);
    return folder.substr(0, folder.find_last_of('\\') + 1) + name;
}

void Record(const std::string& line) {
    if (g_record == INVALID_HANDLE_VALUE) {
        g_record = CreateFileA(BesideLibrary("ports.txt").c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr,
                               OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    }
    const std::string text = line + "\r\n";
    DWORD written = 0;
    WriteFile(g_record, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

void LoadStartResults() {
    if (std::FILE* f = std::fopen(BesideLibrary("startio.txt").c_str(), "r")) {
        int value;
        while (std::fscanf(f, "%d", &value) == 1)
            g_startResults.push_back(value);
        std::fclose(f);
    }
}

std::string Hex(unsigned value) {
    char text[8];
    std::snprintf(text, sizeof text, "%02X", value & 0xFF);
    return text;
}

// The tone routine's machine: counts the port writes, reads the real performance counter.
struct CountingMachine {
    std::uint64_t writes = 0, other = 0;
    void Out8(std::uint16_t port, std::uint8_t value) {
        ++writes;
        if (port != speakerio::kSpeakerPort ||
            (value != speakerio::kLineHigh && value != speakerio::kLineLow))
            ++other;
    }
    std::int64_t Counter() {
        LARGE_INTEGER now{};
        QueryPerformanceCounter(&now);
        return now.QuadPart;
    }
};

}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) {
        g_module = instance;
        LoadStartResults();
    }
    if (reason == DLL_PROCESS_DETACH && g_record != INVALID_HANDLE_VALUE) CloseHandle(g_record);
    return TRUE;
}

extern "C" {

uint8_t ZIRPA_CALL StartIO(const char* driverPath, int32_t reserved) {
    int result = 0;
    if (!g_startResults.empty()) result = g_startResults[std::min(g_startCalls, g_startResults.size() - 1)];
    ++g_startCalls;
    Record("StartIO " + std::string(driverPath) + " " + std::to_string(reserved) + " -> " +
           std::to_string(result));
    return static_cast<uint8_t>(result);
}

int32_t ZIRPA_CALL StopIO(void) {
    Record("StopIO");
    return 1;
}

void ZIRPA_CALL ZIRPA(const double* voicePeriod, const uint8_t* onCount, const uint8_t* offCount,
                      const uint8_t*, int32_t loopCount, int32_t thresholdScale, int32_t timerRate,
                      uint32_t useHighResTimer) {
    CountingMachine machine;
    const speakerio::ToneCall call{voicePeriod,    onCount,   offCount,       loopCount,
                                   thresholdScale, timerRate, useHighResTimer};
    speakerio::RunToneRoutine(machine, g_voices, call);
    char line[512];
    std::snprintf(
        line, sizeof line, "ZIRPA %ld %ld %ld %lu %.17g %.17g %.17g %u %u %u %u %u %u writes=%llu other=%llu",
        static_cast<long>(loopCount), static_cast<long>(thresholdScale), static_cast<long>(timerRate),
        static_cast<unsigned long>(useHighResTimer), voicePeriod[0], voicePeriod[1], voicePeriod[2],
        onCount[0], onCount[1], onCount[2], offCount[0], offCount[1], offCount[2],
        static_cast<unsigned long long>(machine.writes), static_cast<unsigned long long>(machine.other));
    Record(line);
}

void ZIRPA_CALL SetIO_Byte(uint32_t port, uint32_t value) {
    Record("out " + Hex(port) + " " + Hex(value));
}
void ZIRPA_CALL SetIO_Integer(uint32_t port, uint32_t value) {
    Record("outw " + Hex(port) + " " + Hex(value));
}
void ZIRPA_CALL SetIO_Long(uint32_t port, uint32_t value) {
    Record("outl " + Hex(port) + " " + Hex(value));
}

}  // extern "C"
