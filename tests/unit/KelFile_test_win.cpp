/*
 * Checks that WriteDefaultFarmProxy puts the farm name, with an empty password, into
 * DefaultFarm.ini in the real application data folder. It also checks that the proxy type goes
 * into the ini object passed in, and that the proxy password text never appears there.
 * DataFolderFile is created before the write, so its snapshot is the file as it stood before the
 * test.
 */
#include "KelFile.h"

#include "unitCommon.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

namespace {

// The data folder belongs to the test prefix's user; whatever file was there
// is put back afterwards.
class DataFolderFile {
public:
    // Reads the whole file in binary so it can be written back byte for byte. A file that cannot
    // be opened leaves saved_ empty, and the destructor then deletes whatever the test made.
    explicit DataFolderFile(std::string path) : path_(std::move(path)) {
        std::ifstream in(path_, std::ios::binary);
        if (in) {
            std::ostringstream text;
            text << in.rdbuf();
            saved_ = text.str();
        }
    }
    ~DataFolderFile() {
        if (saved_) {
            std::ofstream(path_, std::ios::binary | std::ios::trunc) << *saved_;
        } else {
            std::error_code ignored;
            std::filesystem::remove(path_, ignored);
        }
    }
    const std::string& path() const { return path_; }

private:
    std::string path_;
    std::optional<std::string> saved_;
};

TEST(KelFileWin, DefaultFarmGoesToTheDataFolderAndTheProxyToTheFarmFolderFile) {
    const std::string folder = GetAppDataDir();
    ASSERT_FALSE(folder.empty());
    DataFolderFile file(folder + "DefaultFarm.ini");

    TKELFile kel;
    kel.FarmProtocol = "http";
    kel.FarmHost = "farm.example.test";
    kel.FarmPort = 8080;
    kel.FarmName = "Head Office";
    kel.PassWord = "70617373";
    TFarm farm;
    farm.ProxySet.ProxyType = ProxySocks5;
    farm.ProxySet.ProxyServer = "socks.example.test";
    farm.ProxySet.ProxyPwd = "proxy-secret";
    IniFile farmFolderFile;
    EXPECT_TRUE(WriteDefaultFarmProxy(farmFolderFile, kel, farm));

    IniFile saved;
    ASSERT_TRUE(saved.LoadFromFile(file.path()));
    EXPECT_EQ(saved.ReadString("Farmhttp://farm.example.test:8080", "FarmName"), "Head Office");
    EXPECT_EQ(saved.ReadString("Farmhttp://farm.example.test:8080", "PassWord", "missing"), "");
    EXPECT_EQ(farmFolderFile.ReadInteger("ProxySethttp://farm.example.test:8080", "ProxyType", 0), ProxySocks5);
    EXPECT_EQ(farmFolderFile.Text().find("proxy-secret"), std::string::npos);
}

}  // namespace
