// The QApplication of the renderer tests, and reading PDF files back with poppler's tools.
#pragma once

#include <QApplication>
#include <cstdio>
#include <string>

namespace reporttest {

// The process's application object (made by the test environment).
inline QApplication& TestApp() { return *static_cast<QApplication*>(QCoreApplication::instance()); }

inline std::string RunCommand(const std::string& command) {
  std::string output;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return output;
  char buffer[4096];
  size_t read;
  while ((read = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, read);
  pclose(pipe);
  return output;
}

// The text of a PDF file in its layout (pdftotext -layout).
inline std::string PdfText(const std::string& path) { return RunCommand("pdftotext -layout '" + path + "' - 2>&1"); }

// The number of pages of a PDF file, or -1.
inline int PdfPageCount(const std::string& path) {
  std::string info = RunCommand("pdfinfo '" + path + "' 2>/dev/null");
  size_t at = info.find("Pages:");
  if (at == std::string::npos) return -1;
  return std::stoi(info.substr(at + 6));
}

// The title in a PDF file's document information, as pdfinfo reads it.
inline std::string PdfTitle(const std::string& path) {
  const std::string info = RunCommand("pdfinfo '" + path + "' 2>/dev/null");
  const size_t at = info.find("Title:");
  if (at == std::string::npos) return {};
  const size_t start = info.find_first_not_of(' ', at + 6);
  return info.substr(start, info.find('\n', start) - start);
}

}  // namespace reporttest
