// Writes one corpus of seeds.h into the directory given; the build makes
// one program per corpus, KV_SEEDS naming its function.
#include <cstdio>
#include <exception>
#include <fstream>
#include <string>

#include "fuzz/seeds.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <corpus directory>\n", argv[0]);
        return 2;
    }
    try {
        for (const fuzz::seed& s : fuzz::KV_SEEDS()) {
            const std::string path = std::string(argv[1]) + "/" + s.name;
            std::ofstream out(path, std::ios::binary);
            out.write(s.bytes.data(), static_cast<std::streamsize>(s.bytes.size()));
            if (!out.flush()) {
                std::fprintf(stderr, "%s: cannot write\n", path.c_str());
                return 1;
            }
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
