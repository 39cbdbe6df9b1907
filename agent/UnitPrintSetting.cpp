/*
 * Reads and writes the print settings and the per-printer offsets through IniFile, bringing every
 * number into its range on the way in and writing decimals in one form that does not depend on the
 * locale. ParseDecimal and FormatDecimal carry millimetre values between text and double, and the
 * clamp helpers keep each value inside the range its box allows, so a hand-edited file cannot push
 * a setting out of range. The printer list resolves each installed printer's port, drops Terminal
 * Services ports, then asks a TPrinterExclusion compiled once from the [ExcludePrintList]
 * patterns. Paper selection and test form naming work on the paper list of the chosen printer.
 */
#include "UnitPrintSetting.h"

#include <pcre2.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <new>
#include <string>

namespace {

constexpr const char* kPrinter = "Printer";

bool ReadFlag(const IniFile& ini, std::string_view key, bool defaultValue) {
    return ini.ReadBool(kPrinter, key, defaultValue);
}

}  // namespace

// Rounds to four places, prints in fixed notation with four decimals, then trims trailing zeros
// and a bare point. For example, 0.1 gives "0.1000" and then "0.1", 200 gives "200.0000" and then
// "200", and a NaN or infinity is written as "0".
std::string FormatDecimal(double value) {
    if (!std::isfinite(value)) value = 0;
    // Offsets are typed to a tenth of a millimetre; rounding to four places
    // keeps a stored 0.1 from coming back as 0.1000000000000000055.
    value = std::round(value * 10000) / 10000;
    if (value == 0) value = 0;  // no "-0"
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 4);
    std::string text(buffer, result.ptr);
    while (!text.empty() && text.back() == '0') text.pop_back();
    if (!text.empty() && text.back() == '.') text.pop_back();
    return text;
}

// Trims blanks and tabs, then allows at most one decimal separator, either "." or ",". So "1,5"
// and " 1.5 " both give 1.5, while "1,234.5" has two separators and gives nothing. Exponents are
// refused because the format is fixed, and so are trailing text, a bare sign and a result that is
// not finite.
std::optional<double> ParseDecimal(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    if (text.empty()) return std::nullopt;
    std::string normal(text);
    if (std::count(normal.begin(), normal.end(), ',') + std::count(normal.begin(), normal.end(), '.') > 1)
        return std::nullopt;
    std::replace(normal.begin(), normal.end(), ',', '.');
    const char* first = normal.data();
    const char* last = first + normal.size();
    // from_chars accepts "-" but not "+", so a leading plus is stepped over here; the text cannot
    // be empty at this point.
    if (*first == '+') ++first;
    double value = 0;
    const auto result = std::from_chars(first, last, value, std::chars_format::fixed);
    if (result.ec != std::errc() || result.ptr != last || !std::isfinite(value)) return std::nullopt;
    return value;
}

int ClampInt(int value, int low, int high) { return std::clamp(value, low, high); }

double ClampDecimal(double value, double limit) { return std::clamp(value, -limit, limit); }

// Tries the typed text, then the previous text, then 0; clamps the value and formats it. In the
// ColorMax box (200 to 255, integer), "abc" typed after "250" gives "250". An empty text after an
// empty one gives 0, which is clamped up to "200". In the page count box, "3.6" rounds to "4".
std::string NormalisedBoxText(std::string_view typed, const NumberBoxRange& range, std::string_view before) {
    std::optional<double> value = ParseDecimal(typed);
    if (!value) value = ParseDecimal(before);
    const double number = std::clamp(value.value_or(0), range.low, range.high);
    if (range.integer) return std::to_string(static_cast<long long>(std::llround(number)));
    return FormatDecimal(number);
}

// Absent or unparsable keys take their defaults and the ranged ones are clamped: an absent
// PageCount reads as 0 and becomes 1, a ColorMin of 150 becomes 100, and an unparsable SpliteMM
// becomes 0. Orientation, PrintColor, PrintProject and PreviewPixels are taken as stored, and any
// PrintType other than "show" means printing.
TPrintSettings ReadPrintSettings(const IniFile& ini) {
    TPrintSettings s;
    s.printPdf = ini.ReadString(kPrinter, "PrintType", "print") == "show";
    s.printerName = ini.ReadString(kPrinter, "PrinterName", "");
    s.specifiesPaper = ini.ReadInteger(kPrinter, "PaperSelect", 0) != 0;
    s.paperName = ini.ReadString(kPrinter, "PaperName", "");
    s.orientation = ini.ReadInteger(kPrinter, "Orientation", 0);
    s.printColor = ini.ReadInteger(kPrinter, "PrintColor", 0);
    s.colorMin = ClampInt(ini.ReadInteger(kPrinter, "ColorMin", 55), ColorMinLow, ColorMinHigh);
    s.colorMax = ClampInt(ini.ReadInteger(kPrinter, "ColorMax", 240), ColorMaxLow, ColorMaxHigh);
    s.printProject = ini.ReadInteger(kPrinter, "PrintProject", 0);
    s.previewPixels = ini.ReadInteger(kPrinter, "PreviewPixels", 0);
    s.continusPrint = ReadFlag(ini, "ContinusPrint", false);
    s.pageCount = ClampInt(ini.ReadInteger(kPrinter, "PageCount", 0), PageCountMin, PageCountMax);
    s.spliteMM = ClampDecimal(ParseDecimal(ini.ReadString(kPrinter, "SpliteMM", "")).value_or(0), SpliteLimit);
    s.autoOffset = ReadFlag(ini, "AutoOffset", true);
    return s;
}

// Values are written as held, without clamping; SpliteMM goes through FormatDecimal so that it
// reads back under any locale.
void WritePrintSettings(IniFile& ini, const TPrintSettings& s) {
    ini.WriteString(kPrinter, "PrintType", s.printPdf ? "show" : "print");
    ini.WriteString(kPrinter, "PrinterName", s.printerName);
    ini.WriteInteger(kPrinter, "PaperSelect", s.specifiesPaper ? 1 : 0);
    ini.WriteString(kPrinter, "PaperName", s.paperName);
    ini.WriteInteger(kPrinter, "Orientation", s.orientation);
    ini.WriteInteger(kPrinter, "PrintColor", s.printColor);
    ini.WriteInteger(kPrinter, "ColorMin", s.colorMin);
    ini.WriteInteger(kPrinter, "ColorMax", s.colorMax);
    ini.WriteInteger(kPrinter, "PrintProject", s.printProject);
    ini.WriteInteger(kPrinter, "PreviewPixels", s.previewPixels);
    ini.WriteBool(kPrinter, "ContinusPrint", s.continusPrint);
    ini.WriteInteger(kPrinter, "PageCount", s.pageCount);
    ini.WriteString(kPrinter, "SpliteMM", FormatDecimal(s.spliteMM));
    ini.WriteBool(kPrinter, "AutoOffset", s.autoOffset);
}

// Only items 0 to 2 have presets; any other index gives nothing.
std::optional<PrintPreset> PresetOf(int item) {
    switch (item) {
    case 0: return PrintPreset{1, 55, 240};
    case 1: return PrintPreset{2, 55, 240};
    case 2: return PrintPreset{3, 0, 240};
    default: return std::nullopt;
    }
}

// "TS001" and "TS+01" count as TS ports. "TS-01", the four-character "TS01" and "LPT1:" do not.
bool IsTSPort(std::string_view port) {
    if (port.size() != 5 || port[0] != 'T' || port[1] != 'S') return false;
    // The number may carry a sign, as the platform's conversion allows:
    // "+01" is 1, "-01" is negative and no such port.
    std::string_view digits = port.substr(2);
    // After the length check, digits always holds three characters, so its first character exists.
    if (digits[0] == '+') digits.remove_prefix(1);
    return std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Appends to patterns without clearing them and stops at the first empty value. So with printer1
// and printer3 set but printer2 missing, only printer1 is loaded.
void LoadExcludePrintList(const IniFile& ini, std::vector<std::string>& patterns) {
    for (int n = 1;; ++n) {
        std::string value = ini.ReadString("ExcludePrintList", "printer" + std::to_string(n), "");
        if (value.empty()) break;
        patterns.push_back(std::move(value));
    }
}

// Only A to Z change; every other byte, including the bytes of double-byte characters, passes
// through as it is.
std::string LowerAscii(std::string_view text) {
    std::string lower(text);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return lower;
}

// Uses LowerAscii when no lower-caser is given. The match context carrying both limits is made
// first and shared by every pattern; if it cannot be allocated, bad_alloc is thrown. Each pattern
// is lower-cased before compiling, matching the way Excludes lower-cases names. A pattern that
// fails to compile is dropped, which shows up in CompiledCount.
TPrinterExclusion::TPrinterExclusion(const std::vector<std::string>& patterns, LowerCaser lower)
    : lower_(lower ? std::move(lower) : LowerCaser(LowerAscii)) {
    pcre2_match_context* context = pcre2_match_context_create(nullptr);
    if (!context) throw std::bad_alloc();
    pcre2_set_match_limit(context, ExclusionMatchLimit);
    pcre2_set_depth_limit(context, ExclusionDepthLimit);
    matchContext_ = context;
    for (const std::string& pattern : patterns) {
        const std::string lowered = lower_(pattern);
        int error = 0;
        PCRE2_SIZE offset = 0;
        pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(lowered.data()), lowered.size(), 0, &error,
                                         &offset, nullptr);
        if (code) codes_.push_back(code);
    }
}

// Frees every compiled pattern and the shared match context; copying is deleted, so each of them
// is freed by one object only.
TPrinterExclusion::~TPrinterExclusion() {
    for (void* code : codes_) pcre2_code_free(static_cast<pcre2_code*>(code));
    pcre2_match_context_free(static_cast<pcre2_match_context*>(matchContext_));
}

// Tries the patterns in order and stops at the first hit. Match data is made per pattern because
// its size depends on that pattern, and it is freed before the result is read, since only the
// return code matters. pcre2_match gives a negative code both for no match and for a limit error,
// and zero or more for a match.
bool TPrinterExclusion::Excludes(std::string_view printerName) const {
    if (codes_.empty()) return false;
    const std::string name = lower_(printerName);
    for (void* raw : codes_) {
        auto* code = static_cast<pcre2_code*>(raw);
        pcre2_match_data* match = pcre2_match_data_create_from_pattern(code, nullptr);
        // When the match data cannot be allocated, that pattern is passed over for this name.
        if (!match) continue;
        // An empty match (a pattern such as "x*") would exclude every
        // printer: only a non-empty one counts, anywhere in the name.
        // A match that runs into the limits gives an error code, which counts as no match.
        const int found = pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(name.data()), name.size(), 0,
                                      PCRE2_NOTEMPTY, match, static_cast<pcre2_match_context*>(matchContext_));
        pcre2_match_data_free(match);
        if (found >= 0) return true;
    }
    return false;
}

// The driver and port the spooler reports are used unless the driver name is empty. Only then is
// the [Devices] entry split at its first comma, and its port replaces the reported one.
// "winspool,Ne01:" gives driver "winspool" and port "Ne01:"; an entry with no comma becomes the
// driver, with an empty port.
void ResolvePrinterNames(const InstalledPrinter& printer, std::string& driver, std::string& port) {
    driver = printer.driver;
    port = printer.port;
    if (!driver.empty()) return;
    const std::size_t comma = printer.devicesEntry.find(',');
    if (comma == std::string::npos) {
        driver = printer.devicesEntry;
        port.clear();
        return;
    }
    driver = printer.devicesEntry.substr(0, comma);
    port = printer.devicesEntry.substr(comma + 1);
}

// Keeps the installed order. A printer is dropped when its resolved port is a TS port or when its
// name, not its driver, matches an exclusion pattern.
std::vector<std::string> ListedPrinters(const std::vector<InstalledPrinter>& installed,
                                        const TPrinterExclusion& exclusion) {
    std::vector<std::string> listed;
    for (const InstalledPrinter& printer : installed) {
        std::string driver, port;
        ResolvePrinterNames(printer, driver, port);
        if (IsTSPort(port)) continue;
        if (exclusion.Excludes(printer.name)) continue;
        listed.push_back(printer.name);
    }
    return listed;
}

// Returns the first entry that matches in any letter case, so duplicates after it are never found.
int FindEntry(const std::vector<std::string>& entries, std::string_view name) {
    for (std::size_t i = 0; i < entries.size(); ++i)
        if (SameText(entries[i], name)) return static_cast<int>(i);
    return -1;
}

// Gives one offset per entry, in the same order. An X or Y that is missing or does not parse reads
// as 0, and every value is clamped to plus or minus 200, so 350 becomes 200.
std::vector<TPrintOffset> ReadOffsets(const IniFile& ini, const std::vector<std::string>& entries) {
    std::vector<TPrintOffset> offsets;
    offsets.reserve(entries.size());
    for (const std::string& entry : entries) {
        TPrintOffset offset;
        offset.X = ClampDecimal(ParseDecimal(ini.ReadString(entry, "X", "")).value_or(0), OffsetLimit);
        offset.Y = ClampDecimal(ParseDecimal(ini.ReadString(entry, "Y", "")).value_or(0), OffsetLimit);
        offsets.push_back(offset);
    }
    return offsets;
}

// Writes pairs up to the shorter of the two lists; any extra entries or values are left unwritten.
void WriteOffsets(IniFile& ini, const std::vector<std::string>& entries, const std::vector<TPrintOffset>& values) {
    for (std::size_t i = 0; i < entries.size() && i < values.size(); ++i) {
        ini.WriteString(entries[i], "X", FormatDecimal(values[i].X));
        ini.WriteString(entries[i], "Y", FormatDecimal(values[i].Y));
    }
}

// A saved name wins when the list holds it (first match, any letter case); otherwise the last
// paper with the device mode's code is chosen. With papers 9 "A4", 9 "A4 Small" and 1 "Letter" and
// code 9: a saved "letter" gives 2, a saved "B5" or no name gives 1, and code 5 with no saved name
// gives -1.
int PaperSelection(const std::vector<PrinterPaper>& papers, int deviceModePaper, std::string_view savedName) {
    int selected = -1;
    for (std::size_t i = 0; i < papers.size(); ++i)
        if (papers[i].code == deviceModePaper) selected = static_cast<int>(i);
    if (!savedName.empty())
        for (std::size_t i = 0; i < papers.size(); ++i)
            if (SameText(papers[i].name, savedName)) return static_cast<int>(i);
    return selected;
}

// Tries 100 consecutive numbers starting at seed, wrapping past 99: seed 98 tries temppaper98,
// temppaper99, temppaper0 and so on. Names are compared in any letter case.
std::string TestFormName(const std::vector<PrinterPaper>& papers, unsigned seed) {
    for (unsigned step = 0; step < 100; ++step) {
        std::string name = "temppaper" + std::to_string((seed + step) % 100);
        const bool taken = std::any_of(papers.begin(), papers.end(),
                                       [&](const PrinterPaper& paper) { return SameText(paper.name, name); });
        if (!taken) return name;
    }
    return {};
}
