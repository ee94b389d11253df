// The script-2 XML tree: interning, node life and links, copies and white-space removal.
#include "as2/xml/XMLDom.h"

#include <cstring>
#include <new>

#include "kernel/container/Array.h"
#include "kernel/string/StringHash.h"
#include "kernel/string/Utf8.h"

namespace Rediduduv {
namespace RIr {
namespace XML {

namespace {

constexpr uint32_t kHashMask = 0xFFFFFF;

bool IsXmlWhiteSpace(uint32_t c) {
    c &= 0xFFFF;
    return (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x20) || c == 0x85 || c == 0x1680 || c == 0x180E ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x205F || c == 0x3000;
}

bool IsWhiteSpaceOnly(const DomString* s) {
    const char* p = s->text;
    const char* end = p + s->length;
    while (p < end) {
        if (!IsXmlWhiteSpace(Utf8DecodeNext(p)))
            return false;
    }
    return true;
}

// Walks the tree below top through the parent links (no recursion, no stack), so a document of
// any depth is cleaned.
void RemoveWhitespaceBelow(ElementNode* top) {
    Node* node = top->firstChild;
    while (node) {
        if (node->IsElement() && static_cast<ElementNode*>(node)->firstChild) {
            node = static_cast<ElementNode*>(node)->firstChild;
            continue;
        }
        // The next node in document order is found before node may go.
        Node* next = node;
        while (next != top && !next->nextSibling)
            next = next->parent;
        next = next == top ? nullptr : next->nextSibling;
        if (node->type == Node::kText && IsWhiteSpaceOnly(node->value))
            node->parent->RemoveChild(node);
        node = next;
    }
}

// Nodes whose last reference went while another node was being deleted, linked through their
// previousSibling fields: the outermost release deletes them one by one, so releasing a deep tree
// or a long sibling chain never recurses.
thread_local Node* tPendingNodes = nullptr;
thread_local bool tDeletingNodes = false;

} // namespace

// --- strings ---

void DomString::Release() {
    if (--refCount == 0 && length != 0)
        table->Free(this);
}

DomStringTable::DomStringTable(Heap* heap) : heap_(heap) {
    empty_.text = emptyText_;
    empty_.table = this;
    empty_.hash = uint32_t(StringHash("", 0, kStringHashSeed)) & kHashMask;
    empty_.length = 0;
    empty_.refCount = 1; // permanent
}

DomStringTable::~DomStringTable() {
    // Long texts are heap blocks of their own; the short ones and the nodes go with their blocks.
    for (uint32_t i = 0; i < slotCount_; ++i) {
        DomString* s = slots_[i];
        if (s && s->length > kShortText)
            Memory::Free(s->text);
    }
    Memory::Free(slots_);
    while (nodeBlocks_) {
        void* next = *static_cast<void**>(nodeBlocks_);
        Memory::Free(nodeBlocks_);
        nodeBlocks_ = next;
    }
    while (bufferBlocks_) {
        void* next = *reinterpret_cast<void**>(static_cast<char*>(bufferBlocks_) + kBuffersPerBlock * 16);
        Memory::Free(bufferBlocks_);
        bufferBlocks_ = next;
    }
}

bool DomStringTable::Grow() {
    const uint32_t newCount = slotCount_ ? slotCount_ * 2 : 8;
    auto** fresh =
        static_cast<DomString**>(Memory::AllocNear(this, sizeof(DomString*) * newCount, kStatMovieViewXml));
    if (!fresh)
        return false;
    std::memset(fresh, 0, sizeof(DomString*) * newCount);
    for (uint32_t i = 0; i < slotCount_; ++i) {
        DomString* s = slots_[i];
        if (!s)
            continue;
        uint32_t at = s->hash & (newCount - 1);
        while (fresh[at])
            at = (at + 1) & (newCount - 1);
        fresh[at] = s;
    }
    Memory::Free(slots_);
    slots_ = fresh;
    slotCount_ = newCount;
    return true;
}

bool DomStringTable::TakeNode(DomString** out) {
    if (!freeNodes_) {
        // A link word, then the nodes.
        const size_t bytes = sizeof(DomString) * (kNodesPerBlock + 1);
        void* block = Memory::AllocInHeap(heap_, bytes, kStatMovieViewXml);
        if (!block)
            return false;
        *static_cast<void**>(block) = nodeBlocks_;
        nodeBlocks_ = block;
        auto* nodes = reinterpret_cast<DomString*>(static_cast<char*>(block) + sizeof(DomString));
        for (uint32_t i = 0; i < kNodesPerBlock; ++i) {
            nodes[i].nextFree = freeNodes_;
            freeNodes_ = &nodes[i];
        }
    }
    *out = freeNodes_;
    freeNodes_ = freeNodes_->nextFree;
    return true;
}

char* DomStringTable::TakeBuffer() {
    if (!freeBuffers_) {
        // 126 buffers of 16 bytes, then the link to the next block.
        char* block =
            static_cast<char*>(Memory::AllocAlignedInHeap(heap_, kBufferBlockBytes, 8, kStatMovieViewXml));
        if (!block)
            return nullptr;
        *reinterpret_cast<void**>(block + kBuffersPerBlock * 16) = bufferBlocks_;
        bufferBlocks_ = block;
        for (uint32_t i = 0; i < kBuffersPerBlock; ++i) {
            char* b = block + i * 16;
            *reinterpret_cast<char**>(b) = freeBuffers_;
            freeBuffers_ = b;
        }
    }
    char* b = freeBuffers_;
    freeBuffers_ = *reinterpret_cast<char**>(b);
    return b;
}

DomString* DomStringTable::Intern(const char* bytes, size_t length) {
    if (length == 0 || !bytes)
        return &empty_;
    if (length > UINT32_MAX - 1)
        return nullptr;
    const uint32_t hash = uint32_t(StringHash(bytes, length, kStringHashSeed)) & kHashMask;
    if (slotCount_) {
        for (uint32_t at = hash & (slotCount_ - 1); slots_[at]; at = (at + 1) & (slotCount_ - 1)) {
            DomString* s = slots_[at];
            if (s->hash == hash && s->length == length && std::memcmp(s->text, bytes, length) == 0)
                return s;
        }
    }
    if ((count_ + 1) * 5 > slotCount_ * 4 && !Grow())
        return nullptr;
    char* text = length <= kShortText
                     ? TakeBuffer()
                     : static_cast<char*>(Memory::AllocInHeap(heap_, length + 1, kStatMovieViewXml));
    if (!text)
        return nullptr;
    DomString* s = nullptr;
    if (!TakeNode(&s)) {
        if (length <= kShortText) {
            *reinterpret_cast<char**>(text) = freeBuffers_;
            freeBuffers_ = text;
        } else {
            Memory::Free(text);
        }
        return nullptr;
    }
    std::memcpy(text, bytes, length);
    text[length] = 0;
    s->text = text;
    s->table = this;
    s->hash = hash;
    s->length = uint32_t(length);
    s->refCount = 0;
    uint32_t at = hash & (slotCount_ - 1);
    while (slots_[at])
        at = (at + 1) & (slotCount_ - 1);
    slots_[at] = s;
    ++count_;
    return s;
}

void DomStringTable::Unlink(DomString* s) {
    uint32_t at = s->hash & (slotCount_ - 1);
    while (slots_[at] != s)
        at = (at + 1) & (slotCount_ - 1);
    // Backward shift: later members of the run move up so look-ups never stop early.
    uint32_t hole = at;
    for (uint32_t next = (hole + 1) & (slotCount_ - 1); slots_[next]; next = (next + 1) & (slotCount_ - 1)) {
        const uint32_t home = slots_[next]->hash & (slotCount_ - 1);
        const bool movable = hole <= next ? (home <= hole || home > next) : (home <= hole && home > next);
        if (movable) {
            slots_[hole] = slots_[next];
            hole = next;
        }
    }
    slots_[hole] = nullptr;
    --count_;
}

void DomStringTable::Free(DomString* s) {
    if (s == &empty_)
        return;
    Unlink(s);
    if (s->length <= kShortText) {
        *reinterpret_cast<char**>(s->text) = freeBuffers_;
        freeBuffers_ = s->text;
    } else {
        Memory::Free(s->text);
    }
    s->nextFree = freeNodes_;
    freeNodes_ = s;
}

// --- nodes ---

Node::Node(DomManager* m, DomString* v, uint8_t t) : manager(m), value(v), type(t) {
    manager->AddRef();
    value->AddRef();
}

void Node::Destroy(Node* node) {
    node->previousSibling = tPendingNodes;
    tPendingNodes = node;
    if (tDeletingNodes)
        return;
    tDeletingNodes = true;
    while (Node* next = tPendingNodes) {
        tPendingNodes = next->previousSibling;
        delete next;
    }
    tDeletingNodes = false;
}

Node::~Node() {
    delete binding;
    if (nextSibling)
        nextSibling->Release();
    value->Release();
    manager->Release();
}

Node* TextNode::Clone(bool) const {
    TextNode* copy = manager->CreateText(value);
    if (copy)
        copy->type = type;
    return copy;
}

ElementNode::ElementNode(DomManager* m, DomString* localName)
    : Node(m, localName, kElement), prefix(m->EmptyString()), namespaceURI(m->EmptyString()) {
    prefix->AddRef();
    namespaceURI->AddRef();
}

ElementNode::~ElementNode() {
    // Children go one by one from the last, so no release runs down a sibling chain.
    for (Node* child = lastChild; child;) {
        Node* previous = child->previousSibling;
        child->parent = nullptr;
        child->previousSibling = nullptr;
        if (previous) {
            previous->nextSibling = nullptr;
            child->Release();
        }
        child = previous;
    }
    lastChild = nullptr;
    if (Node* first = firstChild) {
        firstChild = nullptr;
        first->Release();
    }
    FreeAttributes();
    namespaceURI->Release();
    prefix->Release();
}

void ElementNode::SetName(DomString* newPrefix, DomString* localName, DomString* uri) {
    AssignString(prefix, newPrefix);
    AssignString(value, localName);
    AssignString(namespaceURI, uri);
}

void ElementNode::AppendChild(Node* node) {
    node->AddRef();
    node->previousSibling = lastChild;
    if (lastChild)
        lastChild->nextSibling = node;
    else
        firstChild = node;
    lastChild = node;
    node->parent = this;
}

void ElementNode::InsertBefore(Node* node, Node* reference) {
    // The link that held reference now holds node; node holds reference.
    Node* previous = reference->previousSibling;
    node->AddRef();
    node->previousSibling = previous;
    reference->previousSibling = node;
    node->nextSibling = reference;
    if (previous)
        previous->nextSibling = node;
    else
        firstChild = node;
    node->parent = this;
}

void ElementNode::RemoveChild(Node* node) {
    node->AddRef(); // alive across the call
    Node* previous = node->previousSibling;
    Node* next = node->nextSibling;
    // The link that held node takes over node's link to next.
    if (previous)
        previous->nextSibling = next;
    else
        firstChild = next;
    if (next)
        next->previousSibling = previous;
    else
        lastChild = previous;
    node->nextSibling = nullptr;
    node->previousSibling = nullptr;
    node->parent = nullptr;
    node->Release(); // the link's reference
    node->Release();
}

void ElementNode::AppendAttribute(AttributeRecord* record) {
    record->next = nullptr;
    if (lastAttribute)
        lastAttribute->next = record;
    else
        firstAttribute = record;
    lastAttribute = record;
}

void ElementNode::FreeAttributes() {
    for (AttributeRecord* r = firstAttribute; r;) {
        AttributeRecord* next = r->next;
        r->name->Release();
        r->value->Release();
        delete r;
        r = next;
    }
    firstAttribute = lastAttribute = nullptr;
}

bool ElementNode::CopyInto(ElementNode* copy, bool deep) const {
    AssignString(copy->prefix, prefix);
    for (const AttributeRecord* r = firstAttribute; r; r = r->next) {
        AttributeRecord* record = manager->CreateAttribute(r->name, r->value);
        if (!record)
            return false;
        copy->AppendAttribute(record);
    }
    copy->type = type;
    if (!deep)
        return true;
    // Each level keeps the next source child to copy and the copy it goes under.
    struct Level {
        const Node* next;
        ElementNode* into;
    };
    Array<Level> levels;
    Level level{firstChild, copy};
    for (;;) {
        if (!level.next) {
            if (levels.IsEmpty())
                return true;
            level = levels[levels.GetSize() - 1];
            levels.PopBack();
            continue;
        }
        const Node* child = level.next;
        level.next = child->nextSibling;
        Node* c = child->Clone(false);
        if (!c)
            return false;
        level.into->AppendChild(c);
        c->Release();
        if (child->IsElement() && static_cast<const ElementNode*>(child)->firstChild) {
            if (!levels.PushBack(level))
                return false;
            level = Level{static_cast<const ElementNode*>(child)->firstChild, static_cast<ElementNode*>(c)};
        }
    }
}

Node* ElementNode::Clone(bool deep) const {
    ElementNode* copy = manager->CreateElement(value);
    if (copy && !CopyInto(copy, deep)) {
        copy->Release();
        return nullptr;
    }
    return copy;
}

DocumentNode::DocumentNode(DomManager* m)
    : ElementNode(m, m->EmptyString()), version(m->EmptyString()), encoding(m->EmptyString()) {
    version->AddRef();
    encoding->AddRef();
}

DocumentNode::~DocumentNode() {
    version->Release();
    encoding->Release();
}

Node* DocumentNode::Clone(bool deep) const {
    DocumentNode* copy = manager->CreateDocument();
    if (!copy)
        return nullptr;
    if (!CopyInto(copy, deep)) {
        copy->Release();
        return nullptr;
    }
    AssignString(copy->encoding, encoding);
    AssignString(copy->version, version);
    copy->standalone = standalone;
    return copy;
}

void DocumentNode::RemoveWhitespaceText() {
    for (Node* child = firstChild; child; child = child->nextSibling)
        if (child->IsElement())
            RemoveWhitespaceBelow(static_cast<ElementNode*>(child));
}

NamespaceDecl::NamespaceDecl(DomString* p, DomString* u) : prefix(p), uri(u) {
    prefix->AddRef();
    uri->AddRef();
}

NamespaceDecl::~NamespaceDecl() {
    prefix->Release();
    uri->Release();
}

// --- the manager ---

namespace {

// The heap holding the manager; the global heap for one that is not in a heap.
Heap* NodeHeapOf(const void* manager) {
    Heap* heap = Memory::HeapOfAddress(manager);
    return heap ? heap : GetGlobalHeap();
}

} // namespace

DomManager::DomManager(DomManager** ownerSlot)
    : ownerSlot_(ownerSlot), heap_(NodeHeapOf(this)), strings_(heap_) {}

DomManager::~DomManager() {
    if (ownerSlot_ && *ownerSlot_ == this)
        *ownerSlot_ = nullptr;
}

ElementNode* DomManager::CreateElement(DomString* localName) {
    return new (heap_) ElementNode(this, localName);
}

TextNode* DomManager::CreateText(DomString* text) {
    return new (heap_) TextNode(this, text);
}

DocumentNode* DomManager::CreateDocument() {
    return new (heap_) DocumentNode(this);
}

AttributeRecord* DomManager::CreateAttribute(DomString* name, DomString* value) {
    auto* r = new (heap_) AttributeRecord{name, value, nullptr};
    if (r) {
        name->AddRef();
        value->AddRef();
    }
    return r;
}

NamespaceDecl* DomManager::CreateNamespaceDecl(DomString* prefix, DomString* uri) {
    return new (heap_) NamespaceDecl(prefix, uri);
}

TreeHolder* DomManager::CreateTreeHolder(Node* root) {
    return new (heap_) TreeHolder(root);
}

} // namespace XML
} // namespace RIr
} // namespace Rediduduv
