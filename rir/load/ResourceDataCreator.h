// ResourceDataCreator: the static object that makes, when a movie is bound, a resource that
// loading could only describe (an external image, a deferred bitmap, a sub-image, a font), and
// the {creator, data} pair a load records for a character id.
#pragma once

#include <cstdint>

namespace Rediduduv {

class Heap;

namespace RIr {

class LoadStates;
struct ResourceBindData;

// Stateless and shared by every load: any thread.
class ResourceDataCreator {
public:
    virtual ~ResourceDataCreator() = default;
    virtual void AddRefData(void* data) const = 0;
    virtual void ReleaseData(void* data) const = 0;
    // Makes the resource of data into out; true when out holds a resource afterwards.
    virtual bool CreateResource(void* data, ResourceBindData* out, LoadStates* bindStates,
                                Heap* heap) const = 0;
};

// What a tag loader hands over: the creator and its data (the creator counts the data).
struct ResourceData {
    const ResourceDataCreator* creator = nullptr;
    void* data = nullptr;
};

} // namespace RIr
} // namespace Rediduduv
