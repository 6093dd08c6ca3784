#pragma once

// Figures of the running process that the benchmarks report besides their times (Linux).

#include <fstream>
#include <string>

// A value of /proc/self/status in MiB ("VmRSS", the resident memory; "VmHWM", its peak); 0 when the
// key is missing.
inline double procStatusMiB(const std::string &key)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(key + ":", 0) == 0)
            return std::stod(line.substr(key.size() + 1)) / 1024.0;
    }
    return 0.0;
}
