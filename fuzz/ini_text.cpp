// INI text: every settings file, connection file and farm reply is read
// through IniFile, and comma lists sit inside its values.
#include "CommaText.h"
#include "FarmReply.h"
#include "FuzzInput.h"
#include "IniFile.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const IniFile doc = IniFile::FromText(FuzzText(data, size));
    for (const std::string& section : doc.ReadSections()) {
        for (const auto& [key, value] : doc.ReadSectionValues(section)) {
            (void)doc.ReadInteger(section, key, -1);
            (void)ReadReplyInteger(doc, section, key, -1);
            (void)SplitCommaText(value);
        }
    }
    // A document saved and loaded again is the same document: a settings
    // file that changes at every save loses what the user wrote.
    const std::string text = doc.Text();
    if (IniFile::FromText(text).Text() != text) std::abort();

    // Blanks around a written value are lost on reading, as the platform's
    // own INI files lose them; from the first reading on it must hold still.
    IniFile edited = doc;
    edited.WriteString("Fuzz", FuzzText(data, size > 16 ? 16 : size), FuzzText(data, size));
    const std::string editedText = IniFile::FromText(edited.Text()).Text();
    if (IniFile::FromText(editedText).Text() != editedText) std::abort();
    return 0;
}
