// The pipeline's PDF loader registered with the host's module loader (the
// Word-via-PDF loader finds it here). No file extension is claimed: ".pdf"
// stays with the structured PDF loader.
#include <stdexcept>

#include "community/document_loaders/pipeline_loader.hpp"
#include "community/document_loaders/pipeline_loader/loader_configs/enums.hpp"
#include "host/module_loader.hpp"

namespace community::document_loaders::pipeline_loader {

namespace {

namespace ml = host::module_loader;

// Starts from a default PipelineOptions and overwrites one field per key, so an option the caller
// leaves out keeps its default. A wrong type or an unknown key throws std::invalid_argument before
// any loader is built.
std::unique_ptr<platform::framework::BaseLoader> make_loader(const std::string& file_path, const ml::Options& options) {
  PipelineOptions o;
  for (auto it = options.begin(); it != options.end(); ++it) {
    const std::string& key = it.key();
    const auto& v = it.value();
    // Captures this turn's key by reference, so the message names the option at fault.
    auto need = [&](bool ok, const char* what) {
      if (!ok) throw std::invalid_argument("NorvanePDFLoader(): " + key + " must be " + what);
    };
    if (key == "figure_ocr_enable" || key == "formula_enable" || key == "table_enable") {
      need(v.is_boolean(), "true or false");
      (key == "figure_ocr_enable" ? o.figure_ocr_enable : key == "formula_enable" ? o.formula_enable : o.table_enable) =
          v.get<bool>();
    } else if (key == "lang") {
      need(v.is_string() || v.is_null(), "a language code");
      // Null and "" both leave the default language in place, just as if the key had been left
      // out.
      if (v.is_string() && !v.get<std::string>().empty()) o.lang = v.get<std::string>();
    } else if (key == "parse_method") {
      need(v.is_string(), "auto, txt or ocr");
      o.parse_method = v.get<std::string>();
    } else {
      // A new option needs its own branch above as well as an entry in the key list below, or it
      // ends here.
      throw std::invalid_argument("NorvanePDFLoader() got an unexpected keyword argument '" + key + "'");
    }
  }
  return std::make_unique<NorvanePDFLoader>(file_path, o);
}

// Nothing refers to this object by name: its construction during static initialisation hands the
// lambda to the host. Everything here has internal linkage, so a link from a static library must
// keep this object file explicitly.
const ml::Registration kRegistration([] {
  using Languages = loader_configs::enums::SupportedLanguage;
  // These names must match the branches in make_loader.
  ml::OptionKeys keys{{"figure_ocr_enable", "formula_enable", "table_enable", "lang", "parse_method"},
                      false,
                      {{"figure_ocr_enable", ml::true_or_false()},
                       {"formula_enable", ml::true_or_false()},
                       {"table_enable", ml::true_or_false()},
                       {"lang", ml::one_of({Languages::CH, Languages::CHINESE_CHT, Languages::EN,
                                                Languages::KOREAN, Languages::JAPAN}, true)},
                       {"parse_method", ml::one_of({"auto", "txt", "ocr"})}}};
  ml::register_loader("community.document_loaders.pipeline_loader", "NorvanePDFLoader", std::move(keys), make_loader);
});

}  // namespace

}  // namespace community::document_loaders::pipeline_loader
