/*
 * Builds argument lists for zenity and kdialog, runs them as child processes and returns the path
 * they print. Both pickers end in runDialog, which takes the candidates in order and moves on only
 * when a program cannot be started. Relative folders go through filepathAbs before a child process
 * sees them. No state is kept between calls.
 */
#include "core/shell.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/file_io.h"
#include "core/process.h"
#include "core/text.h"

namespace tv {

namespace {

struct FilterEntry {
  std::string label;
  std::vector<std::string> patterns;
};

// Empty pieces are kept: "a::b" gives "a", "" and "b", and an empty input gives one empty string.
std::vector<std::string> split(std::string_view s, char sep) {
  std::vector<std::string> out;
  size_t start = 0;
  for (;;) {
    size_t end = s.find(sep, start);
    out.emplace_back(s.substr(start, end == std::string_view::npos ? end : end - start));
    if (end == std::string_view::npos) return out;
    start = end + 1;
  }
}

std::vector<FilterEntry> parseFilter(const std::string& filter) {
  std::vector<FilterEntry> out;
  if (filter.empty()) return out;
  std::vector<std::string> parts = split(filter, '|');
  // Labels and pattern lists come in pairs. The bound keeps parts[i + 1] in range, so a last label
  // without patterns is dropped.
  for (size_t i = 0; i + 1 < parts.size(); i += 2)
    out.push_back({parts[i], split(parts[i + 1], ';')});
  return out;
}

std::string joined(const std::vector<std::string>& items, std::string_view sep) {
  std::string out;
  for (size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += sep;
    out += items[i];
  }
  return out;
}

// Runs the first dialog program that can be started; the trimmed output on success, else empty.
std::string runDialog(const std::vector<std::vector<std::string>>& candidates) {
  for (const std::vector<std::string>& argv : candidates) {
    Result<ProcessResult> r = RunProcess(argv);
    if (!r) continue;  // not installed: try the next one
    // A cancelled dialog lands here. Going on to the next candidate would open a second dialog
    // right after the user closed the first.
    if (!r->Succeeded()) return "";
    return std::string(TrimSpace(r->out));
  }
  return "";
}

std::string absOrSame(const std::string& path) { return filepathAbs(path).path; }

}  // namespace

std::string pickFile(const std::string& title, const std::string& filter) {
  std::vector<FilterEntry> entries = parseFilter(filter);
  std::vector<std::string> zenity = {"zenity", "--file-selection", "--title=" + title};
  std::string kdialogFilter;
  for (const FilterEntry& e : entries) {
    // The two programs want opposite orders: "A|*.x;*.y" becomes "A | *.x *.y" for zenity and "*.x
    // *.y|A" for kdialog, which takes its entries one per line in a single argument.
    zenity.push_back("--file-filter=" + e.label + " | " + joined(e.patterns, " "));
    if (!kdialogFilter.empty()) kdialogFilter += "\n";
    kdialogFilter += joined(e.patterns, " ") + "|" + e.label;
  }
  std::vector<std::string> kdialog = {"kdialog", "--title", title, "--getopenfilename",
                                      absOrSame(".")};
  if (!kdialogFilter.empty()) kdialog.push_back(kdialogFilter);
  return runDialog({zenity, kdialog});
}

bool HaveDialogProgram() {
  const char* path = std::getenv("PATH");
  for (const std::string& dir : split(path ? path : "", ':')) {
    for (const char* program : {"zenity", "kdialog"}) {
      // An empty PATH entry stands for the working folder.
      std::string candidate = (dir.empty() ? std::string(".") : dir) + "/" + program;
      if (::access(candidate.c_str(), X_OK) == 0) return true;
    }
  }
  return false;
}

std::string pickFolder(const std::string& title, const std::string& initial) {
  // Absolute, so a folder name starting with "-" can never read as an option.
  std::string start = absOrSame(initial.empty() ? "." : initial);
  // With the closing slash zenity opens inside the folder instead of selecting it in its parent.
  if (!HasSuffix(start, "/")) start += "/";
  return runDialog({{"zenity", "--file-selection", "--directory", "--title=" + title,
                     "--filename=" + start},
                    {"kdialog", "--title", title, "--getexistingdirectory", start}});
}

void openInExplorer(const std::string& dir) {
  AbsPath abs = filepathAbs(dir);
  std::string target = abs.status ? abs.path : dir;
  (void)MakeDirs(target);
  (void)StartProcess({"xdg-open", target});
}

bool fileExists(const std::string& path) {
  struct stat st;
  // stat follows symbolic links, so a link to a folder and a broken link both give false.
  return ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

AbsPath filepathAbs(const std::string& path) {
  if (HasPrefix(path, "/")) return {path, Ok()};
  std::vector<char> buf(4096);
  // ERANGE means the buffer is too small, so it doubles and tries again; any other error ends the
  // search.
  while (!::getcwd(buf.data(), buf.size())) {
    if (errno != ERANGE) return {path, Error(std::string("getwd: ") + std::strerror(errno))};
    buf.resize(buf.size() * 2);
  }
  // The path is joined as written, without resolving dots: "." in /a gives "/a/.".
  return {std::string(buf.data()) + "/" + path, Ok()};
}

}  // namespace tv
