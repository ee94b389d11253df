// flash.net.URLLoader: hands a URLRequest to the movie root's data loads and takes the result as
// text, bytes or URLVariables, with its events; URLLoaderDataFormat's names. Game thread only.
#pragma once

#include <cstdint>

#include "as3/classes/events/EventDispatcher.h"
#include "as3/classes/net/ScriptLoadRequest.h"

namespace Rediduduv {
namespace AS3 {

class URLLoader : public EventDispatcher, public URLLoadTarget {
public:
    explicit URLLoader(InstanceTraits* traits);
    ~URLLoader() override;

    // Queues the request (TypeError 2007 for null).
    void Load(const AS3Value& request);

    bool IsBinaryFormat() const override { return IsFormat("binary"); }
    bool IsTextFormat() const override { return IsFormat("text"); }
    bool IsVariablesFormat() const override { return IsFormat("variables"); }
    void SetDataFromBytes(const uint8_t* bytes, size_t length) override;
    void SetDataFromText(const RIr::ASString& text) override;
    void SetDataFromVariables(const RIr::ASString& text) override;
    void DispatchOpen() override;
    void DispatchProgress(uint64_t loaded, uint64_t total) override;
    void DispatchComplete() override;
    void DispatchIOError(const char* text) override;

    static URLLoader* FromValue(const AS3Value& value);

    // Declared variables.
    uint32_t bytesLoaded = 0;
    uint32_t bytesTotal = 0;
    AS3Value data;
    RIr::ASStringEntry* dataFormat = nullptr;

private:
    bool IsFormat(const char* name) const;
    void DispatchPlain(const char* type);
};

extern const NativeClassDesc kURLLoaderClassDesc;
extern const NativeClassDesc kURLLoaderDataFormatClassDesc;

} // namespace AS3
} // namespace Rediduduv
