// The whole log of a program run: the program writes QRV.log in its log
// folder and, at local midnight, moves it aside under a dated name
// (QRV_<day>-<month>-<year>.log) and begins a new one. A test that counts or
// finds lines in a run that crossed midnight reads the moved files first.
#pragma once

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

namespace qrv_test {

inline std::string programLog(const std::filesystem::path& folder, const std::string& name = "QRV.log") {
  namespace fs = std::filesystem;
  const size_t dot = name.rfind('.');
  const std::string stem = name.substr(0, dot) + "_", ext = dot == std::string::npos ? "" : name.substr(dot);
  std::vector<std::pair<fs::file_time_type, fs::path>> moved;
  std::error_code error;
  for (const fs::directory_entry& e : fs::directory_iterator(folder, error)) {
    const std::string file = e.path().filename().string();
    if (file.size() > stem.size() + ext.size() && file.rfind(stem, 0) == 0 &&
        file.compare(file.size() - ext.size(), ext.size(), ext) == 0)
      moved.emplace_back(fs::last_write_time(e.path(), error), e.path());
  }
  std::sort(moved.begin(), moved.end());
  std::string text;
  auto append = [&text](const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    text.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  };
  for (const auto& m : moved) append(m.second);
  append(folder / name);
  return text;
}

}  // namespace qrv_test
