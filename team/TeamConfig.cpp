// SPDX-License-Identifier: GPL-3.0-or-later
// The data folder's set-up of the team database: team.conf and the
// computer's id.
#include <fcntl.h>
#include <libpq-fe.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <fstream>
#include <memory>
#include <sstream>

#include "team/TeamDatabase.h"
#include "text/FileIo.h"
#include "text/TextFile.h"

namespace zelminor {

namespace {

using Options = std::unique_ptr<PQconninfoOption, decltype(&PQconninfoFree)>;

Options parsed(const std::string& conninfo) {
    char* error = nullptr;
    PQconninfoOption* options = PQconninfoParse(conninfo.c_str(), &error);
    if (!options) {
        // libpq allocates the reason, which must be freed with PQfreemem; it stays null when
        // memory ran out.
        std::string reason = error ? error : "zu wenig Arbeitsspeicher";
        if (error) PQfreemem(error);
        while (!reason.empty() && (reason.back() == '\n' || reason.back() == ' ')) reason.pop_back();
        throw Error("Die Verbindungsangabe der Team-Datenbank ist ungültig: " + reason);
    }
    return Options(options, &PQconninfoFree);
}

// The form 8-4-4-4-12 in hex digits of either case; the version is not looked at. The cast matters
// because isxdigit is undefined for negative chars.
bool isUuid(const std::string& s) {
    if (s.size() != 36) return false;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? s[i] != '-' : !std::isxdigit(static_cast<unsigned char>(s[i]))) return false;
    }
    return true;
}

// A file that can't be opened reads as empty. loadTeamConnection() takes that as no set-up,
// computerId() as a damaged id.
std::string readSmallFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    std::string s = all.str();
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    return s;
}

// A version-4 UUID from the kernel's random numbers.
std::string randomUuid() {
    unsigned char b[16];
    const int fd = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC);
    // Fewer than 16 bytes count as a failure, so an id is never built from a partly filled buffer.
    const bool ok = fd >= 0 && readFully(fd, b, sizeof b) == static_cast<ssize_t>(sizeof b);
    if (fd >= 0) ::close(fd);
    if (!ok) throw Error("Für die Team-Datenbank konnte keine Computerkennung erzeugt werden.");
    // The upper half of byte 6 becomes the version, 4, and the top two bits of byte 8 the variant,
    // binary 10: 0xAB turns into 0x4B, 0xFF into 0xBF.
    b[6] = static_cast<unsigned char>((b[6] & 0x0f) | 0x40);
    b[8] = static_cast<unsigned char>((b[8] & 0x3f) | 0x80);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string s;
    for (int i = 0; i < 16; ++i) {
        // Dashes before bytes 4, 6, 8 and 10 land at positions 8, 13, 18 and 23, where isUuid()
        // expects them.
        if (i == 4 || i == 6 || i == 8 || i == 10) s += '-';
        s += kHex[b[i] >> 4];
        s += kHex[b[i] & 15];
    }
    return s;
}

}  // namespace

// Nothing for a missing file, an empty one, or a path that can't be examined: the error code form
// of the test does not throw.
std::optional<std::string> loadTeamConnection(const std::filesystem::path& appDir) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(appDir / kTeamConfFile, ec)) return std::nullopt;
    std::string s = readSmallFile(appDir / kTeamConfFile);
    if (s.empty()) return std::nullopt;
    return s;
}

// Throws as well when the string can't be parsed. An empty password passes, and a URI's password
// is found like one given as a pair.
void refusePasswordIn(const std::string& conninfo) {
    const Options options = parsed(conninfo);
    for (const PQconninfoOption* o = options.get(); o->keyword; ++o)
        if (std::string_view(o->keyword) == "password" && o->val && *o->val)
            throw Error("Die Verbindungsangabe enthält ein Passwort. Das Programm speichert keine Passwörter: "
                        "Bitte das Passwort in ~/.pgpass eintragen (Zeile \"host:port:datenbank:benutzer:passwort\", "
                        "chmod 600) und die Angabe ohne Passwort wiederholen.");
}

// The file holds a single line, and reading it back strips only the line ends at its end, so one
// inside the string is refused.
void storeTeamConnection(const std::filesystem::path& appDir, const std::string& conninfo) {
    if (conninfo.find('\n') != std::string::npos || conninfo.find('\r') != std::string::npos)
        throw Error("Die Verbindungsangabe der Team-Datenbank enthält einen Zeilenumbruch.");
    AtomicFile file(appDir / kTeamConfFile, 0600);
    file.writeBytes(conninfo + "\n");
    file.commit();
}

// False when no file was there, and also when removing it failed.
bool removeTeamConnection(const std::filesystem::path& appDir) {
    std::error_code ec;
    return std::filesystem::remove(appDir / kTeamConfFile, ec);
}

// An id once stored is kept for good; a damaged file is reported, not replaced, since a new id
// would send this computer's downloads a second time.
std::string computerId(const std::filesystem::path& appDir) {
    const std::filesystem::path file = appDir / kComputerIdFile;
    std::error_code ec;
    if (std::filesystem::exists(file, ec)) {
        const std::string id = readSmallFile(file);
        if (!isUuid(id))
            throw Error("Die Computerkennung \"" + file.string() +
                        "\" ist beschädigt. Sie benennt die Downloads dieses Computers in der Team-Datenbank; bitte "
                        "die frühere Kennung wiederherstellen oder die Datei löschen (die Downloads gehen dann unter "
                        "einer neuen Kennung noch einmal hin).");
        return id;
    }
    // Written beside it and linked into place: two programs starting at
    // once keep the first id, never half a file.
    const std::string id = randomUuid();
    // The process id keeps two programs that start together from writing the same temporary file.
    const std::filesystem::path temp = file.string() + ".tmp-" + std::to_string(::getpid());
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const std::string text = id + "\n";
    // Synced before the link, so that the final name does not appear before its content is on the
    // disk.
    const bool written = fd >= 0 && writeFully(fd, text.data(), text.size()) && ::fsync(fd) == 0;
    // Saved at once, as close() and unlink() may overwrite errno.
    const int error = errno;
    if (fd >= 0) ::close(fd);
    if (!written) {
        ::unlink(temp.c_str());
        throw fileCreateError(file.string(), systemErrorText(error));
    }
    // link() fails with EEXIST where rename() would replace the file, and that is what lets the
    // first id win.
    const bool linked = ::link(temp.c_str(), file.c_str()) == 0;
    const int linkError = errno;
    ::unlink(temp.c_str());
    if (!linked && linkError != EEXIST) throw fileCreateError(file.string(), systemErrorText(linkError));
    // The program that lost the race drops its own id and takes the winner's.
    return linked ? id : readSmallFile(file);
}

// For showing: only the listed keys are copied, so a password in a valid string is left out.
// "password=x host=db port=5433" gives the host and the port, in the order of libpq's option list.
// A string that can't be parsed, or has none of these keys, comes back unchanged.
std::string teamServerName(const std::string& conninfo) {
    std::string out;
    try {
        const Options options = parsed(conninfo);
        for (const PQconninfoOption* o = options.get(); o->keyword; ++o) {
            const std::string_view k = o->keyword;
            if (o->val && *o->val &&
                (k == "service" || k == "host" || k == "hostaddr" || k == "port" || k == "dbname" || k == "user"))
                out += (out.empty() ? "" : " ") + std::string(k) + "=" + o->val;
        }
    } catch (const Error&) { return conninfo; }
    return out.empty() ? conninfo : out;
}

}  // namespace zelminor
