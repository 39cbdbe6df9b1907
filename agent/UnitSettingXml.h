// The settings file that moves a user's farms and settings to another
// computer: an XML document with the root "KELAgent", written and read with
// pugixml.
//
// The file never carries secrets: password digests, password profiles, token
// PINs and proxy passwords are written as empty attributes, and an import
// keeps the stored secrets of a farm that already exists as long as what
// they belong with stays the same. An import reads and checks the whole
// document before anything is applied; a document type declaration is
// refused, so no entity of the file's own is ever expanded.
#pragma once

#include "ClientDefine.h"
#include "UnitPrintSetting.h"
#include "UnitSetting.h"

#include <string>
#include <string_view>
#include <vector>

class TFarmStore;

struct NamedOffset {
    std::string name;
    TPrintOffset offset;
};

struct ExportedFarm {
    std::string element;  // "Farm_" host "_" port
    TFarm farm;
};

// What the document carries, in the dialog's terms.
struct TSettingDocument {
    std::vector<ExportedFarm> farms;
    // Style: the picture boxes as shown, the two lists' item indices.
    std::string loginGraph;
    std::string desktopGraph;
    int colorScheme = 0;
    int taskTray = 2;
    // Login
    std::string defaultFarmAddress;
    std::string defaultFarmNode;
    bool autoLogin = false;
    bool autoStart = false;
    bool autoShowBoard = true;
    // PrintSetting
    bool printLocal = true;
    std::string printer;
    std::vector<NamedOffset> offsets;
    bool autoSelectPaper = true;
    std::string paperName;
    // LocalProperty (codeConversion is not carried) and Fingerprints
    TLocalProperty local;
};

// "Farm_" host "_" port: the element of a farm and the default farm's Node.
std::string FarmElementName(const TFarm& farm);

// The listed farms of the store that an import would take back, in list
// order; the addresses of those that cannot be read, or that hold values an
// import refuses, go to `skipped`.
std::vector<ExportedFarm> ExportableFarms(const TFarmStore& store, std::vector<std::string>& skipped);

// Text in the document is UTF-8; the programs' strings are bytes of the ANSI
// code page `codePage`, converted on the way (0: passed as they are).
// Throws std::runtime_error when a farm's element name is not a valid XML
// name (a host with a blank, say): nothing is written then.
std::string ExportSettings(const TSettingDocument& document, unsigned codePage);

enum class ImportResult {
    Ok,
    NotWellFormed,  // not XML at all, or a document type declaration
    WrongRoot,      // the root is not exactly "KELAgent"
    BadContent,     // a missing element or attribute, or a value of the wrong kind
};
// Reads and checks the whole document; `error` says what is wrong. On
// anything but Ok, `out` is left as it was.
ImportResult ImportSettings(std::string_view xml, unsigned codePage, TSettingDocument& out, std::string& error);

// Where the imported farm's are empty, it takes the stored farm's password
// digest, password profile and PIN while user name and authentication type
// are unchanged, and the stored proxy password while proxy type, server,
// port and user are unchanged.
void KeepStoredSecrets(TFarm& imported, const TFarm& stored);

// Saves the document's farms into the store, first to last; a farm that the
// store already lists keeps its stored secrets as KeepStoredSecrets says.
// Returns the farms as saved, in document order.
std::vector<TFarm> SaveImportedFarms(const TFarmStore& store, const TSettingDocument& document);

// The farm that the document names as its default: the first element whose
// name is the default farm's Node, as saved; an empty farm when none is.
TFarm ImportedDefaultFarm(const TSettingDocument& document, const std::vector<TFarm>& saved);
