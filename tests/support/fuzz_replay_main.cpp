// Driver for fuzz targets in builds without libFuzzer: feeds every file of the
// corpus folders given on the command line, then a fixed number of seeded
// mutations of them (byte flips, truncations, splices, random blobs). The run
// is deterministic so a failure reproduces; a crash or sanitizer report fails
// the CTest test.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

using Blob = std::vector<uint8_t>;

std::vector<Blob> readCorpus(int argc, char** argv) {
    std::vector<Blob> corpus;
    for (int i = 1; i < argc; ++i) {
        std::error_code ec;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(argv[i], ec)) {
            if (!entry.is_regular_file()) {
                continue;
            }
            std::ifstream in(entry.path(), std::ios::binary);
            corpus.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
    }
    if (corpus.empty()) {
        corpus.push_back({});
    }
    return corpus;
}

Blob mutate(const std::vector<Blob>& corpus, std::mt19937& rng) {
    Blob out = corpus[rng() % corpus.size()];
    const int edits = 1 + static_cast<int>(rng() % 8);
    for (int e = 0; e < edits; ++e) {
        switch (rng() % 5) {
            case 0:  // flip a byte
                if (!out.empty()) {
                    out[rng() % out.size()] ^= static_cast<uint8_t>(1u << (rng() % 8));
                }
                break;
            case 1:  // set a byte to an interesting value
                if (!out.empty()) {
                    static const uint8_t kValues[] = {0, 0x7f, 0x80, 0xff, '"', '\\', '{', '}', ':', ','};
                    out[rng() % out.size()] = kValues[rng() % sizeof(kValues)];
                }
                break;
            case 2:  // truncate
                if (!out.empty()) {
                    out.resize(rng() % out.size());
                }
                break;
            case 3: {  // splice with another entry
                const Blob& other = corpus[rng() % corpus.size()];
                if (!other.empty()) {
                    const size_t from = rng() % other.size();
                    const size_t at = out.empty() ? 0 : rng() % out.size();
                    out.insert(out.begin() + static_cast<std::ptrdiff_t>(at),
                               other.begin() + static_cast<std::ptrdiff_t>(from), other.end());
                }
                break;
            }
            default: {  // insert random bytes
                const size_t n = 1 + rng() % 16;
                const size_t at = out.empty() ? 0 : rng() % out.size();
                for (size_t i = 0; i < n; ++i) {
                    out.insert(out.begin() + static_cast<std::ptrdiff_t>(at), static_cast<uint8_t>(rng()));
                }
                break;
            }
        }
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<Blob> corpus = readCorpus(argc, argv);
    for (const Blob& input : corpus) {
        LLVMFuzzerTestOneInput(input.data(), input.size());
    }
    constexpr int kMutations = 20000;
    std::mt19937 rng(20261215);
    for (int i = 0; i < kMutations; ++i) {
        const Blob input = mutate(corpus, rng);
        LLVMFuzzerTestOneInput(input.data(), input.size());
    }
    std::printf("fuzz replay: %zu corpus inputs, %d mutations, no crash\n", corpus.size(), kMutations);
    return 0;
}
