// How sessions print: [Printer] of "KelClient.ini", the per-printer offsets of
// "Offset.ini", the printer list (no Terminal Services ports, no names that
// [ExcludePrintList] excludes) and the papers of the chosen printer.
#pragma once

#include "IniFile.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Millimetres and other decimals: written with ".", read with "." or ","
// so that a file written under another locale still reads.
std::string FormatDecimal(double value);
std::optional<double> ParseDecimal(std::string_view text);

struct TPrintOffset {
    double X = 0;
    double Y = 0;
    bool operator==(const TPrintOffset&) const = default;
};

// [Printer] as the dialog's controls hold it.
struct TPrintSettings {
    bool printPdf = false;     // PrintType "show"
    std::string printerName;   // empty: the system's default printer
    bool specifiesPaper = false;
    std::string paperName;
    int orientation = 0;
    int printColor = 0;
    int colorMin = 55;
    int colorMax = 240;
    int printProject = 0;
    int previewPixels = 0;
    bool continusPrint = false;
    int pageCount = 1;
    double spliteMM = 0;
    bool autoOffset = true;
};

// Boxes bring their values into their ranges.
inline constexpr int PageCountMin = 1, PageCountMax = 100;
inline constexpr int ColorMinLow = 0, ColorMinHigh = 100;
inline constexpr int ColorMaxLow = 200, ColorMaxHigh = 255;
inline constexpr double OffsetLimit = 200;
inline constexpr double SpliteLimit = 1000;
int ClampInt(int value, int low, int high);
double ClampDecimal(double value, double limit);

// The range of one number box of the page.
struct NumberBoxRange {
    double low;
    double high;
    bool integer;
};
inline constexpr NumberBoxRange OffsetBox{-OffsetLimit, OffsetLimit, false};
inline constexpr NumberBoxRange SpliteBox{-SpliteLimit, SpliteLimit, false};
inline constexpr NumberBoxRange PageCountBox{PageCountMin, PageCountMax, true};
inline constexpr NumberBoxRange ColorMinBox{ColorMinLow, ColorMinHigh, true};
inline constexpr NumberBoxRange ColorMaxBox{ColorMaxLow, ColorMaxHigh, true};
// What a number box shows once the user leaves it: the number typed brought
// into the range (an integer box rounds it), or, when the text is no number,
// what the box showed before (`before`, itself brought into the range; the
// range's nearest value to 0 when that is no number either).
std::string NormalisedBoxText(std::string_view typed, const NumberBoxRange& range, std::string_view before);

TPrintSettings ReadPrintSettings(const IniFile& kelClient);
// Writes the section's keys in their order.
void WritePrintSettings(IniFile& kelClient, const TPrintSettings& values);

// A preset of the optimisation list: colour mode item and limits.
struct PrintPreset {
    int printColor;
    int colorMin;
    int colorMax;
};
std::optional<PrintPreset> PresetOf(int item);

// Terminal Services ports: "TS" and three digits, exactly five characters.
bool IsTSPort(std::string_view port);

// [ExcludePrintList] printer1, printer2, ... up to the first empty value.
void LoadExcludePrintList(const IniFile& kelClient, std::vector<std::string>& patterns);

// The exclusion patterns compiled once (PCRE2, lower-cased); a pattern that
// does not compile is passed over, and so is one whose match against a name
// runs past a small bound of steps (ExclusionMatchLimit) or nesting
// (ExclusionDepthLimit): a hand-written pattern must not hang the dialog. Names and patterns are lower-cased by
// `lower`: Win32 passes the system's rule, which knows the code page's
// double-byte characters; the default lowers ASCII letters only.
using LowerCaser = std::function<std::string(std::string_view)>;
inline constexpr unsigned ExclusionMatchLimit = 100000;
inline constexpr unsigned ExclusionDepthLimit = 1000;
std::string LowerAscii(std::string_view text);

class TPrinterExclusion {
public:
    explicit TPrinterExclusion(const std::vector<std::string>& patterns, LowerCaser lower = {});
    ~TPrinterExclusion();
    TPrinterExclusion(const TPrinterExclusion&) = delete;
    TPrinterExclusion& operator=(const TPrinterExclusion&) = delete;

    // A non-empty match of one pattern anywhere in the lower-cased name.
    bool Excludes(std::string_view printerName) const;
    std::size_t CompiledCount() const { return codes_.size(); }

private:
    std::vector<void*> codes_;  // pcre2_code_8*
    void* matchContext_ = nullptr;  // pcre2_match_context_8*, with the limits
    LowerCaser lower_;
};

// One installed printer as the spooler tells it.
struct InstalledPrinter {
    std::string name;
    std::string driver;
    std::string port;
    // The system profile's [Devices] entry ("driver,port"), for a printer
    // whose driver name is empty.
    std::string devicesEntry;
};
// The driver's and port's names, with the [Devices] rule for an empty driver.
void ResolvePrinterNames(const InstalledPrinter& printer, std::string& driver, std::string& port);

// The printer list's entries after the default-printer entry, in the
// spooler's order.
std::vector<std::string> ListedPrinters(const std::vector<InstalledPrinter>& installed,
                                        const TPrinterExclusion& exclusion);

// The entry whose text equals `name` in any letter case; -1 when none.
int FindEntry(const std::vector<std::string>& entries, std::string_view name);

// The offsets of every entry from "Offset.ini", and back.
std::vector<TPrintOffset> ReadOffsets(const IniFile& offsets, const std::vector<std::string>& entries);
void WriteOffsets(IniFile& offsets, const std::vector<std::string>& entries, const std::vector<TPrintOffset>& values);

// One paper a printer offers.
struct PrinterPaper {
    int code = 0;
    std::string name;
};
// The paper to select: the saved paper name when the list holds it, else
// the (last) one with the device mode's paper code, else -1.
int PaperSelection(const std::vector<PrinterPaper>& papers, int deviceModePaper, std::string_view savedName);

// A name for the test form that no paper of the printer already has:
// "temppaper" and a number from 0 to 99, starting with `seed`; empty when
// every name is taken.
std::string TestFormName(const std::vector<PrinterPaper>& papers, unsigned seed);

#ifdef _WIN32
#include <windows.h>

#include <memory>

// The spooler as the printing page uses it. The real one asks winspool; a
// test may put another in front of it for calls that a spooler lacks.
class PrinterSpooler {
public:
    virtual ~PrinterSpooler() = default;
    // The installed printers in the spooler's order.
    virtual std::vector<InstalledPrinter> Installed();
    // The system's default printer; empty when there is none.
    virtual std::string DefaultPrinter();
    // The papers of a printer and the paper code of its device mode (0 when
    // unknown); empty when it reports none.
    virtual std::vector<PrinterPaper> Papers(const std::string& device, const std::string& port, int& deviceModePaper);
    // Adds a user form of 210 x 297 mm to an open printer; false when refused.
    virtual bool AddUserForm(HANDLE printer, const std::string& form);
    virtual bool DeleteUserForm(HANDLE printer, const std::string& form);
};

PrinterSpooler& Spooler();
// Null restores the real spooler. The caller keeps the object alive.
void SetSpooler(PrinterSpooler* spooler);
#endif
