// Building a script-2 document from parse events.
#include "as2/xml/XMLTreeBuilder.h"

namespace Rediduduv {
namespace RIr {
namespace XML {

TreeBuilder::TreeBuilder(SupportBase* support, bool ignoreWhite) : support_(support), ignoreWhite_(ignoreWhite) {}

TreeBuilder::~TreeBuilder() {
    ClearStacks();
    if (document_)
        document_->Release();
    if (manager_)
        manager_->Release();
}

// Drops the state that belongs to one parse: the unfinished text node, the open namespace scopes
// and the open elements. ParseDocument calls it before and after parsing and the destructor calls
// it once more, so it must work on empty stacks too.
void TreeBuilder::ClearStacks() {
    if (pendingText_) {
        pendingText_->Release();
        pendingText_ = nullptr;
    }
    text_.Clear();
    while (!prefixes_.IsEmpty())
        PopScoped(prefixes_);
    while (!defaults_.IsEmpty())
        PopScoped(defaults_);
    for (ElementNode* e : elements_)
        e->Release();
    elements_.Clear();
}

void TreeBuilder::PopScoped(Array<Scoped>& stack) {
    // top is a reference into the array, so both releases have to happen before PopBack removes
    // the entry.
    Scoped& top = stack[stack.GetSize() - 1];
    top.decl->Release();
    if (top.owner)
        top.owner->Release();
    stack.PopBack();
}

// Runs one whole parse. The parser calls back into this object during ParseString, and the
// finished tree is then detached from the builder. A null support_ gives back an empty document
// without an error. After a failed parse the caller still gets the nodes built so far, so HasError
// has to be checked apart from the returned pointer.
DocumentNode* TreeBuilder::ParseDocument(const char* data, uint32_t length, DomManager* manager) {
    error_ = false;
    totalBytes_ = lastByteIndex_ = 0;
    // A locator left from an earlier parse must not be read by NoteEvent before the parser sets
    // the new one.
    locator_ = nullptr;
    ClearStacks();
    if (!manager)
        manager = new DomManager();
    if (!manager)
        return nullptr;
    manager_ = manager;
    if (document_)
        document_->Release();
    document_ = manager_->CreateDocument();
    if (document_ && support_ && !support_->ParseString(data, length, this))
        error_ = true;
    // Whatever a broken-off parse left open is released here, before the document is handed over.
    ClearStacks();
    DocumentNode* result = document_; // the builder's reference goes to the caller
    document_ = nullptr;
    if (result && ignoreWhite_)
        result->RemoveWhitespaceText();
    // Clearing the member first leaves the destructor nothing to release a second time.
    manager_ = nullptr;
    manager->Release();
    return result;
}

void TreeBuilder::NoteEvent() {
    if (locator_)
        lastByteIndex_ = locator_->byteIndex;
}

// Stands in the manager's empty string when interning fails, so callers pass the result straight
// on and only error_ tells that text was lost.
DomString* TreeBuilder::Intern(const TextView& text) {
    DomString* s = manager_->Intern(text.data, size_t(text.length));
    if (!s) {
        error_ = true; // out of memory: the text is lost, the tree stays whole
        s = manager_->EmptyString();
    }
    return s;
}

// Ends the current character run. StartElement and EndElement call it first, which keeps text
// ahead of the element that follows it and inside the element that is closing. With no open
// element the run is dropped.
void TreeBuilder::FlushText() {
    if (!pendingText_)
        return;
    if (!elements_.IsEmpty())
        elements_[elements_.GetSize() - 1]->AppendChild(pendingText_);
    AssignString(pendingText_->value, Intern(TextView(text_.GetData(), text_.GetSize())));
    pendingText_->Release();
    pendingText_ = nullptr;
    text_.Clear();
}

void TreeBuilder::SetLocator(const ParseLocator* locator) {
    locator_ = locator;
}

// Puts the document at the bottom of elements_ with a reference of its own. Until that is done,
// StartElement returns without building anything.
void TreeBuilder::StartDocument() {
    NoteEvent();
    if (!document_)
        return;
    document_->AddRef();
    if (!elements_.PushBack(document_))
        document_->Release();
    if (locator_)
        totalBytes_ = locator_->totalLength;
}

// Collects text only; the node gets its value in FlushText. Comment events do not flush, so "ab",
// a comment and "cd" end up as one text node "abcd".
void TreeBuilder::Characters(const TextView& text) {
    NoteEvent();
    if (!pendingText_) {
        pendingText_ = manager_->CreateText(manager_->EmptyString());
        if (!pendingText_) {
            error_ = true;
            return;
        }
    }
    text_.AppendBuffer(text.data, ptrdiff_t(text.length));
}

void TreeBuilder::StartElement(const TextView& prefix, const TextView& localName, const AttributeList& attributes) {
    NoteEvent();
    FlushText();
    if (elements_.IsEmpty())
        return;
    // The open element on top of the stack becomes the parent of the new one.
    ElementNode* top = elements_[elements_.GetSize() - 1];
    ElementNode* element = manager_->CreateElement(Intern(localName));
    if (!element) {
        // Out of memory: the content goes to the parent, and the end tag pops it again.
        error_ = true;
        top->AddRef();
        if (!elements_.PushBack(top))
            top->Release();
        return;
    }
    for (uint64_t i = 0; i < attributes.count; ++i) {
        const AttributeView& a = attributes.items[i];
        if (AttributeRecord* r = manager_->CreateAttribute(Intern(a.name), Intern(a.value)))
            element->AppendAttribute(r);
        else
            error_ = true;
    }
    // Declarations reported since the last start tag belong to this element.
    for (size_t i = prefixes_.GetSize(); i > 0 && !prefixes_[i - 1].owner; --i) {
        // Each scope entry counts its owner, so EndElement can compare pointers without meeting a
        // freed element. Two prefixes declared on one tag both have a null owner here and both get
        // this element; the walk stops at the first entry an outer element owns.
        element->AddRef();
        prefixes_[i - 1].owner = element;
    }
    // A tag can declare at most one default namespace, so looking at the top entry is enough.
    if (!defaults_.IsEmpty() && !defaults_[defaults_.GetSize() - 1].owner) {
        element->AddRef();
        defaults_[defaults_.GetSize() - 1].owner = element;
    }
    if (prefix.length > 0) {
        const NamespaceDecl* found = nullptr;
        // Searching from the top down lets the innermost declaration win: if p is bound to u1
        // outside and to u2 on a nearer element, a p: tag inside that element gets u2.
        for (size_t i = prefixes_.GetSize(); i > 0 && !found; --i) {
            const DomString* p = prefixes_[i - 1].decl->prefix;
            if (p->length == prefix.length && std::memcmp(p->text, prefix.data, size_t(prefix.length)) == 0)
                found = prefixes_[i - 1].decl;
        }
        // An undeclared prefix is no error: the element keeps the prefix and gets an empty
        // namespace URI.
        if (found)
            element->SetName(found->prefix, element->value, found->uri);
        else
            element->SetName(Intern(prefix), element->value, manager_->EmptyString());
    } else if (!defaults_.IsEmpty()) {
        const NamespaceDecl* d = defaults_[defaults_.GetSize() - 1].decl;
        element->SetName(d->prefix, element->value, d->uri);
    }
    top->AppendChild(element);
    // The reference from CreateElement moves onto the stack, and EndElement or a clearing of the
    // stack gives it back.
    if (!elements_.PushBack(element)) {
        error_ = true;
        element->Release();
    }
}

// The names are ignored: the top of the stack is taken as the element that closes. Its namespace
// scopes go first, while top is still referenced.
void TreeBuilder::EndElement(const TextView&, const TextView&) {
    NoteEvent();
    FlushText();
    if (elements_.IsEmpty())
        return;
    ElementNode* top = elements_[elements_.GetSize() - 1];
    while (!prefixes_.IsEmpty() && prefixes_[prefixes_.GetSize() - 1].owner == top)
        PopScoped(prefixes_);
    if (!defaults_.IsEmpty() && defaults_[defaults_.GetSize() - 1].owner == top)
        PopScoped(defaults_);
    elements_.PopBack();
    top->Release();
}

// Mappings arrive before the start tag that carries them, so the entry waits with a null owner
// until StartElement claims it. An empty prefix means the default namespace and goes to its own
// stack.
void TreeBuilder::PrefixMapping(const TextView& prefix, const TextView& uri) {
    NoteEvent();
    NamespaceDecl* decl = manager_->CreateNamespaceDecl(Intern(prefix), Intern(uri));
    if (!decl) {
        error_ = true;
        return;
    }
    Array<Scoped>& stack = prefix.length > 0 ? prefixes_ : defaults_;
    if (!stack.PushBack(Scoped{decl, nullptr})) {
        error_ = true;
        decl->Release();
    }
}

// Releases what is still open, then copies the values of the XML declaration from the locator,
// which therefore has to be valid during this event.
void TreeBuilder::EndDocument() {
    NoteEvent();
    for (ElementNode* e : elements_)
        e->Release();
    elements_.Clear();
    if (!document_ || !locator_)
        return;
    AssignString(document_->version, Intern(locator_->version));
    AssignString(document_->encoding, Intern(locator_->encoding));
    // A negative value means the declaration did not mention standalone; other values are stored
    // as they are.
    document_->standalone = locator_->standalone < 0 ? DocumentNode::kStandaloneUndeclared
                                                     : uint8_t(locator_->standalone);
}

// Only marks the parse as failed; the tree built so far stays and later events are still handled.
void TreeBuilder::Error(const TextView&) {
    NoteEvent();
    error_ = true;
}

void TreeBuilder::FatalError(const TextView&) {
    NoteEvent();
    error_ = true;
}

void TreeBuilder::DefaultText(const TextView&) {
    NoteEvent();
}

void TreeBuilder::Comment(const TextView&) {
    NoteEvent();
}

void TreeBuilder::Warning(const TextView&) {
    NoteEvent();
}

} // namespace XML
} // namespace RIr
} // namespace Rediduduv
