// rediduduv.rir.Extensions: the extensions flag and the edge anti-aliasing constants.
#include "as3/classes/rir/Extensions.h"

#include "as3/vm/machine/VM.h"
#include "as3/vm/root/AS3MovieRoot.h"
#include "rir/movie/MovieImpl.h"

namespace Rediduduv {
namespace AS3 {

MovieRoot* ScriptMovieRootOf(VM& vm) {
    RIr::MovieImpl* movie = vm.GetScriptMovie();
    RIr::MovieRoot* root = movie ? movie->GetScriptRoot() : nullptr;
    return root && root->GetAVMVersion() == 2 ? static_cast<MovieRoot*>(root) : nullptr;
}

bool ExtensionsEnabled(VM& vm) {
    MovieRoot* root = ScriptMovieRootOf(vm);
    return root && root->GetExtensionsEnabled();
}

namespace {

void EnabledGet(VM& vm, const AS3Value&, AS3Value& result, uint32_t, AS3Value*) {
    result.SetBool(ExtensionsEnabled(vm));
}

void EnabledSet(VM& vm, const AS3Value&, AS3Value&, uint32_t argc, AS3Value* argv) {
    if (MovieRoot* root = ScriptMovieRootOf(vm))
        root->SetExtensionsEnabled(argc > 0 && argv[0].ToBoolean());
}

void IsRediduduvGet(VM&, const AS3Value&, AS3Value& result, uint32_t, AS3Value*) {
    result.SetBool(true);
}

const ClassConstant kExtensionsConstants[] = {
    UIntConstant("EDGEAA_INHERIT", 0),
    UIntConstant("EDGEAA_ON", 1),
    UIntConstant("EDGEAA_OFF", 2),
    UIntConstant("EDGEAA_DISABLE", 3),
};

const NativeMethodDesc kExtensionsMethods[] = {
    {EnabledGet, nullptr, "enabled", nullptr, kStaticGetter, nullptr},
    {EnabledSet, nullptr, "enabled", nullptr, kStaticSetter, nullptr},
    {IsRediduduvGet, nullptr, "isRediduduv", nullptr, kStaticGetter, nullptr},
};

const StaticClassDecl kExtensionsDecl = {"Extensions",
                                         "rediduduv.rir",
                                         kStaticFinal,
                                         kExtensionsConstants,
                                         RD_COUNT_OF(kExtensionsConstants),
                                         kExtensionsMethods,
                                         RD_COUNT_OF(kExtensionsMethods),
                                         nullptr,
                                         0};

} // namespace

const StaticClassRecord kExtensionsClass(kExtensionsDecl);

} // namespace AS3
} // namespace Rediduduv
