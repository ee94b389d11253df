// Tessellates every shape and morph shape of a set of movies and prints a hash of each one's
// meshes: the ranges, the vertex bytes and the indices the provider writes, for every layer
// under a few matrices, with and without edge anti-aliasing, and for morphs at a few ratios.
// Two builds' outputs compared line by line show whether a change to the tessellation left
// every mesh as it was. Usage:
//   mesh_hash FILE.swf|FOLDER...     one line a shape: "movie id layers hash"; a movie that
//                                    does not load: "movie - not-loaded"
// Folders are searched recursively for .swf files, taken in name order.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "as3/movieroot/AS3Support.h"
#include "kernel/log/Log.h"
#include "kernel/ref/Ptr.h"
#include "render/primitives/MeshVertexOutput.h"
#include "render/primitives/VertexFormat.h"
#include "render/resource/ResourceHandle.h"
#include "render/tess/mesh/MeshGenerator.h"
#include "render/tess/mesh/ShapeMeshProviderImpl.h"
#include "rir/PlayerSystem.h"
#include "rir/load/Loader.h"
#include "rir/load/LoaderCreateMovie.h"
#include "rir/load/bind/MovieDefImpl.h"
#include "rir/load/data/MovieDataDef.h"
#include "rir/load/data/MovieLoadData.h"
#include "rir/load/stream/FileOpener.h"
#include "rir/load/stream/ZlibSupport.h"
#include "rir/load/tags/AllTagLoaders.h"
#include "rir/load/tags/shape/MorphCharacterDef.h"
#include "rir/load/tags/shape/ShapeCharacterDef.h"

using namespace Rediduduv;
using Render::Matrix2x4;
using Render::VertexFillRange;
using Render::VertexFormat;
using Render::VertexOutput;

namespace {

// 64-bit FNV-1a.
struct Hash {
    uint64_t h = 0xcbf29ce484222325ull;
    void Bytes(const void* data, size_t n) {
        const uint8_t* p = static_cast<const uint8_t*>(data);
        for (size_t i = 0; i < n; ++i) {
            h ^= p[i];
            h *= 0x100000001b3ull;
        }
    }
    void U32(uint32_t v) { Bytes(&v, 4); }
};

// Hashes everything a provider writes, in the order it writes it.
class HashingOutput final : public VertexOutput {
public:
    explicit HashingOutput(Hash* hash) : hash_(hash) {}
    bool Begin(uint32_t vertexCount, uint32_t indexCount, const Matrix2x4& m) override {
        VertexFillRange r;
        r.VertexCount = vertexCount;
        r.IndexCount = indexCount;
        return Start(&r, 1, m);
    }
    bool BeginFills(const VertexFillRange* fills, uint32_t n, const Matrix2x4& m) override {
        return Start(fills, n, m);
    }
    bool TakesSeveralRanges() const override { return true; }
    void End() override { hash_->U32(0xE0D); }
    void SetVertices(uint32_t fill, uint32_t first, const void* data, uint32_t count) override {
        hash_->U32(fill);
        hash_->U32(first);
        hash_->U32(count);
        const uint32_t size = fill < sizes_.size() ? sizes_[fill] : 0;
        hash_->Bytes(data, size_t(size) * count);
    }
    void SetIndices(uint32_t fill, uint32_t first, const uint16_t* data, uint32_t count) override {
        hash_->U32(fill);
        hash_->U32(first);
        hash_->Bytes(data, size_t(count) * 2);
    }
    void SetOpaqueIndexCount(uint32_t fill, uint32_t count, float area) override {
        hash_->U32(fill);
        hash_->U32(count);
        hash_->Bytes(&area, sizeof(area));
    }

private:
    bool Start(const VertexFillRange* fills, uint32_t n, const Matrix2x4& m) {
        sizes_.clear();
        hash_->U32(n);
        for (uint32_t i = 0; i < n; ++i) {
            const VertexFillRange& r = fills[i];
            // A format without a size is written as the default fill's 12 bytes.
            sizes_.push_back(r.pFormat ? r.pFormat->Size : VertexFormat::DefaultFill.Size);
            const uint32_t words[5] = {r.VertexCount, r.IndexCount, r.FillIndex0, r.FillIndex1, r.MergeFlags};
            hash_->Bytes(words, sizeof(words));
        }
        hash_->Bytes(&m, sizeof(m));
        return true;
    }
    Hash* hash_;
    std::vector<uint32_t> sizes_;
};

Matrix2x4 Make(float a, float b, float c, float d, float tx, float ty) {
    Matrix2x4 m;
    m.M[0][0] = a, m.M[0][1] = c, m.M[0][3] = tx;
    m.M[1][0] = b, m.M[1][1] = d, m.M[1][3] = ty;
    return m;
}

uint64_t HashShape(Render::ShapeMeshProviderImpl* p, bool morph, Render::MeshGenerator* gen,
                   uint32_t* layers) {
    using Render::ShapeMeshProviderImpl;
    // Twips to pixels at the stage's scale, at 1.8 times and turned, and stretched with a skew.
    const float c30 = std::cos(0.5235988f), s30 = std::sin(0.5235988f);
    const Matrix2x4 matrices[] = {
        Make(0.05f, 0, 0, 0.05f, 0, 0),
        Make(0.09f * c30, 0.09f * s30, -0.09f * s30, 0.09f * c30, 13.25f, -7.5f),
        Make(0.2f, 0.01f, 0.03f, 0.07f, 0.4f, 0.3f),
        Make(0.004f, 0, 0, 0.004f, 0, 0),
    };
    const uint32_t flagSets[] = {ShapeMeshProviderImpl::kMeshEdgeAA, 0,
                                 ShapeMeshProviderImpl::kMeshEdgeAA |
                                     ShapeMeshProviderImpl::kMeshVertexColours};
    const float ratios[] = {0.0f, 0.37f, 1.0f};
    Hash hash;
    HashingOutput out(&hash);
    *layers = p->GetLayerCount();
    for (uint32_t layer = 0; layer < p->GetLayerCount(); ++layer)
        for (const Matrix2x4& m : matrices)
            for (uint32_t flags : flagSets)
                for (float ratio : ratios) {
                    if (!morph && ratio != 0.0f)
                        continue;
                    hash.U32(0x5EC7);
                    hash.U32(
                        p->TessellateLayer(gen, Render::ToleranceParams(), layer, m, ratio, &out, flags));
                }
    return hash.h;
}

void HashMovie(RIr::Loader* loader, const std::string& path, const std::string& name,
               Render::MeshGenerator* gen) {
    Ptr<RIr::MovieDefImpl> def = loader->CreateMovie(path.c_str(), RIr::kLoadWaitCompletion);
    if (!def) {
        printf("%s - not-loaded\n", name.c_str());
        return;
    }
    def->WaitForLoadFinish(false);
    std::vector<int32_t> ids;
    def->GetDataDef()->GetContent()->VisitResourceHandles(
        [&](int32_t id, const RIr::ResourceHandle&) { ids.push_back(id); });
    std::sort(ids.begin(), ids.end());
    for (int32_t id : ids) {
        RIr::CharacterDef* c = def->GetCharacterCreateInfo(id).characterDef;
        if (!c || c->GetResourceTypeCode() != RIr::kResourceTypeShapeDef)
            continue;
        Render::ShapeMeshProvider* provider = nullptr;
        bool morph = false;
        if (auto* shape = dynamic_cast<RIr::ShapeCharacterDef*>(c)) {
            provider = shape->GetProvider();
        } else if (auto* m = dynamic_cast<RIr::MorphCharacterDef*>(c)) {
            provider = m->GetProvider();
            morph = true;
        }
        auto* impl = dynamic_cast<Render::ShapeMeshProviderImpl*>(provider);
        if (!impl)
            continue;
        uint32_t layers = 0;
        const uint64_t h = HashShape(impl, morph, gen, &layers);
        printf("%s %d %u %016llx\n", name.c_str(), id, layers, (unsigned long long)h);
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: mesh_hash FILE.swf|FOLDER...\n");
        return 2;
    }
    std::vector<std::pair<std::string, std::string>> movies; // path, name
    for (int i = 1; i < argc; ++i) {
        const std::filesystem::path arg(argv[i]);
        std::error_code ec;
        if (std::filesystem::is_directory(arg, ec)) {
            std::vector<std::string> found;
            for (const auto& e : std::filesystem::recursive_directory_iterator(arg, ec))
                if (e.is_regular_file() && e.path().extension() == ".swf")
                    found.push_back(e.path().string());
            std::sort(found.begin(), found.end());
            for (const std::string& f : found)
                movies.emplace_back(f, f);
        } else {
            movies.emplace_back(arg.string(), arg.filename().string());
        }
    }
    RIr::PlayerSystemStart(nullptr);
    RIr::InstallAllTagLoaders();
    Render::ShapeMeshProviderFactory::Install();
    // The base log discards what the loader reports.
    Ptr<Log> log = AdoptRef(new Log);
    SetGlobalLog(log.Get());
    Ptr<RIr::Loader> loader = AdoptRef(new RIr::Loader(MakePtr<RIr::FileOpener>().Get(), nullptr));
    loader->SetLog(log.Get());
    loader->SetState(RIr::kStateZlibSupport, MakePtr<RIr::ZlibSupport>().Get());
    // Script-3 movies load only with their script support; no movie is played.
    loader->SetState(RIr::kStateAS3Support, MakePtr<AS3::AS3Support>().Get());
    Render::MeshGenerator gen;
    for (const auto& [path, name] : movies)
        HashMovie(loader.Get(), path, name, &gen);
    SetGlobalLog(nullptr);
    return 0;
}
