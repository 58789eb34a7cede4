// pefix_readers_seeds DIR: writes the seed corpus of the pefix_readers fuzz target (map text, NUL,
// image) from the same synthetic images the readers' tests use. The corpus in the repository was
// written by it; run it again after changing SyntheticPeImage.h.
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "delayload/tests/SyntheticLibraryImage.h"

using namespace pefix_tests;

namespace {

bool Write(const std::string& path, const SyntheticImage& image) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << image.map << '\0';
    out.write(reinterpret_cast<const char*>(image.bytes.data()), static_cast<std::streamsize>(image.bytes.size()));
    return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
        return 2;
    }
    const std::string dir = argv[1];
    const std::vector<SyntheticLibrary> two = {{"kiv2_api32.dll", {"KIV2RegisterPlugin", "_KIV2ConfigureDriver@12"}},
                                               {"kpapi32.dll", {"QVKP_GetSettingInt"}}};
    SyntheticOptions checksum;
    checksum.checksum = 0x1234;
    SyntheticOptions odd;
    odd.peOffset = 0x81;
    odd.checksum = 1;
    SyntheticOptions plus;
    plus.pe32plus = true;
    std::vector<SyntheticLibrary> noStub = two;
    noStub[1].stubs = false;
    SyntheticOptions noHelper;
    noHelper.helperLinked = false;
    // Three descriptors, the map naming the first and the last: not one array.
    SyntheticImage gap = BuildImage({two[0], two[1], {"third.dll", {"Third"}}});
    const std::size_t middle = gap.map.find("__DELAY_IMPORT_DESCRIPTOR_kpapi32_dll");
    const std::size_t start = gap.map.rfind('\n', middle) + 1;
    gap.map.erase(start, gap.map.find('\n', middle) + 1 - start);
    SyntheticExports core;
    core.names = {"KIV2RegisterPlugin", "KIV2RemovePlugin", "_KIV2ConfigureDriver@12", "_KIV2DelayLoadHelper@0"};
    core.unnamed = 1;
    SyntheticExports lacksOne = core;
    lacksOne.names.erase(lacksOne.names.begin() + 2);
    lacksOne.dll = false;
    // A library that delay-imports from itself: the examination asks for the imports it lists.
    SyntheticImage selfImporting = BuildLibraryImage(core, {}, {{"kiv2_api32.dll", core.names}}).image;
    const struct {
        const char* name;
        SyntheticImage image;
    } seeds[] = {
        {"two-libraries", BuildImage(two)},
        {"one-library-checksum", BuildImage({two[0]}, checksum)},
        {"odd-pe-offset-checksum", BuildImage(two, odd)},
        {"pe32plus", BuildImage(two, plus)},
        {"import-without-stub", BuildImage(noStub)},
        {"helper-not-linked", BuildImage(two, noHelper)},
        {"descriptors-not-one-array", gap},
        {"library-exports", BuildLibraryImage(core).image},
        {"library-lacks-one-not-a-dll", BuildLibraryImage(lacksOne).image},
        {"library-pe32plus", BuildLibraryImage(core, plus).image},
        {"library-importing-its-exports", selfImporting},
    };
    for (const auto& seed : seeds) {
        if (!Write(dir + "/" + seed.name, seed.image)) {
            std::fprintf(stderr, "cannot write %s/%s\n", dir.c_str(), seed.name);
            return 1;
        }
    }
    return 0;
}
