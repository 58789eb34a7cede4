// qv_fix_delay_imports <image> <linker map>
//
// Post-link step, built for and run on the build machine. GNU ld leaves the delay-import entry of
// the PE data directory empty for the delay-load libraries that dlltool -y makes, so PE tools do
// not see the module's delay imports. The descriptors are found through their symbols
// "__DELAY_IMPORT_DESCRIPTOR_<library>" in the map of the link that produced the image; each is
// checked against the image, they must form one array that an empty descriptor ends (supplied
// by the project's delay-load helper), and the directory entry is set to that array. The image's
// checksum is recomputed when it carries one. Running it again gives the same file.
//
// The readers of the image and the map, and the fix itself, live beside this file so that they
// can be checked (and fuzzed) without files.

#include <cstdint>
#include <cstdio>
#include <exception>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "delayload/pefix/DelayImportDirectory.h"
#include "delayload/pefix/LinkerMap.h"
#include "delayload/pefix/PeImage.h"

namespace {

using pefix::Fail;

std::vector<std::uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) Fail("cannot read " + path);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void WriteFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    const std::string temporary = path + ".delayfix";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        if (!out) Fail("cannot write " + temporary);
    }
    if (std::rename(temporary.c_str(), path.c_str()) != 0) Fail("cannot replace " + path);
}

pefix::MapContents ReadMapFile(const std::string& path) {
    std::ifstream in(path);
    if (!in) Fail("cannot read the linker map " + path);
    return pefix::ReadMap(in);
}

int Run(const std::string& imagePath, const std::string& mapPath) {
    pefix::Image image(ReadFile(imagePath));
    const pefix::MapContents map = ReadMapFile(mapPath);
    const pefix::DelayImportDirectory directory = pefix::FixDelayImportDirectory(image, map);
    WriteFile(imagePath, image.bytes);
    std::printf("%s: delay-import directory RVA %s, size %u (%s)\n", imagePath.c_str(),
                pefix::Hex(directory.rva).c_str(), directory.size, directory.libraries.c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <image> <linker map>\n", argv[0]);
        return 2;
    }
    try {
        return Run(argv[1], argv[2]);
    } catch (const pefix::Failure& failure) {
        std::fprintf(stderr, "%s: %s: %s\n", argv[0], argv[1], failure.message.c_str());
        return 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s: %s\n", argv[0], argv[1], e.what());
        return 1;
    }
}
