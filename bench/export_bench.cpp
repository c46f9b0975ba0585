// Exporting a Base64 text of the largest accepted size (70 MiB of text) to a file: strict
// decoding and an atomic durable write, against `base64 -d > file` of the same text in the
// same run; and the peak memory taken on the way against the text plus the decoded bytes.
#include "file_export.h"
#include "file_io.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>

#include <openssl/evp.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using Seconds = std::chrono::duration<double>;

long peakKilobytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

std::string largestText() {
    std::string bytes(tavu::kLongestExportBase64 / 4 * 3, '\0');
    std::mt19937_64 random(42);
    for (std::size_t i = 0; i + 8 <= bytes.size(); i += 8) {
        const auto value = random();
        std::memcpy(bytes.data() + i, &value, 8);
    }
    std::string text(tavu::kLongestExportBase64, '\0');
    EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()),
                    reinterpret_cast<const unsigned char*>(bytes.data()),
                    static_cast<int>(bytes.size()));
    return text;
}

} // namespace

int main() {
    char directory[] = "/var/tmp/tavu-export-bench-XXXXXX";
    if (!::mkdtemp(directory))
        return 1;
    const fs::path work = directory;
    const long before = peakKilobytes();
    std::string text = largestText();
    const std::size_t textSize = text.size();
    tavu::writeFileAtomically(work / "text.b64", text);

    double ours = 0, tool = 0;
    constexpr int kRounds = 3;
    for (int round = 0; round < kRounds; ++round) {
        std::string message = text; // what the bridge hands over, as the app receives it
        const auto start = std::chrono::steady_clock::now();
        auto bytes = tavu::exportBytes(std::move(message));
        if (!bytes || !tavu::writeFileAtomically(work / "ours.bin", *bytes, {.mode = 0600}))
            return 1;
        ours += Seconds(std::chrono::steady_clock::now() - start).count();

        const std::string command = "base64 -d < '" + (work / "text.b64").string() + "' > '" +
                                    (work / "tool.bin").string() + "' && sync '" +
                                    (work / "tool.bin").string() + "'";
        const auto toolStart = std::chrono::steady_clock::now();
        if (std::system(command.c_str()) != 0)
            return 1;
        tool += Seconds(std::chrono::steady_clock::now() - toolStart).count();
    }
    const long peak = peakKilobytes();
    const double decodedSize = double(textSize) / 4 * 3;
    std::printf("export (decode + atomic durable write)  %7.3f s\n", ours / kRounds);
    std::printf("base64 -d > file (+ sync of the file)   %7.3f s\n", tool / kRounds);
    std::printf("time ratio                              %7.2f (target <= 1.0)\n", ours / tool);
    // The bench keeps its own copy of the text for the rounds; the rest is the export's.
    const double exportPeak = (peak - before) * 1024.0 - double(textSize);
    std::printf("peak memory of the export               %7.1f MB\n", exportPeak / 1048576);
    std::printf("text + decoded bytes                    %7.1f MB\n",
                (double(textSize) + decodedSize) / 1048576);
    std::printf("memory ratio                            %7.2f (target <= 1.1)\n",
                exportPeak / (double(textSize) + decodedSize));
    fs::remove_all(work);
    return 0;
}
