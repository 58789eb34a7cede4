// Runs on the build machine: the post-link tool on an image whose PE header starts at an odd file
// offset, so that the checksum field does too. The tool must leave a valid checksum, and a second
// run must give the same bytes.
//
//   qvdl_pefix_odd_header <tool> <fixed image> <its linker map> <work folder>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

bool Write(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

std::uint32_t Get32(const Bytes& b, std::size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

std::uint16_t Get16(const Bytes& b, std::size_t at) { return static_cast<std::uint16_t>(b[at] | b[at + 1] << 8); }

void Put32(Bytes& b, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

std::size_t ChecksumOffset(const Bytes& b) { return Get32(b, 0x3c) + 24 + 64; }

// The reference sum: the image with its checksum field zeroed, taken as 16-bit words.
std::uint32_t ReferenceChecksum(Bytes b) {
    const auto length = static_cast<std::uint32_t>(b.size());
    Put32(b, ChecksumOffset(b), 0);
    if (b.size() % 2) b.push_back(0);
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i < b.size(); i += 2) {
        sum += Get16(b, i);
        sum = (sum & 0xffff) + (sum >> 16);
    }
    return sum + length;
}

int Fail(const std::string& message) {
    std::fprintf(stderr, "FAIL: %s\n", message.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s <tool> <fixed image> <linker map> <work folder>\n", argv[0]);
        return 2;
    }
    const std::string tool = argv[1], map = argv[3], copy = std::string(argv[4]) + "/odd-header.dll";
    Bytes image = Read(argv[2]);
    if (image.size() < 0x400) return Fail("cannot read the image");

    // Move the PE header and the section table up by one byte, into the slack before the first
    // section's data; nothing else in the file moves.
    const std::uint32_t pe = Get32(image, 0x3c);
    const std::size_t headersEnd = pe + 24 + Get16(image, pe + 20) + 40u * Get16(image, pe + 6);
    const std::uint32_t sizeOfHeaders = Get32(image, pe + 24 + 60);
    if (pe % 2 != 0 || headersEnd + 1 > sizeOfHeaders) return Fail("no room to move the PE header");
    std::memmove(&image[pe + 1], &image[pe], headersEnd - pe);
    image[pe] = 0;
    Put32(image, 0x3c, pe + 1);
    // A checksum that is not the image's: the tool recomputes a nonzero one.
    Put32(image, ChecksumOffset(image), 0x12345678);
    if (ChecksumOffset(image) % 2 == 0) return Fail("the checksum field should lie at an odd offset");
    if (!Write(copy, image)) return Fail("cannot write " + copy);

    const std::string command = "\"" + tool + "\" \"" + copy + "\" \"" + map + "\" >/dev/null";
    if (std::system(command.c_str()) != 0) return Fail("the tool refused the image");
    const Bytes first = Read(copy);
    const std::uint32_t stored = Get32(first, ChecksumOffset(first));
    const std::uint32_t expected = ReferenceChecksum(first);
    if (stored != expected) {
        char text[96];
        std::snprintf(text, sizeof text, "checksum 0x%08x, expected 0x%08x", stored, expected);
        return Fail(text);
    }
    if (std::system(command.c_str()) != 0) return Fail("the tool refused its own output");
    if (Read(copy) != first) return Fail("a second run changed the file");
    std::printf("odd PE header at 0x%x: checksum 0x%08x, second run unchanged\n", pe + 1, stored);
    return 0;
}
