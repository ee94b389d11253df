// The JSON bridge's two methods over the value conversions.
#include "bridge/json/NativeOverrideJSON.h"

#include <json/reader.h>
#include <json/writer.h>

#include <memory>

#include "bridge/ValueJson.h"
#include "rir/movie/MovieImpl.h"

namespace Rediduduv {

// Offers script two stateless conversions, installed as native methods: deserializeNative parses
// text with JsonCpp and converts the tree to script values, and serializeNative goes the opposite
// way. Both write their answer to params.result during the call, so there are no callbacks and
// nothing is kept between calls.
NativeOverrideJSON::NativeOverrideJSON(NativeOverrideManager* manager, RaReroriAppBase* app,
                                       RIr::MovieImpl* movie, const RIr::Value& scriptObject)
    : AbstractNativeOverride(manager, app, movie, scriptObject, "JSON") {
    installMethod("deserializeNative", &NativeOverrideJSON::deserializeNative);
    installMethod("serializeNative", &NativeOverrideJSON::serializeNative);
}

void NativeOverrideJSON::deserializeNative(const RIr::HostCallParams& params) {
    std::string text;
    if (!argString(params, 0, "deserializeNative", text))
        return;
    // Text that is not JSON gives whatever the reader got, null when nothing.
    Json::CharReaderBuilder builder;
    builder["collectComments"] = true;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value json;
    std::string errors;
    // A failed parse throws away what was read so far, so script gets null and never half a tree.
    // The error text is not passed on.
    if (!reader->parse(text.data(), text.data() + text.size(), &json, &errors))
        json = Json::Value();
    convertJsonToValue(params.result, movie_, json, "");
}

void NativeOverrideJSON::serializeNative(const RIr::HostCallParams& params) {
    // Stands in when script passes no argument, so the conversion still has a value to work on.
    const RIr::Value undefined;
    const RIr::Value& value = params.argCount > 0 && params.args ? params.args[0] : undefined;
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "";
    builder["emitUTF8"] = true;
    std::string text = Json::writeString(builder, convertValueToJson(value));
    // The newline is part of the string script receives, so comparisons of the output must allow
    // for it.
    text += '\n';
    movie_->CreateString(params.result, text.c_str());
}

} // namespace Rediduduv
