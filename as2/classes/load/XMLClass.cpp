// XML: the document object over XMLNode: parseXML with its declaration and id map, load through
// the movie's load queue, node factories through the XMLNode constructor, byte counts, and the
// networking methods that only say they are not built.
#include <cstring>
#include <string>

#include "as2/call/Environment.h"
#include "as2/call/FnCall.h"
#include "as2/classes/load/XMLLoaders.h"
#include "as2/classes/load/XMLNodeClass.h"
#include "as2/context/ClassBuilder.h"
#include "as2/object/Prototype.h"
#include "as2/root/AS2MovieRoot.h"
#include "as2/root/LoadRequests.h"
#include "as2/xml/XMLTreeBuilder.h"
#include "kernel/log/Log.h"
#include "kernel/ref/Ptr.h"
#include "rir/display/DisplayObjectBase.h"
#include "rir/movie/MovieImpl.h"
#include "rir/script/XMLSupport.h"
#include "rir/string/ASString.h"

namespace Rediduduv {
namespace AS2 {

using RIr::XML::DocumentNode;
using RIr::XML::DomManager;
using RIr::XML::DomString;
using RIr::XML::ElementNode;
using RIr::XML::Node;
using RIr::XML::TreeHolder;

namespace XMLNatives {

// The movie's XML support state (counted for the caller), null when none is installed.
RIr::XML::SupportBase* SupportOf(Environment* env) {
    RIr::MovieImpl* movie = RIr::MovieImpl::FromObjectMovie(env->GetMovie());
    RIr::State* state = movie ? movie->GetState(RIr::kStateXMLSupport) : nullptr;
    return static_cast<RIr::XML::SupportBase*>(state);
}

void ScriptError(const FnCall& call, const char* text) {
    static const uint32_t kType = kLogTypeScriptError;
    if (Log* log = call.GetLog())
        Log::LogMessage(log, &kType, "%s", text);
}

XMLObject* ThisXML(const FnCall& call) {
    return static_cast<XMLObject*>(call.CheckThisPtr(ObjectType::kXML, "XML"));
}

void AddRequestHeader(const FnCall& call) {
    if (ThisXML(call))
        ScriptError(call, "XML.addRequestHeader is not implemented.");
}

void Send(const FnCall& call) {
    if (ThisXML(call))
        ScriptError(call, "XML.send is not implemented.");
}

void SendAndLoad(const FnCall& call) {
    if (ThisXML(call))
        ScriptError(call, "XML.sendAndLoad is not implemented.");
}

// new XMLNode(type, first argument) through the global object's member.
void MakeNode(const FnCall& call, int32_t type) {
    if (!ThisXML(call))
        return;
    Environment* env = call.env;
    if (!env->Push(call.ArgOrUndefined(0)))
        return;
    if (!env->Push(Value::Integer(type))) {
        env->Drop(1);
        return;
    }
    GlobalContext* global = env->GetGlobalContext();
    Object* made =
        env->ConstructObjectByName(global->GetGlobalObject(), global->CreateString("XMLNode"), 2, -1);
    call.result->SetObject(made);
    env->Drop(2);
    if (made)
        ReleaseObject(made);
}

void CreateElement(const FnCall& call) {
    MakeNode(call, Node::kElement);
}

void CreateTextNode(const FnCall& call) {
    MakeNode(call, Node::kText);
}

void ByteCount(const FnCall& call, double XMLObject::*field) {
    if (XMLObject* self = ThisXML(call))
        SetByteCountResult(call.result, self->*field);
}

void GetBytesLoaded(const FnCall& call) {
    ByteCount(call, &XMLObject::bytesLoaded);
}

void GetBytesTotal(const FnCall& call) {
    ByteCount(call, &XMLObject::bytesTotal);
}

// Parses and enters the id map (also the constructor's step with a text).
void ParseWithIds(Environment* env, XMLObject* self, const Value* text) {
    self->ParseXML(env, text);
    auto* idMap = new (env->GetGlobalContext()->GetHeap()) Object(env);
    if (!idMap)
        return;
    if (Node* document = self->GetNode()) {
        for (Node* c = static_cast<ElementNode*>(document)->firstChild; c; c = c->nextSibling)
            if (c->IsElement())
                XMLObject::CollectIds(env, static_cast<ElementNode*>(c), self->GetHolder(), idMap);
    }
    Value map;
    map.SetObject(idMap);
    self->SetMember(env, env->GetGlobalContext()->CreateString("idMap"), map, Value::kDontDelete);
    ReleaseObject(idMap);
}

void ParseXMLMethod(const FnCall& call) {
    XMLObject* self = ThisXML(call);
    if (self)
        ParseWithIds(call.env, self, call.Arg(0));
}

// The prototype's onData: what load recognises as "parse what arrives".
void DefaultOnData(const FnCall& call) {
    ThisXML(call);
}

// Whether the object's onData is still the prototype's own.
bool HasDefaultOnData(Environment* env, XMLObject* self) {
    GlobalContext* global = env->GetGlobalContext();
    const RIr::ASString name = global->CreateString("onData");
    Value own;
    if (!self->GetMember(env, name, &own))
        return false;
    Object* prototype = global->GetPrototype(XMLClassId::kXML);
    Value builtin;
    if (!prototype || !prototype->GetMemberRaw(env->GetStringContext(), name, &builtin))
        return false;
    FunctionRef a = own.ToFunction(env);
    FunctionRef b = builtin.ToFunction(env);
    return a.function && a.function == b.function;
}

// load(url): the file is read on a worker; onLoad (the prototype's onData) or onData follows on a
// later frame. False without a URL or when the movie has no script-2 root to queue it.
void LoadMethod(const FnCall& call) {
    XMLObject* self = ThisXML(call);
    if (!self)
        return;
    call.result->SetBoolean(false);
    if (call.argCount < 1)
        return;
    Environment* env = call.env;
    RIr::ASString url = call.Arg(0)->ToString(env);
    RIr::DisplayObjectBase* target = env->GetTarget();
    MovieRoot* root = target ? MovieRoot::FromMovie(target->GetMovie()) : nullptr;
    if (!root)
        return;
    Ptr<XMLLoader> loader;
    if (HasDefaultOnData(env, self)) {
        Ptr<RIr::XML::SupportBase> support = AdoptRef(SupportOf(env));
        self->bytesLoaded = 0;
        Value ignoreWhite;
        self->GetMember(env, env->GetGlobalContext()->CreateString("ignoreWhite"), &ignoreWhite);
        loader = AdoptRef<XMLLoader>(new XMLFileLoader(support.Get(), ignoreWhite.ToBool(env)));
    } else {
        loader = AdoptRef<XMLLoader>(new XMLTextLoader());
    }
    if (!loader)
        return;
    root->QueueXmlLoad(self, loader.Get(), String(url.ToCStr(), url.GetSize()), LoadRequest::kMethodNone);
    call.result->SetBoolean(true);
    self->SetMemberRaw(env->GetStringContext(), env->GetGlobalContext()->CreateString("loaded"),
                       Value::Boolean(false), Value::kDontDelete);
}

const MethodEntry kXMLMethods[] = {
    {"addRequestHeader", AddRequestHeader},
    {"createElement", CreateElement},
    {"createTextNode", CreateTextNode},
    {"getBytesLoaded", GetBytesLoaded},
    {"getBytesTotal", GetBytesTotal},
    {"load", LoadMethod},
    {"parseXML", ParseXMLMethod},
    {"send", Send},
    {"sendAndLoad", SendAndLoad},
    {"onData", DefaultOnData},
    {nullptr, nullptr},
};

// new XML(text): the text parsed (an empty document without one); ignoreWhite false, byte
// counts unknown.
void XMLConstructor(const FnCall& call) {
    if (!call.construct || !call.ThisHasType(ObjectType::kXML))
        return;
    auto* self = static_cast<XMLObject*>(Object::FromInterface(call.thisObject));
    GlobalContext* global = call.env->GetGlobalContext();
    self->SetMemberRaw(call.env->GetStringContext(), global->CreateString("ignoreWhite"),
                       Value::Boolean(false), 0);
    // Without a text an empty document, so that nodes can be appended to a new XML at once.
    ParseWithIds(call.env, self, call.Arg(0));
}

Object* CreateXML(Environment* env) {
    GlobalContext* global = env->GetGlobalContext();
    return new (global->GetHeap()) XMLObject(global->GetCollector());
}

} // namespace XMLNatives

void XMLObject::ParseXML(Environment* env, const Value* text) {
    GlobalContext* global = env->GetGlobalContext();
    DomManager* manager = global->AcquireXMLDomManager();
    if (!manager)
        return;
    DocumentNode* document = nullptr;
    if (text) {
        Ptr<RIr::XML::SupportBase> support = AdoptRef(XMLNatives::SupportOf(env));
        if (support) {
            // Always without white-space texts, whatever ignoreWhite holds.
            Ptr<RIr::XML::TreeBuilder> builder = AdoptRef(new RIr::XML::TreeBuilder(support.Get(), true));
            if (builder) {
                RIr::ASString s = text->ToString(env);
                manager->AddRef();
                document = builder->ParseDocument(s.ToCStr(), uint32_t(s.GetSize()), manager);
                if (document)
                    SetXmlDecl(env, document);
            }
        } else {
            static const uint32_t kType = kLogTypeScriptError;
            if (Log* log = env->GetTargetLog())
                Log::LogMessage(log, &kType, "No XML parser state set for movie!");
        }
    }
    if (!document)
        document = manager->CreateDocument();
    if (document) {
        DomString* name = manager->Intern("null", 4);
        if (name)
            document->SetName(manager->EmptyString(), name, manager->EmptyString());
        TreeHolder* holder = manager->CreateTreeHolder(document);
        // The former document forgets this object before the new one takes it.
        if (holder && Bind(env, document, this)) {
            SetHolder(holder);
            if (auto* b = static_cast<ScriptNodeBinding*>(document->binding)) {
                // The document's attributes: an XMLNode object without a node.
                auto* attributes = new (global->GetHeap()) XMLNodeObject(global->GetCollector());
                if (attributes) {
                    if (Object* prototype = global->GetPrototype(XMLClassId::kXMLNode))
                        attributes->SetPrototype(env->GetStringContext(), prototype);
                    if (b->attributes)
                        ReleaseObject(b->attributes);
                    b->attributes = attributes;
                }
            }
        }
        if (holder)
            holder->Release();
        document->Release();
    }
    manager->Release();
}

void XMLObject::SetXmlDecl(Environment* env, const DocumentNode* document) {
    const bool hasVersion = document->version->length != 0, hasEncoding = document->encoding->length != 0;
    const bool hasStandalone = document->standalone != DocumentNode::kStandaloneUndeclared;
    if (!hasVersion && !hasEncoding && !hasStandalone)
        return;
    std::string text = "<?";
    if (hasVersion)
        text += "xml version=\"" + std::string(document->version->text, document->version->length) + "\"";
    if (hasEncoding) {
        if (hasVersion)
            text += ' ';
        text += "encoding=\"" + std::string(document->encoding->text, document->encoding->length) + "\"";
    }
    if (hasStandalone) {
        if (hasVersion || hasEncoding)
            text += ' ';
        text += document->standalone ? "standalone=\"yes\"" : "standalone=\"no\"";
    }
    text += "?>";
    GlobalContext* global = env->GetGlobalContext();
    Value value;
    value.SetString(global->CreateString(text.data(), text.size()).GetEntry());
    SetMember(env, global->CreateString("xmlDecl"), value, 0);
}

namespace XMLNatives {

ElementNode* ElementFrom(Node* n) {
    while (n && !n->IsElement())
        n = n->nextSibling;
    return static_cast<ElementNode*>(n);
}

// The element reached by following first element children down from e.
ElementNode* DeepestFirst(ElementNode* e) {
    while (ElementNode* down = ElementFrom(e->firstChild))
        e = down;
    return e;
}

} // namespace XMLNatives

void XMLObject::CollectIds(Environment* env, ElementNode* element, TreeHolder* holder, Object* idMap) {
    using namespace XMLNatives;
    GlobalContext* global = env->GetGlobalContext();
    // Children before parents, walked through the parent links: no recursion, so any depth is
    // taken. The next element is held while an entry is made (a setter script may move nodes); one
    // taken out of the tree ends the walk.
    ElementNode* first = ElementFrom(element->firstChild);
    ElementNode* child = first ? DeepestFirst(first) : nullptr;
    if (child)
        child->AddRef();
    while (child && child != element) {
        ElementNode* sibling = ElementFrom(child->nextSibling);
        ElementNode* next = sibling ? DeepestFirst(sibling) : child->parent;
        if (next)
            next->AddRef();
        // The key is read before the child's object takes its attribute records away.
        const RIr::XML::AttributeRecord* key = child->firstAttribute;
        while (key && !(key->name->length >= 2 && std::memcmp(key->name->text, "id", 2) == 0))
            key = key->next;
        if (key) {
            RIr::ASString name = global->CreateString(key->value->text, key->value->length);
            Value object;
            ObjectFor(env, child, holder, &object);
            idMap->SetMember(env, name, object, 0);
        }
        child->Release();
        child = next;
    }
    if (child)
        child->Release();
}

FunctionRef RegisterXMLClass(GlobalContext* global) {
    FunctionRef ctor =
        BuildBuiltinClass<PrototypeOf<XMLObject>>(global, {XMLClassId::kXML, XMLNatives::XMLConstructor,
                                                           XMLNatives::CreateXML, XMLNatives::kXMLMethods});
    // XML objects are XMLNode objects: the node methods come through XMLNode's prototype.
    Object* prototype = global->FindPrototype(XMLClassId::kXML);
    Object* nodePrototype = global->GetPrototype(XMLClassId::kXMLNode);
    if (prototype && nodePrototype)
        prototype->SetPrototype(global->GetBuildContext(), nodePrototype);
    return ctor;
}

} // namespace AS2
} // namespace Rediduduv
