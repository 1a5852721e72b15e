#include "options.h"

namespace zirpa::cli {

int PriorityIndex(const std::string& name) {
    if (name == "idle") return 0;
    if (name == "high") return 2;
    if (name == "realtime") return 3;
    return 1;
}

}  // namespace zirpa::cli
