// Whether the main movie's file can be read whole before start-up opens a window for it: the
// player would play the frames of a truncated movie and leave an empty window, so start-up asks
// first and tells the user in one line what is wrong. Any thread; reads the file, nothing else.
#pragma once

#include <string>

namespace Rediduduv::Platform {

// Empty when the file holds a movie header and every byte that header states (inflated, for a
// compressed movie), and those bytes hold the first frame whole; otherwise what is wrong, in
// words for the user ("the file is empty", "it is truncated: ..."). Names that do not exist are
// matched ignoring case, as the loader does.
std::string CheckMainMovieFile(const std::string& path);

} // namespace Rediduduv::Platform
