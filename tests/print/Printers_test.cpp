// The printing page against real printers: a private CUPS scheduler (see
// run-with-cups) offers KelTestPDF and KelTestSession to Wine's spooler.
// Wine's spooler has no user forms (AddForm, DeleteForm), so the custom
// paper test runs against a stand-in for those two calls only.
#include "UnitPrintSetting.h"
#include "UnitSetting.h"

#include "AgentResources.h"
#include "IniFile.h"
#include "KelAgentRes.h"
#include "LanguageStyle.h"
#include "Registry.h"
#include "ScratchFolder.h"
#include "SystemDialogs.h"
#include "UnitSettingXml.h"
#include "Wnd.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

// Wine's spooler keeps each printer under this key; SetUp writes the session printer's Port value
// here.
constexpr const char* kPrinters = "System\\CurrentControlSet\\Control\\Print\\Printers\\";

HWND Find(HWND root, int id) { return FindDescendant(root, id); }

// Reads every entry of a combo box through a 256-byte buffer.
std::vector<std::string> Items(HWND root, int id) {
    HWND list = Find(root, id);
    std::vector<std::string> items;
    const int count = static_cast<int>(SendMessageA(list, CB_GETCOUNT, 0, 0));
    for (int i = 0; i < count; ++i) {
        char text[256] = {};
        SendMessageA(list, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(text));
        items.push_back(text);
    }
    return items;
}

bool Has(const std::vector<std::string>& items, const std::string& item) {
    return std::find(items.begin(), items.end(), item) != items.end();
}

// Presses OK on the message box of this process and keeps its text;
// `seen` runs once the box is there.
class MessageBoxAnswer {
public:
    // The thread checks every 50 ms, up to 200 times (about 10 seconds), for a visible
    // dialog-class window of this process. It keeps the text of that window's 0xFFFF control, runs
    // `seen`, posts OK and then ends.
    explicit MessageBoxAnswer(std::function<void()> seen = {})
        : seen_(std::move(seen)), thread_([this] {
              const DWORD self = GetCurrentProcessId();
              for (int i = 0; i < 200 && !stop_; ++i) {
                  std::this_thread::sleep_for(std::chrono::milliseconds(50));
                  HWND box = nullptr;
                  while ((box = FindWindowExA(nullptr, box, "#32770", nullptr))) {
                      DWORD pid = 0;
                      GetWindowThreadProcessId(box, &pid);
                      if (pid != self || !IsWindowVisible(box)) continue;
                      char buffer[512] = {};
                      GetDlgItemTextA(box, 0xFFFF, buffer, sizeof buffer);
                      text_ = buffer;
                      // Runs before OK is posted, so the callback sees state while the box is
                      // still on screen.
                      if (seen_) seen_();
                      PostMessageA(box, WM_COMMAND, IDOK, 0);
                      return;
                  }
              }
          }) {}
    // Setting stop_ ends the polling at its next check, so a box that never appears cannot keep
    // the thread alive.
    ~MessageBoxAnswer() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
    }
    // Blocks until the polling thread ends, so text_ is read only after its last write. When a
    // click's handler returns, its modal box has already been answered, so the text is complete.
    std::string Text() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        return text_;
    }

private:
    // Atomic because the test thread sets it while the polling thread reads it.
    std::atomic<bool> stop_{false};
    std::string text_;
    std::function<void()> seen_;
    // Declared last because members are built in declaration order, so seen_, stop_ and text_
    // exist before the thread's lambda can use them.
    std::thread thread_;
};

// Wine's spooler refuses user forms; this one keeps them, and shows them
// among the printer's papers, as a spooler with forms does.
class FormsSpooler : public PrinterSpooler {
public:
    // `accepts` decides whether AddUserForm keeps a form and reports success; `failsWithForm`
    // makes Papers throw while any kept form remains.
    explicit FormsSpooler(bool accepts, bool failsWithForm = false) : accepts_(accepts), failsWithForm_(failsWithForm) {}
    std::vector<PrinterPaper> Papers(const std::string& device, const std::string& port, int& mode) override {
        // A step that fails while the test's form is on the printer.
        if (failsWithForm_ && !forms_.empty()) throw std::runtime_error("the printer stopped answering");
        std::vector<PrinterPaper> papers = PrinterSpooler::Papers(device, port, mode);
        // Kept forms are appended after the spooler's own papers, so the dialog can list them.
        for (const std::string& form : forms_) papers.push_back({256, form});
        return papers;
    }
    // Every attempt is recorded in `added`, even a refused one; only an accepted form enters
    // forms_.
    bool AddUserForm(HANDLE, const std::string& form) override {
        added.push_back(form);
        if (accepts_) forms_.push_back(form);
        return accepts_;
    }
    // The count is atomic because the message-box thread reads it through the `seen` callback.
    bool DeleteUserForm(HANDLE, const std::string& form) override {
        deleted.push_back(form);
        ++deletedCount;
        // Removes every copy of the form's name.
        forms_.erase(std::remove(forms_.begin(), forms_.end(), form), forms_.end());
        return true;
    }
    std::vector<std::string> added, deleted;
    std::atomic<int> deletedCount{0};

private:
    bool accepts_;
    bool failsWithForm_;
    std::vector<std::string> forms_;
};

class CupsPrinters : public testing::Test {
protected:
    void SetUp() override {
        // The language object is created once and then shared by later tests.
        if (!CurrentLanguage) CreateCurrentLanguage(LanguageVariant::Agent);
        // The scratch folder serves as both program and data folder, so the dialog reads and
        // writes KelClient.ini and Offset.ini there.
        folder_ = folder.File("") + "\\";
        module_ = LoadAgentResources();
        ASSERT_NE(module_, nullptr);
        // The session printer sits on a Terminal Services port, as a redirected printer does.
        RegistryKey key = RegistryKey::Open(HKEY_LOCAL_MACHINE, std::string(kPrinters) + "KelTestSession",
                                            KEY_READ | KEY_WRITE);
        ASSERT_TRUE(key.IsOpen()) << "Wine's spooler did not take the CUPS printer KelTestSession";
        // With port TS001 the printer must be left out of the dialog's list.
        ASSERT_TRUE(key.WriteString("Port", "TS001"));
    }
    void TearDown() override {
        // This runs even after a failed ASSERT, so no test's FormsSpooler stays set for the next
        // test.
        SetSpooler(nullptr);
        if (module_) FreeLibrary(module_);
    }
    SettingHost Host() const {
        SettingHost host;
        host.programFolder = folder_;
        host.dataFolder = folder_;
        host.resources = module_;
        return host;
    }

    ScratchFolder folder;
    std::string folder_;
    HMODULE module_ = nullptr;
};

TEST_F(CupsPrinters, TheSpoolerListsThePrintersWithTheirPapers) {
    // The mode filled in by Papers must be the code of one of the returned papers.
    const std::vector<InstalledPrinter> installed = Spooler().Installed();
    auto pdf = std::find_if(installed.begin(), installed.end(),
                            [](const InstalledPrinter& p) { return p.name == "KelTestPDF"; });
    ASSERT_NE(pdf, installed.end());
    std::string driver, port;
    // Fills in the driver and port from the installed entry; Papers needs the port.
    ResolvePrinterNames(*pdf, driver, port);
    int mode = 0;
    const std::vector<PrinterPaper> papers = Spooler().Papers(pdf->name, port, mode);
    ASSERT_FALSE(papers.empty());
    EXPECT_TRUE(std::any_of(papers.begin(), papers.end(), [](const PrinterPaper& p) { return p.name == "A4"; }));
    EXPECT_TRUE(std::any_of(papers.begin(), papers.end(), [mode](const PrinterPaper& p) { return p.code == mode; }));
}

TEST_F(CupsPrinters, ThePrinterListLeavesOutTsPortsAndExclusions) {
    struct Case {
        const char* ini;
        bool pdfListed;
    };
    // The second case expects KelTestPDF to be dropped by `^KELTEST` despite the different case
    // and despite the unparsable entry before it. The third case expects it to stay listed when an
    // empty printer1 comes before printer2=pdf.
    const Case cases[] = {
        {"", true},
        {"[ExcludePrintList]\r\nprinter1=[broken\r\nprinter2=^KELTEST\r\n", false},
        {"[ExcludePrintList]\r\nprinter1=\r\nprinter2=pdf\r\n", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ini);
        folder.Write("KelClient.ini", c.ini);
        TfrmSetting dialog(Host());
        HWND form = dialog.ShowModeless();
        ASSERT_NE(form, nullptr);
        const std::vector<std::string> printers = Items(form, IDC_SET_DEFAULTPRINT);
        ASSERT_FALSE(printers.empty());
        // The first entry is always the language's default-printer entry, ahead of the real
        // printers.
        EXPECT_EQ(printers[0], CurrentLanguage->GetText("Agent_Set_DefaultPrinter"));
        EXPECT_FALSE(Has(printers, "KelTestSession"));
        EXPECT_EQ(Has(printers, "KelTestPDF"), c.pdfListed);
        // The dialog is closed and the queue pumped before the next case builds a new dialog.
        SendMessageA(Find(form, IDC_SET_CANCEL), BM_CLICK, 0, 0);
        PumpMessages();
    }
}

TEST_F(CupsPrinters, ThePaperListAndOffsetsFollowTheChosenPrinter) {
    // Lowercase names in the ini must still select the installed entries, and they are saved back
    // in the installed spelling. For example, keltestpdf is saved as KelTestPDF and a4 as A4.
    folder.Write("KelClient.ini", "[Printer]\r\nPrinterName=keltestpdf\r\nPaperName=a4\r\n");
    // The comma in X=1,5 is read as a decimal point, so the box shows 1.5. Later, 3,25 typed by
    // the user is saved as 3.25, and Y=-2 is written back unchanged.
    folder.Write("Offset.ini", "[KelTestPDF]\r\nX=1,5\r\nY=-2\r\n");
    TfrmSetting dialog(Host());
    HWND form = dialog.ShowModeless();
    ASSERT_NE(form, nullptr);
    HWND printers = Find(form, IDC_SET_DEFAULTPRINT);
    char selected[256] = {};
    SendMessageA(printers, CB_GETLBTEXT, SendMessageA(printers, CB_GETCURSEL, 0, 0), reinterpret_cast<LPARAM>(selected));
    EXPECT_STREQ(selected, "KelTestPDF");
    EXPECT_TRUE(Has(Items(form, IDC_SET_DEFAULTPAPER), "A4"));
    char text[64] = {};
    GetWindowTextA(Find(form, IDC_SET_DEFAULTPAPER), text, sizeof text);
    EXPECT_STREQ(text, "A4");
    GetWindowTextA(Find(form, IDC_SET_XPOS), text, sizeof text);
    EXPECT_STREQ(text, "1.5");
    SetWindowTextA(Find(form, IDC_SET_XPOS), "3,25");
    SendMessageA(Find(form, IDC_SET_OK), BM_CLICK, 0, 0);
    PumpMessages();
    IniFile offsets;
    offsets.LoadFromFile(folder_ + "Offset.ini");
    EXPECT_EQ(offsets.ReadString("KelTestPDF", "X", ""), "3.25");
    EXPECT_EQ(offsets.ReadString("KelTestPDF", "Y", ""), "-2");
    IniFile kel;
    kel.LoadFromFile(folder_ + "KelClient.ini");
    EXPECT_EQ(kel.ReadString("Printer", "PrinterName", ""), "KelTestPDF");
    EXPECT_EQ(kel.ReadString("Printer", "PaperName", ""), "A4");
}

TEST_F(CupsPrinters, TheCustomPaperTestAddsAndRemovesOnlyItsOwnForm) {
    // Runs once with a spooler that accepts the form and once with one that refuses it. Each run
    // gets a fresh spooler and dialog.
    for (const bool accepts : {true, false}) {
        SCOPED_TRACE(accepts);
        FormsSpooler spooler(accepts);
        SetSpooler(&spooler);
        folder.Write("KelClient.ini", "[Printer]\r\nPrinterName=KelTestPDF\r\n");
        TfrmSetting dialog(Host());
        HWND form = dialog.ShowModeless();
        ASSERT_NE(form, nullptr);
        const std::vector<std::string> before = Items(form, IDC_SET_DEFAULTPAPER);
        std::string shown;
        // -1 means the callback never ran, that is, no result box appeared.
        int deletedWhileShown = -1;
        {
            // While the result waits for the user, no test form is left on the print server.
            MessageBoxAnswer answer([&] { deletedWhileShown = spooler.deletedCount; });
            SendMessageA(Find(form, IDC_SET_TESTPRINTER), BM_CLICK, 0, 0);
            shown = answer.Text();
        }
        ASSERT_EQ(spooler.added.size(), 1u);
        EXPECT_EQ(deletedWhileShown, accepts ? 1 : 0);
        // rfind with position 0 checks only that the name starts with temppaper.
        EXPECT_EQ(spooler.added[0].rfind("temppaper", 0), 0u);
        // The test form's name must not clash with any paper already listed.
        EXPECT_FALSE(Has(before, spooler.added[0]));
        // A refused form is never deleted, because it was never added.
        EXPECT_EQ(spooler.deleted, accepts ? spooler.added : std::vector<std::string>{});
        EXPECT_EQ(shown, CurrentLanguage->GetText(accepts ? "Agent_Set_TestPrinterResult1"
                                                          : "Agent_Set_TestPrinterResult2"));
        // The paper list must look the same after the test as before it.
        EXPECT_EQ(Items(form, IDC_SET_DEFAULTPAPER), before);
        SendMessageA(Find(form, IDC_SET_CANCEL), BM_CLICK, 0, 0);
        PumpMessages();
        // Cleared inside the loop because this iteration's spooler is destroyed at the end of the
        // iteration.
        SetSpooler(nullptr);
    }
}

TEST_F(CupsPrinters, ATestThatFailsHalfwayStillRemovesItsForm) {
    // Papers throws once the form is kept, so the test breaks off after AddUserForm; the form must
    // still be deleted.
    FormsSpooler spooler(true, true);
    SetSpooler(&spooler);
    folder.Write("KelClient.ini", "[Printer]\r\nPrinterName=KelTestPDF\r\n");
    TfrmSetting dialog(Host());
    HWND form = dialog.ShowModeless();
    ASSERT_NE(form, nullptr);
    {
        // The destructor ends the polling whether or not a box appeared.
        MessageBoxAnswer answer;  // the error, should one be shown
        SendMessageA(Find(form, IDC_SET_TESTPRINTER), BM_CLICK, 0, 0);
    }
    ASSERT_EQ(spooler.added.size(), 1u);
    EXPECT_EQ(spooler.deleted, spooler.added);
    SendMessageA(Find(form, IDC_SET_CANCEL), BM_CLICK, 0, 0);
    PumpMessages();
}

TEST_F(CupsPrinters, AnImportedPrinterTakesTheOffsetBoxesAndItsOwnPapers) {
    // Stored: the default printer with its own offsets. The file: KelTestPDF with others.
    folder.Write("Offset.ini", "[" + CurrentLanguage->GetText("Agent_Set_DefaultPrinter") + "]\r\nX=4\r\nY=5\r\n");
    TSettingDocument document;
    document.printer = "KelTestPDF";
    document.offsets = {{"KelTestPDF", {1.5, -2}}};
    document.autoSelectPaper = false;
    document.paperName = "A5";
    // The document is written in the process's ANSI code page and loaded back through the dialog's
    // load link.
    folder.Write("import.xml", ExportSettings(document, GetACP()));
    TfrmSetting dialog(Host());
    HWND form = dialog.ShowModeless();
    ASSERT_NE(form, nullptr);
    {
        // The test waits until dialogs has recorded two dialogs; the second must show the
        // load-success message.
        SystemDialogs dialogs({folder.File("import.xml")});
        HWND link = Find(form, IDC_SET_LNKLOAD);
        // Posted rather than sent, because the load opens dialogs that need this thread's
        // PumpUntil loop to run.
        PostMessageA(GetParent(link), WM_COMMAND, MAKEWPARAM(IDC_SET_LNKLOAD, STN_CLICKED), reinterpret_cast<LPARAM>(link));
        ASSERT_TRUE(PumpUntil([&] { return dialogs.SeenSoFar().size() >= 2; }, 30000));
        EXPECT_EQ(dialogs.Stop()[1].text, CurrentLanguage->GetText("Agent_Set_ConfigLoadSuccess"));
    }
    char text[64] = {};
    GetWindowTextA(Find(form, IDC_SET_XPOS), text, sizeof text);
    EXPECT_STREQ(text, "1.5");
    // The papers are KelTestPDF's, with the file's paper chosen.
    GetWindowTextA(Find(form, IDC_SET_DEFAULTPAPER), text, sizeof text);
    EXPECT_STREQ(text, "A5");
    // The user goes back to the default printer: the boxes it leaves belong to KelTestPDF.
    HWND printers = Find(form, IDC_SET_DEFAULTPRINT);
    SendMessageA(printers, CB_SETCURSEL, 0, 0);
    // CB_SETCURSEL sends no notification, so the selection change is reported to the dialog by
    // hand.
    SendMessageA(GetParent(printers), WM_COMMAND, MAKEWPARAM(IDC_SET_DEFAULTPRINT, CBN_SELCHANGE),
                 reinterpret_cast<LPARAM>(printers));
    PumpMessages();
    GetWindowTextA(Find(form, IDC_SET_XPOS), text, sizeof text);
    EXPECT_STREQ(text, "0");  // the import gives the default printer no offsets
    SendMessageA(Find(form, IDC_SET_OK), BM_CLICK, 0, 0);
    PumpMessages();
    IniFile offsets;
    offsets.LoadFromFile(folder_ + "Offset.ini");
    EXPECT_EQ(offsets.ReadString("KelTestPDF", "X", ""), "1.5");
    EXPECT_EQ(offsets.ReadString("KelTestPDF", "Y", ""), "-2");
    // The stored 4 is replaced by 0, as the default printer's X box showed after the switch.
    EXPECT_EQ(offsets.ReadString(CurrentLanguage->GetText("Agent_Set_DefaultPrinter"), "X", ""), "0");
}

}  // namespace
