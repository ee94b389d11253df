// rediduduv.rir.SystemEx: its class-side members over the movie, its script root and the machine.
// None of them is gated by the extensions flag.
#include "as3/classes/rir/SystemEx.h"

#include "as3/classes/MovieRootServices.h"
#include "as3/classes/rir/Extensions.h"
#include "as3/classes/toplevel/NativeArgs.h"
#include "as3/classes/toplevel/object/ApplicationDomain.h"
#include "as3/classes/vec/VectorClass.h"
#include "as3/vm/machine/VM.h"
#include "as3/vm/machine/VMAbcFile.h"
#include "rir/movie/MovieImpl.h"

namespace Rediduduv {
namespace AS3 {

namespace {

// Gives script a debugging view of the player: verbose action logging, background alpha, names of
// loaded code files and classes, and a report of live objects. Members that need the movie or its
// script root look them up from the VM on each call, and nothing is stored here between calls.
// Without a movie or root the matching step is skipped and the getter answers false. Lists are
// built aside and stored in the result last, so an error leaves an exception pending and no
// partial list.
void SysExActionVerboseGet(VM& vm, const AS3Value&, AS3Value& result, uint32_t, AS3Value*) {
    RIr::MovieImpl* movie = vm.GetScriptMovie();
    result.SetBool(movie && (movie->GetFlags() & RIr::MovieImpl::kFlagVerboseAction));
}

// The switch lives in two places, the movie and its script root, and each is updated if present.
// The getter reads the movie's flag alone, so the two must be changed together.
void SysExActionVerboseSet(VM& vm, const AS3Value&, AS3Value&, uint32_t argc, AS3Value* argv) {
    const bool on = NativeArgs::Get(argc, argv, 0).ToBoolean();
    if (RIr::MovieImpl* movie = vm.GetScriptMovie())
        movie->SetVerboseAction(on);
    if (MovieRootServices* root = ScriptMovieRootOf(vm))
        root->SetVerboseAction(on);
}

void SysExSetBackgroundAlpha(VM& vm, const AS3Value&, AS3Value&, uint32_t, AS3Value* argv) {
    double alpha = 0.0;
    RIr::MovieImpl* movie = vm.GetScriptMovie();
    // The table declares one required argument, so argv[0] is read directly. A failed conversion
    // leaves the alpha as it was. No range is applied here: 2.5 is passed on as 2.5.
    if (movie && argv[0].ToNumber(alpha))
        movie->SetBackgroundAlpha(float(alpha));
}

// The player keeps no text of the script stack.
void SysExGetStackTrace(VM& vm, const AS3Value&, AS3Value& result, uint32_t, AS3Value*) {
    // This is the four-letter text, not a null value, so a comparison with null in script is
    // false.
    NativeArgs::SetString(vm, result, "null");
}

void SysExGetCodeFileName(VM& vm, const AS3Value&, AS3Value& result, uint32_t, AS3Value*) {
    // Starts as the empty string, so script gets a String even if the call below leaves the name
    // alone.
    RIr::ASString name = vm.GetStringManager().GetEmptyString();
    vm.GetTopFrameFileName(name);
    result.SetString(name);
}

void SysExGetCodeFileNames(VM& vm, const AS3Value&, AS3Value& result, uint32_t, AS3Value*) {
    Array<GCPtr<VMAbcFile>> files;
    vm.GetAbcFiles(files);
    Array<AS3Value> names;
    for (const GCPtr<VMAbcFile>& file : files) {
        const String& n = file->GetName();
        // When the list cannot grow, script gets a MemoryError instead of a shortened array.
        if (!names.PushBack(AS3Value(vm.GetStringManager().CreateFromChars(n.ToCStr(), n.GetSize())))) {
            vm.ThrowError(ErrorClass::kMemoryError, 1000);
            return;
        }
    }
    NativeArgs::MakeArray(vm, names.GetData(), names.GetSize(), result);
}

void SysExDescribeType(VM& vm, const AS3Value&, AS3Value& result, uint32_t, AS3Value*) {
    result.SetString(vm.GetStringManager().GetEmptyString());
}

// printObjectsReport(collect = true, flags = kReportDefault, filter = null). Both conversions come
// before the collection, so a bad argument throws without collecting or printing anything.
void SysExPrintObjectsReport(VM& vm, const AS3Value&, AS3Value&, uint32_t argc, AS3Value* argv) {
    // Only a missing argument means true; an undefined passed explicitly converts to false.
    const bool collect = argc < 1 || argv[0].ToBoolean();
    uint32_t flags = MovieRootServices::kReportDefault;
    if (NativeArgs::IsGiven(argc, argv, 1) && !argv[1].ToUInt32(flags))
        return;
    RIr::ASString filter = vm.GetStringManager().GetEmptyString();
    const bool filtered = argc > 2 && !argv[2].IsNullOrUndefined();
    if (filtered && !NativeArgs::ToText(vm, argv[2], filter))
        return;
    // Collecting first keeps objects that are already unreachable from filling the report.
    if (collect)
        if (RIr::MovieImpl* movie = vm.GetScriptMovie())
            movie->ForceCollectGarbage(MovieRootServices::kCollectFull);
    // Null means no filter, while an empty string given by script is passed on as an empty filter.
    // A call with (false, 0, "Foo") prints without collecting, with flags 0 and filter "Foo".
    if (MovieRootServices* root = ScriptMovieRootOf(vm))
        root->PrintObjectsReport(flags, filtered ? filter.ToCStr() : nullptr);
}

void SysExGetApplicationDomainClasses(VM& vm, const AS3Value&, AS3Value& result, uint32_t argc,
                                      AS3Value* argv) {
    const AS3Value& arg = NativeArgs::Get(argc, argv, 0);
    ApplicationDomain* handle = arg.IsNullOrUndefined() ? nullptr : ApplicationDomain::FromValue(arg);
    // Null or a missing argument selects the domain of the running code, but any other value that
    // is not an ApplicationDomain is a TypeError.
    if (!arg.IsNullOrUndefined() && !handle) {
        vm.ThrowError(ErrorClass::kTypeError, 1034);
        return;
    }
    VMAppDomain* domain = handle ? handle->GetDomain() : vm.GetCurrentAppDomain();
    GCPtr<AS3Object> made;
    if (!vm.ConstructInstance(made, vm.GetBuiltinClass(VM::kClassVectorString), 0, nullptr)) {
        vm.ThrowError(ErrorClass::kMemoryError, 1000);
        return;
    }
    AS3Value vector(static_cast<GCObject*>(made.Get()));
    VectorInstance* names = VectorInstance::FromValue(vector);
    if (!names)
        return;
    bool ok = true;
    // Without a domain the answer is an empty vector, not null.
    if (domain)
        domain->ForEachClass([&](ClassTraits* traits) {
            // The walk cannot be stopped from inside the callback, so after one failed append the
            // test of ok skips the remaining classes and the error is thrown once, after the walk.
            ok = ok && names->Append(AS3Value(traits->GetQualifiedName(false)));
        });
    if (!ok) {
        vm.ThrowError(ErrorClass::kMemoryError, 1000);
        return;
    }
    // Reached only with a complete list.
    result = vector;
}

// Values for the flags argument of printObjectsReport, taken from MovieRootServices so that script
// and the report agree on them.
const ClassConstant kSystemExConstants[] = {
    UIntConstant("REPORT_SHORT_FILENAMES", MovieRootServices::kReportShortFileNames),
    UIntConstant("REPORT_NO_CIRCULAR_REFERENCES", MovieRootServices::kReportNoCircularReferences),
    UIntConstant("REPORT_SUPPRESS_OVERALL_STATS", MovieRootServices::kReportSuppressOverallStats),
    UIntConstant("REPORT_ONLY_ANON_OBJ_ADDRESSES", MovieRootServices::kReportOnlyAnonObjAddresses),
};

// The packed counts are the least and most arguments allowed. printObjectsReport and
// getApplicationDomainClasses may be called with none, which is why they test argc or go through
// NativeArgs before reading argv.
const NativeMethodDesc kSystemExMethods[] = {
    {SysExActionVerboseGet, nullptr, "actionVerbose", nullptr, kStaticGetter, nullptr},
    {SysExActionVerboseSet, nullptr, "actionVerbose", nullptr, kStaticSetter, nullptr},
    {SysExSetBackgroundAlpha, nullptr, "setBackgroundAlpha", nullptr, kStaticCall1, nullptr},
    {SysExGetStackTrace, nullptr, "getStackTrace", nullptr, kStaticCall0, nullptr},
    {SysExGetCodeFileName, nullptr, "getCodeFileName", nullptr, kStaticCall0, nullptr},
    {SysExGetCodeFileNames, nullptr, "getCodeFileNames", nullptr, kStaticCall0, nullptr},
    {SysExDescribeType, nullptr, "describeType", nullptr, kStaticCall1, nullptr},
    {SysExPrintObjectsReport, nullptr, "printObjectsReport", nullptr,
     PackMethod(NativeMethodDesc::kMethod, 0, 3), nullptr},
    {SysExGetApplicationDomainClasses, nullptr, "getApplicationDomainClasses", nullptr,
     PackMethod(NativeMethodDesc::kMethod, 0, 1), nullptr},
};

const StaticClassDecl kSystemExDecl = {"SystemEx",
                                       "rediduduv.rir",
                                       kStaticFinal,
                                       kSystemExConstants,
                                       RD_COUNT_OF(kSystemExConstants),
                                       kSystemExMethods,
                                       RD_COUNT_OF(kSystemExMethods),
                                       nullptr,
                                       0};

} // namespace

const StaticClassRecord kSystemExClass(kSystemExDecl);

} // namespace AS3
} // namespace Rediduduv
