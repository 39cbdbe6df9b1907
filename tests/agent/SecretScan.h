// Looks through the files a session leaves on the machine for secrets in a
// readable form: as typed, in upper- or lower-case hex, in Base64. Win32 only.
#pragma once

#include "Encoding.h"
#include "ScratchFolder.h"

#include <cctype>

#include <filesystem>
#include <string>
#include <vector>

// One secret and the forms that would give it away.
struct SecretForms {
    std::string name;
    std::vector<std::string> forms;
};

inline SecretForms ReadableForms(std::string name, const std::string& secret) {
    std::string lower = HexEncode(secret);
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return {std::move(name), {secret, HexEncode(secret), lower, Base64Encode(secret)}};
}

// "file: secret" for every file under the folders (and every single file
// given) that holds a readable form of a secret.
inline std::vector<std::string> SecretsFound(const std::vector<std::string>& places,
                                             const std::vector<SecretForms>& secrets) {
    std::vector<std::filesystem::path> files;
    for (const std::string& place : places) {
        std::error_code error;
        if (std::filesystem::is_directory(place, error)) {
            for (auto it = std::filesystem::recursive_directory_iterator(place, error);
                 !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error))
                if (it->is_regular_file(error)) files.push_back(it->path());
        } else if (std::filesystem::is_regular_file(place, error)) {
            files.push_back(place);
        }
    }
    std::vector<std::string> found;
    for (const auto& file : files) {
        const std::string text = ScratchFolder::Read(file.string());
        for (const SecretForms& secret : secrets)
            for (const std::string& form : secret.forms)
                if (!form.empty() && text.find(form) != std::string::npos) {
                    found.push_back(file.string() + ": " + secret.name);
                    break;
                }
    }
    return found;
}
