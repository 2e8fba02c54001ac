#pragma once
// The shell's embedded application configuration and the platform words of app_info.

#include <string_view>

namespace corvane::shell {

struct AppConfig {
    std::string_view productName;
    std::string_view version;
    std::string_view identifier;
    std::string_view rights;
    std::string_view windowLabel;
    std::string_view windowTitle;
    int width;  // logical pixels
    int height;
    int minWidth;
    int minHeight;
    // The updater switch and the repository of the updates message are build settings
    // (shell/update_settings.h).
};

inline constexpr AppConfig kAppConfig{
    "Corvane", "0.3.0", "app.corvane.desktop", "© Corvane contributors", "main", "Corvane", 1280, 820, 640, 480,
};

// "macos", "linux" or "windows", as the build targets.
constexpr std::string_view osWord() {
#if defined(__APPLE__)
    return "macos";
#elif defined(_WIN32)
    return "windows";
#elif defined(__linux__)
    return "linux";
#else
    return "unknown";
#endif
}

// The architecture this program was built for ("x86_64", "aarch64").
constexpr std::string_view archWord() {
#if defined(__x86_64__) || defined(_M_X64)
    return "x86_64";
#elif defined(__aarch64__) || defined(_M_ARM64)
    return "aarch64";
#elif defined(__i386__)
    return "x86";
#elif defined(__arm__)
    return "arm";
#elif defined(__riscv) && __riscv_xlen == 64
    return "riscv64";
#else
    return "unknown";
#endif
}

}  // namespace corvane::shell
