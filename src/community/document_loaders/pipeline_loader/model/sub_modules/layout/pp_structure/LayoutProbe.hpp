// LayoutProbe: the layout probe tool, a developer program (`layout_probe`)
// that runs a document-layout detector over every image and every PDF page of
// one input folder, keeps the detections of the wanted element types, thins
// strongly overlapping ones, draws, counts and crops them, writes marked
// images and crops below one output folder and prints its progress (Chinese
// messages, indented by nesting level).
//
// The detector is the pipeline's layout model interface
// (model_init::LayoutModel) behind `Detector`, which reads the image file it
// is given. Outputs keep the source's extension in their names ("a.png" gives
// "a.png_marked.png" and "a.png_crops/"; "b.pdf" gives the folder "b.pdf/"),
// and crops of a PDF page carry the page number, so no output replaces
// another's.
//
// Settings (environment): LAYOUT_PROBE_PROJECT_BASE (the deployed source
// tree; the model folder lies below it), LAYOUT_PROBE_INPUT_DIR,
// LAYOUT_PROBE_OUTPUT_DIR (default: "layout_results" in the input folder) and
// LAYOUT_PROBE_DETECTOR ("builtin" runs the built-in layout analyser, with
// the seal finder of layout/seal_layout.hpp, instead of the PP-DocLayout
// model).
//
// Nothing is written or removed through a symbolic link: an output folder
// (or a file's folder below it) that is a link is refused with an error
// naming it, outputs are put in place without following a link at their
// name, and the page pictures the detector reads lie in a private temporary
// folder. Threads: one. Errors: per file and per page they
// are printed and the run goes on; start-up errors are ProbeError.
#pragma once

#include <array>
#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "community/document_loaders/pipeline_loader/model/sub_modules/model_init.hpp"
#include "platform/error/error.hpp"
#include "platform/image/image.hpp"

namespace community::document_loaders::pipeline_loader::model::sub_modules::layout::pp_structure::LayoutProbe {

using Json = nlohmann::ordered_json;
using platform::image::PixelArray;

class ProbeError : public platform::error::Error {
 public:
  using platform::error::Error::Error;
};

// ---- element type table ---------------------------------------------------------

struct ElementConfig {
  std::string label;    // the detector's class name, also the table key
  int cls_id = 0;       // the detector's class id
  platform::image::Colour color{};  // blue, green, red
  std::string description;          // the type's Chinese name
};
using ElementConfigs = std::vector<ElementConfig>;  // in table order

// The six rows image, seal, text, title, list, table; seals are class 16 on
// "aarch64" and 15 elsewhere.
ElementConfigs get_element_configs_by_architecture(const std::string& architecture);
// The rows whose key is in `target_elements`, in table order; all rows for none.
ElementConfigs get_element_configs(const ElementConfigs& table,
                                   const std::optional<std::vector<std::string>>& target_elements);

// ---- overlap filter -----------------------------------------------------------------

using Box = std::array<double, 4>;  // x1, y1, x2, y2 in pixels, y down
// Intersection over the smaller box's area, 0 for boxes that only touch.
double calculate_overlap_ratio(const Box& box1, const Box& box2);

struct Detection {
  std::string label;
  int cls_id = 0;
  double score = 0;
  Box coordinate{};
};
struct DetectedElement {
  std::string type;
  const ElementConfig* config = nullptr;
  const Detection* box = nullptr;
};
// Among boxes overlapping by more than `overlap_threshold` of the smaller
// one, keeps the larger (the higher score on equal areas); result in score
// order, highest first.
std::vector<DetectedElement> filter_overlapping_elements(const std::vector<DetectedElement>& all_detected_elements,
                                                         double overlap_threshold = 0.4);

// ---- detector ----------------------------------------------------------------------------

// One result per image: its detections in the model's order.
struct LayoutResult {
  std::vector<Detection> boxes;
};

class Detector {
 public:
  explicit Detector(std::shared_ptr<model_init::LayoutModel> model) : model_(std::move(model)) {}
  // Detections of the image file at `path` with a score of at least
  // `threshold`. An item that names its class ("label", "cls_id") is taken as
  // it stands; others are named by their layout category (text, title, image,
  // table; other categories are no element type). Throws
  // platform::image::ImageError for a file that is no readable image.
  std::vector<LayoutResult> predict(const std::string& path, double threshold = 0.3) const;

 private:
  std::shared_ptr<model_init::LayoutModel> model_;
};

// ---- marking, files ---------------------------------------------------------------------

// Counts per element type key, in the selection's order.
using Counts = std::vector<std::pair<std::string, int>>;

// Writes a B,G,R array as PNG; false when the file cannot be written (a
// symbolic link or a folder at `path` included: it is never followed).
bool write_png(const PixelArray& bgr, const std::filesystem::path& path);

class Probe {
 public:
  Probe(std::shared_ptr<Detector> detector, ElementConfigs element_configs, std::filesystem::path output_dir,
        std::ostream& out);

  // Draws the surviving detections of each result on `img` (B,G,R), prints a
  // line per detection, writes crops (cut from an unmarked copy) into
  // `crop_output_dir` as "<prefix><type>_<n>_<score>.png", and returns the
  // counts of matching detections (before the overlap filter).
  Counts process_layout_elements(PixelArray& img, const std::vector<LayoutResult>& output,
                                 const ElementConfigs& element_configs, bool save_crops = true,
                                 const std::optional<std::filesystem::path>& crop_output_dir = std::nullopt,
                                 const std::string& crop_prefix = "");
  bool process_image_file(const std::string& file_path,
                          const std::optional<std::vector<std::string>>& target_elements = std::nullopt,
                          bool save_crops = true);
  bool process_pdf_file(const std::string& file_path,
                        const std::optional<std::vector<std::string>>& target_elements = std::nullopt,
                        bool save_crops = true);
  // Every image, then every PDF, of `input_dir` (not its sub-folders).
  void process_files(const std::filesystem::path& input_dir,
                     const std::optional<std::vector<std::string>>& target_elements = std::nullopt,
                     bool save_crops = true);

 private:
  ElementConfigs select(const std::optional<std::vector<std::string>>& target_elements);
  int summarise(const Counts& counts, const ElementConfigs& selection, const PixelArray& img,
                const std::filesystem::path& marked, const std::string& header, const std::string& indent,
                const std::string& saved, const std::string& nothing);

  std::shared_ptr<Detector> detector_;
  ElementConfigs table_;
  std::filesystem::path output_dir_;
  std::ostream& out_;
};

// ---- start-up ----------------------------------------------------------------------------

struct Settings {
  std::string architecture;  // lower-cased machine name
  std::string project_base;
  std::filesystem::path input_dir, output_dir;
  bool builtin_detector = false;
};
// From the environment (see the file comment) and the machine's name.
Settings settings_from_environment();
// "PP-DocLayout-L" on "aarch64", "PP-DocLayout_plus-L" elsewhere.
std::string model_name_for(const std::string& architecture);
// project_base (a separator added when missing) + the models path + name + "_infer".
std::string model_dir_for(const std::string& project_base, const std::string& model_name);
// The whole program: start-up messages, the detector, the run over the input
// folder (seals only, crops saved). Returns the exit status; a missing model
// folder ends it at once with a message naming the folder.
int run(const Settings& settings, std::ostream& out, std::ostream& err);

}  // namespace community::document_loaders::pipeline_loader::model::sub_modules::layout::pp_structure::LayoutProbe
