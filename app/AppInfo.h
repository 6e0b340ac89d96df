#pragma once
// Identity of the program as it appears in the log and the dialogs.

namespace HxApp {

inline constexpr const char* kSoftwareName = "HXMaster";
inline constexpr const char* kSoftwareVersion = "v1.6.0";
inline constexpr const char* kAuthorText = "Halvex HXMaster team";
inline constexpr const char* kPlatformText = "linux";
inline constexpr const char* kApplicationIcon = ":/resource/logo.ico";
inline constexpr int kStartupScanBudgetMs = 2000;

} // namespace HxApp
