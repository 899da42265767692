// Prints the directory of a generated history of N entries (made once, then cached), for the
// application measurements.
#include "bench/HistoryGenerator.hpp"

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: hm-make-history ENTRIES\n");
        return 2;
    }
    const auto history = hollowmere::bench::cachedHistory(std::atoll(argv[1]));
    std::printf("%s\n", history.directory.c_str());
    return 0;
}
