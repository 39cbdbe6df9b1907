// The printing page's files and decisions: [Printer], "Offset.ini", the
// printer list's exclusions (real PCRE2) and the paper choice.
#include "UnitPrintSetting.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Output uses a point and drops trailing zeros, and negative zero prints as 0. Input accepts a
// point or a comma, trims spaces and allows a leading plus. It rejects exponents, nan, inf, a
// second separator and trailing units.
TEST(PrintDecimal, WrittenWithPointReadWithPointOrComma) {
    EXPECT_EQ(FormatDecimal(0), "0");
    EXPECT_EQ(FormatDecimal(-0.0), "0");
    EXPECT_EQ(FormatDecimal(1.5), "1.5");
    EXPECT_EQ(FormatDecimal(-12.3), "-12.3");
    EXPECT_EQ(FormatDecimal(0.1), "0.1");
    struct Case {
        const char* text;
        std::optional<double> value;
    };
    const Case cases[] = {{"1.5", 1.5},   {"1,5", 1.5},  {" -2,25 ", -2.25}, {"+3", 3.0},          {"0", 0.0},
                          {"", {}},       {"abc", {}},   {"1.2.3", {}},      {"1,2.3", {}},        {"1e5", {}},
                          {"nan", {}},    {"inf", {}},   {"1.5mm", {}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ParseDecimal(c.text), c.value);
    }
}

TEST(PrintSettingsIni, EmptyFileReadsDefaultsAndEveryValueRoundTrips) {
    // A default IniFile has no [Printer] section, so every field takes its default.
    const TPrintSettings d = ReadPrintSettings(IniFile());
    EXPECT_FALSE(d.printPdf);
    EXPECT_EQ(d.colorMin, 55);
    EXPECT_EQ(d.colorMax, 240);
    EXPECT_EQ(d.pageCount, 1);  // 0 stored, shown as the box's minimum
    EXPECT_TRUE(d.autoOffset);

    TPrintSettings s;
    s.printPdf = true;
    s.printerName = "Office PDF";
    s.specifiesPaper = true;
    s.paperName = "A5";
    s.orientation = 1;
    s.printColor = 2;
    s.colorMin = 10;
    s.colorMax = 250;
    s.printProject = 1;
    s.previewPixels = 2;
    s.continusPrint = true;
    s.pageCount = 30;
    s.spliteMM = -2.5;
    s.autoOffset = false;
    IniFile ini;
    WritePrintSettings(ini, s);
    // Keys are written in this fixed order. The text is then reparsed through FromText, which
    // shows the written form can be read back.
    const std::vector<std::string> order = {"PrintType",    "PrinterName", "PaperSelect",  "PaperName",    "Orientation",
                                            "PrintColor",   "ColorMin",    "ColorMax",     "PrintProject", "PreviewPixels",
                                            "ContinusPrint", "PageCount",  "SpliteMM",     "AutoOffset"};
    EXPECT_EQ(ini.ReadSection("Printer"), order);
    // Negative decimals are written with a point, not a comma.
    EXPECT_EQ(ini.ReadString("Printer", "SpliteMM", ""), "-2.5");
    const TPrintSettings back = ReadPrintSettings(IniFile::FromText(ini.Text()));
    EXPECT_TRUE(back.printPdf);
    EXPECT_EQ(back.printerName, "Office PDF");
    EXPECT_TRUE(back.specifiesPaper);
    EXPECT_EQ(back.paperName, "A5");
    EXPECT_EQ(back.orientation, 1);
    EXPECT_EQ(back.printColor, 2);
    EXPECT_EQ(back.colorMin, 10);
    EXPECT_EQ(back.colorMax, 250);
    EXPECT_EQ(back.printProject, 1);
    EXPECT_EQ(back.previewPixels, 2);
    EXPECT_TRUE(back.continusPrint);
    EXPECT_EQ(back.pageCount, 30);
    EXPECT_DOUBLE_EQ(back.spliteMM, -2.5);
    EXPECT_FALSE(back.autoOffset);
}

TEST(PrintSettingsIni, OddValuesReadSafely) {
    // Only "show" in exactly this case prints to PDF; a comma decimal from
    // another locale reads; boxes keep their ranges.
    const TPrintSettings s = ReadPrintSettings(IniFile::FromText(
        "[Printer]\r\nPrintType=Show\r\nSpliteMM=3,5\r\nPageCount=500\r\nColorMin=-4\r\nColorMax=9\r\nPaperSelect=7\r\n"));
    EXPECT_FALSE(s.printPdf);
    EXPECT_DOUBLE_EQ(s.spliteMM, 3.5);
    // PageCount 500 is clamped to 100, ColorMin -4 is raised to 0 and ColorMax 9 is raised to 200.
    // A PaperSelect of 7 reads as set.
    EXPECT_EQ(s.pageCount, 100);
    EXPECT_EQ(s.colorMin, 0);
    EXPECT_EQ(s.colorMax, 200);
    EXPECT_TRUE(s.specifiesPaper);
    // A SpliteMM that is not a number reads as 0.
    EXPECT_DOUBLE_EQ(ReadPrintSettings(IniFile::FromText("[Printer]\r\nSpliteMM=wide\r\n")).spliteMM, 0);
}

TEST(PrintPresets, TheThreePresets) {
    // Indices 0 to 2 each give a preset with its own colour mode, and any index outside that range
    // gives none.
    EXPECT_EQ(PresetOf(0)->printColor, 1);
    EXPECT_EQ(PresetOf(1)->printColor, 2);
    const PrintPreset p = *PresetOf(2);
    EXPECT_EQ(p.printColor, 3);
    EXPECT_EQ(p.colorMin, 0);
    EXPECT_EQ(p.colorMax, 240);
    EXPECT_FALSE(PresetOf(3));
    EXPECT_FALSE(PresetOf(-1));
}

TEST(PrinterList, TerminalServicesPorts) {
    // A TS port is exactly five characters: upper-case TS followed by three characters that read
    // as a number. A plus sign passes; a minus, a space or letters do not.
    for (const char* ts : {"TS001", "TS999", "TS+01"}) EXPECT_TRUE(IsTSPort(ts)) << ts;
    for (const char* other : {"TS01", "TS0001", "ts001", "TSabc", "TS-01", "TS 01", "TS001,TS002", "LPT1:", ""})
        EXPECT_FALSE(IsTSPort(other)) << other;
}

TEST(PrinterList, ExclusionPatternsReadUpToTheFirstEmptyKey) {
    std::vector<std::string> patterns;
    // Keys printer1, printer2 and so on are read in order until one is missing or empty. Here
    // printer3 is absent, so printer4 is never read, and an empty printer1 gives no patterns at
    // all.
    LoadExcludePrintList(IniFile::FromText("[ExcludePrintList]\r\nprinter1=^hp\r\nprinter2=fax\r\nprinter4=x\r\n"),
                         patterns);
    EXPECT_EQ(patterns, (std::vector<std::string>{"^hp", "fax"}));
    patterns.clear();
    LoadExcludePrintList(IniFile::FromText("[ExcludePrintList]\r\nprinter1=\r\nprinter2=fax\r\n"), patterns);
    EXPECT_TRUE(patterns.empty());
}

TEST(PrinterList, ExclusionsMatchLowerCasedNamesWithPcre2) {
    struct Case {
        std::vector<std::string> patterns;
        const char* name;
        bool excluded;
    };
    // Both the printer name and the pattern are lower-cased before matching. A pattern that fails
    // to compile is skipped, and CompiledCount counts only the patterns that compiled.
    const Case cases[] = {
        {{"^hp"}, "HP LaserJet", true},
        {{"^HP"}, "hp laserjet", true},          // the pattern is lower-cased too
        {{"^hp"}, "Office HP", false},
        {{"fax$"}, "Microsoft FAX", true},
        {{"[unclosed", "pdf"}, "Office PDF", true},  // a broken pattern is passed over, the next applies
        {{"[unclosed"}, "anything [unclosed", false},
        {{"x*"}, "printer", false},               // an empty match excludes nothing
        {{}, "HP LaserJet", false},
        {{"writer|pdf"}, "Document Writer", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TPrinterExclusion exclusion(c.patterns);
        EXPECT_EQ(exclusion.Excludes(c.name), c.excluded);
    }
    EXPECT_EQ(TPrinterExclusion({"[unclosed", "ok"}).CompiledCount(), 1u);
}

TEST(PrinterList, APatternThatRunsPastTheLimitsExcludesNothing) {
    // The first branch backtracks through every split of the run of x
    // before it fails; PCRE2's own limits would let it finish and the
    // second branch match, so only the dialog's small limits stop it.
    const std::string name(22, 'x');
    const TPrinterExclusion runaway({"(x+x+)+y|^x{22}$"});
    EXPECT_FALSE(runaway.Excludes(name));
    // The same match within the limits still excludes.
    EXPECT_TRUE(TPrinterExclusion({"^x{22}$"}).Excludes(name));
}

TEST(PrintBoxes, ALeftBoxShowsANumberInItsRange) {
    struct Case {
        const char* typed;
        NumberBoxRange range;
        const char* before;
        const char* shown;
    };
    // Typed text is parsed as a decimal and clamped to the box's range, so -999.77 in the offset
    // box becomes -200. Page counts round to whole numbers, so 7.6 gives 8. Text that is not a
    // number brings back what the box showed before.
    const Case cases[] = {
        {"-999.7712345", OffsetBox, "0", "-200"},
        {"abc-999.7712345", OffsetBox, "1.5", "1.5"},  // no number: what the box showed
        {"12,25", OffsetBox, "0", "12.25"},
        {"500x", PageCountBox, "30", "30"},
        {"500", PageCountBox, "30", "100"},
        {"0", PageCountBox, "30", "1"},
        {"7.6", PageCountBox, "30", "8"},
        {"", PageCountBox, "", "1"},                  // nothing to go back to: the range's nearest to 0
        {"99999999999999", ColorMaxBox, "240", "255"},
        {"-5", ColorMinBox, "55", "0"},
        {"1001", SpliteBox, "0", "1000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        EXPECT_EQ(NormalisedBoxText(c.typed, c.range, c.before), c.shown);
    }
}

TEST(PrinterList, ListedPrintersLeaveOutTsPortsAndExclusions) {
    // A printer is left out when its port is a TS port, when the part of its last field after
    // "winspool," is a TS port, or when its name matches an exclusion.
    const std::vector<InstalledPrinter> installed = {
        {"Office PDF", "cups-pdf", "CUPS:Office_PDF", ""},
        {"Session printer", "", "", "winspool,TS001"},   // the port from [Devices]
        {"Two ports", "", "", "winspool,TS001,TS002"},   // not five characters: listed
        {"HP LaserJet", "hp", "LPT1:", ""},
        {"Remote", "drv", "TS002", ""},
    };
    const TPrinterExclusion exclusion({"^hp"});
    EXPECT_EQ(ListedPrinters(installed, exclusion), (std::vector<std::string>{"Office PDF", "Two ports"}));
}

TEST(PrinterList, OffsetsFollowTheEntries) {
    const std::vector<std::string> entries = {"Default printer", "Office PDF", "Other"};
    // Sections are found without regard to case. The default entry has no section and reads 0,0;
    // an X of 999 is clamped to 200, and a Y that is not a number reads 0.
    IniFile ini = IniFile::FromText("[office pdf]\r\nX=1,5\r\nY=-2\r\n[Other]\r\nX=999\r\nY=bad\r\n");
    const auto offsets = ReadOffsets(ini, entries);
    ASSERT_EQ(offsets.size(), 3u);
    EXPECT_EQ(offsets[0], (TPrintOffset{0, 0}));
    EXPECT_EQ(offsets[1], (TPrintOffset{1.5, -2}));
    EXPECT_EQ(offsets[2], (TPrintOffset{200, 0}));
    IniFile out;
    // Writing uses the entries' own spelling and point decimals, and reading the result back gives
    // the same offsets.
    WriteOffsets(out, entries, offsets);
    EXPECT_EQ(out.ReadSections(), entries);
    EXPECT_EQ(out.ReadString("Office PDF", "X", ""), "1.5");
    EXPECT_EQ(ReadOffsets(out, entries), offsets);
    EXPECT_EQ(FindEntry(entries, "OFFICE pdf"), 1);
    EXPECT_EQ(FindEntry(entries, "missing"), -1);
}

TEST(PrinterPapers, SelectionAndTestFormName) {
    // A paper whose name matches the saved one, ignoring case, wins. Otherwise the last paper with
    // the device mode's code is chosen, and -1 means neither exists.
    const std::vector<PrinterPaper> papers = {{9, "A4"}, {11, "A5"}, {9, "A4 (duplicate code)"}, {1, "Letter"}};
    EXPECT_EQ(PaperSelection(papers, 9, ""), 2);  // the last paper with the device mode's code
    EXPECT_EQ(PaperSelection(papers, 9, "letter"), 3);
    EXPECT_EQ(PaperSelection(papers, 9, "missing"), 2);
    EXPECT_EQ(PaperSelection(papers, 70, ""), -1);
    EXPECT_EQ(PaperSelection({}, 9, "A4"), -1);

    // Test form names try temppaperN from the given number upward and skip names already used in
    // any case. The search wraps from 99 to 0, and when all hundred names are taken the result is
    // empty.
    EXPECT_EQ(TestFormName(papers, 42), "temppaper42");
    EXPECT_EQ(TestFormName({{0, "TempPaper42"}}, 42), "temppaper43");  // a name in use is never taken
    EXPECT_EQ(TestFormName({{0, "temppaper99"}}, 99), "temppaper0");
    std::vector<PrinterPaper> full;
    for (int i = 0; i < 100; ++i) full.push_back({0, "temppaper" + std::to_string(i)});
    EXPECT_EQ(TestFormName(full, 5), "");
}

}  // namespace
