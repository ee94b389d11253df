// JSONSaveGameWriter: the text of the table, the cloud copy and the replacing local write.
#include "bridge/save/JSONSaveGameWriter.h"

#include <json/writer.h>

#include "app/game/GameConstants.h"
#include "app/game/GameLog.h"
#include "app/shell/WideText.h"
#include "platform/sys/DurableFile.h"
#include "platform/sys/Folders.h"

namespace Rediduduv {

// Turns a table into one line of JSON and stores it twice, first as the cloud copy and then as the
// local file. The file operations are borrowed, not owned, and must outlive the writer; null
// selects the system ones. The listener is called before write returns and hears only the result
// of the local write.
JSONSaveGameWriter::JSONSaveGameWriter(Platform::DurableFileOps* ops)
    : ops_(ops ? ops : &Platform::DurableFileOps::System()) {}

void JSONSaveGameWriter::setFileOps(Platform::DurableFileOps* ops) {
    ops_ = ops ? ops : &Platform::DurableFileOps::System();
}

std::string JSONSaveGameWriter::toText(const Json::Value& value) {
    Json::StreamWriterBuilder builder;
    // An empty indentation puts the whole table on one line.
    builder["indentation"] = "";
    builder["emitUTF8"] = true;
    std::string text = Json::writeString(builder, value);
    text += '\n';
    return text;
}

void JSONSaveGameWriter::write(const Json::Value& root, IResult* listener, const std::u16string& path) {
    std::string native = Platform::Folders::NativePath(WideText::ToUtf8(path).c_str());
    GameLog::print("JSONSaveGameWriter::write to path => %s\n", native.c_str());
    listener_ = listener;
    std::string text = toText(root);
    // Sent before the local write, so a local failure does not hold the cloud copy back.
    writeCloudSave(text);
    std::string why;
    int32_t result = kWritten;
    switch (Platform::WriteFileReplacing(native, text.data(), text.size(), *ops_, why)) {
    case Platform::DurableWrite::kWritten:
        break;
    case Platform::DurableWrite::kOpenFailed:
        result = kOpenFailed;
        break;
    case Platform::DurableWrite::kWriteFailed:
        result = kWriteFailed;
        break;
    }
    if (result != kWritten)
        GameLog::error("JSONSaveGameWriter::write - %s not replaced (%s); the old save stays\n",
                       native.c_str(), why.c_str());
    GameLog::print("JSONSaveGameWriter::writeDone with res %d\n", result);
    IResult* done = listener_;
    // Cleared first, so a write started from the callback keeps its own listener.
    listener_ = nullptr;
    if (done)
        done->onWriteResult(result);
}

} // namespace Rediduduv
