#include "KelFile.h"

#include "unitCommon.h"

// Without a data folder the file lands beside the current directory, as every
// other data-folder path does.
bool WriteDefaultFarm(const TKELFile& kel) {
    return WriteDefaultFarm(kel, GetAppDataDir() + "DefaultFarm.ini");
}

bool WriteDefaultFarmProxy(IniFile& doc, const TKELFile& kel, const TFarm& farm) {
    const bool written = WriteDefaultFarm(kel);
    PutDefaultFarmProxy(doc, kel, farm);
    return written;
}
