// td-reskit: writes the placeholder resource folder (images, string tables,
// layouts, shaders, sounds and fonts) so that the game runs without its
// original art.
//
//   td-reskit [--overwrite] [--font FILE] FOLDER
//   td-reskit -h | --help
//
// FOLDER is the folder the game runs in (its executable's folder); the files
// go to FOLDER/resources/... . Files already there are kept unless
// --overwrite is given, so real resources are never replaced by accident.
#include <cstdio>
#include <cstring>
#include <string>

#include "tools/reskit/ResourceKit.h"

namespace {

int usage(std::FILE* out, int status) {
    std::fprintf(out,
                 "usage: td-reskit [--overwrite] [--font FILE] FOLDER\n"
                 "  writes placeholder game resources under FOLDER/resources\n"
                 "  --overwrite  replace files that already exist (kept by default)\n"
                 "  --font FILE  TrueType font to copy (default %s)\n"
                 "  -h, --help   show this text\n",
                 reskit::kDefaultFontSource);
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    reskit::Options options;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--overwrite") == 0) {
            options.overwrite = true;
        } else if (std::strcmp(argv[i], "--font") == 0 && i + 1 < argc) {
            options.fontSource = argv[++i];
        } else if (std::strcmp(argv[i], "-h") == 0 || std::strcmp(argv[i], "--help") == 0) {
            return usage(stdout, 0);
        } else if (argv[i][0] == '-' || !options.outputFolder.empty()) {
            return usage(stderr, 2);
        } else {
            options.outputFolder = argv[i];
        }
    }
    if (options.outputFolder.empty()) return usage(stderr, 2);

    reskit::Report report = reskit::generate(options);
    for (const std::string& error : report.errors)
        std::fprintf(stderr, "td-reskit: %s\n", error.c_str());
    std::printf("td-reskit: %d files written, %d kept, %zu failed under %s/resources\n",
                report.written, report.kept, report.errors.size(), options.outputFolder.c_str());
    return report.errors.empty() ? 0 : 1;
}
