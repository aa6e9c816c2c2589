// Loads the shared library and resolves every catalogue export by name.
#include <dlfcn.h>

#include <cstdio>
#include <cstring>

#include "core/catalogue.inc"

// Without the library path in argv[1] the exit status is 2, which keeps a usage error apart from
// the 1 of a failed load or missing exports.
int main(int argc, char** argv) {
    if (argc < 2) return 2;
    // RTLD_NOW resolves every undefined symbol at load time, so a library with unresolved
    // dependencies fails here and not at its first call.
    void* lib = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
        std::fprintf(stderr, "dlopen: %s\n", dlerror());
        return 1;
    }
    int missing = 0, found = 0;
// Each catalogue row passes five fields, but only the name is checked, stringised with #name.
#define ORVI_CHECK(ordinal, name, kind, served, unsupported) \
    if (dlsym(lib, #name)) {                                 \
        ++found;                                             \
    } else {                                                 \
        std::fprintf(stderr, "missing export %s\n", #name);  \
        ++missing;                                           \
    }
    ORVI_CATALOGUE(ORVI_CHECK)
    if (!dlsym(lib, "OrviSetComPath")) ++missing;
    if (!dlsym(lib, "OrviSetComOptions")) ++missing;
    using GetDllVerFn = short (*)(char*, int);
    auto getDllVer = reinterpret_cast<GetDllVerFn>(dlsym(lib, "GetDllVer"));
    char buf[1049] = {};
    // A missing symbol short-circuits before the call, and the text is compared from byte 6 of the
    // buffer.
    if (!getDllVer || getDllVer(buf, 2000) != 105 || std::strcmp(buf + 6, "QM000A00 - QM100A01\n") != 0) {
        std::fprintf(stderr, "GetDllVer through the library failed\n");
        ++missing;
    }
    std::printf("%d exports resolved, %d problems\n", found, missing);
    dlclose(lib);
    return missing ? 1 : 0;
}
