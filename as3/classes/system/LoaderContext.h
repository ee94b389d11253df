// flash.system.LoaderContext, the options of a load as declared variables script reads and
// writes, and flash.system.SecurityDomain, which exists only as a type.
#pragma once

#include "as3/vm/script/NativeClass.h"

namespace Rediduduv {
namespace AS3 {

class ApplicationDomain;

class LoaderContext : public Instance {
public:
    explicit LoaderContext(InstanceTraits* traits) : Instance(traits) {}
    ~LoaderContext() override;

    // The script constructor: checkPolicyFile, then an ApplicationDomain whose copy the context
    // keeps; the third argument is not used. Arguments of other types count as missing.
    void Construct(uint32_t argc, AS3Value* argv);

    // The handle script stored in applicationDomain, or null.
    ApplicationDomain* GetApplicationDomain() const;

    static LoaderContext* FromValue(const AS3Value& v);

    // Declared variables, in their declared order.
    bool allowLoadBytesCodeExecution = false;
    GCObject* applicationDomain = nullptr;
    bool checkPolicyFile = false;
    GCObject* securityDomain = nullptr;
};

// flash.system.JPEGLoaderContext: a LoaderContext with the strength of the deblocking filter
// first in its constructor's arguments; the filter is kept for script only.
class JPEGLoaderContext : public LoaderContext {
public:
    explicit JPEGLoaderContext(InstanceTraits* traits) : LoaderContext(traits) {}

    // deblockingFilter, then the LoaderContext arguments.
    void Construct(uint32_t argc, AS3Value* argv);

    double deblockingFilter = 0.0;
};

extern const NativeClassDesc kLoaderContextClassDesc;
extern const NativeClassDesc kJPEGLoaderContextClassDesc;
extern const NativeClassDesc kSecurityDomainClassDesc;

} // namespace AS3
} // namespace Rediduduv
