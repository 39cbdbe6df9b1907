/*
 * Holds the queue that carries library sends to the main thread, and derives paths. Put and
 * TakeAll share one mutex. Put reports whether the queue was empty, so that only the first send
 * after a drain needs a wake-up.
 */
#include "UnitMsgBridge.h"

bool TBridgeOutbox::Put(std::string channel, std::string wideData) {
    std::lock_guard<std::mutex> guard(lock_);
    const bool wasEmpty = queue_.empty();
    queue_.emplace_back(std::move(channel), std::move(wideData));
    return wasEmpty;
}

std::deque<std::pair<std::string, std::string>> TBridgeOutbox::TakeAll() {
    std::lock_guard<std::mutex> guard(lock_);
    // Swapping the queue out under the lock lets senders keep queueing while the taken messages go
    // out.
    return std::exchange(queue_, {});
}

std::string VPrintFolderOf(std::string_view temp) {
    while (!temp.empty() && (temp.back() == '\\' || temp.back() == '/')) temp.remove_suffix(1);
    if (temp.empty()) return {};
    return std::string(temp) + "\\vpdf";
}

std::string BridgeLibraryPath(std::string_view programFolder, std::string_view fileName) {
    if (programFolder.empty()) return {};
    std::string path(programFolder);
    // A separator is added only when the folder lacks one, so "C:\App" and "C:\App\" give the same
    // path.
    if (path.back() != '\\' && path.back() != '/') path += '\\';
    return path + std::string(fileName);
}
