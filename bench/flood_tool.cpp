// Stands in for `docker run ... yt-dlp`: prints a downloader's output as fast
// as it can. Every sixth line is an ordinary line, the rest are "[download]"
// progress reports: 100,000 reports and 20,000 other lines by default.
// Usage: docker [anything...]  (RUVANTA_FLOOD_LINES sets the total)

#include <cstdio>
#include <cstdlib>

int main() {
    const char* wanted = std::getenv("RUVANTA_FLOOD_LINES");
    const long total = wanted ? std::atol(wanted) : 120000;
    static char buffer[1 << 16];
    std::setvbuf(stdout, buffer, _IOFBF, sizeof buffer);
    for (long n = 0; n < total; ++n) {
        if (n % 6 == 5)
            std::printf("[youtube] clip%ld: Downloading m3u8 information\n", n);
        else
            std::printf("[download] %5.1f%% of  512.34MiB at  8.21MiB/s ETA 00:%02ld\n",
                        double(n % 1000) / 10.0, n % 60);
    }
    return 0;
}
