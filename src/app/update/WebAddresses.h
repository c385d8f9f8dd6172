#pragma once
// Addresses of our own pages and mail box (placeholders until the project
// has a site). The main window's Help menu and bottom bar and the about
// window open them through the desktop.

namespace ui {

inline constexpr const char *kSupportAddress = "support@stampel.example.org";
inline constexpr const char *kHomePageUrl = "https://stampel.example.org/";
inline constexpr const char *kProductPageUrl = "https://stampel.example.org/";
inline constexpr const char *kLatestVersionUrl = "https://stampel.example.org/download/";

} // namespace ui
