#include "FixedValues.h"

#include "IniFile.h"
#include "ProgramFolder.h"

void LoadFixedValues() {
    // Without the program folder the name would resolve against the current
    // directory, which is not ours to trust.
    const std::string folder = ProgramFolder();
    if (folder.empty()) return;
    IniFile ini;
    if (!ini.LoadFromFile(folder + "KelClient.ini")) return;
    SetFixedValues(FixedValuesFromIni(ini));
}
