// The layout probe tool: element table, overlap filter, detector adapter,
// marking, image and PDF processing, start-up.
#include "community/document_loaders/pipeline_loader/model/sub_modules/layout/pp_structure/LayoutProbe.hpp"

#include <sys/utsname.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>

#include "community/document_loaders/pipeline_loader/loader_configs/enums.hpp"
#include "community/document_loaders/pipeline_loader/model/sub_modules/layout/seal_layout.hpp"
#include "community/document_loaders/pipeline_loader/model/sub_modules/layout/tesseract_layout.hpp"
#include "platform/os/os.hpp"
#include "platform/pdf/pdf.hpp"
#include "platform/text/text.hpp"

namespace community::document_loaders::pipeline_loader::model::sub_modules::layout::pp_structure::LayoutProbe {

namespace fs = std::filesystem;
namespace image = platform::image;
using loader_configs::enums::CategoryId;

// ---- element type table ---------------------------------------------------------------

ElementConfigs get_element_configs_by_architecture(const std::string& architecture) {
  // Row order matters: selections, counts and the summary follow it. The seal id depends on the
  // machine because model_name_for picks a different model there: 16 goes with "aarch64", 15 with
  // any other string. Label and class id must both match a detection for it to be counted.
  return {{"image", 1, {0, 255, 0}, "图片"},
          {"seal", architecture == "aarch64" ? 16 : 15, {0, 0, 255}, "印章"},
          {"text", 0, {255, 0, 0}, "文本"},
          {"title", 2, {255, 255, 0}, "标题"},
          {"list", 3, {255, 0, 255}, "列表"},
          {"table", 4, {0, 255, 255}, "表格"}};
}

// Walks the table and not the request, so the result keeps table order, a name asked for twice
// yields one row and an unknown name yields none. {"table", "image", "table"} gives image, then
// table. No request at all means the whole table, while an empty request selects nothing.
ElementConfigs get_element_configs(const ElementConfigs& table,
                                   const std::optional<std::vector<std::string>>& target_elements) {
  if (!target_elements) return table;
  ElementConfigs out;
  for (const ElementConfig& row : table) {
    if (std::find(target_elements->begin(), target_elements->end(), row.label) != target_elements->end()) {
      out.push_back(row);
    }
  }
  return out;
}

// ---- overlap filter -------------------------------------------------------------------------

double calculate_overlap_ratio(const Box& a, const Box& b) {
  const double left = std::max(a[0], b[0]), top = std::max(a[1], b[1]);
  const double right = std::min(a[2], b[2]), bottom = std::min(a[3], b[3]);
  // Boxes that only touch, or that have no width or height, share no area and count as not
  // overlapping.
  if (right <= left || bottom <= top) return 0.0;
  const double inter = (right - left) * (bottom - top);
  // Dividing by the smaller area, not by the union, makes a box nested in a larger one score 1.0
  // however small it is. {0,0,10,10} against {5,0,15,10} shares 50 of 100, so 0.5. The result is
  // the same with the arguments swapped.
  const double smaller = std::min((a[2] - a[0]) * (a[3] - a[1]), (b[2] - b[0]) * (b[3] - b[1]));
  return smaller > 0 ? inter / smaller : 0.0;
}

// Greedy filter: takes the elements from highest to lowest score and compares each with those kept
// so far. When two overlap too much the larger area stays, and score decides only between equal
// areas. The box pointers are dereferenced here and copied into the result, so they must be set
// and must outlive it; config is not read.
std::vector<DetectedElement> filter_overlapping_elements(const std::vector<DetectedElement>& all,
                                                         double overlap_threshold) {
  if (all.size() < 2) return all;
  std::vector<DetectedElement> ordered = all;
  // A stable sort keeps elements of equal score in input order, so the numbering derived from this
  // order is repeatable.
  std::stable_sort(ordered.begin(), ordered.end(),
                   [](const DetectedElement& x, const DetectedElement& y) { return x.box->score > y.box->score; });
  auto area = [](const Box& b) { return (b[2] - b[0]) * (b[3] - b[1]); };
  std::vector<DetectedElement> kept;
  for (const DetectedElement& current : ordered) {
    const Box& box = current.box->coordinate;
    const double current_area = area(box);
    bool dropped = false;
    // Collects the kept elements that survive the comparison with the current one; it replaces the
    // kept list after the scan, so nothing is erased while iterating.
    std::vector<DetectedElement> still;
    for (std::size_t i = 0; i < kept.size(); ++i) {
      const Box& other = kept[i].box->coordinate;
      // A ratio equal to the threshold still counts as compatible; only a greater one forces a
      // choice.
      if (calculate_overlap_ratio(box, other) <= overlap_threshold) {
        still.push_back(kept[i]);
      } else if (current_area > area(other)) {
        // taken out
      } else {
        // The current one loses: the rest stay as they are.
        still.insert(still.end(), kept.begin() + static_cast<long>(i), kept.end());
        // An element that the current one displaced earlier in this scan stays out even though the
        // current one now loses too. With A, B and C of areas 100, 300 and 200, C can remove A and
        // then fall to B, leaving only B.
        dropped = true;
        break;
      }
    }
    kept = std::move(still);
    // Appending at the end keeps the list in descending score order, since elements arrive in that
    // order.
    if (!dropped) kept.push_back(current);
  }
  return kept;
}

// ---- detector --------------------------------------------------------------------------------

namespace {

// B,G,R pixels of an image file (grey and alpha pictures become colour).
PixelArray read_bgr(const std::string& path) {
  // Converting to RGB first guarantees three colour channels, so the swap that follows yields
  // B,G,R whatever the file held.
  return image::swap_red_blue(image::Image::open_file(path).convert("RGB").to_array());
}

// Class names and ids of the layout categories an element type stands for.
std::optional<std::pair<std::string, int>> named_category(int category) {
  // The names and ids repeat those of the element table, so that items carrying only a category
  // can pass the label and id match in process_layout_elements. A category not listed gives no
  // name, and predict drops the item.
  switch (category) {
    case CategoryId::Text: return std::pair<std::string, int>{"text", 0};
    case CategoryId::Title: return std::pair<std::string, int>{"title", 2};
    case CategoryId::ImageBody: return std::pair<std::string, int>{"image", 1};
    case CategoryId::TableBody: return std::pair<std::string, int>{"table", 4};
    default: return std::nullopt;
  }
}

// Smallest upright box around a flat list x0, y0, x1, y1 and so on. It starts from the first point
// and widens with each pair, so the order of the corners does not matter and a slanted outline
// gets its full extent. Fewer than two numbers make at() throw; an odd last number is ignored.
Box bounds_of(const Json& poly) {
  Box b{poly.at(0).get<double>(), poly.at(1).get<double>(), poly.at(0).get<double>(), poly.at(1).get<double>()};
  for (std::size_t i = 0; i + 1 < poly.size(); i += 2) {
    const double x = poly.at(i).get<double>(), y = poly.at(i + 1).get<double>();
    b[0] = std::min(b[0], x);
    b[1] = std::min(b[1], y);
    b[2] = std::max(b[2], x);
    b[3] = std::max(b[3], y);
  }
  return b;
}

// Three decimals, so 0.9 becomes "0.900". The same text goes into the log, the mark and the crop's
// file name, which keeps them easy to match up.
std::string score_text(double score) { return platform::text::format_fixed(score, 3); }

std::string coordinate_text(const Box& b) {
  std::string out = "[";
  for (std::size_t i = 0; i < b.size(); ++i) {
    if (i) out += ", ";
    out += platform::text::float_repr(b[i]);
  }
  return out + "]";
}

// Writes the labels as a quoted list, for example ['image', 'seal'], or [] for an empty selection.
std::string keys_text(const ElementConfigs& selection) {
  std::string out = "[";
  for (std::size_t i = 0; i < selection.size(); ++i) {
    if (i) out += ", ";
    out += "'" + selection[i].label + "'";
  }
  return out + "]";
}

}  // namespace

// Turns the model's JSON items into typed detections, one LayoutResult per page the model returns.
// Items scoring below the threshold, or with no name that can be worked out, are left out. Errors
// in reading the file or in the model pass through to the caller.
std::vector<LayoutResult> Detector::predict(const std::string& path, double threshold) const {
  // read_bgr hands out B,G,R, and the second swap turns it back, so the model sees R,G,B.
  const PixelArray rgb = image::swap_red_blue(read_bgr(path));
  const std::vector<Json> items = model_->batch_predict({rgb}, 1);
  std::vector<LayoutResult> out;
  for (const Json& page : items) {
    LayoutResult result;
    for (const Json& item : page) {
      Detection d;
      // An item without a score counts as 0.0 and falls to any positive threshold; a score equal
      // to the threshold stays.
      d.score = item.value("score", 0.0);
      if (d.score < threshold) continue;
      // An item that states both its label and class id is taken at its word. Otherwise its
      // category id is looked up, with -1 standing in when it has none.
      if (item.contains("label") && item.contains("cls_id")) {
        d.label = item["label"].get<std::string>();
        d.cls_id = item["cls_id"].get<int>();
      } else if (const auto named = named_category(item.value("category_id", -1))) {
        d.label = named->first;
        d.cls_id = named->second;
      } else {
        continue;
      }
      // Read last, so an item dropped above needs no polygon; one that gets this far without
      // "poly" makes at() throw.
      d.coordinate = bounds_of(item.at("poly"));
      result.boxes.push_back(d);
    }
    out.push_back(std::move(result));
  }
  return out;
}

// Expects B,G,R pixels and swaps them to R,G,B for encoding. Standard exceptions become a false
// return, so callers decide how serious a failed write is: a lost crop is only logged, while
// summarise throws for a lost marked picture.
bool write_png(const PixelArray& bgr, const fs::path& path) {
  try {
    const std::string png = image::Image::from_array(image::swap_red_blue(bgr)).encode_png();
    // Written privately, then put in place without following a link there:
    // a link planted in the output folder never redirects the write.
    platform::os::TempDir scratch("layout-probe-");
    const fs::path staged = scratch.path() / "out.png";
    {
      std::ofstream f(staged, std::ios::binary | std::ios::trunc);
      f.write(png.data(), static_cast<std::streamsize>(png.size()));
      // Closing before the check flushes the buffer, so a write that fails only at that point,
      // such as on a full disk, is also noticed. It also completes the file before it is put in
      // place.
      f.close();
      if (!f) return false;
    }
    platform::os::place_file(staged, path);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

// Creates the folder with its missing parents, and accepts one that already exists. Throws
// ProbeError when the path itself is a symbolic link.
void make_output_dir(const fs::path& path) {
  auto refuse_link = [&] {
    // symlink_status looks at the link itself, where status would report the folder it points to.
    // A path that does not exist yet passes.
    if (fs::is_symlink(fs::symlink_status(path))) {
      throw ProbeError("the output folder " + path.string() +
                       " is a symbolic link; nothing is written through one");
    }
  };
  // Checked before creating because create_directories accepts a link to an existing folder, and
  // again afterwards in case the path changed in between.
  refuse_link();
  fs::create_directories(path);
  refuse_link();
}

// ---- marking -----------------------------------------------------------------------------------

Probe::Probe(std::shared_ptr<Detector> detector, ElementConfigs element_configs, fs::path output_dir,
             std::ostream& out)
    : detector_(std::move(detector)), table_(std::move(element_configs)), output_dir_(std::move(output_dir)),
      out_(out) {}

ElementConfigs Probe::select(const std::optional<std::vector<std::string>>& target_elements) {
  ElementConfigs selection = get_element_configs(table_, target_elements);
  out_ << "    将识别以下元素类型: " << keys_text(selection) << std::endl;
  return selection;
}

// Draws on img in place and returns how many detections matched each selected type, summed over
// all results. Overlapping detections removed by the filter are still in the counts, but get no
// mark, crop or log line, so a count can exceed the number of marks.
Counts Probe::process_layout_elements(PixelArray& img, const std::vector<LayoutResult>& output,
                                      const ElementConfigs& element_configs, bool save_crops,
                                      const std::optional<fs::path>& crop_output_dir,
                                      const std::string& crop_prefix) {
  Counts results;
  // Crops come from the picture as it was given, free of every mark.
  const PixelArray unmarked = img;
  for (const LayoutResult& result : output) {
    Counts counts;
    // Starting each selected type at zero keeps counts index-aligned with element_configs, which
    // the increment by k below relies on.
    for (const ElementConfig& c : element_configs) counts.emplace_back(c.label, 0);
    std::vector<DetectedElement> detected;
    for (const Detection& d : result.boxes) {
      for (std::size_t k = 0; k < element_configs.size(); ++k) {
        const ElementConfig& c = element_configs[k];
        // Both must agree: a "seal" with id 16 is ignored when the table expects 15.
        if (d.label == c.label && d.cls_id == c.cls_id) {
          ++counts[k].second;
          // Stores pointers into element_configs and result.boxes, which both outlive this list;
          // neither may be resized while it is in use.
          detected.push_back({c.label, &c, &d});
        }
      }
    }
    const std::vector<DetectedElement> kept = filter_overlapping_elements(detected);
    for (std::size_t i = 0; i < kept.size(); ++i) {
      // Numbers run from 1 over the kept elements of all types in score order, not per type. An
      // image scoring 0.9 and a seal scoring 0.8 become image 1 and seal 2.
      const std::string n = std::to_string(i + 1);
      const ElementConfig& c = *kept[i].config;
      const Detection& d = *kept[i].box;
      // The casts cut off the fraction: 40.7 becomes 40 and 90.99 becomes 90, which gives a crop
      // 50 pixels wide. The log line below keeps the exact coordinates.
      const int x1 = static_cast<int>(d.coordinate[0]), y1 = static_cast<int>(d.coordinate[1]);
      const int x2 = static_cast<int>(d.coordinate[2]), y2 = static_cast<int>(d.coordinate[3]);
      const std::string score = score_text(d.score);
      if (save_crops && crop_output_dir && !crop_output_dir->empty()) {
        const PixelArray region = image::crop(unmarked, x1, y1, x2, y2);
        // A box that covers no pixels yields no crop file, but it is still marked and logged.
        if (!region.empty()) {
          const std::string name = crop_prefix + kept[i].type + "_" + n + "_" + score + ".png";
          if (write_png(region, *crop_output_dir / name)) {
            out_ << "        裁剪的" << c.description << "已保存: " << name << std::endl;
          } else {
            out_ << "        裁剪的" << c.description << "未能保存: " << name << std::endl;
          }
        }
      }
      image::draw_rectangle(img, x1, y1, x2, y2, c.color, 1);
      // The caption is anchored ten pixels above the top edge of the box.
      image::draw_text(img, c.description + "_" + n + ": " + score, x1, y1 - 10, 0.6, c.color, 1);
      out_ << "      检测到" << c.description << " " << n << ": 位置 " << coordinate_text(d.coordinate)
           << ", 置信度 " << score << std::endl;
    }
    // Adds this result's counts by label; labels keep the order in which they first appeared,
    // which is that of the selection.
    for (const auto& [key, count] : counts) {
      auto it = std::find_if(results.begin(), results.end(), [&](const auto& r) { return r.first == key; });
      if (it == results.end()) {
        results.emplace_back(key, count);
      } else {
        it->second += count;
      }
    }
  }
  return results;
}

// Prints the counts and writes the marked picture, returning the total. With a total of zero it
// prints only the "nothing" line and writes no file. counts must come from the same selection,
// since each label is looked up there for its description.
int Probe::summarise(const Counts& counts, const ElementConfigs& selection, const PixelArray& img,
                     const fs::path& marked, const std::string& header, const std::string& indent,
                     const std::string& saved, const std::string& nothing) {
  int total = 0;
  for (const auto& [key, count] : counts) total += count;
  if (total <= 0) {
    out_ << nothing << std::endl;
    return 0;
  }
  out_ << header << std::endl;
  for (const auto& [key, count] : counts) {
    if (count <= 0) continue;
    const auto row = std::find_if(selection.begin(), selection.end(), [&](const auto& c) { return c.label == key; });
    out_ << indent << row->description << ": " << count << " 个" << std::endl;
  }
  // Throws before the "saved" line is printed, so that line appears only once the file is in
  // place. The file functions below catch the error and report the picture or page as failed.
  if (!write_png(img, marked)) throw ProbeError("cannot write " + marked.string());
  out_ << saved << marked.string() << std::endl;
  return total;
}

// ---- files ----------------------------------------------------------------------------------------

bool Probe::process_image_file(const std::string& file_path,
                               const std::optional<std::vector<std::string>>& target_elements, bool save_crops) {
  // The full name with its extension goes into the output names, so a.png and a.PNG get separate
  // results.
  const std::string name = platform::os::basename(file_path);
  out_ << "  正在处理图片文件: " << name << std::endl;
  try {
    const ElementConfigs selection = select(target_elements);
    make_output_dir(output_dir_);
    std::optional<fs::path> crops;
    if (save_crops) {
      crops = output_dir_ / (name + "_crops");
      make_output_dir(*crops);
    }
    // predict opens the file itself before the read below, so a file that is no picture is
    // normally reported by the outer catch.
    const std::vector<LayoutResult> output = detector_->predict(file_path);
    PixelArray img;
    try {
      img = read_bgr(file_path);
    } catch (const image::ImageError&) {
      out_ << "      无法读取图片文件: " << file_path << std::endl;
      return false;
    }
    const Counts counts = process_layout_elements(img, output, selection, save_crops, crops);
    // True only when something was found and the marked picture was written; finding nothing is
    // also false.
    return summarise(counts, selection, img, output_dir_ / (name + "_marked.png"), "    检测结果统计:",
                     "      ", "      标记后的图片已保存到: ", "      未找到任何配置的元素类型") > 0;
  } catch (const std::exception& e) {
    out_ << "    处理图片文件 " << file_path << " 时出错: " << e.what() << std::endl;
    return false;
  }
}

bool Probe::process_pdf_file(const std::string& file_path,
                             const std::optional<std::vector<std::string>>& target_elements, bool save_crops) {
  const std::string name = platform::os::basename(file_path);
  out_ << "  正在处理PDF文件: " << name << std::endl;
  try {
    const ElementConfigs selection = select(target_elements);
    // Opened before any folder is made, so a broken PDF leaves no empty output folder behind.
    platform::pdf::Document doc = platform::pdf::Document::open(file_path);
    const int pages = doc.page_count();
    out_ << "    PDF页数: " << pages << std::endl;
    make_output_dir(output_dir_);
    const fs::path pdf_output_dir = output_dir_ / name;
    make_output_dir(pdf_output_dir);
    std::optional<fs::path> crops;
    if (save_crops) {
      crops = pdf_output_dir / "crops";
      make_output_dir(*crops);
    }
    // The detector reads each page from a file: a private folder holds it, so
    // nothing in the output folder is written to or removed for it.
    const platform::os::TempDir pages_dir("layout-probe-pages-");
    int success_count = 0;
    for (int index = 0; index < pages; ++index) {
      const std::string n = std::to_string(index + 1);
      out_ << "    正在处理第 " << n << " 页..." << std::endl;
      // Scale 2.0 gives two pixels per point, so a page 600 points wide becomes 1200 pixels. An
      // exception from rendering is not caught per page: it leaves the loop and ends this
      // document.
      const std::vector<unsigned char> png = platform::pdf::encode_png(doc.render(index, 2.0));
      PixelArray img;
      try {
        img = image::swap_red_blue(
            image::Image::open(std::string_view(reinterpret_cast<const char*>(png.data()), png.size()))
                .convert("RGB")
                .to_array());
      } catch (const image::ImageError&) {
        out_ << "      第 " << n << " 页转换为图片失败" << std::endl;
        continue;
      }
      const fs::path temp = pages_dir.path() / ("page_" + n + "_temp.png");
      write_png(img, temp);
      // Detection, marking and saving have their own guard, so a page that fails in one of them is
      // logged and the next page still runs.
      try {
        const std::vector<LayoutResult> output = detector_->predict(temp.string());
        // All pages share one crops folder and numbering restarts on each page, so the page prefix
        // keeps the names apart.
        const Counts counts =
            process_layout_elements(img, output, selection, save_crops, crops, "page_" + n + "_");
        const int total = summarise(counts, selection, img, pdf_output_dir / ("page_" + n + "_marked.png"),
                                    "      第 " + n + " 页检测结果统计:", "        ",
                                    "        第 " + n + " 页标记后的图片已保存到: ",
                                    "        第 " + n + " 页未找到任何配置的元素类型");
        // Only pages with findings count as successes; one is enough for the function to return
        // true, even if other pages failed.
        if (total > 0) ++success_count;
        // Removed page by page, here and in the catch, so a long document does not pile up
        // rendered pages until the private folder goes.
        if (fs::exists(temp)) fs::remove(temp);
      } catch (const std::exception& e) {
        out_ << "      处理第 " << n << " 页时出错: " << e.what() << std::endl;
        if (fs::exists(temp)) fs::remove(temp);
      }
    }
    out_ << "    PDF处理完成，成功处理 " << success_count << " 页" << std::endl;
    return success_count > 0;
  } catch (const std::exception& e) {
    out_ << "    处理PDF文件 " << file_path << " 时出错: " << e.what() << std::endl;
    return false;
  }
}

void Probe::process_files(const fs::path& input_dir, const std::optional<std::vector<std::string>>& target_elements,
                          bool save_crops) {
  // Wildcard "*<ext>": names ending in the extension exactly (case counts),
  // not starting with a dot; sorted within one search.
  auto search = [&](const std::string& ext) {
    std::vector<std::string> found;
    // With an error code the iterator of a missing or unreadable folder is simply empty, so the
    // run reports zero files and does not throw.
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(input_dir, ec)) {
      const std::string entry_name = entry.path().filename().string();
      // The dot is part of the extension, so "x.tiff" is not found again by the ".tif" search.
      if (entry_name.starts_with(".") || !entry_name.ends_with(ext) || !entry.is_regular_file()) continue;
      found.push_back(entry.path().string());
    }
    // Directory iteration has no defined order; sorting makes runs repeatable.
    std::sort(found.begin(), found.end());
    return found;
  };
  auto gather = [&](const std::vector<std::string>& extensions) {
    std::vector<std::string> out;
    for (const std::string& ext : extensions) {
      // Each extension is tried in lower case, then in upper case, so "a.png" and "a.PNG" are
      // found but "c.Png" is not. The resulting order is by extension first and by name within it.
      for (const std::string& f : search(ext)) out.push_back(f);
      for (const std::string& f : search(platform::text::upper(ext))) out.push_back(f);
    }
    return out;
  };
  const std::vector<std::string> images = gather({".png", ".jpg", ".jpeg", ".bmp", ".tiff", ".tif"});
  const std::vector<std::string> pdfs = gather({".pdf"});
  out_ << "找到 " << images.size() + pdfs.size() << " 个文件需要处理" << std::endl;
  out_ << "图片文件: " << images.size() << " 个" << std::endl;
  out_ << "PDF文件: " << pdfs.size() << " 个" << std::endl;
  std::vector<std::string> all = images;
  // Pictures are handled before PDFs, whatever their names.
  all.insert(all.end(), pdfs.begin(), pdfs.end());
  for (const std::string& path : all) {
    out_ << "\n正在处理文件: " << platform::os::basename(path) << std::endl;
    try {
      // Lower-casing sends names found by the upper-case search, such as "e.PDF", to the PDF
      // branch too.
      if (platform::text::lower(path).ends_with(".pdf")) {
        process_pdf_file(path, target_elements, save_crops);
      } else {
        process_image_file(path, target_elements, save_crops);
      }
    } catch (const std::exception& e) {
      out_ << "处理文件 " << path << " 时出错: " << e.what() << std::endl;
    }
  }
  out_ << "\n所有文件处理完成！结果保存在: " << output_dir_.string() << std::endl;
}

// ---- start-up ---------------------------------------------------------------------------------------

std::string model_name_for(const std::string& architecture) {
  // Only the exact string "aarch64" selects the first model; "arm64" gets the other one. The
  // seal's class id is chosen by the same test, so the two must change together.
  return architecture == "aarch64" ? "PP-DocLayout-L" : "PP-DocLayout_plus-L";
}

std::string model_dir_for(const std::string& project_base, const std::string& model_name) {
  std::string base = project_base;
  // A slash is added only when missing, and an empty base stays empty, which makes the result a
  // relative path.
  if (!base.empty() && !base.ends_with("/")) base += "/";
  return base + "community/document_loaders/pipeline_loader/resources/models/Layout/PP-Structure/" + model_name +
         "_infer";
}

Settings settings_from_environment() {
  auto env = [](const char* name) -> std::optional<std::string> {
    const char* v = std::getenv(name);
    // A variable set to an empty string counts as unset, so it falls back to the default.
    if (v == nullptr || *v == '\0') return std::nullopt;
    return std::string(v);
  };
  Settings s;
  utsname names{};
  // If uname fails, the architecture keeps the value Settings starts with.
  if (uname(&names) == 0) s.architecture = platform::text::lower(names.machine);
  // Order matters: the default input folder is built from the project base and the default output
  // folder from the input folder, so overriding one moves those derived from it.
  s.project_base = env("LAYOUT_PROBE_PROJECT_BASE").value_or(fs::current_path().string());
  s.input_dir = env("LAYOUT_PROBE_INPUT_DIR").value_or((fs::path(s.project_base) / "data" / "seal_test").string());
  s.output_dir = env("LAYOUT_PROBE_OUTPUT_DIR").value_or((s.input_dir / "layout_results").string());
  s.builtin_detector = env("LAYOUT_PROBE_DETECTOR").value_or("") == "builtin";
  return s;
}

// Returns 0 after a run and 1 when it cannot start. The checks come before the output folder is
// created, so a refused start leaves none behind. Errors on single files are only logged and do
// not change the return value.
int run(const Settings& settings, std::ostream& out, std::ostream& err) {
  out << "检测到系统架构: " << settings.architecture << std::endl;
  const std::string model_name = model_name_for(settings.architecture);
  out << (settings.architecture == "aarch64" ? "使用ARM64架构的布局检测模型" : "使用x86架构的布局检测模型") << std::endl;
  const std::string model_dir = model_dir_for(settings.project_base, model_name);
  const ElementConfigs table = get_element_configs_by_architecture(settings.architecture);
  std::shared_ptr<model_init::LayoutModel> model;
  if (settings.builtin_detector) {
    // Seals carry the class id the table expects for them on this machine.
    const auto seal = std::find_if(table.begin(), table.end(), [](const ElementConfig& c) { return c.label == "seal"; });
    // The table built above contains a seal row for any architecture, so the lookup has a result.
    // The seal model wraps the Tesseract one and adds its own items after that model's.
    model = std::make_shared<seal_layout::SealLayoutModel>(std::make_shared<tesseract_layout::TesseractLayoutModel>(),
                                                           seal->cls_id);
  } else if (!fs::is_directory(model_dir)) {
    err << "layout_probe: the layout model folder " << model_dir
        << " does not exist (set LAYOUT_PROBE_DETECTOR=builtin to run the built-in layout analyser)" << std::endl;
    return 1;
  } else {
    // Reached even when the model folder exists: only the built-in detector leads to a run.
    err << "layout_probe: no runtime for the model in " << model_dir
        << " is installed here (set LAYOUT_PROBE_DETECTOR=builtin to run the built-in layout analyser)" << std::endl;
    return 1;
  }
  if (fs::is_symlink(fs::symlink_status(settings.output_dir))) {
    err << "layout_probe: the output folder " << settings.output_dir.string()
        << " is a symbolic link; nothing is written through one (name the folder itself)" << std::endl;
    return 1;
  }
  fs::create_directories(settings.output_dir);
  out << "输出目录: " << settings.output_dir.string() << std::endl;
  Probe probe(std::make_shared<Detector>(model), table, settings.output_dir, out);
  // The program looks for seals only, although the table holds six types.
  probe.process_files(settings.input_dir, std::vector<std::string>{"seal"});
  return 0;
}

}  // namespace community::document_loaders::pipeline_loader::model::sub_modules::layout::pp_structure::LayoutProbe
