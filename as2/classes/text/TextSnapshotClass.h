// The TextSnapshot class of script-2 movies: read access to the static texts of a clip (counting,
// extracting and searching characters, selecting them, hit tests, per-character run records),
// and MovieClip.getTextSnapshot that makes the object. Script thread only.
#pragma once

#include "as2/call/FnCall.h"
#include "as2/context/GlobalContext.h"
#include "as2/object/Object.h"
#include "rir/text/StaticTextCharacter.h"
#include "rir/text/StaticTextSnapshotData.h"

namespace Rediduduv {
namespace AS2 {

class ArrayObject;

class TextSnapshotObject : public Object {
public:
    // Empty data, TextSnapshot's prototype.
    explicit TextSnapshotObject(Environment* env);

    ObjectType GetObjectType() const override { return ObjectType::kTextSnapshot; }
    RIr::StaticTextSnapshotData& GetData() { return data_; }

private:
    RIr::StaticTextSnapshotData data_;
};

// Turns each character record into a plain object appended to an Array.
class TextSnapshotRunVisitor : public RIr::StaticTextRunVisitor {
public:
    TextSnapshotRunVisitor(Environment* env, ArrayObject* result) : env_(env), result_(result) {}
    void OnRun(const RIr::StaticTextRunInfo& info) override;

private:
    Environment* env_;
    ArrayObject* result_;
};

// MovieClip.getTextSnapshot: a new snapshot of the clip's static texts.
void MovieClipGetTextSnapshot(const FnCall& call);

// Registers "TextSnapshot" (class id 43, built on first use).
bool RegisterTextSnapshotClass(GlobalContext* global);

} // namespace AS2
} // namespace Rediduduv
