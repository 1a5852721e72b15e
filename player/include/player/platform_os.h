// The operating-system services of the machine the player runs on, picked by the build.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "player/os_services.h"

namespace zirpa {

// counterFrequency: counts per second of the counter that the speaker library's tone routine
// reads in counter mode (on Windows the performance counter itself; ignored there).
std::unique_ptr<OsServices> MakePlatformOsServices(std::function<std::int64_t()> counterFrequency);

}  // namespace zirpa
