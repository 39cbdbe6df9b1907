#include "EarlyStart.h"

#include <windows.h>

#include <future>
#include <memory>
#include <optional>
#include <system_error>
#include <thread>

#include "IniFile.h"
#include "ProgramFolder.h"
#include "RdpControlVersion.h"
#include "UnitFinger.h"
#include "UnitRdpClient.h"

namespace {

struct EarlyWork {
    std::promise<int> version;
    std::promise<std::optional<std::string>> fingerprint;
    std::shared_future<int> versionReady = version.get_future().share();
    std::future<std::optional<std::string>> fingerprintReady = fingerprint.get_future();
    bool fingerprintTaken = false;
    std::thread thread;
};

EarlyWork* early = nullptr;

bool HardFingerprintChosen() {
    IniFile ini;
    const std::string folder = ProgramFolder();
    if (!folder.empty()) ini.LoadFromFile(folder + "KelClient.ini");
    return !UsesSoftFingerprint(ini);
}

// In the order the start-up needs them: the version when the main form is
// made, the fingerprint at the connection. Nothing here may load a library
// whose start-up uses windows: that would wait on the main thread while it
// makes its first window, and the main thread on this one's loader lock.
void Run(EarlyWork& work) {
    try {
        work.version.set_value(GetRdpControlVersion());
    } catch (...) {
        work.version.set_exception(std::current_exception());
    }
    try {
        // Only the fingerprint that the local settings choose is read, as
        // the connection would read it.
        work.fingerprint.set_value(HardFingerprintChosen() ? std::optional(GetHardFingerprint()) : std::nullopt);
    } catch (...) {
        work.fingerprint.set_exception(std::current_exception());
    }
}

}  // namespace

void BeginEarlyStart() {
    if (early) return;
    auto work = std::make_unique<EarlyWork>();
    try {
        work->thread = std::thread(Run, std::ref(*work));
    } catch (const std::system_error&) {
        // Without a thread each piece is read where it is needed.
        return;
    }
    early = work.release();
}

void EndEarlyStart() {
    if (!early) return;
    if (early->thread.joinable()) early->thread.join();
    delete early;
    early = nullptr;
}

int EarlyRdpControlVersion() {
    if (early) {
        try {
            return early->versionReady.get();
        } catch (...) {
        }
    }
    return GetRdpControlVersion();
}

std::string TakeEarlyHardFingerprint() {
    if (early && !early->fingerprintTaken) {
        early->fingerprintTaken = true;
        try {
            if (std::optional<std::string> value = early->fingerprintReady.get()) return *value;
        } catch (...) {
        }
    }
    return GetHardFingerprint();
}
