// A tiny interop assembly for the runtime's search tests: its only entry
// ("Probe", "Which") returns the tag it was built with.
#include <cstdint>
#include <cstring>

namespace {
int which() { return PROBE_TAG; }
}  // namespace

extern "C" __attribute__((visibility("default"))) int32_t tarvex_interop_get_entry(
    const char* type, const char* method, void** out) {
    if (!type || !method || !out) return -1;
    if (std::strcmp(type, "Probe") != 0 || std::strcmp(method, "Which") != 0) return -1;
    *out = reinterpret_cast<void*>(&which);
    return 0;
}
