// The starting corpora of the fuzz targets, made in memory: write_seeds.cpp
// writes one into a directory for the fuzzer, and the seed replay test runs
// every seed through its target's body.
#pragma once

#include <string>
#include <vector>

namespace fuzz {

struct seed {
    std::string name;
    std::string bytes;
};

// Valid list files; a failure to make one (a seed that does not load back to
// the same bytes) is a std::exception.
std::vector<seed> list_file_seeds();
// Network files of a few shapes. Caller: no network exists meanwhile (the
// function makes one, and it is gone on return).
std::vector<seed> network_file_seeds();
// Byte streams of frames, each delivered whole and in small pieces.
std::vector<seed> frame_seeds();

}  // namespace fuzz
