// Stateless routines shared by both programs: farm addresses turned into
// request bases, host and port parts and folder names; the per-user data
// folder; folder copies; safe file names; the browser's proxy setting.
// Strings are ANSI code-page bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

// The system default language id, read once at start; chooses the language
// texts and the farm requests' language parameter.
extern std::int32_t SystemLangID;
// Language id of the farm's texts from the last application list; 0 until
// one is read.
extern std::int32_t ServerCharset;
// Bulletin-board switch from the last application list; 0 until one is read.
extern std::int32_t ServerBulletinShow;

struct TFarm;

// A file of the per-user data folder could not be written or its folder not
// made: a read-only folder or a full disk, which the user can mend, unlike a
// fault of the program.
class DataFolderWriteError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// protocol "://" host ":" port in decimal, as the record holds them: the key of
// the farm's folder, its proxy section and its auto-logon entry.
std::string FarmAddressOf(const TFarm& farm);

// protocol "://" host ":" port, the base of every farm request; empty when
// the host is empty. A protocol holding "/1.1" contributes only what precedes it.
std::string MakeBaseUrl(std::string_view protocol, std::string_view host, int port);

// The text before the first "/1.1", or the whole text.
std::string CutProtocolVersion(std::string_view text);

// Keeps the text before the first ":"; unchanged when there is none.
void CutAtColon(std::string& text);

// The two parts around the first ":" (empty when there is none). Their
// numbering is opposite: SplitAtColon's part 0 is the text after the colon,
// HostPortPart's part 0 the text before it. Any other part number gives empty.
std::string SplitAtColon(std::string_view text, int part);
std::string HostPortPart(std::string_view text, int part);

// Splits a typed farm address ("http://farm:8080", "http://farm",
// "farm:8080", "farm") into protocol, host and port (80 when absent or not a
// decimal number). Returns 0 when parsed. Returns -1 when it is not:
//  - an empty address: the outputs are left alone;
//  - any other shape (a bare word, more than three colon-separated parts,
//    "//" present but not in the part after the first colon): protocol
//    "http", the whole address as host and port 80.
// Colons count once however many stand together.
std::int32_t ParseFarmAddress(std::string_view address, std::string& protocol, std::string& host, int& port);

// The folder-name form of a text: ":" becomes "]" and "/" becomes "_"; every
// other character a file name cannot hold ("\", "*", "?", the double quote,
// "<", ">", "|", control bytes), a "." that follows another "." and a final
// "." or blank become "%" and two upper-case hex digits, and so does "%"
// itself. The result never leaves the folder it is placed in and no two
// texts that differ only in escaped characters share a name.
std::string FolderNameOfText(std::string_view text);

// The farm folder's name: FolderNameOfText of the text after the first "//"
// (of the whole address when there is none). "http://farm:80" gives "farm]80".
std::string AddressToFolderName(std::string_view address);

// The text without "\", "/", ":", "*", "?", the double quote, "<", ">", "|"
// and control bytes, and without the dots and blanks that would end it
// (the system drops those); so "." and ".." give empty. A double-byte
// character of the code page is kept whole: its second byte may be "\" or
// "|" (Big5, GBK); a lead byte without its second byte is dropped. Stripping
// again changes nothing. The one-argument form reads the system's code page.
std::string StripFileNameChars(std::string_view text);
std::string StripFileNameChars(std::string_view text, unsigned codePage);

// The text cut to at most maxBytes bytes, never inside a double-byte
// character of the code page.
std::string_view CutBetweenCharacters(std::string_view text, std::size_t maxBytes, unsigned codePage);

// Names that the platform opens as devices whatever folder or extension
// they come with ("CON", "NUL.txt", "COM1", ...).
bool IsDeviceName(std::string_view name);

// A file name made from a farm's text: StripFileNameChars, then "_" before a
// device name and "_" for a text with nothing left, so that the name always
// names a file of its own inside the folder it is put in.
std::string SafeFileName(std::string_view text);
std::string SafeFileName(std::string_view text, unsigned codePage);

// Interprets the browser's switch and "ProxyServer" text. On true, host and
// port hold the HTTP proxy; on false they are left alone. The text is either
// one proxy for every protocol ("host:port") or ";"-separated entries
// "name=value", of which the "http" one (letter case ignored) is taken, else
// the first entry without a name. A missing or non-numeric port gives 80; a
// leading "scheme://" and a trailing "/..." on the proxy are skipped. No
// usable host gives false.
bool ParseBrowserProxy(bool enabled, std::string_view proxyServer, std::string& host, int& port);

#ifdef _WIN32
// Whether path names an existing folder, or an existing file that is no folder.
bool IsFolder(const std::string& path);
bool FileExists(const std::string& path);

// The per-user data folder: the user's application-data folder followed by
// "VULClient4.3\", created (one level) when missing; empty when it cannot
// be found or created.
std::string GetAppDataDir();

// Copies the folder tree source into target (created with its missing
// parents), replacing files of the same names; junctions and symbolic links
// in it are left out. Never changes the current directory and throws
// nothing. False when the source is no folder, the target lies inside it, or
// any folder or file could not be made.
bool CopyFolder(const std::string& source, const std::string& target);

// The browser's HTTP proxy from the current user's Internet settings; false
// when none is switched on. host and port change only on true.
bool GetBrowserProxy(std::string& host, int& port);
#endif
