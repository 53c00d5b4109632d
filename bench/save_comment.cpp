// Time and bytes written per comment save.
// usage: bench_save_comment FILE.mdb [SAVES]
// Changes the Comments of rows spread over the table (short notes, a few
// hundred characters, a few thousand) and prints, per save, the median and
// 99th-percentile time and the bytes written to the database and its
// journal, beside the file's size: the writes follow the pages a save
// touches, not the size of the file.

#include "jet/read/database.h"
#include "jet/save/updater.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fputs("usage: bench_save_comment FILE.mdb [SAVES]\n", stderr);
        return 1;
    }
    const std::filesystem::path file = argv[1];
    const int saves = argc > 2 ? std::atoi(argv[2]) : 200;
    try {
        std::vector<jet::RowRef> rows;
        jet::Database::open(file).table("Games").scan(
            std::span<const std::size_t>(), [&](const jet::RowView& v) { rows.push_back(v.ref); });
        if (rows.empty()) {
            std::fputs("the table has no rows\n", stderr);
            return 1;
        }
        const std::string lengths[] = {std::string("Saved note"), std::string(300, 'n'),
                                       std::string(3000, 'm')};
        std::vector<double> millis;
        std::uint64_t bytes = 0;
        std::size_t pages = 0;
        for (int i = 0; i < saves; ++i) {
            const jet::RowRef ref = rows[(std::size_t(i) * 7919u) % rows.size()];
            const auto t0 = std::chrono::steady_clock::now();
            const jet::UpdateReport r = jet::updateField(file, ref, "Comments", lengths[i % 3]);
            const auto t1 = std::chrono::steady_clock::now();
            millis.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
            bytes += r.bytesWritten;
            pages += r.pagesWritten;
        }
        std::sort(millis.begin(), millis.end());
        std::printf("file                 %s (%ju bytes, %zu rows)\n", file.c_str(),
                    std::uintmax_t(std::filesystem::file_size(file)), rows.size());
        std::printf("saves                %d\n", saves);
        std::printf("time per save        median %.2f ms, p99 %.2f ms\n", millis[millis.size() / 2],
                    millis[std::min(millis.size() - 1, millis.size() * 99 / 100)]);
        std::printf("written per save     %.0f bytes (database and journal), %.1f pages\n",
                    double(bytes) / saves, double(pages) / saves);
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
}
