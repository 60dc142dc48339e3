// A system.reg like the one wineboot writes into a new 64-bit prefix: its
// header, thousands of class, interface and settings sections with their
// time stamps, string, dword and multi-line hex values, and then the
// sections given (the games' keys of a test), under Software\Wow6432Node
// where Wine keeps them. Made by the tests and benchmarks that need a real
// prefix's size without Wine.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

namespace testsupport {

inline std::string WinebootSystemReg(size_t bytes, const std::string& extraSections = std::string()) {
    std::string file =
        "WINE REGISTRY Version 2\n;; All keys relative to REGISTRY\\\\Machine\n\n#arch=win64\n\n";
    char line[256];
    for (unsigned n = 0; file.size() < bytes; ++n) {
        std::snprintf(line, sizeof line, "{%08X-%04X-11D0-8C2E-00C04FC2AA%02X}", n * 2654435761u, n & 0xFFFF,
                      n & 0xFF);
        const std::string guid = line;
        switch (n % 4) {
            case 0:
                file += "[Software\\\\Classes\\\\CLSID\\\\" + guid + "\\\\InprocServer32] 1734000000\n";
                file += "#time=1db4e2a3c5d6e7f\n@=\"C:\\\\windows\\\\system32\\\\ole32.dll\"\n";
                file += "\"ThreadingModel\"=\"Both\"\n\n";
                break;
            case 1:
                file += "[Software\\\\Classes\\\\Interface\\\\" + guid + "] 1734000000\n";
                file += "#time=1db4e2a3c5d6e7f\n@=\"IUnknown\"\n\n";
                file += "[Software\\\\Classes\\\\Interface\\\\" + guid + "\\\\ProxyStubClsid32] 1734000000\n";
                file += "@=\"{00000320-0000-0000-C000-000000000046}\"\n\n";
                break;
            case 2:
                file += "[Software\\\\Microsoft\\\\Windows NT\\\\CurrentVersion\\\\Fonts\\\\" + guid +
                        "] 1734000000\n#time=1db4e2a3c5d6e7f\n\"Size\"=dword:0000" + guid.substr(1, 4) + "\n";
                file += "\"Data\"=hex:00,01,02,03,04,05,06,07,08,09,0a,0b,0c,0d,0e,0f,10,11,12,13,14,15,16,\\\n"
                        "  17,18,19,1a,1b,1c,1d,1e,1f,20,21,22,23,24,25,26,27,28,29,2a,2b,2c,2d,2e,2f\n\n";
                break;
            default:
                file += "[System\\\\CurrentControlSet\\\\Services\\\\Svc" + guid.substr(1, 8) + "] 1734000000\n";
                file += "#time=1db4e2a3c5d6e7f\n\"DisplayName\"=\"Service " + guid.substr(1, 8) + "\"\n";
                file += "\"ImagePath\"=str(2):\"%SystemRoot%\\\\system32\\\\svc.exe\"\n\"Start\"=dword:00000003\n\n";
                break;
        }
    }
    return file + extraSections;
}

}  // namespace testsupport
