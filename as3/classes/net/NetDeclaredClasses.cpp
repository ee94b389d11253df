// NetConnection's members warn with their own texts and answer their declared type's default;
// the other classes' members go through the machine's shared stub and answer undefined.
#include "as3/classes/net/NetDeclaredClasses.h"

#include "as3/vm/machine/VM.h"
#include "kernel/log/Log.h"

namespace Rediduduv {
namespace AS3 {

namespace {

// Declares ten flash.net classes to the script machine, so that scripts can name them although
// their members do no network or file work. A class with members has a table of NativeMethodDesc
// rows; a DeclaredClassDecl points at the table, and an exported DeclaredClassRecord is built from
// the declaration. For NetConnection, a row leads to a function generated by RD_NC, which logs a
// warning and then sets its answer through NetSetAnswer. The other tables are filled by shared
// stub macros from a name, a kind and an argument range.
enum class NetAnswer { kNone, kNull, kFalse, kZero, kEmptyString };

// The answer is chosen at compile time, so each instance holds a single assignment. kNone matches
// no branch and leaves the result as the caller prepared it, which suits setters and methods
// without a return value. The VM is needed only for the shared empty string.
template <NetAnswer A> void NetSetAnswer(VM& vm, AS3Value& result) {
    if constexpr (A == NetAnswer::kNull)
        result.SetNull();
    else if constexpr (A == NetAnswer::kFalse)
        result.SetBool(false);
    else if constexpr (A == NetAnswer::kZero)
        result.SetUInt(0);
    else if constexpr (A == NetAnswer::kEmptyString)
        result.SetString(vm.GetStringManager().GetEmptyString());
}

// The text is joined to its neighbours as adjacent string literals, so it must be a literal itself
// and must not contain '%', because the joined string is the log format. RD_NC(uriGet, "uriGet",
// kEmptyString) makes NetConnection_uriGet, which logs "NetConnection::uriGet()" and answers "".
#define RD_NC(fn, text, answer)                                                                              \
    void NetConnection_##fn(VM& vm, const AS3Value&, AS3Value& result, uint32_t, AS3Value*) {                \
        Log::LogMessageById(&kLogTypeScriptWarning,                                                          \
                            "The method instance::NetConnection::" text "() is not implemented\n");          \
        NetSetAnswer<NetAnswer::answer>(vm, result);                                                         \
    }
// Getters answer by declared type: null for an object, false for a Boolean, 0 for a number, "" for
// a String. A script that reads them thus gets a value of the right type and sees a connection
// that is not connected. Setters and plain methods use kNone.
RD_NC(clientGet, "clientGet", kNull)
RD_NC(clientSet, "clientSet", kNone)
RD_NC(connectedGet, "connectedGet", kFalse)
RD_NC(connectedProxyTypeGet, "connectedProxyTypeGet", kEmptyString)
RD_NC(defaultObjectEncodingSet, "defaultObjectEncodingSet", kNone)
RD_NC(objectEncodingGet, "objectEncodingGet", kZero)
RD_NC(objectEncodingSet, "objectEncodingSet", kNone)
RD_NC(proxyTypeGet, "proxyTypeGet", kEmptyString)
RD_NC(proxyTypeSet, "proxyTypeSet", kNone)
RD_NC(uriGet, "uriGet", kEmptyString)
RD_NC(usingTLSGet, "usingTLSGet", kFalse)
RD_NC(addHeader, "addHeader", kNone)
RD_NC(call, "call", kNone)
RD_NC(close, "close", kNone)
#undef RD_NC

// connect: nothing at all, not even a warning.
void NetNetConnectionConnect(VM&, const AS3Value&, AS3Value&, uint32_t, AS3Value*) {}

// fn picks the generated function and name is what the script sees. They differ for properties:
// clientGet and clientSet are two functions behind the one name "client". kind is written without
// its scope, which the macro adds.
#define RD_NCM(fn, name, kind, lo, hi)                                                                       \
    { NetConnection_##fn, nullptr, name, nullptr, PackMethod(NativeMethodDesc::kind, lo, hi), nullptr }
// A property that can be read and written takes two rows with the same name, told apart by their
// kind. Getters take 0 arguments and setters exactly 1. call needs at least 2 and connect at least
// 1, both with no upper limit. connect is written out by hand because its function does not carry
// the NetConnection_ prefix that RD_NCM adds.
const NativeMethodDesc kNetConnectionMethods[] = {
    RD_NCM(clientGet, "client", kGetter, 0, 0),
    RD_NCM(clientSet, "client", kSetter, 1, 1),
    RD_NCM(connectedGet, "connected", kGetter, 0, 0),
    RD_NCM(connectedProxyTypeGet, "connectedProxyType", kGetter, 0, 0),
    RD_NCM(defaultObjectEncodingSet, "defaultObjectEncoding", kSetter, 1, 1),
    RD_NCM(objectEncodingGet, "objectEncoding", kGetter, 0, 0),
    RD_NCM(objectEncodingSet, "objectEncoding", kSetter, 1, 1),
    RD_NCM(proxyTypeGet, "proxyType", kGetter, 0, 0),
    RD_NCM(proxyTypeSet, "proxyType", kSetter, 1, 1),
    RD_NCM(uriGet, "uri", kGetter, 0, 0),
    RD_NCM(usingTLSGet, "usingTLS", kGetter, 0, 0),
    RD_NCM(addHeader, "addHeader", kMethod, 1, 3),
    RD_NCM(call, "call", kMethod, 2, NativeMethodDesc::kAnyArgCount),
    RD_NCM(close, "close", kMethod, 0, 0),
    {NetNetConnectionConnect, nullptr, "connect", nullptr,
     PackMethod(NativeMethodDesc::kMethod, 1, NativeMethodDesc::kAnyArgCount), nullptr},
};
#undef RD_NCM

// Declares a class that derives from EventDispatcher, with no flags and no constants. methods must
// name the array itself, defined above the use, because RD_COUNT_OF takes its length; a pointer
// would not do. The semicolon is left to the place of use.
#define RD_DISPATCHER(decl, name, methods)                                                                   \
    const DeclaredClassDecl decl = {                                                                         \
        name,    "flash.net", 0,       DeclaredKind::kEventDispatcher, nullptr, 0,                           \
        nullptr, 0,           methods, RD_COUNT_OF(methods),           nullptr, 0}

// The declaration stores the table's address and its row count, here 15, so a row added to the
// table is counted without a change here.
RD_DISPATCHER(kNetConnectionDecl, "NetConnection", kNetConnectionMethods);

// These rows need no functions in this file: the stub macro supplies the handler. The argument
// ranges still matter, as connect is declared with exactly 2 arguments and send with exactly 1.
const NativeMethodDesc kXMLSocketMethods[] = {
    RD_DECLARED_STUB("connected", kGetter, 0, 0),
    RD_DECLARED_STUB("close", kMethod, 0, 0),
    RD_DECLARED_STUB("connect", kMethod, 2, 2),
    RD_DECLARED_STUB("send", kMethod, 1, 1),
};
// XMLSocket is declared as an event dispatcher, so the listener methods come from the parent class
// and are not repeated in the table.
RD_DISPATCHER(kXMLSocketDecl, "XMLSocket", kXMLSocketMethods);

// endian and objectEncoding each take a getter row and a setter row. Most read methods take no
// argument; the exceptions are readBytes with 1 to 3, readMultiByte with 2 and readUTFBytes with
// 1. The rows run in pairs across the page, so look in both columns before adding a name.
const NativeMethodDesc kURLStreamMethods[] = {
    RD_DECLARED_STUB("bytesAvailable", kGetter, 0, 0),  RD_DECLARED_STUB("connected", kGetter, 0, 0),
    RD_DECLARED_STUB("endian", kGetter, 0, 0),          RD_DECLARED_STUB("endian", kSetter, 1, 1),
    RD_DECLARED_STUB("objectEncoding", kGetter, 0, 0),  RD_DECLARED_STUB("objectEncoding", kSetter, 1, 1),
    RD_DECLARED_STUB("close", kMethod, 0, 0),           RD_DECLARED_STUB("load", kMethod, 1, 1),
    RD_DECLARED_STUB("readBoolean", kMethod, 0, 0),     RD_DECLARED_STUB("readByte", kMethod, 0, 0),
    RD_DECLARED_STUB("readBytes", kMethod, 1, 3),       RD_DECLARED_STUB("readDouble", kMethod, 0, 0),
    RD_DECLARED_STUB("readFloat", kMethod, 0, 0),       RD_DECLARED_STUB("readInt", kMethod, 0, 0),
    RD_DECLARED_STUB("readMultiByte", kMethod, 2, 2),   RD_DECLARED_STUB("readObject", kMethod, 0, 0),
    RD_DECLARED_STUB("readShort", kMethod, 0, 0),       RD_DECLARED_STUB("readUnsignedByte", kMethod, 0, 0),
    RD_DECLARED_STUB("readUnsignedInt", kMethod, 0, 0), RD_DECLARED_STUB("readUnsignedShort", kMethod, 0, 0),
    RD_DECLARED_STUB("readUTF", kMethod, 0, 0),         RD_DECLARED_STUB("readUTFBytes", kMethod, 1, 1),
};
// The class declares its reading methods directly and names no interface for them.
RD_DISPATCHER(kURLStreamDecl, "URLStream", kURLStreamMethods);

// allowDomain and allowInsecureDomain accept any number of arguments, including none, while send
// needs at least 2 and has no upper limit. The client getter and setter are not neighbours here;
// they are paired by name, not by position.
const NativeMethodDesc kLocalConnectionMethods[] = {
    RD_DECLARED_STUB("client", kGetter, 0, 0),
    RD_DECLARED_STUB("domain", kGetter, 0, 0),
    RD_DECLARED_STUB("client", kSetter, 1, 1),
    RD_DECLARED_STUB("allowDomain", kMethod, 0, NativeMethodDesc::kAnyArgCount),
    RD_DECLARED_STUB("allowInsecureDomain", kMethod, 0, NativeMethodDesc::kAnyArgCount),
    RD_DECLARED_STUB("close", kMethod, 0, 0),
    RD_DECLARED_STUB("connect", kMethod, 1, 1),
    RD_DECLARED_STUB("send", kMethod, 2, NativeMethodDesc::kAnyArgCount),
};
// As with the other dispatchers, the constants pair is null and 0 and only the method table is
// filled in.
RD_DISPATCHER(kLocalConnectionDecl, "LocalConnection", kLocalConnectionMethods);

// browse takes 0 or 1 argument, the same range as the browse row of FileReference.
const NativeMethodDesc kFileReferenceListMethods[] = {
    RD_DECLARED_STUB("fileList", kGetter, 0, 0),
    RD_DECLARED_STUB("browse", kMethod, 0, 1),
};
// The last class that derives from EventDispatcher. Those that follow use other kinds or flags, so
// they are written out in full.
RD_DISPATCHER(kFileReferenceListDecl, "FileReferenceList", kFileReferenceListMethods);
#undef RD_DISPATCHER

// Three properties, each with a getter row of 0 arguments and a setter row of 1. The rows are
// stubs, so a value that is set is not kept for the getter to return.
const NativeMethodDesc kFileFilterMethods[] = {
    RD_DECLARED_STUB("description", kGetter, 0, 0), RD_DECLARED_STUB("description", kSetter, 1, 1),
    RD_DECLARED_STUB("extension", kGetter, 0, 0),   RD_DECLARED_STUB("extension", kSetter, 1, 1),
    RD_DECLARED_STUB("macType", kGetter, 0, 0),     RD_DECLARED_STUB("macType", kSetter, 1, 1),
};
// The constructor's arguments (description, extension, macType) are ignored.
const DeclaredClassDecl kFileFilterDecl = {"FileFilter",
                                           "flash.net",
                                           NativeTypeDesc::kFlagFinal,
                                           DeclaredKind::kSlots,
                                           nullptr,
                                           0,
                                           nullptr,
                                           0,
                                           kFileFilterMethods,
                                           RD_COUNT_OF(kFileFilterMethods),
                                           nullptr,
                                           0};

// There are no constants and no methods, so each table pointer is null with a count of 0. A script
// can still name the class as a type.
const DeclaredClassDecl kResponderDecl = {
    "Responder", "flash.net", 0, DeclaredKind::kSlots, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0};

// DEFAULT repeats the value of AMF3, so the two compare equal in a script. A change to one of them
// has to be weighed against the other.
const ClassConstant kObjectEncodingConstants[] = {UIntConstant("AMF0", 0), UIntConstant("AMF3", 3),
                                                  UIntConstant("DEFAULT", 3)};
// A setter row alone: no getter is declared under this name.
const NativeMethodDesc kObjectEncodingMethods[] = {
    RD_DECLARED_STUB("dynamicPropertyWriter", kSetter, 1, 1),
};
// The initialiser is positional: the constants and their count are the fifth and sixth values, the
// methods and their count the ninth and tenth. A swapped pair would attach a table to the wrong
// field or fail to compile.
const DeclaredClassDecl kObjectEncodingDecl = {"ObjectEncoding",
                                               "flash.net",
                                               NativeTypeDesc::kFlagFinal,
                                               DeclaredKind::kSlots,
                                               kObjectEncodingConstants,
                                               RD_COUNT_OF(kObjectEncodingConstants),
                                               nullptr,
                                               0,
                                               kObjectEncodingMethods,
                                               RD_COUNT_OF(kObjectEncodingMethods),
                                               nullptr,
                                               0};

// An interface stub also carries its owner's full name, package and type joined by a colon. It
// repeats the name and package in the declaration below, so a rename has to touch both.
const NativeMethodDesc kIDynamicPropertyOutputMethods[] = {
    RD_DECLARED_IFACE_STUB("flash.net:IDynamicPropertyOutput", "writeDynamicProperty", kMethod, 2, 2),
};
// kFlagInterface is what makes this an interface; the kind stays kSlots, as for the plain classes
// above.
const DeclaredClassDecl kIDynamicPropertyOutputDecl = {"IDynamicPropertyOutput",
                                                       "flash.net",
                                                       NativeTypeDesc::kFlagInterface,
                                                       DeclaredKind::kSlots,
                                                       nullptr,
                                                       0,
                                                       nullptr,
                                                       0,
                                                       kIDynamicPropertyOutputMethods,
                                                       RD_COUNT_OF(kIDynamicPropertyOutputMethods),
                                                       nullptr,
                                                       0};
// Same shape as the output interface, but the method name is plural, writeDynamicProperties. It
// also takes exactly 2 arguments.
const NativeMethodDesc kIDynamicPropertyWriterMethods[] = {
    RD_DECLARED_IFACE_STUB("flash.net:IDynamicPropertyWriter", "writeDynamicProperties", kMethod, 2, 2),
};
// The writer is declared on its own and does not refer to the output interface, so the order of
// the two does not matter.
const DeclaredClassDecl kIDynamicPropertyWriterDecl = {"IDynamicPropertyWriter",
                                                       "flash.net",
                                                       NativeTypeDesc::kFlagInterface,
                                                       DeclaredKind::kSlots,
                                                       nullptr,
                                                       0,
                                                       nullptr,
                                                       0,
                                                       kIDynamicPropertyWriterMethods,
                                                       RD_COUNT_OF(kIDynamicPropertyWriterMethods),
                                                       nullptr,
                                                       0};

} // namespace

// The records stand outside the unnamed namespace so that other files can link to them. A const
// object at namespace scope is private to its file unless it was declared extern first, so a new
// record needs such a declaration as well. They follow the declarations because objects within one
// file are initialised from top to bottom.
const DeclaredClassRecord kNetConnectionClass(kNetConnectionDecl);
const DeclaredClassRecord kXMLSocketClass(kXMLSocketDecl);
const DeclaredClassRecord kURLStreamClass(kURLStreamDecl);
const DeclaredClassRecord kLocalConnectionClass(kLocalConnectionDecl);
const DeclaredClassRecord kFileReferenceListClass(kFileReferenceListDecl);
const DeclaredClassRecord kFileFilterClass(kFileFilterDecl);
const DeclaredClassRecord kResponderClass(kResponderDecl);
const DeclaredClassRecord kObjectEncodingClass(kObjectEncodingDecl);
const DeclaredClassRecord kIDynamicPropertyOutputClass(kIDynamicPropertyOutputDecl);
const DeclaredClassRecord kIDynamicPropertyWriterClass(kIDynamicPropertyWriterDecl);

} // namespace AS3
} // namespace Rediduduv
