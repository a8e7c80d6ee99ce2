// The image loader's registration with the host's module loader: the default
// loader of picture files.
#include <cmath>
#include <stdexcept>

#include "community/document_loaders/norvane_image_loader.hpp"
#include "community/document_loaders/pipeline_loader/loader_configs/enums.hpp"
#include "host/module_loader.hpp"

namespace community::document_loaders::norvane_image_loader {

// Options that are not an object count as none, so the defaults hold: single mode, OCR on, longest
// side 1000. Wrong types throw std::invalid_argument; an unreadable picture throws too, as the
// constructor opens it.
std::unique_ptr<NorvaneImageLoader> loader_from_options(const std::string& file_path, const Json& options) {
  auto text_option = [&](const char* name, const char* fallback) {
    if (!options.is_object() || !options.contains(name)) return std::string(fallback);
    const Json& v = options[name];
    // A key that is present but null is refused rather than given the fallback.
    if (!v.is_string())
      throw std::invalid_argument(std::string(name) + " must be a text, not " + v.type_name() + ": " + v.dump());
    return v.get<std::string>();
  };
  const std::string mode = text_option("mode", "single");
  const std::string lang = text_option("lang", "ch");
  bool ocr = true;
  Json languages = nullptr;
  long long max_image_size = 1000;
  if (options.is_object()) {
    // Judged by truthiness, not type: 0 turns OCR off, while the text "no" leaves it on.
    if (options.contains("ocr")) ocr = platform::framework::truthy(options["ocr"]);
    if (options.contains("languages")) languages = options["languages"];
    if (options.contains("max_image_size")) {
      const Json& v = options["max_image_size"];
      if (v.is_number_integer()) max_image_size = v.get<long long>();
      else if (v.is_boolean()) max_image_size = v.get<bool>() ? 1 : 0;
      else if (v.is_number_float() && std::isfinite(v.get<double>()))
        max_image_size = static_cast<long long>(std::clamp(v.get<double>(), -9.2e18, 9.2e18));
      else
        throw std::invalid_argument("max_image_size must be a number, not " + std::string(v.type_name()) + ": " +
                                    v.dump());
    }
  }
  return std::make_unique<NorvaneImageLoader>(file_path, mode, ocr, lang, std::move(languages), max_image_size);
}

namespace {

const host::module_loader::Registration kRegistration([] {
  namespace ml = host::module_loader;
  const std::string module = "community.document_loaders.norvane_image_loader";
  // The loader does not check `mode`: a misspelt one would give no records.
  using Languages = pipeline_loader::loader_configs::enums::SupportedLanguage;
  // These checks are stricter than loader_from_options, which accepts any text as mode. The key
  // languages is accepted without a check of its own.
  ml::OptionKeys keys{{"mode", "ocr", "lang", "languages", "max_image_size"},
                      false,
                      {{"mode", ml::one_of({"single", "elements"})},
                       {"ocr", ml::true_or_false()},
                       {"lang", ml::one_of({Languages::CH, Languages::CHINESE_CHT, Languages::EN,
                                                Languages::KOREAN, Languages::JAPAN})},
                       {"max_image_size", ml::whole_number(1, true)}}};
  ml::register_loader(module, "NorvaneImageLoader", std::move(keys),
                     [](const std::string& path, const ml::Options& options) {
    return loader_from_options(path, options);
  });
  ml::register_function(module, "get_project_base_directory");
  // The class name must match the one registered above, since a lookup by extension yields module
  // and class, which then find the loader.
  for (const char* ext : {".png", ".jpg", ".jpeg", ".bmp", ".tif", ".tiff", ".webp"})
    ml::register_extension(ext, module, "NorvaneImageLoader");
});

}  // namespace

}  // namespace community::document_loaders::norvane_image_loader
