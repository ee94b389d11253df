// MovieBindProcess: binds a loaded movie frame by frame into its bound definition: loads the
// imported movies and resolves their symbols, takes font-library imports as placeholder fonts,
// creates the resources loading described, and tells waiters how far binding has come.
#pragma once

#include <atomic>
#include <cstdint>

#include "kernel/container/HashSet.h"
#include "kernel/ref/Ptr.h"
#include "rir/load/LoadProcess.h"
#include "rir/load/bind/MovieBindData.h"

namespace Rediduduv {
namespace RIr {

class LoadStates;
class MovieDataDef;
class MovieDefImpl;
struct FrameBindData;
struct ImportRecord;

// The definitions currently loading imports, outermost first; nodes live on the stacks of the
// bind processes that load imports (import loads run synchronously on that thread).
struct ImportStack {
    MovieDefImpl* def = nullptr;
    ImportStack* next = nullptr;
};

// Runs on one thread: the loading thread (driven by the tag loop) or a task-manager worker.
// OnAbandon and CancelBinding may come from another thread; they only set flags and the bind
// state, which the bind data guards.
class MovieBindProcess : public FrameBindProcess {
public:
    static constexpr uint32_t kFirstGeneratedId = 0x90000;
    // Load flag: imports are not bound.
    static constexpr uint32_t kLoadSkipImports = 0x100000;

    MovieBindProcess(LoadStates* loadStates, MovieDefImpl* def, ImportStack* importChain);
    ~MovieBindProcess() override;

    // Binds one frame; the low four bits of the bind state (1 more to bind, 2 done, 3 cancelled,
    // 4 failed).
    int32_t BindFrame();
    // Task entry: binds until the answer is not 1.
    void Execute() override;
    void OnAbandon(bool running) override;
    // FrameBindProcess: the tag loop committed a frame / stopped early.
    void BindNextFrame() override { BindFrame(); }
    void CancelBinding() override;

    int32_t GetResult() const { return result_.load(); }
    // Images of repeating bitmap fills, kept out of image packing; null without a packer.
    HashSet<uint32_t>* GetRepeatingFillImages() const { return nullptr; }

    // Stores the imported symbols at their indices, records the import and substitutes fonts.
    static bool ResolveImport(MovieBindData* bindData, const ImportRecord* record, MovieDefImpl* importedDef,
                              LoadStates* loadStates, bool selfRecursive);
    // One placeholder font per symbol, and a null imported-movies entry.
    static bool ResolveFontLibImport(MovieBindData* bindData, const ImportRecord* record);
    void FinishImagePacking();

    // Whether two file names end alike: compared from the ends, ASCII case folded, up to a
    // separator at the same place in both (or in the longer one).
    static bool FileNameMatches(const char* a, const char* b);

private:
    enum RunState : int32_t { kIdle = 0, kRunning = 1, kAbandoned = 2 };

    // Loads and resolves the imports of frame; false when binding must fail.
    bool BindImports(const FrameBindData* frame);
    bool IsFontLibImport(const ImportRecord* record, MovieDefImpl* owner) const;
    Ptr<MovieDefImpl> LoadImport(const ImportRecord* record, MovieDefImpl* owner);
    void CreateResources(const FrameBindData* frame, bool* cancelled);
    // With a font-packing state installed, pre-renders the glyphs of the frame's fonts.
    void PackFrameFonts(const FrameBindData* frame);
    // Ends the process: state low bits, drop the bind data, wake the waiters.
    int32_t End(uint32_t low);

    const FrameBindData* currentFrame_ = nullptr;
    int32_t fontTextureIds_ = 0; // texture ids of packed font glyphs, one counter per binding
    uint32_t nextGeneratedId_ = kFirstGeneratedId;
    Ptr<MovieBindData> bindData_;
    MovieDataDef* movieData_;
    bool extendedFormat_;
    ImportStack* importChain_;
    std::atomic<int32_t> runState_{kIdle};
    std::atomic<int32_t> result_{0};
};

} // namespace RIr
} // namespace Rediduduv
