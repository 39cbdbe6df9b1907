/*
 * Wraps the Win32 spooler calls that the print settings use. It lists the installed printers with
 * their driver and port, plus their Devices profile entry when no driver is named. It also gives
 * the default printer, and a printer's paper codes and names together with the paper its default
 * device mode selects. It adds or deletes a user form on an open printer handle. Spooler() returns
 * the object last given to SetSpooler, or a built-in instance while that pointer is null, so
 * callers reach these calls through one shared point.
 */
#include "UnitPrintSetting.h"

#include <windows.h>
#include <winspool.h>

#include <algorithm>
#include <cstring>

namespace {

// DC_PAPERNAMES writes each paper name into a fixed slot of this many chars, so a name is found by
// its slot index.
constexpr int kPaperNameLength = 64;

// Set by SetSpooler; while null, Spooler() hands out its built-in instance.
PrinterSpooler* g_spooler = nullptr;

}  // namespace

std::vector<InstalledPrinter> PrinterSpooler::Installed() {
    std::vector<InstalledPrinter> printers;
    DWORD needed = 0, count = 0;
    const DWORD flags = PRINTER_ENUM_LOCAL | PRINTER_ENUM_CONNECTIONS;
    // This first call passes no buffer, so it fails and only reports the bytes needed in needed.
    EnumPrintersA(flags, nullptr, 2, nullptr, 0, &needed, &count);
    if (needed == 0) return printers;
    std::vector<BYTE> buffer(needed);
    if (!EnumPrintersA(flags, nullptr, 2, buffer.data(), needed, &needed, &count)) return printers;
    // The buffer starts with count PRINTER_INFO_2A records whose strings point into the same
    // buffer, so each one is copied into a std::string before the buffer goes out of scope.
    const auto* info = reinterpret_cast<const PRINTER_INFO_2A*>(buffer.data());
    for (DWORD i = 0; i < count; ++i) {
        InstalledPrinter p;
        p.name = info[i].pPrinterName ? info[i].pPrinterName : "";
        p.driver = info[i].pDriverName ? info[i].pDriverName : "";
        p.port = info[i].pPortName ? info[i].pPortName : "";
        // Only printers without a driver name get their line from the profile's Devices section; a
        // name with no such line leaves devicesEntry empty through the empty default.
        if (p.driver.empty()) {
            char entry[512] = {};
            GetProfileStringA("Devices", p.name.c_str(), "", entry, sizeof entry);
            p.devicesEntry = entry;
        }
        printers.push_back(std::move(p));
    }
    return printers;
}

std::string PrinterSpooler::DefaultPrinter() {
    char name[512] = {};
    DWORD size = sizeof name;
    // A failed call gives an empty string, including when there is no default printer or the name
    // is longer than the buffer.
    if (!GetDefaultPrinterA(name, &size)) return {};
    return name;
}

std::vector<PrinterPaper> PrinterSpooler::Papers(const std::string& device, const std::string& port,
                                                 int& deviceModePaper) {
    std::vector<PrinterPaper> papers;
    // Stays 0 unless the printer opens and its default device mode marks a paper size as set.
    deviceModePaper = 0;
    HANDLE printer = nullptr;
    if (OpenPrinterA(const_cast<char*>(device.c_str()), &printer, nullptr)) {
        // With no output mode and zero flags, the call returns the size of the full device mode,
        // driver-private part included.
        const LONG size = DocumentPropertiesA(nullptr, printer, const_cast<char*>(device.c_str()), nullptr, nullptr, 0);
        if (size > 0) {
            std::vector<BYTE> mode(static_cast<std::size_t>(size));
            auto* devMode = reinterpret_cast<DEVMODEA*>(mode.data());
            if (DocumentPropertiesA(nullptr, printer, const_cast<char*>(device.c_str()), devMode, nullptr,
                                    DM_OUT_BUFFER) == IDOK &&
                (devMode->dmFields & DM_PAPERSIZE))
                deviceModePaper = devMode->dmPaperSize;
        }
        // The capability queries below use the device and port names, not this handle, so they
        // still run when OpenPrinterA failed.
        ClosePrinter(printer);
    }
    // Both counts are checked: a driver that answers the two questions
    // differently must not make us read past what it filled.
    const int codeCount = DeviceCapabilitiesA(device.c_str(), port.c_str(), DC_PAPERS, nullptr, nullptr);
    const int nameCount = DeviceCapabilitiesA(device.c_str(), port.c_str(), DC_PAPERNAMES, nullptr, nullptr);
    // A count of 0 means no papers and -1 an error; either gives an empty list.
    if (codeCount <= 0 || nameCount <= 0) return papers;
    std::vector<WORD> codes(static_cast<std::size_t>(codeCount));
    // One trailing zero byte follows the last slot.
    std::vector<char> names(static_cast<std::size_t>(nameCount) * kPaperNameLength + 1, '\0');
    const int gotCodes = DeviceCapabilitiesA(device.c_str(), port.c_str(), DC_PAPERS,
                                             reinterpret_cast<LPSTR>(codes.data()), nullptr);
    const int gotNames = DeviceCapabilitiesA(device.c_str(), port.c_str(), DC_PAPERNAMES, names.data(), nullptr);
    if (gotCodes <= 0 || gotNames <= 0) return papers;
    // For example, 10 codes but 9 names yields 9 pairs.
    const int count = std::min({gotCodes, gotNames, codeCount, nameCount});
    for (int i = 0; i < count; ++i) {
        const char* name = names.data() + static_cast<std::size_t>(i) * kPaperNameLength;
        // strnlen stops at the slot size because a name that fills all 64 chars has no terminator.
        papers.push_back({codes[static_cast<std::size_t>(i)], std::string(name, strnlen(name, kPaperNameLength))});
    }
    return papers;
}

// The form is 210 by 297 millimetres, since FORM_INFO_1 sizes are in thousandths of a millimetre,
// and the whole sheet is imageable; the result is true only when AddFormA succeeds.
bool PrinterSpooler::AddUserForm(HANDLE printer, const std::string& form) {
    FORM_INFO_1A info{};
    info.Flags = FORM_USER;
    info.pName = const_cast<char*>(form.c_str());
    info.Size = {210000, 297000};
    info.ImageableArea = {0, 0, 210000, 297000};
    return AddFormA(printer, 1, reinterpret_cast<LPBYTE>(&info)) != FALSE;
}

bool PrinterSpooler::DeleteUserForm(HANDLE printer, const std::string& form) {
    return DeleteFormA(printer, const_cast<char*>(form.c_str())) != FALSE;
}

PrinterSpooler& Spooler() {
    static PrinterSpooler real;
    return g_spooler ? *g_spooler : real;
}

// Passing nullptr makes Spooler() return the built-in instance again.
void SetSpooler(PrinterSpooler* spooler) { g_spooler = spooler; }
