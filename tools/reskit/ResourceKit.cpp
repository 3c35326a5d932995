/*
 * Turns each file of the expanded resource table into a file on disk under the output folder.
 * generate walks resourceFiles() in table order and skips files that already exist unless
 * overwriting. For each remaining file, writeEntry picks a writer by the entry's kind and writes
 * to a sibling temporary, which is renamed over the target only if the writer succeeded. Tones are
 * remembered by kind, length, pitch and note count, so a later file with the same key is copied
 * from the first one written rather than encoded again.
 */
#include "tools/reskit/ResourceKit.h"

#include <filesystem>
#include <fstream>
#include <map>
#include <system_error>
#include <tuple>

#include "tools/reskit/ImageWriter.h"
#include "tools/reskit/ResourceTable.h"
#include "tools/reskit/SoundWriter.h"
#include "tools/reskit/TextResources.h"

namespace reskit {
namespace {

namespace fs = std::filesystem;

// The stream is checked only after close, so a failed open, a failed write and a failed final
// flush all end in the same "write failed" message.
bool writeText(const std::string& path, const std::string& text, std::string* error) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    out.close();
    if (!out) *error = "write failed";
    return static_cast<bool>(out);
}

bool copyFont(const std::string& source, const std::string& path, std::string* error) {
    std::error_code ec;
    // The source is tested first so that a missing font gets a message naming the package to
    // install, not a bare copy error.
    if (!fs::is_regular_file(source, ec)) {
        *error = "the font " + source + " is missing (install fonts-dejavu-core)";
        return false;
    }
    fs::copy_file(source, path, fs::copy_options::overwrite_existing, ec);
    if (ec) *error = "cannot copy " + source + ": " + ec.message();
    return !ec;
}

// Writes one entry's file at `path`.
bool writeEntry(const ResourceEntry& entry, const Options& options, const std::string& path,
                std::string* error) {
    switch (entry.kind) {
        case ResourceKind::kImage:
            return drawImage(entry).writePng(path, error);
        case ResourceKind::kShader:
            return writeText(path, std::string(entry.text), error);
        case ResourceKind::kHudLayout:
            return writeText(path, hudLayoutXml(), error);
        case ResourceKind::kControlsLayout:
            return writeText(path, controlsLayoutXml(), error);
        case ResourceKind::kStringTable:
            return writeText(path, stringTableXml(entry.text), error);
        case ResourceKind::kControllerMapping:
            return writeText(path, controllerMappingXml(), error);
        case ResourceKind::kOggTone:
            return writeOgg(path, toneSamples(entry), error);
        case ResourceKind::kMp3Tone:
            return writeMp3(path, toneSamples(entry), error);
        case ResourceKind::kFont:
            // Every font entry gets the same source file; only its name under the output folder
            // differs.
            return copyFont(options.fontSource, path, error);
    }
    *error = "unknown kind";
    return false;
}

// Tones of the same kind, length and pitch encode to the same bytes; the
// numbered series repeat a few pitches many times, so later files of the
// same tone are copies of the first.
using ToneKey = std::tuple<ResourceKind, double, double, int>;

bool isTone(const ResourceEntry& entry) {
    return entry.kind == ResourceKind::kOggTone || entry.kind == ResourceKind::kMp3Tone;
}

}  // namespace

Report generate(const Options& options) {
    Report report;
    const fs::path root(options.outputFolder);
    std::map<ToneKey, fs::path> encodedTones;
    for (const ResourceFile& file : resourceFiles()) {
        const ResourceEntry& entry = file.params;
        const fs::path target = root / file.path;
        std::error_code ec;
        // On an error exists() reports false, so an unreadable target is written rather than kept.
        // Kept files never enter encodedTones, so a tone whose earlier files were kept is encoded
        // afresh.
        if (!options.overwrite && fs::exists(target, ec)) {
            ++report.kept;
            continue;
        }
        fs::create_directories(target.parent_path(), ec);
        if (ec) {
            report.errors.push_back(target.parent_path().string() + ": " + ec.message());
            continue;
        }
        // A file cut short by a failure never takes the place of a good one.
        const fs::path temporary = target.string() + ".reskit-tmp";
        std::string error;
        const ToneKey key{entry.kind, entry.seconds, entry.frequency, entry.notes};
        // Non-tones always go to writeEntry; a tone is copied only when an earlier file in this
        // run with the same key was written.
        auto encoded = isTone(entry) ? encodedTones.find(key) : encodedTones.end();
        bool ok;
        if (encoded != encodedTones.end()) {
            ok =
                fs::copy_file(encoded->second, temporary, fs::copy_options::overwrite_existing, ec);
            if (!ok) error = ec.message();
        } else {
            ok = writeEntry(entry, options, temporary.string(), &error);
        }
        if (ok) {
            fs::rename(temporary, target, ec);
            if (ec) {
                ok = false;
                error = ec.message();
            }
        }
        if (ok) {
            ++report.written;
            // The map stores the final target because the temporary is gone after the rename; for
            // a copied tone the key already exists and emplace leaves it unchanged.
            if (isTone(entry)) encodedTones.emplace(key, target);
        } else {
            fs::remove(temporary, ec);
            report.errors.push_back(target.string() + ": " + error);
        }
    }
    return report;
}

}  // namespace reskit
