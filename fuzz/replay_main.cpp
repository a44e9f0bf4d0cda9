// Runs a fuzz target without libFuzzer: every file of the seed corpus, then a fixed number of
// seeded mutations of them (byte flips, insertions, deletions, truncations, line swaps). It
// turns the fuzz targets into ordinary, repeatable tests under the sanitizers; a failure prints
// the seed and iteration that made the input.

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

// Present only when a sanitizer runtime is linked in; then it reports the failing input too.
extern "C" void __sanitizer_set_death_callback(void (*callback)()) __attribute__((weak));

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

unsigned gSeed = 0;
volatile long gIteration = -1;  // -1: the corpus files themselves
const std::string* gInput = nullptr;

// Names the input and saves it in the working directory, to be kept as a regression input.
void reportInput()
{
    std::fprintf(stderr, "failing input: seed %u, mutation %ld (-1 = a corpus file)\n", gSeed,
                 static_cast<long>(gIteration));
    if (!gInput)
        return;
    char name[64];
    std::snprintf(name, sizeof name, "failing-input-%u-%ld", gSeed, static_cast<long>(gIteration));
    if (std::FILE* f = std::fopen(name, "wb")) {
        std::fwrite(gInput->data(), 1, gInput->size(), f);
        std::fclose(f);
        std::fprintf(stderr, "saved as %s\n", name);
    }
}

void onAbort(int)
{
    reportInput();
    std::signal(SIGABRT, SIG_DFL);
    std::abort();
}

std::vector<std::string> loadCorpus(const char* folder)
{
    std::vector<std::filesystem::path> files;
    for (const auto& e : std::filesystem::directory_iterator(folder))
        if (e.is_regular_file())
            files.push_back(e.path());
    std::sort(files.begin(), files.end());
    std::vector<std::string> out;
    for (const auto& f : files) {
        std::ifstream in(f, std::ios::binary);
        out.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return out;
}

std::string mutate(std::string s, std::mt19937& rng)
{
    static const char* interesting[] = {"\r\n", "\n", "\r", " ", "-", ".", ",", "0", "9",
                                        "32767", "-32768", "100", "101", "500", "501",
                                        "1E+39", "$", "$t", "$u", "$c", "\x80", "\xff", "mapversion130"};
    const int steps = 1 + static_cast<int>(rng() % 4);
    for (int k = 0; k < steps; ++k) {
        const std::size_t pos = s.empty() ? 0 : rng() % (s.size() + 1);
        switch (rng() % 6) {
        case 0:
            if (!s.empty())
                s[pos % s.size()] = static_cast<char>(rng());
            break;
        case 1: s.insert(pos, interesting[rng() % std::size(interesting)]); break;
        case 2: s.erase(pos, rng() % 16); break;
        case 3: s.resize(pos); break;
        case 4: {  // duplicate a stretch, as a repeated line would
            const std::size_t len = rng() % 64;
            s.insert(pos, s.substr(pos, len));
            break;
        }
        default: {  // replace a line by an interesting value
            const std::size_t a = s.rfind('\n', pos);
            const std::size_t b = s.find('\r', pos);
            const std::size_t from = a == std::string::npos ? 0 : a + 1;
            const std::size_t to = b == std::string::npos ? s.size() : b;
            if (from <= to)
                s.replace(from, to - from, interesting[rng() % std::size(interesting)]);
            break;
        }
        }
    }
    return s;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s CORPUS_FOLDER [ITERATIONS] [SEED]\n", argv[0]);
        return 2;
    }
    const long iterations = argc > 2 ? std::atol(argv[2]) : 20000;
    const unsigned seed = argc > 3 ? static_cast<unsigned>(std::atol(argv[3])) : 20261222u;
    gSeed = seed;
    std::signal(SIGABRT, onAbort);
    if (__sanitizer_set_death_callback)
        __sanitizer_set_death_callback(reportInput);
    const auto corpus = loadCorpus(argv[1]);
    for (const auto& c : corpus) {
        gInput = &c;
        LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(c.data()), c.size());
    }
    if (corpus.empty())
        return 0;
    std::mt19937 rng(seed);
    for (long i = 0; i < iterations; ++i) {
        const std::string input = mutate(corpus[rng() % corpus.size()], rng);
        gIteration = i;
        gInput = &input;
        LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(input.data()), input.size());
    }
    std::printf("%zu corpus files and %ld mutations (seed %u) passed\n", corpus.size(), iterations,
                seed);
    return 0;
}
