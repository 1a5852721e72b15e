// Runs a fuzz target without a fuzzing engine: over the files named on the command line and a
// fixed number of deterministic mutations of each, so that every test run (the sanitizer
// build's too) exercises it. Built with -fsanitize=fuzzer instead, a target runs under
// libFuzzer.
//   TARGET [--mutations=N] [--header-bytes=N] [--slowest=FILE] FILE...
// --header-bytes: half the mutations get that many random bytes in front (the first never a
// '#'), for a target that takes its settings from a header before a song. It says which input
// took longest, and --slowest writes that input to FILE (to see where a budget goes).
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

// Bytes that matter to the reader: line ends, blanks, signs, digits, points and commands; and
// now and then any byte, for targets that read binary input.
constexpr char kAlphabet[] = "\r\n ##-+.0123456789CDEFGABR#TQLPREOFFND\x01\xff";

char AnyByte(std::mt19937& rng) {
    return rng() % 4 == 0 ? static_cast<char>(rng()) : kAlphabet[rng() % (sizeof kAlphabet - 1)];
}

std::string Mutate(std::string s, std::mt19937& rng) {
    const int edits = 1 + static_cast<int>(rng() % 8);
    for (int e = 0; e < edits; ++e) {
        const std::size_t at = s.empty() ? 0 : rng() % s.size();
        const char c = AnyByte(rng);
        switch (rng() % 4) {
            case 0:
                if (!s.empty()) s[at] = c;
                break;
            case 1:
                s.insert(s.begin() + static_cast<std::ptrdiff_t>(at), c);
                break;
            case 2:
                if (!s.empty()) s.erase(at, 1 + rng() % 4);
                break;
            default:
                s.insert(at, s.substr(at, rng() % 64));
                break;  // repeat a stretch
        }
    }
    return s;
}

}  // namespace

int main(int argc, char** argv) {
    int mutations = 200;
    std::size_t headerBytes = 0;
    std::string slowestPath;
    std::vector<std::string> names;
    std::vector<std::string> seeds;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.rfind("--mutations=", 0) == 0) {
            mutations = std::stoi(arg.substr(12));
            continue;
        }
        if (arg.rfind("--header-bytes=", 0) == 0) {
            headerBytes = std::stoul(arg.substr(15));
            continue;
        }
        if (arg.rfind("--slowest=", 0) == 0) {
            slowestPath = arg.substr(10);
            continue;
        }
        std::ifstream in(arg, std::ios::binary);
        if (!in) {
            std::fprintf(stderr, "corpus_driver: cannot read %s\n", arg.c_str());
            return 2;
        }
        seeds.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        names.push_back(arg);
    }
    std::mt19937 rng(20261220);
    std::size_t runs = 0;
    double slowest_s = -1;
    std::string slowest, slowestName;
    const auto run = [&](const std::string& input, const std::string& name) {
        const auto start = std::chrono::steady_clock::now();
        LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(input.data()), input.size());
        const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (took > slowest_s) {
            slowest_s = took;
            slowest = input;
            slowestName = name;
        }
        ++runs;
    };
    for (std::size_t s = 0; s < seeds.size(); ++s) {
        const std::string& seed = seeds[s];
        run(seed, names[s]);
        for (int m = 0; m < mutations; ++m) {
            std::string input = Mutate(seed, rng);
            if (headerBytes > 0 && rng() % 2 == 0) {
                std::string header(headerBytes, '\0');
                for (char& c : header)
                    c = static_cast<char>(rng());
                if (header[0] == '#') header[0] = 0;
                input = header + input;
            }
            run(input, names[s] + ", mutation " + std::to_string(m + 1));
        }
    }
    std::printf("corpus_driver: %zu inputs ran", runs);
    if (runs > 0) std::printf("; the slowest took %.3f s (%s)", slowest_s, slowestName.c_str());
    std::printf("\n");
    if (!slowestPath.empty() && runs > 0) {
        std::ofstream out(slowestPath, std::ios::binary);
        out << slowest;
        if (!out) {
            std::fprintf(stderr, "corpus_driver: cannot write %s\n", slowestPath.c_str());
            return 2;
        }
    }
    return 0;
}
