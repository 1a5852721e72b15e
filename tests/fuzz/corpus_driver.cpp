// Runs the fuzz target without a fuzzing engine: over the songs named on the command line and
// a fixed number of deterministic mutations of each, so that the sanitizer build exercises it
// in every test run. Built with -fsanitize=fuzzer instead, the target runs under libFuzzer.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

// Bytes that matter to the reader: line ends, blanks, signs, digits, points and commands.
constexpr char kAlphabet[] = "\r\n ##-+.0123456789CDEFGABR#TQLPREOFFND\x01\xff";

std::string Mutate(std::string s, std::mt19937& rng) {
    const int edits = 1 + static_cast<int>(rng() % 8);
    for (int e = 0; e < edits; ++e) {
        const std::size_t at = s.empty() ? 0 : rng() % s.size();
        const char c = kAlphabet[rng() % (sizeof kAlphabet - 1)];
        switch (rng() % 4) {
        case 0: if (!s.empty()) s[at] = c; break;
        case 1: s.insert(s.begin() + static_cast<std::ptrdiff_t>(at), c); break;
        case 2: if (!s.empty()) s.erase(at, 1 + rng() % 4); break;
        default: s.insert(at, s.substr(at, rng() % 64)); break;  // repeat a stretch
        }
    }
    return s;
}

}  // namespace

int main(int argc, char** argv) {
    int mutations = 200;
    std::vector<std::string> seeds;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.rfind("--mutations=", 0) == 0) {
            mutations = std::stoi(arg.substr(12));
            continue;
        }
        std::ifstream in(arg, std::ios::binary);
        if (!in) {
            std::fprintf(stderr, "corpus_driver: cannot read %s\n", arg.c_str());
            return 2;
        }
        seeds.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    std::mt19937 rng(20261220);
    std::size_t runs = 0;
    for (const std::string& seed : seeds) {
        LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(seed.data()), seed.size());
        ++runs;
        for (int m = 0; m < mutations; ++m) {
            const std::string input = Mutate(seed, rng);
            LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(input.data()), input.size());
            ++runs;
        }
    }
    std::printf("corpus_driver: %zu inputs ran\n", runs);
    return 0;
}
