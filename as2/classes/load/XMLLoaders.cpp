// XML.load's loaders: reading the file whole, then parsing into the object's document or handing
// the text to onData.
#include "as2/classes/load/XMLLoaders.h"

#include "as2/call/Environment.h"
#include "as2/classes/load/XMLNodeClass.h"
#include "as2/object/FunctionObject.h"
#include "as2/xml/XMLTreeBuilder.h"
#include "kernel/heap/Memory.h"
#include "rir/script/XMLSupport.h"
#include "rir/string/ASString.h"

namespace Rediduduv {
namespace AS2 {

namespace XMLLoaderSteps {

// Reads the member through the environment, so a handler the script set on the object itself is
// found as well as an inherited one. An object without the member is left alone, and what the
// method returns is dropped.
void CallXMLMethod(Environment* env, Object* object, const char* name, const Value& arg) {
    Value method;
    if (!object->GetMember(env, env->GetGlobalContext()->CreateString(name), &method))
        return;
    FunctionRef fn = method.ToFunction(env);
    Value result;
    CallFunction(env, fn, object->GetInterface(), &arg, 1, &result, name);
}

// LoadMethod stores false in the same way when the load is queued, so this write replaces that
// value with the outcome.
void SetLoaded(Environment* env, Object* xml, bool loaded) {
    xml->SetMemberRaw(env->GetStringContext(), env->GetGlobalContext()->CreateString("loaded"),
                      Value::Boolean(loaded), Value::kDontDelete);
}

} // namespace XMLLoaderSteps

void XMLOnLoaded(Environment* env, XMLObject* xml, bool success) {
    // The onLoad script may drop the last outside reference to the object, so one is held until
    // the call is over. "loaded" is stored first because the handler may read it.
    AddRefObject(xml);
    XMLLoaderSteps::SetLoaded(env, xml, success);
    XMLLoaderSteps::CallXMLMethod(env, xml, "onLoad", Value::Boolean(success));
    ReleaseObject(xml);
}

XMLFileLoader::XMLFileLoader(RIr::XML::SupportBase* support, bool ignoreWhite)
    : support_(support), ignoreWhite_(ignoreWhite) {}

// The buffer is still here when Complete did not run, or when it returned before parsing, as it
// does without a parser.
XMLFileLoader::~XMLFileLoader() {
    if (bytes_)
        Memory::Free(bytes_);
}

void XMLFileLoader::Load(const String& url, RIr::FileOpenerBase* opener) {
    if (bytes_)
        Memory::Free(bytes_);
    ReadWholeDataFile(url, opener, &bytes_, &count_);
}

void XMLFileLoader::Complete(Environment* env, Object* object) {
    if (!env || !object || object->GetObjectType() != ObjectType::kXML)
        return;
    auto* xml = static_cast<XMLObject*>(object);
    // Without a parser nothing could be read into a document: a failed load, not an empty one.
    if (!support_)
        env->LogScriptError("No XML parser state set for movie!");
    // A failed load leaves 0 bytes loaded and a total of -1, then still reports to the script
    // through onLoad(false).
    if (!bytes_ || !support_) {
        xml->bytesLoaded = 0;
        xml->bytesTotal = -1;
        XMLOnLoaded(env, xml, false);
        return;
    }
    GlobalContext* global = env->GetGlobalContext();
    RIr::XML::DomManager* manager = global->AcquireXMLDomManager();
    Ptr<RIr::XML::TreeBuilder> builder =
        manager ? AdoptRef(new RIr::XML::TreeBuilder(support_.Get(), ignoreWhite_)) : nullptr;
    RIr::XML::DocumentNode* document = nullptr;
    if (builder) {
        // ParseDocument is handed a reference of its own. The one acquired above is kept for
        // CreateTreeHolder and released near the end.
        manager->AddRef();
        document = builder->ParseDocument(reinterpret_cast<const char*>(bytes_), uint32_t(count_), manager);
    }
    // The text is not needed once the tree exists. Clearing the pointer keeps the destructor from
    // freeing the buffer a second time.
    Memory::Free(bytes_);
    bytes_ = nullptr;
    count_ = 0;
    if (document) {
        RIr::XML::TreeHolder* holder = manager->CreateTreeHolder(document);
        // The former document forgets this object before the new one takes it.
        if (holder && XMLNodeObject::Bind(env, document, xml))
            xml->SetHolder(holder);
        if (holder)
            holder->Release();
        xml->SetXmlDecl(env, document);
        document->Release();
    }
    if (manager)
        manager->Release();
    // A parse error alone does not fail the load. With an error and a total of 120 bytes the
    // script gets onLoad(true) and the document as far as it was built; with an error and a total
    // of 0, or with no document, it gets onLoad(false).
    if (!builder || !document || (builder->HasError() && builder->TotalBytes() == 0)) {
        xml->bytesLoaded = builder ? double(builder->LastByteIndex()) : 0;
        xml->bytesTotal = -1;
        XMLOnLoaded(env, xml, false);
        return;
    }
    xml->bytesLoaded = double(builder->LastByteIndex());
    xml->bytesTotal = double(builder->TotalBytes());
    XMLOnLoaded(env, xml, true);
}

XMLTextLoader::~XMLTextLoader() {
    if (bytes_)
        Memory::Free(bytes_);
}

void XMLTextLoader::Load(const String& url, RIr::FileOpenerBase* opener) {
    if (bytes_)
        Memory::Free(bytes_);
    ReadWholeDataFile(url, opener, &bytes_, &count_);
}

void XMLTextLoader::Complete(Environment* env, Object* object) {
    if (!env || !object)
        return;
    AddRefObject(object);
    // Stays undefined when nothing was read, which is how an onData handler tells a failed read
    // from a text.
    Value text;
    if (bytes_) {
        text.SetString(env->GetGlobalContext()
                           ->CreateString(reinterpret_cast<const char*>(bytes_), size_t(count_))
                           .GetEntry());
        Memory::Free(bytes_);
        bytes_ = nullptr;
        count_ = 0;
    }
    XMLLoaderSteps::CallXMLMethod(env, object, "onData", text);
    ReleaseObject(object);
}

} // namespace AS2
} // namespace Rediduduv
