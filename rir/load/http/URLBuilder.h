// URLBuilder: the state (type 13) that turns a LocationInfo into the URL a load opens, the
// default joining of relative names to their parent directory, and the path and protocol
// tests the loader uses.
#pragma once

#include <cstdint>

#include "kernel/string/String.h"
#include "rir/load/http/LocationInfo.h"
#include "text/state/State.h"

namespace Rediduduv {
namespace RIr {

// Called on whichever thread loads; the default keeps no state.
class URLBuilder : public State {
public:
    static constexpr int32_t kStateType = kStateLoading; // 13: the URL builder

    URLBuilder() : State(kStateType) {}
    ~URLBuilder() override = default;

    // A builder without a policy of its own answers with DefaultBuildURL.
    virtual void BuildURL(String* out, const LocationInfo& location);
};

// Joins a relative file name to the parent path and folds "." and ".." segments; an absolute
// name, or any name without a parent path, is returned unchanged. A ".." that climbs above the
// parent stays as a leading "../".
void DefaultBuildURL(String* out, const LocationInfo& location);

// True for null or empty text, a leading '/' or '\', a drive ("c:\") or a scheme ("file://").
bool IsAbsolutePath(const char* text);
// Cuts the path after its last '/' or '\' (kept); false, unchanged, without a separator.
bool ExtractDirectoryPath(String* path);
// Compares from the last byte backwards, ASCII case folded, up to a separator in both (or in
// the longer one): "lib/Fonts.swf" matches "C:\game\fonts.swf" but not "myfonts.swf".
bool PathTailMatches(const char* a, const char* b);
// True when the URL begins exactly (case-sensitively) with "http://", "https://" or "file://".
bool URLHasNetworkOrFileProtocol(const char* url);
inline bool URLHasNetworkOrFileProtocol(const String& url) {
    return URLHasNetworkOrFileProtocol(url.ToCStr());
}
// "img://..." (isImg true) or "imgps://..." (isImg false), in any case, optionally behind one
// leading 's' (leadingS true). Outputs may be null.
bool IsImageProtocolUrl(const char* url, bool* isImg, bool* leadingS);

} // namespace RIr
} // namespace Rediduduv
