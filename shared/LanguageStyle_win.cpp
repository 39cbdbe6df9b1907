/*
 * Builds the global language object from the system default language id and "Resource.ini" in the
 * program folder.
 */
#include "LanguageStyle.h"

#include <windows.h>

#include "ProgramFolder.h"
#include "unitCommon.h"

void CreateCurrentLanguage(LanguageVariant variant) {
    SystemLangID = GetSystemDefaultLangID();
    // Any earlier object is freed first, so a repeated call replaces it.
    FreeCurrentLanguage();
    CurrentLanguage = new TLanguageStyle(ProgramFolder() + "Resource.ini", SystemLangID, variant);
}
