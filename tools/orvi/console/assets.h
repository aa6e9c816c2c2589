// The console's embedded files, written at build time by embed.py: the
// operation reference as JSON, and the page with its script and style.
#pragma once

namespace orvi::console {

struct Asset {
    const char* path;     // "/page.html"
    const char* content;
};

extern const char kReference[];
extern const Asset kAssets[];
extern const int kAssetCount;

}  // namespace orvi::console
