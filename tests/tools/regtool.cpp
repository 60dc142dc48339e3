// Reads or writes one registry string value through the platform layer.
//   karvex_regtool read  HKLM|HKCU <key> <name>          prints the value as hex
//   karvex_regtool write HKLM|HKCU <key> <name> <hex>    writes the value given as hex
// Values travel as hex so that any bytes survive the command line.
#include <cstdio>
#include <string>

#include "platform/Console.h"
#include "platform/Registry.h"

namespace {
std::string ToHex(const std::string& s) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (unsigned char c : s) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

std::string FromHex(const std::string& s) {
    std::string out;
    for (size_t i = 0; i + 1 < s.size(); i += 2) out += static_cast<char>(std::stoi(s.substr(i, 2), nullptr, 16));
    return out;
}
}  // namespace

int main(int argc, char** argv) {
    if (argc < 5) return 2;
    std::string op = argv[1];
    platform::RegRoot root = std::string(argv[2]) == "HKLM" ? platform::RegRoot::LocalMachine
                                                            : platform::RegRoot::CurrentUser;
    if (op == "read") {
        std::string value;
        platform::RegStatus s = platform::RegReadString(root, argv[3], argv[4], value);
        if (s != platform::RegStatus::Ok) {
            platform::ConsoleWriteLine("status " + std::to_string(static_cast<int>(s)));
            return 1;
        }
        platform::ConsoleWriteLine(ToHex(value));
        return 0;
    }
    if (op == "write" && argc >= 6) {
        platform::RegStatus s = platform::RegWriteString(root, argv[3], argv[4], FromHex(argv[5]));
        platform::ConsoleWriteLine("status " + std::to_string(static_cast<int>(s)));
        return s == platform::RegStatus::Ok ? 0 : 1;
    }
    return 2;
}
