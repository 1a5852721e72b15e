#include "emulator/audio_libraries.h"

#include <dlfcn.h>

namespace emulator {

namespace {

// Opens `file` and looks up every function of `Library` in it; the library stays loaded for the
// rest of the process (its threads and callbacks may still run at exit).
template <class Library, class Bind>
struct Loaded {
    Loaded(const char* file, Bind bind) {
        void* handle = dlopen(file, RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr) {
            const char* e = dlerror();
            why = std::string("cannot load ") + file + (e ? std::string(": ") + e : std::string());
            return;
        }
        const char* missing = bind(handle, library);
        if (missing != nullptr) {
            why = std::string(file) + " has no " + missing;
            return;
        }
        ok = true;
    }
    const Library* Get(std::string* out) const {
        if (!ok && out) *out = why;
        return ok ? &library : nullptr;
    }
    Library library;
    bool ok = false;
    std::string why;
};

#define ZIRPA_BIND(name)                                                   \
    lib.name = reinterpret_cast<decltype(lib.name)>(dlsym(handle, #name)); \
    if (lib.name == nullptr) return #name;

const char* BindPulse(void* handle, PulseLibrary& lib) {
    ZIRPA_PULSE_FUNCTIONS(ZIRPA_BIND)
    return nullptr;
}

const char* BindSdl(void* handle, SdlLibrary& lib) {
    ZIRPA_SDL_FUNCTIONS(ZIRPA_BIND)
    return nullptr;
}

#undef ZIRPA_BIND

}  // namespace

const PulseLibrary* LoadPulse(std::string* why) {
    static const Loaded<PulseLibrary, decltype(&BindPulse)> loaded("libpulse.so.0", &BindPulse);
    return loaded.Get(why);
}

const SdlLibrary* LoadSdl(std::string* why) {
    static const Loaded<SdlLibrary, decltype(&BindSdl)> loaded("libSDL2-2.0.so.0", &BindSdl);
    return loaded.Get(why);
}

}  // namespace emulator
