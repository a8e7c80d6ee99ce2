// Legacy deck conversion shared by the PowerPoint loaders: the office
// converter writes into a private directory, and the result reaches its place
// beside the source by a rename, so a reader never sees a half-written copy.
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <stdexcept>

#include "community/document_loaders/norvane_ppt_loader.hpp"
#include "platform/convert/convert.hpp"
#include "platform/os/os.hpp"
#include "platform/text/text.hpp"

namespace community::document_loaders::norvane_ppt_loader {

namespace os = platform::os;

double convert_timeout_seconds() {
  const char* v = std::getenv("NORVANE_PPT_CONVERT_TIMEOUT");
  if (v != nullptr && *v != '\0') {
    char* end = nullptr;
    double seconds = std::strtod(v, &end);
    if (end != v && *end == '\0' && seconds > 0) return seconds;
  }
  return 300.0;
}

namespace {

// The first entry of the directory listing that ends in ".pptx", or "".
std::string first_pptx(const os::fs::path& dir) {
  for (const auto& entry : os::fs::directory_iterator(dir)) {
    std::string name = entry.path().filename().string();
    if (name.ends_with(".pptx")) return name;
  }
  return "";
}

std::string run_record(const std::vector<std::string>& argv, const os::RunResult& r) {
  platform::text::Json args = platform::text::Json::array();
  for (const auto& a : argv) args.push_back(a);
  return "converter run: args=" + platform::text::py_repr(args) + ", returncode=" + std::to_string(r.returncode) +
         ", stdout=" + platform::text::py_repr(r.out) + ", stderr=" + platform::text::py_repr(r.err);
}

}  // namespace

std::string convert_deck(const std::string& program, const std::string& ppt_path, bool report) {
  const std::string stem = os::stem(ppt_path);
  const std::string final_path = os::with_name(ppt_path, stem + "_converted.pptx");
  // Refused before the converter runs: nothing is written when the place of
  // the copy holds a directory, a link or anything else but a regular file.
  os::check_place(final_path);
  os::TempDir temp_dir("norvane-ppt-");
  os::fs::path output_path = temp_dir.path() / (stem + ".pptx");
  if (report) {
    // The developer trace goes to standard error: standard output carries records.
    std::cerr << "temp_dir: " << temp_dir.path().string() << "\n"
              << "output_path: " << output_path.string() << std::endl;
  }
  const platform::convert::Conversion conversion{
      .program = program,
      .input = ppt_path,
      .output_directory = temp_dir.path().string(),
      .format = "pptx",
      .time_limit = platform::convert::time_limit(convert_timeout_seconds(), std::chrono::seconds(300)),
      .profile_prefix = "norvane-ppt-profile-"};
  os::RunResult result = platform::convert::run(conversion);
  if (report) std::cerr << run_record(platform::convert::argument_vector(conversion), result) << std::endl;
  if (result.returncode != 0) throw std::runtime_error("PPT转换失败: " + result.err);
  if (!os::exists(output_path)) {
    std::string found = first_pptx(temp_dir.path());
    if (found.empty()) throw std::runtime_error("转换后的文件不存在");
    output_path = temp_dir.path() / found;
  }
  // Staged beside the target and renamed, so no reader sees a half-written
  // copy; a symbolic link at the target is never followed.
  os::place_file(output_path, final_path);
  temp_dir.remove();
  return final_path;
}

}  // namespace community::document_loaders::norvane_ppt_loader
