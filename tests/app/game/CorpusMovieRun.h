// A corpus movie played headless through the game application with logging on: the log it
// printed and the expected trace beside it.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/shell/AppBase.h"
#include "app/game/GameApp.h"
#include "app/game/GameLog.h"

namespace Rediduduv::Test {

inline std::string ReadTextFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The expected trace of corpus movie `name`.
inline std::string CorpusExpected(const std::string& name) {
    return ReadTextFile(std::string(RD_MOVIE_EXPECTED_DIR) + "/" + name + "/expected.txt");
}

// Plays corpus movie `name` in `app` (which decides when to quit); the application's result
// goes to `result`, the log it printed is returned.
inline std::string PlayCorpusMovie(GameApp& app, const std::string& name, int* result) {
    // The application opens the movie below its content folder.
    const std::string movie =
        std::filesystem::relative(std::string(RD_MOVIE_CORPUS_DIR) + "/" + name + ".swf",
                                  Platform::GetContentDirectory().ToCStr())
            .string();
    GameLog::getInstance().setEnabled(true);
    testing::internal::CaptureStdout();
    std::vector<const char*> argv = {"host",      "-quor.config", "logging=true",
                                     "-launchTo", movie.c_str(),  "-st"};
    *result = app.AppMain(int(argv.size()), argv.data());
    return testing::internal::GetCapturedStdout();
}

// The log's lines without those `skip` accepts.
template <class Skip> std::string LogLinesWithout(const std::string& log, Skip skip) {
    std::string kept;
    std::stringstream lines(log);
    for (std::string line; std::getline(lines, line);)
        if (!skip(line))
            kept += line + "\n";
    return kept;
}

} // namespace Rediduduv::Test
