// The movie root's report of live script objects: a walk over everything reachable from the
// machine's domains, its global object, its byte-code files and the display objects' script
// objects; the instances found, per class, with their byte-code file and addresses; and the
// reference cycles among them. Written to the log line by line.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "as3/classes/display/glue/DisplayGlue.h"
#include "as3/movieroot/AS3MovieRoot.h"
#include "as3/vm/machine/VM.h"
#include "as3/vm/machine/VMAbcFile.h"
#include "as3/vm/machine/VMHash.h"
#include "as3/vm/script/ScriptClass.h"
#include "kernel/container/HashTable.h"

namespace Rediduduv {
namespace AS3 {

namespace {

// Cycles listed at most; the rest are only counted.
constexpr uint32_t kReportMaxCycles = 100;

// Where the visit of one object puts the objects it names.
thread_local Array<GCObject*>* gReportChildren = nullptr;

// Called back by VisitChildren once per reference slot. The slot's pointer may carry tag bits, so
// it is untagged before it is compared or stored; null slots are dropped here, which lets Walk use
// each collected child as a real object.
void ReportCollectChild(GCCollector*, GCObject** slot) {
    GCObject* object = UntagGCPointer(*slot);
    if (object && gReportChildren)
        gReportChildren->PushBack(object);
}

// Every object reachable from the seeds, each with the objects it refers to; the class
// machinery's own instances (prototypes, which hold its closures, and the instance templates of
// script classes) are left out.
class ReportGraph {
public:
    // True also for null and for an object already known, so false means only that storage ran
    // out. The index is taken from nodes_ before the push and so equals the object's position in
    // it.
    bool Add(GCObject* object) {
        if (!object || index_.Get(object))
            return true;
        return index_.Add(object, uint32_t(nodes_.GetSize())) && nodes_.PushBack(object);
    }

    // Breadth-first walk: nodes_ is both the result and the work list, since Add appends new
    // children behind i and the loop goes on until none are left. The outgoing references of node
    // i lie in edges_ from edgeStart_[i] up to edgeStart_[i + 1]. With node 0 naming 1 and 2, and
    // those naming nothing, edgeStart_ ends as 0, 2, 2, 2.
    bool Walk() {
        Array<GCObject*> children;
        for (size_t i = 0; i < nodes_.GetSize(); ++i) {
            if (!edgeStart_.PushBack(uint32_t(edges_.GetSize())))
                return false;
            GCObject* object = nodes_[i];
            // The start offset is already pushed, so a skipped prototype still has its own, empty,
            // range and the later indexes stay aligned.
            if (prototypes_.Get(object))
                continue;
            children.Clear();
            // The callback has no parameter for a destination, so the list is passed through the
            // thread-local pointer, set only for the length of this one visit.
            gReportChildren = &children;
            object->VisitChildren(nullptr, ReportCollectChild);
            gReportChildren = nullptr;
            auto* klass = dynamic_cast<Class*>(object);
            auto* scriptTraits = dynamic_cast<ScriptInstanceTraits*>(object);
            GCObject* made = scriptTraits ? scriptTraits->GetTemplate() : nullptr;
            for (GCObject* child : children) {
                const bool machinery =
                    child == made || (klass && klass->IsPrototypeObject(dynamic_cast<AS3Object*>(child)));
                // The mark is set while visiting the owner, the only place where the relation
                // shows. The object still becomes a node with an edge; the report leaves it out
                // later through IsPrototype.
                if (machinery && !prototypes_.Set(child, true))
                    return false;
                if (!Add(child) || !edges_.PushBack(*index_.Get(child)))
                    return false;
            }
        }
        // One closing offset after the last node, so that EdgesEnd can read entry i + 1 for that
        // node too.
        return edgeStart_.PushBack(uint32_t(edges_.GetSize()));
    }

    size_t GetSize() const { return nodes_.GetSize(); }
    GCObject* GetObject(size_t i) const { return nodes_[i]; }
    bool IsPrototype(GCObject* object) { return prototypes_.Get(object) != nullptr; }
    // Valid only after Walk has succeeded; the pointers go into edges_, which must not grow while
    // they are held.
    const uint32_t* EdgesBegin(size_t i) const { return edges_.GetData() + edgeStart_[i]; }
    const uint32_t* EdgesEnd(size_t i) const { return edges_.GetData() + edgeStart_[i + 1]; }

private:
    Array<GCObject*> nodes_;
    HashTable<const void*, uint32_t, PointerKeyHash> index_;
    HashTable<const void*, bool, PointerKeyHash> prototypes_;
    Array<uint32_t> edgeStart_;
    Array<uint32_t> edges_;
};

// The instances of one class.
struct ReportClass {
    explicit ReportClass(const RIr::ASString& className) : name(className) {}
    RIr::ASString name;
    String file;
    // Set for instances whose traits are those of Object itself; the address listing can be
    // limited to these.
    bool anonymous = false;
    Array<uint32_t> objects; // graph indexes
};

// Returns a pointer into the given string, not a copy, so the string must outlive the result.
// "lib/ui/main.abc" gives "main.abc"; a name without a separator comes back whole.
const char* ReportShortName(const String& file) {
    const char* text = file.ToCStr();
    for (const char* p = text; *p; ++p)
        if (*p == '/' || *p == '\\')
            text = p + 1;
    return text;
}

} // namespace

// Works in stages: seed and walk the graph, group its instances by traits, print the sorted
// entries, then search the same graph for cycles. Groups refer to nodes by index, so the graph has
// to stay unchanged once walked.
void MovieRoot::PrintObjectsReport(uint32_t flags, const char* filter) {
    if (!vm_)
        return;
    auto line = [this](const char* format, auto... args) {
        char text[1024];
        // snprintf returns the length the full text would have had, so it is cut to the 1023
        // characters that fit; a longer line is printed truncated.
        const int n = std::snprintf(text, sizeof text, format, args...);
        if (n > 0)
            Output(3, text, std::min(size_t(n), sizeof text - 1));
    };

    ReportGraph graph;
    bool ok = graph.Add(vm_->GetSystemDomain()) && graph.Add(vm_->GetDefaultDomain()) &&
              graph.Add(vm_->GetGlobalObject());
    Array<GCPtr<VMAbcFile>> files;
    vm_->GetAbcFiles(files);
    for (const GCPtr<VMAbcFile>& file : files)
        ok = ok && graph.Add(file.Get());
    if (stage_)
        ok = ok && graph.Add(stage_->GetGlue()->GetScriptObject());
    // Covers display objects whose script objects no other seed reaches. A glue without a script
    // object adds nothing, as Add accepts null.
    for (AS3DisplayObj* glue = glues_; glue; glue = glue->nextGlue_)
        ok = ok && graph.Add(glue->GetScriptObject());
    if (!ok || !graph.Walk()) {
        line("Objects report: out of memory\n");
        return;
    }

    // The instances per class (class objects and prototypes are the machine's own).
    InstanceTraits* objectTraits = vm_->GetObjectInstanceTraits();
    Array<ReportClass> classes;
    HashTable<const void*, uint32_t, PointerKeyHash> classOf;
    Array<int32_t> groupOfNode;
    for (size_t i = 0; ok && i < graph.GetSize(); ++i) {
        auto* object = dynamic_cast<AS3Object*>(graph.GetObject(i));
        Traits* traits = object ? object->GetTraits() : nullptr;
        // -1 stands for a node that is no listed instance, -2 for one whose class the filter
        // rejected.
        int32_t group = -1;
        if (traits && !traits->IsClassTraits() && !graph.IsPrototype(object)) {
            const uint32_t* known = classOf.Get(traits);
            if (known) {
                group = int32_t(*known);
            } else {
                ReportClass made(traits->GetQualifiedName(false));
                if (auto* file = static_cast<VMAbcFile*>(traits->GetAbcFile()))
                    made.file = file->GetName();
                made.anonymous = traits == objectTraits;
                // The filter is a case-sensitive substring of the full file name, whatever the
                // short-names flag says. Classes without a file have an empty name and are dropped
                // by any non-empty filter.
                const bool kept = !filter || std::strstr(made.file.ToCStr(), filter) != nullptr;
                group = kept ? int32_t(classes.GetSize()) : -2;
                // Rejected classes are remembered too, so the filter is tried once per traits. The
                // -2 goes in as 4294967294 and comes back as -2 through the int32_t cast above.
                ok = classOf.Add(traits, uint32_t(group)) && (!kept || classes.PushBack(std::move(made)));
            }
            if (group >= 0)
                ok = ok && classes[size_t(group)].objects.PushBack(uint32_t(i));
        }
        // Exactly one entry per node, so graph indexes work here directly; both negative marks
        // become -1.
        ok = ok && groupOfNode.PushBack(group < 0 ? -1 : group);
    }
    if (!ok) {
        line("Objects report: out of memory\n");
        return;
    }

    Array<uint32_t> order;
    for (uint32_t c = 0; c < classes.GetSize(); ++c)
        order.PushBack(c);
    // Sorting by name and then file puts equal entries side by side, which the merging loop below
    // depends on.
    std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
        const int byName = std::strcmp(classes[a].name.ToCStr(), classes[b].name.ToCStr());
        return byName != 0 ? byName < 0 : std::strcmp(classes[a].file.ToCStr(), classes[b].file.ToCStr()) < 0;
    });
    const bool shortNames = (flags & kReportShortFileNames) != 0;
    auto fileText = [&](const ReportClass& c) {
        return shortNames ? ReportShortName(c.file) : c.file.ToCStr();
    };
    // Classes of one name from one file (each function, each script's global has traits of its
    // own) make one entry.
    auto sameEntry = [&](uint32_t a, uint32_t b) {
        return std::strcmp(classes[a].name.ToCStr(), classes[b].name.ToCStr()) == 0 &&
               std::strcmp(classes[a].file.ToCStr(), classes[b].file.ToCStr()) == 0;
    };
    line("Objects report:\n");
    size_t objectCount = 0;
    uint32_t entryCount = 0;
    for (size_t first = 0, end; first < order.GetSize(); first = end) {
        size_t count = 0;
        // The first comparison is of an element with itself, so end moves at least one past first
        // and the outer loop advances.
        for (end = first; end < order.GetSize() && sameEntry(order[first], order[end]); ++end)
            count += classes[order[end]].objects.GetSize();
        const ReportClass& rc = classes[order[first]];
        objectCount += count;
        ++entryCount;
        if (rc.file.IsEmpty())
            line("  %s: %u\n", rc.name.ToCStr(), unsigned(count));
        else
            line("  %s (%s): %u\n", rc.name.ToCStr(), fileText(rc), unsigned(count));
        // The count line above is printed in any case; the flag only holds back the addresses of
        // other classes.
        if ((flags & kReportOnlyAnonObjAddresses) && !rc.anonymous)
            continue;
        for (size_t k = first; k < end; ++k)
            for (uint32_t node : classes[order[k]].objects)
                line("    %p\n", static_cast<void*>(graph.GetObject(node)));
    }

    // Cycles among the listed instances: each reference back to an object on the current path of
    // a depth-first walk closes one.
    uint32_t cycles = 0;
    if (!(flags & kReportNoCircularReferences)) {
        line("Circular references:\n");
        // kNew is not reached yet, kOnPath lies on the current path, kDone has had all its
        // references followed.
        enum : uint8_t { kNew, kOnPath, kDone };
        Array<uint8_t> state;
        Array<uint32_t> pathIndex;
        ok = state.Resize(graph.GetSize()) && pathIndex.Resize(graph.GetSize());
        for (size_t i = 0; ok && i < graph.GetSize(); ++i)
            state[i] = kNew;
        struct Step {
            uint32_t node;
            const uint32_t* next;
        };
        // An explicit stack instead of recursion, so long reference chains do not use up the
        // native stack. Each step keeps its place in its node's edges.
        Array<Step> path;
        for (uint32_t start = 0; ok && start < graph.GetSize(); ++start) {
            if (groupOfNode[start] < 0 || state[start] != kNew)
                continue;
            state[start] = kOnPath;
            pathIndex[start] = 0;
            ok = path.PushBack(Step{start, graph.EdgesBegin(start)});
            while (ok && !path.IsEmpty()) {
                Step& top = path.Back();
                // A finished node is never entered again. The count is therefore of references
                // that close a cycle, not of every distinct loop through the graph.
                if (top.next == graph.EdgesEnd(top.node)) {
                    state[top.node] = kDone;
                    path.PopBack();
                    continue;
                }
                // Copied out and advanced before the push below, which may move the array and
                // leave top dangling.
                const uint32_t child = *top.next++;
                // Unlisted nodes are not followed, so a loop that runs through a filtered-out
                // instance or a closure's machinery is not reported.
                if (groupOfNode[child] < 0)
                    continue;
                if (state[child] == kOnPath) {
                    if (++cycles > kReportMaxCycles)
                        continue;
                    String text("  ");
                    // Prints from the child's place on the path to its top, then the child again.
                    // With path A, B, C and C naming B, pathIndex is 1 and the text is "B -> C ->
                    // B"; an object naming itself gives "A -> A".
                    for (size_t k = pathIndex[child]; k < path.GetSize(); ++k) {
                        const uint32_t n = path[k].node;
                        char piece[256];
                        std::snprintf(piece, sizeof piece, "%s %p -> ",
                                      classes[size_t(groupOfNode[n])].name.ToCStr(),
                                      static_cast<void*>(graph.GetObject(n)));
                        text += piece;
                    }
                    char last[256];
                    std::snprintf(last, sizeof last, "%s %p\n",
                                  classes[size_t(groupOfNode[child])].name.ToCStr(),
                                  static_cast<void*>(graph.GetObject(child)));
                    text += last;
                    // Sent directly, since a long cycle may exceed the buffer used by line.
                    Output(3, text.ToCStr(), text.GetSize());
                } else if (state[child] == kNew) {
                    state[child] = kOnPath;
                    pathIndex[child] = uint32_t(path.GetSize());
                    ok = path.PushBack(Step{child, graph.EdgesBegin(child)});
                }
            }
        }
        if (cycles > kReportMaxCycles)
            line("  ... %u more\n", unsigned(cycles - kReportMaxCycles));
    }
    if (!(flags & kReportSuppressOverallStats)) {
        if (flags & kReportNoCircularReferences)
            line("Total: %u objects of %u classes\n", unsigned(objectCount), entryCount);
        else
            line("Total: %u objects of %u classes, %u circular references\n", unsigned(objectCount),
                 entryCount, cycles);
    }
}

} // namespace AS3
} // namespace Rediduduv
