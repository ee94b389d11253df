// A script-2 movie played under the test-only support state: written by the movie writer at a
// chosen SWF version (no script-3 flag), loaded through a real loader and made into a movie whose
// root is an AS2::MovieRoot. The movie: clip "menu" (depth 1) holding clip "button" holding text
// field "label", a button "go" at depth 3 and a shape "deco" at depth 5 of the root; a second
// movie can be put at a level.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "as2/call/Environment.h"
#include "as2/object/DisplayGlue.h"
#include "as2/root/AS2MovieRoot.h"
#include "as2/root/AS2Support.h"
#include "as2/root/AvmSprite.h"
#include "kernel/ref/Ptr.h"
#include "rir/display/DisplayObjContainer.h"
#include "rir/display/DisplayObject.h"
#include "rir/load/Loader.h"
#include "rir/load/LoaderCreateMovie.h"
#include "rir/load/bind/MovieDefImpl.h"
#include "rir/load/data/MovieDataDef.h"
#include "rir/load/stream/FileOpener.h"
#include "rir/load/tags/AllTagLoaders.h"
#include "rir/load/tags/FontTagLoaders.h"
#include "rir/load/tags/FontTagReaders.h"
#include "rir/movie/MovieImpl.h"
#include "support/RecordingLog.h"
#include "support/SavedTagLoaders.h"
#include "support/writer/MovieWriter.h"
#include "support/writer/MovieWriterButtons.h"
#include "support/writer/MovieWriterShapes.h"
#include "support/writer/MovieWriterTimeline.h"

namespace Rediduduv {
namespace AS2 {
namespace Test {

using Rediduduv::Test::MovieWriter;

// A DefineEditText body without font, text or layout: a plain field.
inline MovieWriter AS2FixtureEditText(uint16_t id) {
    MovieWriter w;
    w.U16(id).Rect(0, 2000, 0, 400);
    for (int i = 0; i < 16; ++i)
        w.Bit(false);
    w.String("");
    return w;
}

// The square shape (100 x 100 pixels) of id.
inline std::vector<uint8_t> AS2FixtureSquare(uint16_t id) {
    using namespace Rediduduv::Test;
    MovieWriter square;
    ShapeWriter shapes(TagCode::DefineShape3);
    shapes.BitCounts(square, 1, 0);
    shapes.Change(square, {std::make_pair(0, 0), std::nullopt, 1u, std::nullopt});
    ShapeWriter::Line(square, 2000, 0);
    ShapeWriter::Line(square, 0, 2000);
    ShapeWriter::Line(square, -2000, 0);
    ShapeWriter::Line(square, 0, -2000);
    ShapeWriter::EndShape(square);
    return ShapeTagBody(TagCode::DefineShape3, id, {FillStyleRecord::Solid(0xFF2040E0)}, {}, square);
}

inline std::vector<uint8_t> BuildAS2FixtureMovie(uint8_t version,
                                                 const MovieWriter& extraTags = MovieWriter()) {
    using namespace Rediduduv::Test;
    MovieWriter button;
    PlaceSpec label;
    label.depth = 1;
    label.characterId = 2;
    label.name = "label";
    WritePlaceObject2(button, label);
    button.ShowFrame().End();

    MovieWriter menu;
    PlaceSpec placeButton;
    placeButton.depth = 1;
    placeButton.characterId = 3;
    placeButton.name = "button";
    MatrixRecord at;
    at.translateX = 600; // 30 pixels
    at.translateY = 200; // 10 pixels
    placeButton.matrix = at;
    WritePlaceObject2(menu, placeButton);
    menu.ShowFrame().End();

    MovieWriter tags;
    tags.FileAttributes(0);
    tags.Append(extraTags);
    tags.Tag(TagCode::DefineShape3, AS2FixtureSquare(1));
    tags.Tag(37, AS2FixtureEditText(2));
    tags.DefineSprite(3, 1, button);
    tags.DefineSprite(4, 1, menu);
    ButtonRecordSpec face;
    face.stateFlags = 0x0F; // the square in every state and as hit area
    DefineButton2(tags, 5, false, {face});
    PlaceSpec placeMenu;
    placeMenu.depth = 1;
    placeMenu.characterId = 4;
    placeMenu.name = "menu";
    WritePlaceObject2(tags, placeMenu);
    PlaceSpec go;
    go.depth = 3;
    go.characterId = 5;
    go.name = "go";
    WritePlaceObject2(tags, go);
    PlaceSpec deco;
    deco.depth = 5;
    deco.characterId = 1;
    deco.name = "deco";
    WritePlaceObject2(tags, deco);
    tags.ShowFrame().End();

    MovieHeaderOptions options;
    options.version = version;
    options.frameCount = 1;
    return BuildMovieFile(options, tags);
}

// Loads and plays fixture movies under the script-2 support.
class AS2MovieHost {
public:
    AS2MovieHost() {
        RIr::InstallAllTagLoaders();
        RIr::InstallFontSupport();
        char pattern[] = "/tmp/rd_as2root_XXXXXX";
        if (mkdtemp(pattern))
            dir_ = pattern;
        log = AdoptRef(new Rediduduv::Test::RecordingLog);
        loader = AdoptRef(new RIr::Loader(MakePtr<RIr::FileOpener>().Get(), nullptr));
        loader->SetLog(log.Get());
        support = MakePtr<AS2Support>();
        loader->SetState(RIr::kStateAS2Support, support.Get());
    }
    ~AS2MovieHost() {
        loader.Clear();
        RIr::SetFontTagSupport(nullptr);
        RIr::MovieDataDef::SetEmptyDefCreator(RIr::MovieDataDef::kEmptyEditTextId, nullptr);
        if (!dir_.empty()) {
            std::string cmd = "rm -rf '" + dir_ + "'";
            (void)std::system(cmd.c_str());
        }
    }

    // Writes and loads a movie file; null when it could not be loaded.
    Ptr<RIr::MovieDefImpl> Load(const std::string& name, const std::vector<uint8_t>& bytes) {
        const std::string path = dir_ + "/" + name;
        FILE* file = std::fopen(path.c_str(), "wb");
        if (!file)
            return nullptr;
        const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
        std::fclose(file);
        if (!written)
            return nullptr;
        Ptr<RIr::MovieDefImpl> def = loader->CreateMovie(path.c_str(), RIr::kLoadWaitCompletion);
        if (def)
            def->WaitForLoadFinish(false);
        return def;
    }

    std::string LogText() const {
        std::string text;
        for (const auto& m : log->GetMessages())
            text += m.text + "\n";
        return text;
    }

    Rediduduv::Test::SavedTagLoaders savedLoaders;
    Ptr<Rediduduv::Test::RecordingLog> log;
    Ptr<RIr::Loader> loader;
    Ptr<AS2Support> support;

private:
    std::string dir_;
};

// The played fixture: the movie and its display objects, found by walking the display lists
// (never through the code under test).
struct AS2FixtureMovie {
    Ptr<RIr::MovieDefImpl> def;
    Ptr<RIr::MovieDefImpl> second;
    Ptr<RIr::MovieImpl> movie;
    MovieRoot* root = nullptr;
    RIr::DisplayObjContainer* level0 = nullptr;
    RIr::DisplayObjContainer* menu = nullptr;
    RIr::DisplayObjContainer* button = nullptr;
    RIr::DisplayObjectBase* label = nullptr;
    RIr::DisplayObjectBase* deco = nullptr;
    RIr::DisplayObjectBase* go = nullptr;

    bool Play(AS2MovieHost& host, uint8_t version, const MovieWriter& extraTags = MovieWriter()) {
        def =
            host.Load("fixture" + std::to_string(version) + ".swf", BuildAS2FixtureMovie(version, extraTags));
        if (!def)
            return false;
        movie = AdoptRef(def->CreateInstance(true));
        if (!movie)
            return false;
        root = dynamic_cast<MovieRoot*>(movie->GetScriptRoot());
        level0 = movie->GetLevelMovie(0);
        menu = level0 ? AsContainer(level0->GetChildAtDepth(1)) : nullptr;
        button = menu ? AsContainer(menu->GetChildAtDepth(1)) : nullptr;
        label = button ? button->GetChildAtDepth(1) : nullptr;
        deco = level0 ? level0->GetChildAtDepth(5) : nullptr;
        go = level0 ? level0->GetChildAtDepth(3) : nullptr;
        return root && level0 && menu && button && label && deco && go;
    }

    // A second movie (one empty frame) made into a sprite by the support and put at a level, as
    // a movie load does: named for its level, then entered into the level list. extended: the
    // movie file is in the extended format.
    RIr::DisplayObjContainer* PutSecondMovieAtLevel(AS2MovieHost& host, int32_t level,
                                                    bool extended = false) {
        MovieWriter tags;
        if (extended)
            tags.ExporterInfo(Rediduduv::Test::ExporterInfoRecord{});
        tags.FileAttributes(0);
        tags.ShowFrame().End();
        Rediduduv::Test::MovieHeaderOptions options;
        options.version = 6;
        if (extended)
            options.signature = Rediduduv::Test::MovieSignature::RIX;
        second = host.Load("second.swf", Rediduduv::Test::BuildMovieFile(options, tags));
        if (!second)
            return nullptr;
        RIr::CharacterCreateInfo info;
        info.characterDef = second->GetDataDef();
        info.bindDef = second.Get();
        int32_t id = -1;
        Ptr<RIr::DisplayObjectBase> sprite =
            AdoptRef(AS2Support::CreateCharacter(movie->GetObjectMovie(), info, nullptr, &id, 3));
        auto* as2Sprite = dynamic_cast<AS2Sprite*>(sprite.Get());
        if (!as2Sprite)
            return nullptr;
        as2Sprite->GetGlue()->SetLevel(level);
        return movie->SetLevelMovie(level, as2Sprite, second.Get()) ? as2Sprite : nullptr;
    }

    // The script object of a display object (made on first use).
    Object* ScriptObject(RIr::DisplayObjectBase* object) const {
        DisplayGlue* glue = DisplayGlue::FromDisplayObject(object);
        return glue ? glue->GetScriptObject() : nullptr;
    }

private:
    static RIr::DisplayObjContainer* AsContainer(RIr::DisplayObjectBase* object) {
        return object && object->IsContainer() ? static_cast<RIr::DisplayObjContainer*>(object) : nullptr;
    }
};

} // namespace Test
} // namespace AS2
} // namespace Rediduduv
