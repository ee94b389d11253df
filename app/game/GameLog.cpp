// GameLog: formatting happens outside the lock; only the writes are serialised.
#include "app/game/GameLog.h"

#include <json/json.h>

#include "app/game/GameLogFormat.h"

namespace Rediduduv {

GameLog::~GameLog() {
    if (file_)
        fclose(file_);
}

GameLog& GameLog::getInstance() {
    // Never destroyed: threads and static destructors may log until the process ends.
    static GameLog* instance = new GameLog();
    return *instance;
}

void GameLog::print(const char* format, ...) {
    GameLog& log = getInstance();
    if (!log.isEnabled())
        return;
    va_list args;
    va_start(args, format);
    log.write(format, args);
    va_end(args);
}

void GameLog::printError(const char* format, ...) {
    va_list args;
    va_start(args, format);
    vprintError(format, args);
    va_end(args);
}

void GameLog::vprintError(const char* format, va_list args) {
    GameLog& log = getInstance();
    if (!format)
        return;
    std::string text;
    GameLogFormat::Append(text, format, args);
    if (text.empty() || text.back() != '\n')
        text += '\n';
    const bool enabled = log.isEnabled();
    if (enabled && log.console_.load(std::memory_order_relaxed)) {
        log.writeText(text);
        return;
    }
    {
        std::lock_guard<std::mutex> hold(log.mutex_);
        fwrite(text.data(), 1, text.size(), stderr);
        fflush(stderr);
    }
    if (enabled)
        log.writeText(text); // the file only: the console is off
}

void GameLog::vprint(const char* format, va_list args) {
    getInstance().write(format, args);
}

void GameLog::note(const char* format, ...) {
    va_list args;
    va_start(args, format);
    write(format, args);
    va_end(args);
}

void GameLog::write(const char* format, va_list args) {
    if (!isEnabled() || !format)
        return;
    std::string text;
    GameLogFormat::Append(text, format, args);
    // One newline per message: most messages bring their own.
    if (text.empty() || text.back() != '\n')
        text += '\n';
    writeText(text);
}

void GameLog::writeText(const std::string& text) {
    std::lock_guard<std::mutex> hold(mutex_);
    if (console_.load(std::memory_order_relaxed)) {
        fwrite(text.data(), 1, text.size(), stdout);
        fflush(stdout);
    }
    if (file_) {
        fwrite(text.data(), 1, text.size(), file_);
        fflush(file_);
    }
}

void GameLog::configure(const Json::Value& config) {
    bool logging = false;
    std::string logFile;
    if (config.isObject()) {
        const Json::Value& flag = config["logging"];
        switch (flag.type()) {
        case Json::booleanValue:
            logging = flag.asBool();
            break;
        case Json::intValue:
            logging = flag.asLargestInt() != 0;
            break;
        case Json::uintValue:
            logging = flag.asLargestUInt() != 0;
            break;
        case Json::realValue:
            logging = flag.asDouble() != 0.0;
            break;
        case Json::nullValue:
            break;
        default:
            note("GameLog::configure - \"logging\" is not a Boolean or a number; logging stays off\n");
            break;
        }
        const Json::Value& file = config["logFile"];
        if (file.isString())
            logFile = file.asString();
        else if (!file.isNull())
            note("GameLog::configure - \"logFile\" is not a string; ignored\n");
    }
    setEnabled(logging);
    if (!logFile.empty())
        openFile(logFile);
}

void GameLog::openFile(const std::string& path) {
    std::lock_guard<std::mutex> hold(mutex_);
    if (file_ || path.empty())
        return;
    file_ = fopen(path.c_str(), "w");
}

bool GameLog::isFileOpen() const {
    std::lock_guard<std::mutex> hold(mutex_);
    return file_ != nullptr;
}

} // namespace Rediduduv
