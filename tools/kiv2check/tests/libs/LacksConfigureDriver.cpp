// With the decoy's initialisation entry and marker (tests/libs/Decoy.cpp): a KIV core of an older
// version, which exports every function the plug-in imports from it but the driver configuration.
#include <cstdint>

extern "C" void* __cdecl KIV2RegisterPlugin(const void*) { return nullptr; }
extern "C" std::int32_t __cdecl KIV2RemovePlugin(void*) { return 0; }
