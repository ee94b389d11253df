// The script-2 XML document tree: counted element, text and document nodes, interned strings,
// attribute records and namespace fields, all made by one manager per movie and kept outside the
// script object model. Single-thread: a manager and its trees belong to the script thread.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kernel/heap/Memory.h"
#include "kernel/log/Stat.h"

namespace Rediduduv {

class Heap;

namespace RIr {
namespace XML {

class DomManager;
class DomStringTable;
class ElementNode;

// An interned string: within one manager a text has exactly one node.
struct DomString {
    char* text; // NUL-terminated copy, owned
    union {
        DomStringTable* table; // while in use
        DomString* nextFree;   // while on the free list
    };
    uint32_t hash;   // low 24 bits used
    uint32_t length; // bytes
    int32_t refCount;

    void AddRef() { ++refCount; }
    void Release();
};

// Makes a counted string field hold value (counted), dropping what it held.
inline void AssignString(DomString*& field, DomString* value) {
    value->AddRef();
    field->Release();
    field = value;
}

// The string set and the blocks its nodes and short texts come from.
class DomStringTable {
public:
    static constexpr uint32_t kNodesPerBlock = 127;
    static constexpr size_t kBufferBlockBytes = 2040;
    static constexpr uint32_t kBuffersPerBlock = 126;
    static constexpr size_t kShortText = 15; // texts up to this long go in 16-byte buffers

    explicit DomStringTable(Heap* heap);
    ~DomStringTable();
    DomStringTable(const DomStringTable&) = delete;
    DomStringTable& operator=(const DomStringTable&) = delete;

    // The node of the text (no reference added); null when memory runs out.
    DomString* Intern(const char* bytes, size_t length);
    DomString* Empty() { return &empty_; }
    // Called by the last release of a string.
    void Free(DomString* s);
    uint32_t Count() const { return count_; }

private:
    bool Grow();
    bool TakeNode(DomString** out);
    char* TakeBuffer();
    void Unlink(DomString* s);

    DomString** slots_ = nullptr;
    uint32_t slotCount_ = 0, count_ = 0;
    DomString* freeNodes_ = nullptr;
    void* nodeBlocks_ = nullptr;
    char* freeBuffers_ = nullptr;
    void* bufferBlocks_ = nullptr;
    Heap* heap_;
    char emptyText_[1] = {0};
    DomString empty_;
};

// Ties a node to its script object; owned by the node and destroyed with it.
class NodeBinding {
public:
    virtual ~NodeBinding() = default;
};

class Node {
public:
    static constexpr uint8_t kElement = 1, kText = 3;

    RD_HEAP_NEW_DELETE(kStatMovieViewXml)

    virtual ~Node();
    // A copy with one reference for the caller, no binding and no parent; null when memory runs out.
    virtual Node* Clone(bool deep) const = 0;

    void AddRef() { ++refCount; }
    void Release() {
        if (--refCount == 0)
            Destroy(this);
    }
    bool IsElement() const { return type == kElement; }

    int32_t refCount = 1;
    DomManager* manager; // counted
    DomString* value;    // counted: an element's local name, a text's content
    ElementNode* parent = nullptr;
    Node* previousSibling = nullptr;
    Node* nextSibling = nullptr;    // counted
    NodeBinding* binding = nullptr; // owned
    uint8_t type;

protected:
    Node(DomManager* m, DomString* v, uint8_t t);

private:
    // Deletes node and, without recursion, every node whose last reference its deletion drops.
    static void Destroy(Node* node);
};

struct AttributeRecord {
    RD_HEAP_NEW_DELETE(kStatMovieViewXml)
    DomString* name;  // counted
    DomString* value; // counted
    AttributeRecord* next = nullptr;
};

class TextNode : public Node {
public:
    TextNode(DomManager* m, DomString* text) : Node(m, text, kText) {}
    Node* Clone(bool deep) const override;
};

class ElementNode : public Node {
public:
    ElementNode(DomManager* m, DomString* localName);
    ~ElementNode() override;
    Node* Clone(bool deep) const override;

    // The node must be in no list (callers detach it first).
    void AppendChild(Node* node);
    // node goes before reference, a child of this element.
    void InsertBefore(Node* node, Node* reference);
    void RemoveChild(Node* node);
    void AppendAttribute(AttributeRecord* record);
    void FreeAttributes();
    bool HasAttributes() const { return firstAttribute != nullptr; }
    bool HasChildren() const { return firstChild != nullptr; }
    // Sets the name: the local name, prefix and URI (each counted).
    void SetName(DomString* prefix, DomString* localName, DomString* uri);

    DomString* prefix;       // counted; empty when none
    DomString* namespaceURI; // counted; empty when unknown
    AttributeRecord* firstAttribute = nullptr;
    AttributeRecord* lastAttribute = nullptr;
    Node* firstChild = nullptr; // counted
    Node* lastChild = nullptr;

protected:
    // The element part of a copy: prefix, attributes, children when deep (level by level, so a
    // tree of any depth is copied without recursion).
    bool CopyInto(ElementNode* copy, bool deep) const;
};

class DocumentNode : public ElementNode {
public:
    static constexpr uint8_t kStandaloneUndeclared = 255;

    explicit DocumentNode(DomManager* m);
    ~DocumentNode() override;
    Node* Clone(bool deep) const override;
    // Removes every text below the document's element children that is white space only.
    void RemoveWhitespaceText();

    DomString* version;  // counted
    DomString* encoding; // counted
    uint8_t standalone = kStandaloneUndeclared;
};

class NamespaceDecl {
public:
    RD_HEAP_NEW_DELETE(kStatMovieViewXml)
    NamespaceDecl(DomString* p, DomString* u);
    ~NamespaceDecl();
    void AddRef() { ++refCount; }
    void Release() {
        if (--refCount == 0)
            delete this;
    }
    int32_t refCount = 1;
    DomString* prefix; // counted; empty for a default namespace
    DomString* uri;    // counted
};

// Keeps a whole tree alive for the script objects made for its nodes.
class TreeHolder {
public:
    RD_HEAP_NEW_DELETE(kStatMovieViewXml)
    explicit TreeHolder(Node* r) : root(r) { root->AddRef(); }
    ~TreeHolder() { root->Release(); }
    void AddRef() { ++refCount; }
    void Release() {
        if (--refCount == 0)
            delete this;
    }
    int32_t refCount = 1;
    Node* root; // counted
};

// One per movie. Every create draws on the heap that holds the manager, yields null when memory
// runs out, and gives the caller one reference.
class DomManager {
public:
    RD_HEAP_NEW_DELETE(kStatMovieViewXml)

    // ownerSlot: the owner's pointer to this manager, cleared when the manager goes (may be null).
    explicit DomManager(DomManager** ownerSlot = nullptr);
    ~DomManager();
    DomManager(const DomManager&) = delete;
    DomManager& operator=(const DomManager&) = delete;

    void AddRef() { ++refCount_; }
    void Release() {
        if (--refCount_ == 0)
            delete this;
    }
    int32_t GetRefCount() const { return refCount_; }
    void SetOwnerSlot(DomManager** slot) { ownerSlot_ = slot; }

    DomString* Intern(const char* bytes, size_t length) { return strings_.Intern(bytes, length); }
    DomString* EmptyString() { return strings_.Empty(); }
    const DomStringTable& Strings() const { return strings_; }

    ElementNode* CreateElement(DomString* localName);
    TextNode* CreateText(DomString* text);
    DocumentNode* CreateDocument();
    AttributeRecord* CreateAttribute(DomString* name, DomString* value);
    NamespaceDecl* CreateNamespaceDecl(DomString* prefix, DomString* uri);
    TreeHolder* CreateTreeHolder(Node* root);

private:
    int32_t refCount_ = 1;
    DomManager** ownerSlot_;
    Heap* heap_;
    DomStringTable strings_;
};

} // namespace XML
} // namespace RIr
} // namespace Rediduduv
