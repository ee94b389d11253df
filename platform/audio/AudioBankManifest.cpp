// Reading and checking bank manifests.
#include "platform/audio/AudioBankManifest.h"

#include "platform/audio/AudioMixer.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <json/json.h>
#include <sstream>

namespace Rediduduv::Platform {
namespace {

// Reads a bank's JSON manifest into event descriptions and a list of VCA paths, checking sizes,
// types and ranges on the way. load reads the file in chunks, parses it, and builds the results in
// local lists while the mixer creates the sample each clip names. The Checker helpers validate
// single values and keep the first error message. The results reach the members only at the very
// end, so a load that returns false leaves both lists empty.
constexpr size_t kMaxManifestBytes = size_t(16) << 20;
// Array and object sizes are compared with these before their loops start, so an oversized list is
// refused before work is done on its entries.
constexpr unsigned kMaxEvents = 4096, kMaxClips = 64, kMaxMarkers = 1024, kMaxParameters = 64,
                   kMaxPoints = 64, kMaxVcas = 256, kMaxName = 255, kMaxEventPath = 1024;
// One day is 86,400,000 ms, which fits an int32_t.
constexpr int32_t kMaxMs = 24 * 3600 * 1000;

struct Checker {
    std::string* error;
    bool fail(const std::string& what) {
        // The first message wins: a bad "bpm" reports "bad bpm", and the caller's later "bad tempo
        // of ..." does not replace it. The caller's string must start empty for a message to be
        // stored.
        if (error && error->empty())
            *error = what;
        return false;
    }
    bool ms(const Json::Value& v, const char* name, int32_t* out, bool required = false) {
        // A missing optional member counts as success and leaves *out at the default it already
        // holds.
        if (!v.isMember(name))
            return !required || fail(std::string("missing ") + name);
        const Json::Value& m = v[name];
        // The finite test is needed because NaN would pass both range comparisons. The range is
        // checked before the cast, which then drops fractions: 12.9 becomes 12.
        if (!m.isNumeric() || !std::isfinite(m.asDouble()) || m.asDouble() < 0 || m.asDouble() > kMaxMs)
            return fail(std::string("bad ") + name);
        *out = int32_t(m.asDouble());
        return true;
    }
    bool number(const Json::Value& v, float* out, const char* name) {
        // A missing member arrives here as null, which is not numeric, so callers test isMember
        // first for optional values.
        if (!v.isNumeric() || !std::isfinite(v.asDouble()) || std::fabs(v.asDouble()) > 1e9)
            return fail(std::string("bad ") + name);
        *out = float(v.asDouble());
        return true;
    }
    bool flag(const Json::Value& v, const char* name, bool* out) {
        if (!v.isMember(name))
            return true;
        // Only true and false are accepted; 0, 1 or "true" fail the load.
        if (!v[name].isBool())
            return fail(std::string("bad ") + name);
        *out = v[name].asBool();
        return true;
    }
    bool name(const Json::Value& v, std::string* out, const char* what) {
        if (!v.isString() || v.asString().empty() || v.asString().size() > kMaxName)
            return fail(std::string("bad ") + what);
        *out = v.asString();
        return true;
    }
};

// A sample path stays inside the bank's folder: relative, without "..".
bool safeRelative(const std::string& file) {
    // Backslashes are refused because the split below knows only "/". Whole parts are compared, so
    // "a/../b" is refused while "a..b" passes.
    if (file.empty() || file[0] == '/' || file.find('\\') != std::string::npos ||
        file.find('\0') != std::string::npos)
        return false;
    std::stringstream parts(file);
    std::string part;
    while (std::getline(parts, part, '/'))
        if (part == "..")
            return false;
    return true;
}

} // namespace

bool AudioBankManifest::load(const std::string& path, AudioMixer& mixer, std::string* error) {
    // Cleared before the first check, so a failed load does not leave the previous bank's entries
    // behind.
    events.clear();
    vcas.clear();
    Checker check{error};
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return check.fail("cannot open " + path);
    // Read as it comes: the bound is a limit, not a buffer to fill.
    std::string text;
    char chunk[65536];
    // The last read usually comes up short and fails, yet its bytes still count; gcount keeps them
    // from being lost. The size test after each chunk limits the overshoot to one chunk.
    while (in.read(chunk, sizeof chunk) || in.gcount() > 0) {
        text.append(chunk, size_t(in.gcount()));
        if (text.size() > kMaxManifestBytes)
            return check.fail("manifest too large");
    }
    Json::CharReaderBuilder builder;
    builder["collectComments"] = false;
    // Bounds how deep values may nest, since the reader recurses once per level.
    builder["stackLimit"] = 64;
    Json::Value root;
    std::string parseError;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    if (!reader->parse(text.data(), text.data() + text.size(), &root, &parseError) || !root.isObject())
        return check.fail("not a JSON object: " + parseError);
    // Keeps the final slash: "banks/a.json" gives "banks/", and a bare file name gives no prefix.
    const std::string folder = path.find('/') == std::string::npos ? "" : path.substr(0, path.rfind('/') + 1);
    std::map<std::string, AudioSoundPtr> samples;
    std::vector<std::shared_ptr<const AudioEventDescription>> outEvents;
    std::vector<std::string> outVcas;

    if (root.isMember("vcas")) {
        const Json::Value& list = root["vcas"];
        if (!list.isArray() || list.size() > kMaxVcas)
            return check.fail("bad vcas");
        for (const Json::Value& v : list) {
            std::string n;
            if (!check.name(v, &n, "vca name"))
                return false;
            outVcas.push_back("vca:/" + n);
        }
    }
    if (root.isMember("events")) {
        const Json::Value& list = root["events"];
        if (!list.isObject() || list.size() > kMaxEvents)
            return check.fail("bad events");
        // JsonCpp returns member names sorted, so events end up in key order and not in file
        // order.
        for (const std::string& key : list.getMemberNames()) {
            const Json::Value& e = list[key];
            auto d = std::make_shared<AudioEventDescription>();
            if (key.empty() || key.size() > kMaxEventPath || !e.isObject())
                return check.fail("bad event " + key);
            d->path = "event:/" + key;
            // On a const value a missing member reads as null, and iterating null runs no rounds,
            // so an event without clips is accepted.
            const Json::Value& clips = e["clips"];
            if (!clips.isNull() && (!clips.isArray() || clips.size() > kMaxClips))
                return check.fail("bad clips of " + key);
            for (const Json::Value& c : clips) {
                AudioEventDescription::Clip clip;
                if (!c.isObject() || !c["file"].isString() || !safeRelative(c["file"].asString()))
                    return check.fail("bad clip file in " + key);
                if (!check.ms(c, "startMs", &clip.startMs) || !check.flag(c, "loop", &clip.loop))
                    return false;
                const std::string file = c["file"].asString();
                // The reference points into the map, so a sample created below is stored there
                // too, and several clips naming the same file share one sound.
                AudioSoundPtr& sound = samples[file];
                if (!sound)
                    sound = mixer.createSound(folder + file);
                if (!sound)
                    return check.fail("sample missing or undecodable: " + file);
                clip.sound = sound;
                d->clips.push_back(clip);
            }
            if (!check.ms(e, "lengthMs", &d->lengthMs) || !check.flag(e, "loop", &d->loop) ||
                !check.ms(e, "fadeOutMs", &d->fadeOutMs))
                return false;
            if (e.isMember("sustainMs") && !check.ms(e, "sustainMs", &d->sustainMs))
                return false;
            // Clips starting at 0 and 2000 ms that last 3000 and 2500 ms end at 3000 and 4500, so
            // the length becomes 4500 unless the default is larger. The end is capped at kMaxMs
            // before it is narrowed to 32 bits.
            if (!e.isMember("lengthMs")) // the timeline ends with the last clip
                for (const auto& c : d->clips)
                    d->lengthMs = std::max<int32_t>(
                        d->lengthMs, int32_t(std::min<uint64_t>(
                                         kMaxMs, c.startMs + c.sound->getLength(AudioTimeUnit::Ms))));
            const Json::Value& markers = e["markers"];
            if (!markers.isNull() && (!markers.isArray() || markers.size() > kMaxMarkers))
                return check.fail("bad markers of " + key);
            for (const Json::Value& m : markers) {
                AudioEventDescription::Marker marker;
                if (!m.isObject() || !check.name(m["name"], &marker.name, "marker name") ||
                    !check.ms(m, "ms", &marker.ms, true))
                    return false;
                d->markers.push_back(marker);
            }
            // Stable, so markers at the same time keep their order from the file.
            std::stable_sort(d->markers.begin(), d->markers.end(),
                             [](const auto& a, const auto& b) { return a.ms < b.ms; });
            if (e.isMember("tempo")) {
                const Json::Value& t = e["tempo"];
                // "bpm" is required once "tempo" is present, while the time signature falls back
                // to 4/4.
                if (!t.isObject() || !check.number(t["bpm"], &d->bpm, "bpm") || d->bpm < 1 || d->bpm > 1000)
                    return check.fail("bad tempo of " + key);
                float upper = 4, lower = 4;
                if ((t.isMember("upper") && !check.number(t["upper"], &upper, "upper")) ||
                    (t.isMember("lower") && !check.number(t["lower"], &lower, "lower")) || upper < 1 ||
                    upper > 64 || lower < 1 || lower > 64 || !check.ms(t, "offsetMs", &d->tempoOffsetMs))
                    return check.fail("bad time signature of " + key);
                // Cast after the range check, so the result lies between 1 and 64; a fraction such
                // as 3.5 becomes 3.
                d->upper = int32_t(upper);
                d->lower = int32_t(lower);
            }
            const Json::Value& params = e["parameters"];
            if (!params.isNull() && (!params.isArray() || params.size() > kMaxParameters))
                return check.fail("bad parameters of " + key);
            for (const Json::Value& p : params) {
                AudioEventDescription::Parameter param;
                if (!p.isObject() || !check.name(p["name"], &param.name, "parameter name") ||
                    (p.isMember("min") && !check.number(p["min"], &param.min, "min")) ||
                    (p.isMember("max") && !check.number(p["max"], &param.max, "max")) ||
                    param.min > param.max)
                    return check.fail("bad parameter in " + key);
                // Set after "min" has been read, so a parameter without a "default" starts at its
                // own minimum.
                param.defaultValue = param.min;
                if (p.isMember("default") && !check.number(p["default"], &param.defaultValue, "default"))
                    return false;
                // std::clamp needs min not above max, which the check above ensures. With a range
                // of 0 to 1, a default of 2 becomes 1.
                param.defaultValue = std::clamp(param.defaultValue, param.min, param.max);
                const Json::Value& curve = p["volume"];
                if (!curve.isNull() && (!curve.isArray() || curve.size() > kMaxPoints))
                    return check.fail("bad volume curve in " + key);
                // Each point is a pair of value and gain, with values never falling.
                // [[0,0],[0.5,1],[0.5,0.2]] is accepted because equal values may repeat;
                // [[1,0],[0,1]] is refused.
                for (const Json::Value& point : curve) {
                    float v = 0, g = 0;
                    if (!point.isArray() || point.size() != 2 || !check.number(point[0], &v, "curve value") ||
                        !check.number(point[1], &g, "curve gain") || g < 0 ||
                        (!param.volume.empty() && v < param.volume.back().first))
                        return check.fail("bad volume point in " + key);
                    param.volume.push_back({v, g});
                }
                d->parameters.push_back(param);
            }
            const Json::Value& routed = e["vcas"];
            if (!routed.isNull() && (!routed.isArray() || routed.size() > kMaxVcas))
                return check.fail("bad vcas of " + key);
            for (const Json::Value& v : routed) {
                std::string n;
                if (!check.name(v, &n, "vca name"))
                    return false;
                // Gets the same prefix as the bank's own list, so the two strings can be compared
                // directly. The name is not looked up in that list here.
                d->vcas.push_back("vca:/" + n);
            }
            outEvents.push_back(std::move(d));
        }
    }
    // Reached only when every entry has passed; from here on nothing can return false.
    events = std::move(outEvents);
    vcas = std::move(outVcas);
    return true;
}

} // namespace Rediduduv::Platform
